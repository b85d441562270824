/*
 * Runs the typed client against a simulator process over its local socket, so that requests,
 * replies and events pass through a real peer. Each test gets a fresh simulator and link from
 * init, and cleanup takes them down again. The helpers value and ok run a request to its end and
 * rethrow its error, while an expected refusal is run directly and examined with errorAs. The long
 * test is one session in which later steps build on earlier ones, from sign-in to the restart that
 * ends the link.
 */
#include "app/ipc_client/ipc_client.h"
#include "runtime/ipc_desktop_linux.h"
#include "runtime/log_desktop.h"
#include "shared/exceptions.h"
#include "shared/totp.h"
#include "support/coro_test.h"
#include "support/sim_process.h"

#include <QDateTime>
#include <QTest>

// Every procedure of the service, through the typed client, against tarnwickd-sim.
class TestProceduresSim : public QObject {
    Q_OBJECT

    std::unique_ptr<SimProcess> sim;
    IPCClient& ipc() { return IPCClient::instance(); }

    template <typename T>
    T value(QCoro::Task<T>&& task) {
        // QVERIFY returns without a value, so it cannot be used in a function that returns T; a
        // request that never ends therefore stops the whole run.
        auto outcome = runTask(std::move(task));
        if (!outcome.done)
            qFatal("request did not complete");
        // Must come before the value is read, because a failed request has none.
        outcome.rethrow();
        return std::move(*outcome.value);
    }
    void ok(QCoro::Task<void>&& task) {
        auto outcome = runTask(std::move(task));
        // On failure this leaves only the helper; an error of the request itself is rethrown into
        // the test.
        QVERIFY(outcome.done);
        outcome.rethrow();
    }

private slots:
    void init() {
        logger().setSink([](const QByteArray&) {});
        // The simulator must be up before the client connects to its socket path.
        sim = std::make_unique<SimProcess>();
        QVERIFY(sim->start());
        runTask(ipc().start(std::make_unique<IPCTransportLinux>(sim->socketPath()))).rethrow();
    }
    void cleanup() {
        // The client lets go of the link first, so the end of the simulator is not met as a lost
        // link.
        ipc().discardTransport();
        ipc().reset();
        sim.reset();
        logger().setSink({});
    }

