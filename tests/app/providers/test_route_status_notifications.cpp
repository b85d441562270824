// The global state's notifications: every route event of an ordinary sequence is announced while
// a user is signed in, a storm of events ends on the last state without a storm of processes,
// and nothing is announced while signed out.

#include "app/providers/auth_provider.h"
#include "app/providers/global_provider.h"
#include "runtime/notification_desktop.h"
#include "support/app_fixture.h"
#include "support/coro_test.h"
#include "support/gated_notify_send.h"

#include <QTest>

class TestRouteStatusNotifications : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> fx;
    std::unique_ptr<GatedNotifySend> gate;

    QStringList calls() const { return gate->calls(); }
    static void event(UserRouteStatus status) {
        runTask(GlobalProvider::instance().dispatchRouteStatusChanged(status, true)).rethrow();
    }

private slots:
    void init() {
        fx = std::make_unique<AppFixture>();
        gate = std::make_unique<GatedNotifySend>();
        AuthProvider::instance().setStatus(AuthStatus::loggedIn);
    }
    void cleanup() {
        // Let every fake notify-send end before the next test.
        QVERIFY(gate->open());
        QTRY_VERIFY(!PushNotification().isBusy());
        gate.reset();
        fx.reset();
    }

    void repeatedEventsEachNotify() {
        // Ordinary sequences lose nothing: a repeated status is announced again.
        QVERIFY(gate->open());
        event(UserRouteStatus::ROUTE_ACTIVE);
        QTRY_VERIFY(!PushNotification().isBusy());
        event(UserRouteStatus::ROUTE_ACTIVE);
        QTRY_VERIFY(!PushNotification().isBusy());
        event(UserRouteStatus::PENDING_STOP);
        event(UserRouteStatus::ROUTE_INACTIVE); // right behind: waits for the one running
        QTRY_COMPARE(calls().filter(QStringLiteral("end ")),
                     (QStringList{"end Status: Connected", "end Status: Connected",
                                  "end Status: Disconnecting...", "end Status: Disconnected"}));
        QVERIFY(GatedNotifySend::neverTwoAtOnce(calls()));
    }

    void stormOfEventsStartsTwoProcessesAndEndsOnTheLastState() {
        event(UserRouteStatus::PENDING_START);
        QTRY_COMPARE(calls().size(), 1);
        const UserRouteStatus cycle[] = {UserRouteStatus::ROUTE_ACTIVE, UserRouteStatus::RECONNECTING,
                                         UserRouteStatus::PENDING_STOP, UserRouteStatus::ROUTE_INACTIVE};
        for (int i = 0; i < 2000; ++i)
            event(cycle[i % 4]);
        event(UserRouteStatus::RECONNECTING_WITH_KILLSW);
        QVERIFY(gate->open());
        QTRY_COMPARE(calls(), (QStringList{"start Status: Connecting...", "end Status: Connecting...",
                                           "start Status: Reconnecting...", "end Status: Reconnecting..."}));
    }

    void signedOutAnnouncesNothing() {
        QVERIFY(gate->open());
        AuthProvider::instance().setStatus(AuthStatus::loggedOut);
        event(UserRouteStatus::ROUTE_ACTIVE);
        QVERIFY(!PushNotification().isBusy());
        QVERIFY(!PushNotification().pendingMessage());
    }
};

QTEST_GUILESS_MAIN(TestRouteStatusNotifications)
#include "test_route_status_notifications.moc"
