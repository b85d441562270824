// The status icon as a panel sees it: the real client under an X server of its own, a
// StatusNotifierWatcher with a registered host on a private session bus, the item's icon and
// tooltip read over the bus, and its menu (com.canonical.dbusmenu) driven to connect, disconnect
// and quit.

#include "app/ui/status_icon.h"
#include "support/client_process.h"
#include "support/session_bus.h"
#include "support/sim_process.h"
#include "support/xvfb.h"

#include <QCryptographicHash>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The panel's watcher, reduced to what an item needs: a host is registered, and items register.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
public:
    QStringList items;
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registeredItems() const { return items; }

public slots:
    void RegisterStatusNotifierItem(const QString& service) { items << service; }
    void RegisterStatusNotifierHost(const QString&) {}
};

struct MenuItem {
    int id = 0;
    QVariantMap properties;
    QList<MenuItem> children;
};

MenuItem readMenuItem(const QDBusArgument& arg) {
    MenuItem item;
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        item.children << readMenuItem(child.variant().value<QDBusArgument>());
    }
    arg.endArray();
    arg.endStructure();
    return item;
}

class TestStatusIcon : public QObject {
    Q_OBJECT

    PrivateSessionBus bus;
    XvfbProcess xvfb;
    FakeWatcher watcher;
    QString item; // the item's service name

    static QDBusConnection connection() { return QDBusConnection::sessionBus(); }

