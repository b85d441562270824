/*
 * Takes the client through its life from first boot to exit, using one helper object that bundles
 * the fixture, the simulated service and the shortcuts to the providers. Tests start the service
 * or leave it down, launch boot in the background and wait for the route or the pre-boot error to
 * change. The service is then stopped, cut off or given another version to see how the client
 * reacts. Request counts and logged boot failures tell a retry from a final stop.
 */
#include "app/core/app_timings.h"
#include "app/ipc_client/ipc_client.h"
#include "app/providers/auth_provider.h"
#include "config/config.h"
#include "shared/exceptions.h"
#include "support/coro_test.h"
#include "support/headless_app.h"

#include <QTest>

using namespace std::chrono_literals;

// Start-up, boot, recovery after a lost service and the close sequence, headless, against the substitute
// service.
class TestApplication : public QObject {
    Q_OBJECT

    std::unique_ptr<HeadlessApp> h;

private slots:
    // A new helper for each test gives it an empty log and no running service; cleanup destroys it
    // before the next one is made.
    void init() { h = std::make_unique<HeadlessApp>(); }
    void cleanup() { h.reset(); }

    void bootsToSignInThenToInvisibleAccess() {
        QVERIFY(h->startSim());
        h->bootTo(AppRoute::signin);
        QCOMPARE(AuthProvider::instance().status(), AuthStatus::loggedOut);
        QVERIFY(!h->global().preBootError());
        // Signs in at the service only, so after the reset below the second boot can learn of the
        // session from nowhere else.
        h->signInDemo();
        // A signed-in user survives a new boot of the client.
        AppFixture::resetAll();
        h->bootTo(AppRoute::invisibleAccess);
        QCOMPARE(AuthProvider::instance().status(), AuthStatus::loggedIn);
        QCOMPARE(AuthProvider::instance().user()->getPlanDisplayName(), QStringLiteral("Corvane-Family"));
        QVERIFY(h->fx->notifications().isEmpty()); // the status read at boot announces nothing
    }

    void withoutAServiceItRetriesUntilOneAppears() {
        // Created but not started, so connection attempts fail until start is called on this same
        // object further down.
        h->sim = std::make_unique<SimProcess>();
        h->sim->exportSocketPath(); // nothing listens there yet
        h->startDetachedBoot();
        QVERIFY(spinUntil([&] { return h->global().preBootError().has_value(); }));
        QCOMPARE(*h->global().preBootError(), TarnwickApplication::preBootErrorText());
        QCOMPARE(
            *h->global().preBootError(),
            QStringLiteral("Cannot connect to tarnwickd service\n\nPlease run this command in a terminal:\n"
                           "sudo systemctl restart tarnwickd\n\nThen, re-open this application"));
        // More than one failure is needed to show that boot keeps trying; the route must not leave
        // the loading screen meanwhile.
        QVERIFY(spinUntil([&] { return h->bootFailures() >= 3; }));
        QCOMPARE(h->router().currentRoute(), AppRoute::loading);
        QVERIFY(h->sim->start());
        QVERIFY(spinUntil([&] { return h->router().currentRoute() == AppRoute::signin; }));
        QVERIFY(!h->global().preBootError());
    }

    void aLostServiceClosesDialogsAndRecovers() {
        QVERIFY(h->startSim());
        h->bootSignedIn();
        QCOMPARE(h->router().currentRoute(), AppRoute::invisibleAccess);
        auto pending = startTask(IPCClient::instance().getSDKConfig());
        // Holds back the service's answers so that the next request is still open when the service
        // stops.
        QCOMPARE(h->sim->command(QStringLiteral("freeze on")), QStringLiteral("ok"));
        auto frozen = startTask(IPCClient::instance().getServiceLog());
        QTest::qWait(50);
        h->sim->stop(); // the service goes away with a request unanswered
        QVERIFY(spinUntil([&] { return h->router().currentRoute() == AppRoute::loading; }));
        QCOMPARE(*h->global().preBootError(),
                 QStringLiteral(
                     "Lost connection to tarnwickd service (maybe it crashed).\nPlease relaunch the app."));
        QCOMPARE(h->fx->view.dialogsClosed, 1);
        QVERIFY(spinUntil([&] { return frozen->done; })); // nobody waits forever
        QVERIFY(errorAs<GeneralError>(*frozen));
        // While it stays down, the next boot shows the pre-boot text.
        QVERIFY(spinUntil([&] { return h->bootFailures() >= 1; }));
        // A failed reboot replaces the message about the lost connection, which is why the logged
        // failure is awaited first.
        QCOMPARE(*h->global().preBootError(), TarnwickApplication::preBootErrorText());
        QVERIFY(h->sim->start()); // same state directory: the user is still signed in
        QVERIFY(spinUntil([&] { return h->router().currentRoute() == AppRoute::invisibleAccess; }));
        QCOMPARE(h->fx->view.dialogsClosed, 1); // one crash, one close
    }

