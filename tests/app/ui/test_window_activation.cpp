// Another start brings the window to the front with what the window system needs: the launcher's
// token under Wayland (in the environment at the very request Qt's plugin reads it), the
// launcher's time and the end of its feedback under X11, urgency where no time came.

#include "app/ui/window_activation.h"

#include <QTest>
#include <QWidget>

class RecordingActivation : public WindowActivationBackend {
public:
    QString platformName;
    QStringList calls;

    QString platform() const override { return platformName; }
    void requestActivate(QWidget*) override {
        calls << QStringLiteral("requestActivate token=") + qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    }
    void sendActiveWindow(QWidget*, quint32 time) override {
        calls << QStringLiteral("_NET_ACTIVE_WINDOW time=%1").arg(time);
    }
    void sendStartupRemove(QWidget*, const QString& startupId) override {
        calls << QStringLiteral("remove ID=") + startupId;
    }
    void alertUnlessActivated(QWidget*) override { calls << QStringLiteral("alert"); }
};

class TestWindowActivation : public QObject {
    Q_OBJECT

private slots:
    void requestsPerPlatform_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("startupId");
        QTest::addColumn<QStringList>("calls");
        const QString id = QStringLiteral("gtk-launch-2817-host-example.tarnwick.orva_TIME81234");
        const auto row = [](const char* name, const char* platform, const char* token,
                            const QString& startupId, const QStringList& calls) {
            QTest::newRow(name) << QString::fromLatin1(platform) << QString::fromLatin1(token) << startupId
                                << calls;
        };
        const auto list = [](std::initializer_list<const char*> items) {
            QStringList out;
            for (const char* item : items)
                out << QString::fromLatin1(item);
            return out;
        };
        row("wayland, token", "wayland", "2f5c1f1e-token", id,
            list({"requestActivate token=2f5c1f1e-token"}));
        // GLib's launchers before 2.76 pass the token as the startup id.
        row("wayland, startup id only", "wayland", "", QStringLiteral("9c3f0e71a2"),
            list({"requestActivate token=9c3f0e71a2"}));
        row("wayland, nothing", "wayland", "", QString(), {});
        row("x11, startup id", "xcb", "", id,
            list({"_NET_ACTIVE_WINDOW time=81234"}) << QStringLiteral("remove ID=") + id);
        row("x11, startup id without time", "xcb", "", QStringLiteral("launch-7"),
            list({"requestActivate token=", "remove ID=launch-7", "alert"}));
        row("x11, nothing", "xcb", "", QString(), list({"requestActivate token=", "alert"}));
        row("offscreen", "offscreen", "t", id, list({"requestActivate token="}));
    }
    void requestsPerPlatform() {
        QFETCH(QString, platform);
        QFETCH(QString, token);
        QFETCH(QString, startupId);
        QFETCH(QStringList, calls);
        RecordingActivation backend;
        backend.platformName = platform;
        QWidget window;
        window.showMinimized();

        bringToFront(&window, {token, startupId}, backend);
        QCOMPARE(backend.calls, calls);
        QVERIFY(window.isVisible());
        QVERIFY(!(window.windowState() & Qt::WindowMinimized));
        // The token is for this request only: no later request or child process sees it.
        QVERIFY(!qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
    }

    void startupIdTimes_data() {
        QTest::addColumn<QString>("startupId");
        QTest::addColumn<quint32>("time");
        QTest::newRow("gtk") << QStringLiteral("gtk-launch-2817-host-example.tarnwick.orva_TIME81234")
                             << 81234u;
        QTest::newRow("largest") << QStringLiteral("host;1700000000;123456;1234_TIME4294967295")
                                 << 4294967295u;
        QTest::newRow("none") << QStringLiteral("launch-7") << 0u;
        QTest::newRow("not at the end") << QStringLiteral("a_TIME12-b") << 0u;
        QTest::newRow("too large") << QStringLiteral("x_TIME4294967296") << 0u;
    }
    void startupIdTimes() {
        QFETCH(QString, startupId);
        QFETCH(quint32, time);
        QCOMPARE(startupIdTime(startupId), time);
    }
};

QTEST_MAIN(TestWindowActivation)
#include "test_window_activation.moc"
