// Desktop notifications: every route event of an ordinary sequence is announced, but never more
// than one notify-send runs, only the latest waiting message survives a burst, and a hung
// notify-send stops holding the next one back after a while.

#include "app/core/app_timings.h"
#include "app/providers/auth_provider.h"
#include "app/providers/global_provider.h"
#include "support/app_fixture.h"
#include "support/coro_test.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace std::chrono_literals;

class TestNotifications : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> fx;
    std::unique_ptr<QTemporaryDir> bin;
    QByteArray fixturePath;

    // A notify-send that records its start and end, and stays running until the gate opens.
    void installGatedNotifySend() {
        bin = std::make_unique<QTemporaryDir>();
        QFile f(bin->filePath(QStringLiteral("notify-send")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n"
                "dir=\"$(dirname \"$0\")\"\n"
                "printf 'start %s\\n' \"$3\" >> \"$dir/calls\"\n"
                "while [ ! -e \"$dir/open\" ]; do sleep 0.01; done\n"
                "printf 'end %s\\n' \"$3\" >> \"$dir/calls\"\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        fixturePath = qgetenv("PATH");
        qputenv("PATH", bin->path().toUtf8() + ":" + fixturePath);
    }
    void openGate() {
        QFile f(bin->filePath(QStringLiteral("open")));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QStringList calls() const {
        QFile f(bin->filePath(QStringLiteral("calls")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // True when no notify-send started while another (not yet stale) was running.
    static bool neverTwoAtOnce(const QStringList& calls) {
        int running = 0;
        for (const QString& c : calls) {
            running += c.startsWith(QStringLiteral("start ")) ? 1 : -1;
            if (running > 1)
                return false;
        }
        return true;
    }
    static void event(UserRouteStatus status) {
        runTask(GlobalProvider::instance().dispatchRouteStatusChanged(status, true)).rethrow();
    }

private slots:
    void init() {
        fx = std::make_unique<AppFixture>();
        installGatedNotifySend();
        AuthProvider::instance().setStatus(AuthStatus::loggedIn);
    }
    void cleanup() {
        // Let every fake notify-send end before the next test.
        openGate();
        QTRY_VERIFY(!PushNotification().isBusy());
        qputenv("PATH", fixturePath);
        fx.reset();
    }

    void burstSendsTheFirstAndTheLast() {
        PushNotification().send(QStringLiteral("a"));
        QTRY_COMPARE(calls(), QStringList{QStringLiteral("start a")});
        for (const char* m : {"b", "c", "d"})
            PushNotification().send(QString::fromLatin1(m));
        QVERIFY(PushNotification().isBusy());
        QCOMPARE(PushNotification().pendingMessage(), std::optional<QString>(QStringLiteral("d")));
        QCOMPARE(calls(), QStringList{QStringLiteral("start a")});

        openGate();
        QTRY_COMPARE(calls(), (QStringList{"start a", "end a", "start d", "end d"}));
        QTRY_VERIFY(!PushNotification().isBusy());
        QVERIFY(!PushNotification().pendingMessage());
    }

    void repeatedEventsEachNotify() {
        // Ordinary sequences lose nothing: a repeated status is announced again.
        openGate();
        event(UserRouteStatus::ROUTE_ACTIVE);
        QTRY_VERIFY(!PushNotification().isBusy());
        event(UserRouteStatus::ROUTE_ACTIVE);
        QTRY_VERIFY(!PushNotification().isBusy());
        event(UserRouteStatus::PENDING_STOP);
        event(UserRouteStatus::ROUTE_INACTIVE); // right behind: waits for the one running
        QTRY_COMPARE(calls().filter(QStringLiteral("end ")),
                     (QStringList{"end Status: Connected", "end Status: Connected",
                                  "end Status: Disconnecting...", "end Status: Disconnected"}));
        QVERIFY(neverTwoAtOnce(calls()));
    }

    void stormOfEventsStartsTwoProcessesAndEndsOnTheLastState() {
        event(UserRouteStatus::PENDING_START);
        QTRY_COMPARE(calls().size(), 1);
        const UserRouteStatus cycle[] = {UserRouteStatus::ROUTE_ACTIVE, UserRouteStatus::RECONNECTING,
                                         UserRouteStatus::PENDING_STOP, UserRouteStatus::ROUTE_INACTIVE};
        for (int i = 0; i < 2000; ++i)
            event(cycle[i % 4]);
        event(UserRouteStatus::RECONNECTING_WITH_KILLSW);
        openGate();
        QTRY_COMPARE(calls(), (QStringList{"start Status: Connecting...", "end Status: Connecting...",
                                           "start Status: Reconnecting...", "end Status: Reconnecting..."}));
    }

    void staleNotifySendNoLongerHoldsTheNextBack() {
        AppTimings::notificationStale = 300ms;
        PushNotification().send(QStringLiteral("a"));
        QTRY_COMPARE(calls().size(), 1);
        PushNotification().send(QStringLiteral("b"));
        PushNotification().send(QStringLiteral("c"));
        // "a" still runs (the gate is shut), yet "c" goes out once "a" has gone stale.
        QTRY_COMPARE(calls(), (QStringList{"start a", "start c"}));
        QVERIFY(!PushNotification().pendingMessage());
        // A stale one that ends late does not release the one running now.
        PushNotification().send(QStringLiteral("d"));
        QCOMPARE(PushNotification().pendingMessage(), std::optional<QString>(QStringLiteral("d")));
        openGate();
        QTRY_VERIFY(calls().contains(QStringLiteral("end d")));
        QCOMPARE(calls().count(QStringLiteral("start d")), 1);
    }

    void signedOutAnnouncesNothing() {
        openGate();
        AuthProvider::instance().setStatus(AuthStatus::loggedOut);
        event(UserRouteStatus::ROUTE_ACTIVE);
        QVERIFY(!PushNotification().isBusy());
        QVERIFY(!PushNotification().pendingMessage());
    }

    void missingNotifySendDoesNotBlockTheQueue() {
        qputenv("PATH", QFile::encodeName(QDir::tempPath() + QStringLiteral("/tw-no-such-dir")));
        PushNotification().send(QStringLiteral("a"));
        PushNotification().send(QStringLiteral("b"));
        QTRY_VERIFY(!PushNotification().isBusy());
        QVERIFY(!PushNotification().pendingMessage());
        QVERIFY(calls().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestNotifications)
#include "test_notifications.moc"