    void aDroppedLinkRunsTheCrashPathOnce() {
        QVERIFY(h->startSim());
        h->bootTo(AppRoute::signin);
        QCOMPARE(h->sim->command(QStringLiteral("drop")), QStringLiteral("ok"));
        // The client is already at sign-in, so the loading screen has to be seen first; otherwise
        // the second wait would pass without any recovery.
        QVERIFY(spinUntil([&] { return h->router().currentRoute() == AppRoute::loading; }));
        QVERIFY(spinUntil([&] { return h->router().currentRoute() == AppRoute::signin; }));
        QCOMPARE(h->fx->view.dialogsClosed, 1);
        QCOMPARE(h->sim->listeningCount(), 1);
    }

    // The first row makes the two build ids differ, and the second makes the service report an
    // error of its own, which must be shown word for word.
    void buildMismatchAndPreBootErrorStopWithoutRetry_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("build") << QStringList{"--build-id", "abc999"}
                               << QStringLiteral("The CI_COMMIT_SHA does not match\nValue of UI: %1\n"
                                                 "Value of Service: abc999\n"
                                                 "Hint: you may need to restart the tarnwickd service.")
                                      .arg(QString::fromLatin1(Config::CI_COMMIT_SHA));
        QTest::newRow("service error") << QStringList{"--pre-boot-error", "Cannot open /dev/net/tun"}
                                       << QStringLiteral("Cannot open /dev/net/tun");
    }

    void buildMismatchAndPreBootErrorStopWithoutRetry() {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QVERIFY(h->startSim(args));
        h->startDetachedBoot();
        QVERIFY(spinUntil([&] { return h->global().preBootError().has_value(); }));
        QCOMPARE(*h->global().preBootError(), expected);
        // Three reboot delays leave room for a retry, which would raise the request count above 1.
        QTest::qWait(int(AppTimings::rebootDelay.count()) * 3);
        QCOMPARE(h->requestsOf("get_service_info"), 1);
        QCOMPARE(h->router().currentRoute(), AppRoute::loading);
        QCOMPARE(h->bootFailures(), 0);
    }

    // A required upgrade is never skipped: signed in or not, boot ends on the upgrade card.
    void aNewerVersionForcesAnUpgrade_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed out") << false;
        QTest::newRow("signed in") << true;
    }

    // Both rows must end alike. In the signed-in row the service holds a session, which alone
    // would take boot past sign-in.
    void aNewerVersionForcesAnUpgrade() {
        QFETCH(bool, signedIn);
        QVERIFY(h->startSim());
        if (signedIn) {
            h->bootTo(AppRoute::signin);
            h->signInDemo();
            AppFixture::resetAll();
        }
        QCOMPARE(h->sim->command(QStringLiteral("latest-version 9.0.0")), QStringLiteral("ok"));
        h->bootTo(AppRoute::signin);
        // Leaves time for a late change of route, which the repeated check would then catch.
        QTest::qWait(50);
        QCOMPARE(h->router().currentRoute(), AppRoute::signin);
        QCOMPARE(AuthProvider::instance().status(), AuthStatus::mustUpgrade);
        QVERIFY(!AuthProvider::instance().user());
        QCOMPARE(AuthProvider::instance().latestVersion()->version, QStringLiteral("9.0.0"));
        QCOMPARE(AuthProvider::instance().currentVersion()->version,
                 QString::fromLatin1(Config::APP_VERSION));
    }

    void closingStopsTheRouteAndExitsWithZero() {
        QVERIFY(h->startSim());
        h->bootSignedIn();
        runTask(h->access().connectOrDisconnect(h->fx->view)).rethrow();
        QVERIFY(spinUntil([&] { return h->access().sdkState() == SDKState::connected; }));
        int exitCode = -1;
        // Records the exit code and keeps the test process alive. It refers to a local variable,
        // so the last line of this test has to replace it.
        h->app().exitProcess = [&](int code) { exitCode = code; };
        auto closing = startTask(h->app().closeWindow());
        // The task has only been started here: the window is hidden at once, while the exit comes
        // after a pause.
        QCOMPARE(h->fx->view.hidden, 1);
        QCOMPARE(exitCode, -1); // not before the pause
        QVERIFY(spinUntil([&] { return closing->done; }));
        QCOMPARE(exitCode, 0);
        QCOMPARE(h->fx->view.destroyed, 1);
        // Closing while connected must send one stop request, so the route does not outlive the
        // client.
        QCOMPARE(h->requestsOf("do_route_stop"), 1);
        h->app().exitProcess = [](int code) { QCoreApplication::exit(code); };
    }
};

QTEST_GUILESS_MAIN(TestApplication)
#include "test_application.moc"