    void everyProcedureRoundTrips() {
        // get_service_info, get_latest_version
        const ServiceInfo info = value(ipc().getServiceInfo());
        QCOMPARE(info.ciCommitSHA.size(), 6);
        QVERIFY(!info.preBootError);
        QCOMPARE(value(ipc().getLatestVersion()).versionNumber, qint64(1000000));

        // get_platform_user_info before sign-in
        auto nobody = runTask(ipc().getCurrentUser());
        // Without a session the service must refuse, which also shows that the fresh simulator
        // starts signed out.
        QCOMPARE(errorAs<TarnwickAPIException>(nobody)->error, TarnwickAPIError::ERR_AUTH_REQUIRED);

        // do_platform_user_login, do_platform_user_response_mfa
        auto wrong = runTask(ipc().userSignin(QStringLiteral("demo@tarnwick.example"), QStringLiteral("nope")));
        QCOMPARE(errorAs<TarnwickAPIException>(wrong)->error, TarnwickAPIError::ERR_USER_EMAIL_PASSWORD_INCORRECT);
        // This account needs a second step, so the right password yields an mfaId and the accepted
        // methods, not a finished sign-in.
        const PlatformSigninResponse step =
            value(ipc().userSignin(QStringLiteral("mfa@tarnwick.example"), QStringLiteral("orva-demo")));
        QVERIFY(step.mfaId);
        QCOMPARE(step.mfaTypes, QStringList{QStringLiteral("totp")});
        // The code depends on the current time, so it is worked out right before it is sent.
        const PlatformSigninResponse done = value(ipc().userResponseMFA(
            *step.mfaId, totpCode("RIX7DCIXGJFDQNDSZO4Q46472KER3YOG", QDateTime::currentSecsSinceEpoch())));
        QVERIFY(done.value);
        const TarnwickUser user = value(ipc().getCurrentUser());
        QCOMPARE(user.email, QStringLiteral("mfa@tarnwick.example"));

        // get_nodes_list in its three kinds, get_random_route
        const QList<TarnwickNode> pu = value(ipc().getListSnodes());
        const QList<TarnwickNode> masters = value(ipc().getListMaster());
        const QList<TarnwickNode> holos = value(ipc().getListHolo());
        QVERIFY(pu.size() >= 3 && !masters.isEmpty() && !holos.isEmpty());
        const TarnwickRoute any = value(ipc().getRandomRoute(std::nullopt));
        const TarnwickRoute french = value(ipc().getRandomRoute(QStringLiteral("France")));
        QCOMPARE(french.pr.country, QStringLiteral("France"));
        // Ties the random route to the three lists: ps1 must be among the masters, pr among the
        // holos and pu1 among the first list.
        QVERIFY(masters.contains(any.ps1) && holos.contains(any.pr) && pu.contains(any.pu1));

        // do_set_connection_settings, get_all_routes, do_route_start (three forms), do_route_stop
        ok(ipc().setConnectionSettings(TarnwickSDKConnSettings{true, false}));
        QCOMPARE(value(ipc().getUserRouteStatus()), UserRouteStatus::ROUTE_INACTIVE);
        QList<UserRouteStatus> events;
        // Stays subscribed for all three route starts, so events gathers the whole history.
        ipc().subscribeRouteStatus([&](const UserRouteEventArgs& a) { events << a.status; });
        const auto info1 = value(ipc().startPrivacyRoute(
            {any.pu1.address, any.pu2.address, any.ps1.address, any.ps2.address, any.pr.address}));
        QVERIFY(!info1.isEmpty());
        // The status event is separate from the reply to the start request, so the test spins
        // until it has arrived.
        QVERIFY(spinUntil([&] { return events.contains(UserRouteStatus::ROUTE_ACTIVE); }));
        QCOMPARE(value(ipc().getUserRouteStatus()), UserRouteStatus::ROUTE_ACTIVE);
        ok(ipc().stopUser());
        // From here on the last entry is what counts, since older ones stay in the list. Calling
        // last() needs a list that is not empty, which the ROUTE_ACTIVE awaited above ensures.
        QVERIFY(spinUntil([&] { return events.last() == UserRouteStatus::ROUTE_INACTIVE; }));

        const QList<TarnwickTenantAccess> services = value(ipc().getUserInvisibleServices());
        QVERIFY(!services.isEmpty());
        // Points into services, which is const and lives to the end of the test. If several
        // entries are active, the last one is taken.
        const TarnwickTenantAccess* active = nullptr;
        for (const auto& s : services)
            if (s.active)
                active = &s;
        QVERIFY(active);
        value(ipc().startTunnelClientWithServiceId(active->id));
        QVERIFY(spinUntil([&] { return events.last() == UserRouteStatus::ROUTE_ACTIVE; }));
        ok(ipc().stopUser());
        QVERIFY(spinUntil([&] { return events.last() == UserRouteStatus::ROUTE_INACTIVE; }));
        value(ipc().startTunnelClient(QStringLiteral("203.0.113.10"), QStringLiteral("10.20.0.5")));
        QVERIFY(spinUntil([&] { return events.last() == UserRouteStatus::ROUTE_ACTIVE; }));
        ok(ipc().stopUser());
        QVERIFY(spinUntil([&] { return events.last() == UserRouteStatus::ROUTE_INACTIVE; }));

        // get_sdk_config, do_set_sdk_config, get_log
        const SDKConfig config = value(ipc().getSDKConfig());
        // Works on a clone and changes two fields, then reads the settings back from the service,
        // so the check does not rest on the client's own copy.
        SDKConfig next = config.clone();
        next.logLevel = SDKLogLevel::Debug;
        next.sdkNodePort = 3001;
        ok(ipc().setSDKConfig(next));
        const SDKConfig stored = value(ipc().getSDKConfig());
        QCOMPARE(stored.logLevel, SDKLogLevel::Debug);
        QCOMPARE(stored.sdkNodePort, std::optional<qint64>(3001));
        const ServiceLog log = value(ipc().getServiceLog());
        QVERIFY(!log.content.isEmpty() && !log.platform.isEmpty());
        QVERIFY(!log.content.contains("orva-demo")); // never a password

        // do_platform_user_logout
        ok(ipc().userSignout());
        // The same request succeeded after sign-in, so its refusal now shows that the session is
        // gone.
        QVERIFY(errorAs<TarnwickAPIException>(runTask(ipc().getCurrentUser())));

        // do_restart_service: answers, then the link ends
        int lost = 0;
        ipc().setLinkLostHandler([&] { ++lost; });
        // Passes only if the reply gets through before the link ends; otherwise the request would
        // fail and be rethrown here.
        ok(ipc().restartService());
        QVERIFY(spinUntil([&] { return lost == 1; }));
        // The handler refers to the local counter, so it has to go before the test returns and
        // cleanup drops the link.
        ipc().setLinkLostHandler({});
    }

    void aDuplicatedRouteIsRefusedByTheService() {
        runTask(ipc().userSignin(QStringLiteral("demo@tarnwick.example"), QStringLiteral("orva-demo"))).rethrow();
        const TarnwickRoute r = value(ipc().getRandomRoute(std::nullopt));
        // The address of pu1 stands in the place of pu2 as well. The others come unchanged from a
        // route the service itself offered, so the repetition is the only thing to refuse.
        auto refused = runTask(ipc().startPrivacyRoute({r.pu1.address, r.pu1.address, r.ps1.address, r.ps2.address, r.pr.address}));
        QVERIFY(errorAs<TarnwickSDKException>(refused));
    }
};

QTEST_GUILESS_MAIN(TestProceduresSim)
#include "test_procedures_sim.moc"
