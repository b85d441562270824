// The window's desktop notifications reach a notification service on the session bus when
// notify-send is missing, named and hinted like the command's; with notify-send present the bus
// stays silent.

#include "app/ui/notification_dbus.h"
#include "runtime/notification_desktop.h"
#include "support/session_bus.h"

#include <QDBusConnection>
#include <QDBusMetaType>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The notification service as a desktop runs it, reduced to recording what it is given.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString appIcon, summary, body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };
    QList<Call> calls;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int expireTimeout) {
        calls.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        return uint(calls.size());
    }
};

class TestNotificationDbusFallback : public QObject {
    Q_OBJECT

    PrivateSessionBus bus;
    FakeNotifications server;
    QTemporaryDir bin;
    QByteArray originalPath;

    void usePath(const QString& path) { qputenv("PATH", path.toUtf8()); }

private slots:
    void initTestCase() {
        // As the window installs it.
        PushNotificationSingleton::fallback = sendNotificationOverDBus;
        QVERIFY2(bus.start(), qPrintable(bus.error()));
        QDBusConnection serverBus =
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("notifications"));
        QVERIFY(serverBus.isConnected());
        QVERIFY(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                         QDBusConnection::ExportAllSlots));
        QVERIFY(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        originalPath = qgetenv("PATH");
    }
    void cleanup() {
        QTRY_VERIFY(!PushNotification().isBusy());
        qputenv("PATH", originalPath);
        server.calls.clear();
    }

    void withoutNotifySendTheServiceGetsTheCommandsNotification() {
        usePath(bin.path()); // an empty directory: no notify-send
        PushNotification().send(QStringLiteral("Status: Connected"));
        QTRY_COMPARE(server.calls.size(), 1);
        const FakeNotifications::Call& call = server.calls.first();
        QCOMPARE(call.appName, QStringLiteral("Tarnwick ORVA"));
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.appIcon, QStringLiteral("tarnwick-orva"));
        QCOMPARE(call.summary, QStringLiteral("Tarnwick ORVA"));
        QCOMPARE(call.body, QStringLiteral("Status: Connected"));
        QVERIFY(call.actions.isEmpty());
        QCOMPARE(call.expireTimeout, -1);
        QCOMPARE(call.hints.keys(),
                 (QStringList{QStringLiteral("desktop-entry"), QStringLiteral("urgency")}));
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")),
                 QVariant(QStringLiteral("example.tarnwick.orva")));
        // The protocol types the urgency as a byte; servers ignore it in any other type.
        const QVariant urgency = call.hints.value(QStringLiteral("urgency"));
        QCOMPARE(urgency.metaType(), QMetaType::fromType<uchar>());
        QCOMPARE(urgency.value<uchar>(), uchar(1));
    }

    // The fallback keeps the command's rule for bursts: the first and the latest, in order.
    void aBurstWithoutNotifySendSendsTheFirstAndTheLatest() {
        usePath(bin.path());
        for (const char* m : {"a", "b", "c"})
            PushNotification().send(QString::fromLatin1(m));
        QTRY_VERIFY(!PushNotification().isBusy());
        QTRY_COMPARE(server.calls.size(), 2);
        QCOMPARE(server.calls.at(0).body, QStringLiteral("a"));
        QCOMPARE(server.calls.at(1).body, QStringLiteral("c"));
    }

    void withNotifySendTheBusStaysSilent() {
        QTemporaryDir withCommand;
        QFile f(withCommand.filePath(QStringLiteral("notify-send")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        usePath(withCommand.path() + QStringLiteral(":/usr/bin:/bin"));

        PushNotification().send(QStringLiteral("Status: Disconnected"));
        QTRY_VERIFY(!PushNotification().isBusy());
        QFile args(withCommand.filePath(QStringLiteral("args")));
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(args.readAll(), QByteArray("--icon=tarnwick-orva\nTarnwick ORVA\nStatus: Disconnected\n"));
        // Give a stray bus call the time to arrive.
        QTest::qWait(200);
        QVERIFY(server.calls.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestNotificationDbusFallback)
#include "test_notification_dbus_fallback.moc"
