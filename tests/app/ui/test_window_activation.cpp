// Another start, or the panel, brings the window to the front with what the window system needs:
// under Wayland the launcher's token, else the panel's, else one asked for the window itself (a
// handed-over token in the environment at the very request Qt's plugin reads it, and nowhere
// after); under X11 the launcher's time and the end of its feedback, urgency where no time came.

#include "app/ui/window_activation.h"
#include "runtime/log_desktop.h"

#include <QTest>
#include <QWidget>

class RecordingActivation : public WindowActivationBackend {
public:
    QString platformName;
    QStringList calls;

    bool grantsOwnToken = true;

    QString platform() const override { return platformName; }
    bool activateWithOwnToken(QWidget*) override {
        calls << QStringLiteral("own token") + (grantsOwnToken ? QString() : QStringLiteral(" refused"));
        return grantsOwnToken;
    }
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

// Collects what is logged while it lives.
class LogCapture {
public:
    LogCapture() {
        logger().setSink([this](const QByteArray& line) { _text += QString::fromUtf8(line); });
    }
    ~LogCapture() { logger().setSink({}); }
    QString text() const { return _text; }

private:
    QString _text;
};

class TestWindowActivation : public QObject {
    Q_OBJECT

private slots:
    void requestsPerPlatform_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("origin");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("startupId");
        QTest::addColumn<QString>("panelToken"); // what a panel handed over before
        QTest::addColumn<bool>("grantsOwnToken");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("logged");
        const QString id = QStringLiteral("gtk-launch-2817-host-example.tarnwick.orva_TIME81234");
        const int later = int(ActivationOrigin::laterStart);
        const int panel = int(ActivationOrigin::panel);
        const auto row = [](const char* name, const char* platform, int origin, const char* token,
                            const QString& startupId, const char* panelToken, bool grants,
                            const QStringList& calls, const char* logged) {
            QTest::newRow(name) << QString::fromLatin1(platform) << origin << QString::fromLatin1(token)
                                << startupId << QString::fromLatin1(panelToken) << grants << calls
                                << QString::fromLatin1(logged);
        };
        const auto list = [](std::initializer_list<const char*> items) {
            QStringList out;
            for (const char* item : items)
                out << QString::fromLatin1(item);
            return out;
        };
        row("wayland, token", "wayland", later, "2f5c1f1e-token", id, "", true,
            list({"requestActivate token=2f5c1f1e-token"}),
            "Another start of the client: activation requested with the launcher's token (from "
            "XDG_ACTIVATION_TOKEN)");
        // GLib's launchers before 2.76 pass the token as the startup id.
        row("wayland, startup id only", "wayland", later, "", QStringLiteral("9c3f0e71a2"), "", true,
            list({"requestActivate token=9c3f0e71a2"}),
            "activation requested with the launcher's token (from DESKTOP_STARTUP_ID)");
        // A start from a terminal or a launcher without activation hands nothing over.
        row("wayland, nothing handed over", "wayland", later, "", QString(), "", true, list({"own token"}),
            "Another start of the client: activation requested with a token asked for the window");
        row("wayland, nothing granted", "wayland", later, "", QString(), "", false,
            list({"own token refused"}), "no activation token granted, the window is not raised");
        // KDE's panel calls ProvideXdgActivationToken before Activate; Qt's item keeps the token.
        row("wayland, panel with token", "wayland", panel, "", QString(), "kde-panel-token", true,
            list({"requestActivate token=kde-panel-token"}),
            "Show window from the panel: activation requested with the panel's token");
        row("wayland, panel without token", "wayland", panel, "", QString(), "", true, list({"own token"}),
            "Show window from the panel: activation requested with a token asked for the window");
        // The launcher's token is the newer: a panel's left over is dropped.
        row("wayland, later start beside a panel's token", "wayland", later, "launcher-token", QString(),
            "old-panel-token", true, list({"requestActivate token=launcher-token"}), "the launcher's token");
        row("x11, startup id", "xcb", later, "", id, "", true,
            list({"_NET_ACTIVE_WINDOW time=81234"}) << QStringLiteral("remove ID=") + id,
            "activation requested with the launcher's time 81234");
        row("x11, startup id without time", "xcb", later, "", QStringLiteral("launch-7"), "", true,
            list({"requestActivate token=", "remove ID=launch-7", "alert"}),
            "activation requested without the launcher's time, urgency if it is refused");
        row("x11, nothing", "xcb", later, "", QString(), "", true, list({"requestActivate token=", "alert"}),
            "Another start of the client");
        row("x11, panel", "xcb", panel, "", QString(), "stray", true, list({"requestActivate token=", "alert"}),
            "Show window from the panel: activation requested, urgency if it is refused");
        row("offscreen", "offscreen", later, "t", id, "", true, list({"requestActivate token="}),
            "activation requested");
    }
    void requestsPerPlatform() {
        QFETCH(QString, platform);
        QFETCH(int, origin);
        QFETCH(QString, token);
        QFETCH(QString, startupId);
        QFETCH(QString, panelToken);
        QFETCH(bool, grantsOwnToken);
        QFETCH(QStringList, calls);
        QFETCH(QString, logged);
        RecordingActivation backend;
        backend.platformName = platform;
        backend.grantsOwnToken = grantsOwnToken;
        QWidget window;
        window.showMinimized();
        if (!panelToken.isEmpty())
            qputenv("XDG_ACTIVATION_TOKEN", panelToken.toLatin1());

        const LogCapture log;
        bringToFront(&window, {token, startupId}, ActivationOrigin(origin), backend);
        QCOMPARE(backend.calls, calls);
        QVERIFY2(log.text().contains(logged), qPrintable(log.text()));
        // A click on the icon is not another start.
        QCOMPARE(log.text().contains(QStringLiteral("Another start")), origin == int(ActivationOrigin::laterStart));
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