    QVariant itemProperty(const QString& name) const {
        QDBusMessage get = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << name;
        const QDBusMessage reply = connection().call(get, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    // The pixels of each picture of an array of (width, height, ARGB32 data) structures.
    static QList<QByteArray> readPixmaps(const QDBusArgument& arg) {
        QList<QByteArray> pictures;
        arg.beginArray();
        while (!arg.atEnd()) {
            int w = 0, h = 0;
            QByteArray data;
            arg.beginStructure();
            arg >> w >> h >> data;
            arg.endStructure();
            pictures << data;
        }
        arg.endArray();
        return pictures;
    }
    // The tooltip's title and text, joined by a line feed where both are set.
    QString toolTip() const {
        const QVariant value = itemProperty(QStringLiteral("ToolTip"));
        if (!value.canConvert<QDBusArgument>())
            return {};
        const QDBusArgument arg = value.value<QDBusArgument>();
        QString iconName, title, text;
        arg.beginStructure();
        arg >> iconName;
        readPixmaps(arg);
        arg >> title >> text;
        arg.endStructure();
        return text.isEmpty() ? title : title + QLatin1Char('\n') + text;
    }
    // A fingerprint of what the panel draws: the pixmaps, or the file the icon name points at.
    QByteArray iconFingerprint() const {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        const QString name = itemProperty(QStringLiteral("IconName")).toString();
        QFile file(name);
        if (name.startsWith(QLatin1Char('/')) && file.open(QIODevice::ReadOnly))
            hash.addData(file.readAll());
        else
            hash.addData(name.toUtf8());
        const QVariant pixmaps = itemProperty(QStringLiteral("IconPixmap"));
        if (pixmaps.canConvert<QDBusArgument>()) {
            for (const QByteArray& data : readPixmaps(pixmaps.value<QDBusArgument>()))
                hash.addData(data);
        }
        return hash.result().toHex();
    }
    QString menuPath() const { return itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path(); }
    QList<MenuItem> menu() const {
        QDBusMessage call = QDBusMessage::createMethodCall(
            item, menuPath(), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
        call << 0 << -1 << QStringList();
        const QDBusMessage reply = connection().call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
            return {};
        return readMenuItem(reply.arguments().at(1).value<QDBusArgument>()).children;
    }
    std::optional<MenuItem> menuEntry(const QString& label) const {
        for (const MenuItem& entry : menu()) {
            if (entry.properties.value(QStringLiteral("label")).toString().remove(QLatin1Char('_')) == label)
                return entry;
        }
        return std::nullopt;
    }
    bool enabled(const QString& label) const {
        const auto entry = menuEntry(label);
        return entry && entry->properties.value(QStringLiteral("enabled"), true).toBool();
    }
    void click(const QString& label) {
        const auto entry = menuEntry(label);
        QVERIFY2(entry, qPrintable(label));
        QDBusMessage event = QDBusMessage::createMethodCall(
            item, menuPath(), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
        event << entry->id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << uint(0);
        QCOMPARE(connection().call(event, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
    }
    static bool signIn(const SimProcess& sim) {
        QProcess cli;
        cli.start(qEnvironmentVariable("TW_CLI_BIN"),
                  {QStringLiteral("login"), QStringLiteral("--email"),
                   QStringLiteral("demo@tarnwick.example"), QStringLiteral("--socket"), sim.socketPath()});
        cli.write("orva-demo\n");
        cli.closeWriteChannel();
        return cli.waitForFinished(20000) && cli.exitCode() == 0;
    }

private slots:
    void initTestCase() {
        QVERIFY2(bus.start(), qPrintable(bus.error()));
        QVERIFY(xvfb.start());
        QVERIFY(!qEnvironmentVariableIsEmpty("TW_CLI_BIN"));
    }

    // Which icon for which session: a status notifier host wins (panels that take both show
    // its items better); the X11 tray is taken only where no host is registered; with neither
    // the client waits.
    void theKindOfIconFollowsThePanel_data() {
        QTest::addColumn<bool>("host");
        QTest::addColumn<bool>("xembed");
        QTest::addColumn<int>("tray");
        QTest::newRow("host only (waybar, KDE)") << true << false << int(StatusIcon::Tray::statusNotifier);
        QTest::newRow("both (xfce4-panel)") << true << true << int(StatusIcon::Tray::statusNotifier);
        QTest::newRow("X11 tray only (tint2, stalonetray)") << false << true << int(StatusIcon::Tray::xembed);
        QTest::newRow("neither yet") << false << false << int(StatusIcon::Tray::none);
    }
    void theKindOfIconFollowsThePanel() {
        QFETCH(bool, host);
        QFETCH(bool, xembed);
        QFETCH(int, tray);
        QCOMPARE(int(StatusIcon::trayFor(host, xembed)), tray);
    }

    void theIconFollowsTheRouteAndItsMenuDrivesTheClient() {
        SimProcess sim;
        QVERIFY(sim.start());
        QVERIFY(signIn(sim));
        ClientProcess client;
        QProcessEnvironment env;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), xvfb.display());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        // Under AddressSanitizer: Qt's xcb plugin hands strndup a reply string that ends at its
        // length, not at a NUL, which the strict string checks report at start-up. Our own code
        // keeps every other check.
        QString asan = qEnvironmentVariable("ASAN_OPTIONS");
        if (!asan.isEmpty())
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       asan.replace(QStringLiteral("strict_string_checks=1"),
                                    QStringLiteral("strict_string_checks=0")));
        QVERIFY(client.start(sim.socketPath(), env));
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains("get_platform_user_info"), 20000);

        // The panel comes after the client: its icon still appears.
        QTest::qWait(500);
        QVERIFY(watcher.items.isEmpty());
        QVERIFY(connection().registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                            QDBusConnection::ExportAllContents));
        QVERIFY(connection().registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        QTRY_COMPARE_WITH_TIMEOUT(watcher.items.size(), 1, 20000);
        item = watcher.items.first();

        QTRY_COMPARE_WITH_TIMEOUT(toolTip(), QStringLiteral("Tarnwick ORVA\nStatus: Disconnected"), 10000);
        const QByteArray disconnectedIcon = iconFingerprint();
        QVERIFY(menuEntry(QStringLiteral("Status: Disconnected")));
        QVERIFY(!enabled(QStringLiteral("Status: Disconnected")));
        QVERIFY(enabled(QStringLiteral("Show window")));
        QVERIFY(enabled(QStringLiteral("Quit")));
        QTRY_VERIFY_WITH_TIMEOUT(enabled(QStringLiteral("Connect")), 20000); // once the page is ready

        click(QStringLiteral("Connect"));
        QTRY_COMPARE_WITH_TIMEOUT(toolTip(), QStringLiteral("Tarnwick ORVA\nStatus: Connected"), 20000);
        const QByteArray connectedIcon = iconFingerprint();
        QVERIFY(connectedIcon != disconnectedIcon);
        QVERIFY(menuEntry(QStringLiteral("Status: Connected")));

        QTRY_VERIFY(enabled(QStringLiteral("Disconnect")));
        click(QStringLiteral("Disconnect"));
        QTRY_COMPARE_WITH_TIMEOUT(toolTip(), QStringLiteral("Tarnwick ORVA\nStatus: Disconnected"), 20000);
        QCOMPARE(iconFingerprint(), disconnectedIcon);

        // While the route is on its way the entry reads as the page's busy button and cannot be
        // pressed: no stop cancels the connect.
        QCOMPARE(sim.command(QStringLiteral("route-delay 1500")), QStringLiteral("ok"));
        const int stopsBeforeConnect = int(sim.output().count("request do_route_stop"));
        click(QStringLiteral("Connect"));
        QTRY_VERIFY_WITH_TIMEOUT(menuEntry(QStringLiteral("Connecting...")).has_value(), 10000);
        QVERIFY(!enabled(QStringLiteral("Connecting...")));
        QTRY_COMPARE_WITH_TIMEOUT(toolTip(), QStringLiteral("Tarnwick ORVA\nStatus: Connected"), 20000);
        QCOMPARE(int(sim.output().count("request do_route_stop")), stopsBeforeConnect);

        // From the press on the icon tells what the page tells, before the service has said
        // anything (here it never does: the stop is swallowed by a frozen service).
        QCOMPARE(sim.command(QStringLiteral("freeze on")), QStringLiteral("ok"));
        click(QStringLiteral("Disconnect"));
        QTRY_COMPARE_WITH_TIMEOUT(toolTip(), QStringLiteral("Tarnwick ORVA\nStatus: Disconnecting..."),
                                  10000);
        QVERIFY(menuEntry(QStringLiteral("Status: Disconnecting...")));
        QCOMPARE(sim.command(QStringLiteral("freeze off")), QStringLiteral("ok"));

        // Over a lost link the icon tells what the window tells, not the route's last state.
        QCOMPARE(sim.command(QStringLiteral("drop")), QStringLiteral("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(
            toolTip(), QStringLiteral("Tarnwick ORVA\nLost connection to tarnwickd service"), 10000);
        QVERIFY(!enabled(QStringLiteral("Disconnect")));
        QVERIFY(iconFingerprint() != connectedIcon);
        // The client boots again and finds the route still up.
        QTRY_COMPARE_WITH_TIMEOUT(toolTip(), QStringLiteral("Tarnwick ORVA\nStatus: Connected"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(enabled(QStringLiteral("Disconnect")), 20000);
        QCOMPARE(sim.command(QStringLiteral("route-delay 100")), QStringLiteral("ok"));
        click(QStringLiteral("Disconnect"));
        QTRY_COMPARE_WITH_TIMEOUT(toolTip(), QStringLiteral("Tarnwick ORVA\nStatus: Disconnected"), 20000);

        const int stopsBefore = int(sim.output().count("request do_route_stop"));
        click(QStringLiteral("Quit"));
        QTRY_VERIFY_WITH_TIMEOUT(!client.isRunning(), 10000);
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QVERIFY2(client.exitCode() == 0, client.output().right(4000).constData());
        // The window's close sequence: the route is stopped on the way out.
        QCOMPARE(int(sim.output().count("request do_route_stop")), stopsBefore + 1);
    }

    // Under Wayland a window is raised only with a token. KDE's panel hands one over with
    // ProvideXdgActivationToken before Activate: "Show window" uses it. Without one, the client
    // asks the compositor for a token of its own (this compositor grants none, and the log says so).
    void underWaylandThePanelsTokenActivatesTheWindow() {
        const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
        if (weston.isEmpty())
            QSKIP("weston is not installed");
        QTemporaryDir runtime;
        QProcess compositor;
        QProcessEnvironment compositorEnv = QProcessEnvironment::systemEnvironment();
        compositorEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        compositor.setProcessEnvironment(compositorEnv);
        compositor.setProcessChannelMode(QProcess::MergedChannels);
        compositor.start(weston, {QStringLiteral("--backend=headless-backend.so"),
                                  QStringLiteral("--socket=wl-tw"), QStringLiteral("--idle-time=0")});
        const auto stopCompositor = qScopeGuard([&compositor] {
            compositor.terminate();
            compositor.waitForFinished(5000);
        });
        const QString display = runtime.filePath(QStringLiteral("wl-tw"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(display), 10000);

        SimProcess sim;
        QVERIFY(sim.start());
        QVERIFY(signIn(sim));
        if (!connection().objectRegisteredAt(QStringLiteral("/StatusNotifierWatcher"))) {
            QVERIFY(connection().registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                                QDBusConnection::ExportAllContents));
            QVERIFY(connection().registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        }
        watcher.items.clear();
        ClientProcess client;
        QProcessEnvironment env;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), display);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        QVERIFY(client.start(sim.socketPath(), env));
        QTRY_COMPARE_WITH_TIMEOUT(watcher.items.size(), 1, 20000);
        item = watcher.items.first();
        const auto call = [this](const QString& method, const QVariantList& arguments) {
            QDBusMessage message =
                QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                               QStringLiteral("org.kde.StatusNotifierItem"), method);
            message.setArguments(arguments);
            return connection().call(message, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
        };

        QVERIFY(call(QStringLiteral("ProvideXdgActivationToken"), {QStringLiteral("kde-panel-token-1")}));
        QVERIFY(call(QStringLiteral("Activate"), {0, 0}));
        QTRY_VERIFY_WITH_TIMEOUT(
            client.output().contains("Show window from the panel: activation requested with "
                                     "the panel's token"),
            10000);
        QVERIFY(call(QStringLiteral("Activate"), {0, 0}));
        QTRY_VERIFY_WITH_TIMEOUT(
            client.output().contains("Show window from the panel: no activation token granted"), 10000);
        // A click on the icon is not another start.
        QVERIFY(!client.output().contains("Another start"));
        client.stop();
    }
};

QTEST_GUILESS_MAIN(TestStatusIcon)
#include "test_status_icon.moc"
