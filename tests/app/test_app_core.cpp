/*
 * Drives the client's process-wide providers through boot, sign-in, connecting, refused requests
 * and closing, with a simulated service at the other end of a socket. A test usually starts the
 * simulator, boots the app on the fixture's view and then calls provider tasks, either run to the
 * end or started and watched. Results are read back from provider state, the calls the view
 * recorded, the notifications, the captured log and the simulator's printed requests. The socket
 * path has to be exported before boot, and faults are set by text commands to the running
 * simulator. Effects that arrive as events are awaited with spinUntil, while checks that nothing
 * happened first wait a fixed time.
 */
#include "app/application.h"
#include "app/core/app_timings.h"
#include "app/ipc_client/ipc_client.h"
#include "app/providers/app_router_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/global_provider.h"
#include "app/providers/invisible_access_provider.h"
#include "app/providers/invisible_service_provider.h"
#include "config/config.h"
#include "i18n/translations.h"
#include "runtime/log_desktop.h"
#include "runtime/preferences.h"
#include "shared/exceptions.h"
#include "support/app_fixture.h"
#include "support/coro_test.h"
#include "support/sim_process.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTest>

using namespace std::chrono_literals;

// The whole client logic, headless, against the substitute service.
class TestAppCore : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> fx;
    // Null until a test creates it, and it stays null where no service is needed, as in
    // mapSizeRules. Helpers that read it, such as requestsOf, need it set first.
    std::unique_ptr<SimProcess> sim;
    // Filled by the logger sink that init installs. bootFailures counts in it, so it has to start
    // empty for each test.
    QStringList log;

    // These accessors return process-wide singletons, so whatever a test changes in them outlives
    // the test body unless it is reset.
    static TarnwickApplication& app() { return TarnwickApplication::instance(); }
    static AppRouterProvider& router() { return AppRouterProvider::instance(); }
    static GlobalProvider& global() { return GlobalProvider::instance(); }
    static InvisibleAccessProvider& access() { return InvisibleAccessProvider::instance(); }
    static InvisibleServiceProvider& services() { return InvisibleServiceProvider::instance(); }

    // Returns false before the socket path is exported if the service did not start, so callers
    // check the result with QVERIFY before they boot.
    bool startSim(const QStringList& args = {}) {
        sim = std::make_unique<SimProcess>();
        if (!sim->start(args))
            return false;
        sim->exportSocketPath();
        return true;
    }

    // Matches a case-sensitive piece of the log text, so rewording that log line would make this
    // count zero without any change in boot behaviour.
    int bootFailures() const {
        return int(log.filter(QStringLiteral("Exception on application boot")).size());
    }
    // Counts what the service printed, so it shows requests that arrived and not merely calls
    // made. The space after the name stops a procedure from also matching a longer name that
    // begins the same way.
    int requestsOf(const char* procedure) const {
        return int(QString::fromUtf8(sim->output())
                       .count(QStringLiteral("request %1 ").arg(QLatin1String(procedure))));
    }

    // Talks to the service through IPCClient directly and does not touch AuthProvider, which is
    // why bootSignedIn has to reload the user afterwards.
    void signInDemo() {
        auto signin = runTask(IPCClient::instance().userSignin(QStringLiteral("demo@tarnwick.example"),
                                                               QStringLiteral("orva-demo")));
        // Must come before the value is read: a task that failed has an exception to throw and no
        // value to look at.
        signin.rethrow();
        QVERIFY(signin.value->value);
    }

    // Boots and waits until the router leaves the loading screen.
    void bootTo(AppRoute route) {
        // Boot is started and not awaited, so the test can watch the route change and also stop
        // waiting when the expected route never comes.
        startDetachedBoot();
        QVERIFY(spinUntil([&] { return router().currentRoute() == route; }));
    }

    // The task handle is dropped, so a boot is judged from outside by the route, the pre-boot
    // error and the log. Boot gets a pointer to the fixture's view, so the fixture has to exist
    // before this call.
    void startDetachedBoot() { startTask(app().boot(&fx->view)); }

    // Brings the client to a loaded Invisible Access page in one session. The order counts: sign
    // in at the service, let AuthProvider read the user, move to the page, then fetch its data,
    // since connecting relies on the nodes being there.
    void bootSignedIn() {
        bootTo(AppRoute::signin);
        signInDemo();
        // A reload that failed leaves no value, and value_or(false) turns that into an ordinary
        // test failure.
        QVERIFY(runTask(AuthProvider::instance().reloadUser()).value.value_or(false));
        router().navigateTo(AppRoute::invisibleAccess);
        runTask(access().fetchData()).rethrow();
        QVERIFY(access().isReady());
    }

private slots:
    void init() {
        fx = std::make_unique<AppFixture>();
        log.clear();
        // The sink holds this object and writes to log, so it has to be removed again in cleanup.
        logger().setSink([this](const QByteArray& l) { log << QString::fromUtf8(l); });
    }
    // The sink goes first, so lines logged during teardown no longer reach log. The fixture is
    // then destroyed while the service still exists, and the variable is unset last so the next
    // test does not inherit the path of a service that is gone.
    void cleanup() {
        logger().setSink({});
        fx.reset();
        sim.reset();
        qunsetenv("TARNWICKD_SOCKET");
    }

    // Boots twice against one running service. The first boot finds no session and stops at
    // sign-in; the second starts from reset client state, so the session it finds must have been
    // kept by the service.
    void bootsToSignInThenToInvisibleAccess() {
        QVERIFY(startSim());
        bootTo(AppRoute::signin);
        QCOMPARE(AuthProvider::instance().status(), AuthStatus::loggedOut);
        QVERIFY(!global().preBootError());
        signInDemo();
        // A signed-in user survives a new boot of the client.
        AppFixture::resetAll();
        bootTo(AppRoute::invisibleAccess);
        QCOMPARE(AuthProvider::instance().status(), AuthStatus::loggedIn);
        QCOMPARE(AuthProvider::instance().user()->getPlanDisplayName(), QStringLiteral("Corvane-Family"));
        QVERIFY(fx->notifications().isEmpty()); // the status read at boot announces nothing
    }

    void withoutAServiceItRetriesUntilOneAppears() {
        // The object is created but not started, which gives the client a valid path with no
        // listener. Starting the same object later makes the service appear at the path already
        // exported.
        sim = std::make_unique<SimProcess>();
        sim->exportSocketPath(); // nothing listens there yet
        startDetachedBoot();
        QVERIFY(spinUntil([&] { return global().preBootError().has_value(); }));
        QCOMPARE(*global().preBootError(), TarnwickApplication::preBootErrorText());
        // The first comparison ties the shown error to preBootErrorText, and this one pins the
        // wording itself, so a change to the text is noticed too.
        QCOMPARE(
            *global().preBootError(),
            QStringLiteral("Cannot connect to tarnwickd service\n\nPlease run this command in a terminal:\n"
                           "sudo systemctl restart tarnwickd\n\nThen, re-open this application"));
        // Three logged failures prove that boot repeats itself and does not give up after a first
        // retry. The route must still be the loading screen then.
        QVERIFY(spinUntil([&] { return bootFailures() >= 3; }));
        QCOMPARE(router().currentRoute(), AppRoute::loading);
        QVERIFY(sim->start());
        QVERIFY(spinUntil([&] { return router().currentRoute() == AppRoute::signin; }));
        // The boot that gets through has to remove the error left by the failed ones.
        QVERIFY(!global().preBootError());
    }

    void aLostServiceClosesDialogsAndRecovers() {
        QVERIFY(startSim());
        bootSignedIn();
        QCOMPARE(router().currentRoute(), AppRoute::invisibleAccess);
        auto pending = startTask(IPCClient::instance().getSDKConfig());
        // While frozen the service holds back its answers, so the request started next is certain
        // to be open when the service stops.
        QCOMPARE(sim->command(QStringLiteral("freeze on")), QStringLiteral("ok"));
        auto frozen = startTask(IPCClient::instance().getServiceLog());
        // Gives the request time to leave the client before the service goes away.
        QTest::qWait(50);
        sim->stop(); // the service goes away with a request unanswered
        QVERIFY(spinUntil([&] { return router().currentRoute() == AppRoute::loading; }));
        QCOMPARE(*global().preBootError(),
                 QStringLiteral(
                     "Lost connection to tarnwickd service (maybe it crashed).\nPlease relaunch the app."));
        QCOMPARE(fx->view.dialogsClosed, 1);
        QVERIFY(spinUntil([&] { return frozen->done; })); // nobody waits forever
        // The caller gets its open request back as a GeneralError, so code awaiting a reply sees a
        // failure it can handle.
        QVERIFY(errorAs<GeneralError>(*frozen));
        // While it stays down, the next boot shows the pre-boot text.
        QVERIFY(spinUntil([&] { return bootFailures() >= 1; }));
        // The text about the lost connection gives way to the general one as soon as a new boot
        // attempt has failed, so the wait for a logged failure has to come first.
        QCOMPARE(*global().preBootError(), TarnwickApplication::preBootErrorText());
        QVERIFY(sim->start()); // same state directory: the user is still signed in
        QVERIFY(spinUntil([&] { return router().currentRoute() == AppRoute::invisibleAccess; }));
        QCOMPARE(fx->view.dialogsClosed, 1); // one crash, one close
    }

    void aDroppedLinkRunsTheCrashPathOnce() {
        QVERIFY(startSim());
        bootTo(AppRoute::signin);
        QCOMPARE(sim->command(QStringLiteral("drop")), QStringLiteral("ok"));
        // The service keeps running here, so recovery needs no restart. Seeing the loading screen
        // first proves the crash path ran; waiting only for sign-in would pass at once, because
        // the client is already there.
        QVERIFY(spinUntil([&] { return router().currentRoute() == AppRoute::loading; }));
        QVERIFY(spinUntil([&] { return router().currentRoute() == AppRoute::signin; }));
        QCOMPARE(fx->view.dialogsClosed, 1);
        QCOMPARE(sim->listeningCount(), 1);
    }

    // Each row holds the service's start arguments and the exact error expected. The build row
    // makes the service report abc999 while the client fills in its own build id; the other row
    // expects the service's own message unchanged.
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
        QVERIFY(startSim(args));
        startDetachedBoot();
        QVERIFY(spinUntil([&] { return global().preBootError().has_value(); }));
        QCOMPARE(*global().preBootError(), expected);
        // Waits three reboot delays, long enough for a retry to show. A second boot would ask for
        // the service info again, so a count of 1 means there was none.
        QTest::qWait(int(AppTimings::rebootDelay.count()) * 3);
        QCOMPARE(requestsOf("get_service_info"), 1);
        QCOMPARE(router().currentRoute(), AppRoute::loading);
        // These errors end boot without the logged exception that failed connection attempts leave
        // behind.
        QCOMPARE(bootFailures(), 0);
    }

    // A required upgrade is never skipped: signed in or not, boot ends on the upgrade card.
    void aNewerVersionForcesAnUpgrade_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed out") << false;
        QTest::newRow("signed in") << true;
    }

    // In the signed-in row the service already holds a session when the client state is reset, so
    // the second boot could go on to Invisible Access if the version check did not stop it.
    void aNewerVersionForcesAnUpgrade() {
        QFETCH(bool, signedIn);
        QVERIFY(startSim());
        if (signedIn) {
            bootTo(AppRoute::signin);
            signInDemo();
            AppFixture::resetAll();
        }
        QCOMPARE(sim->command(QStringLiteral("latest-version 9.0.0")), QStringLiteral("ok"));
        bootTo(AppRoute::signin);
        // bootTo returns the moment sign-in is reached. The pause gives a wrong later move to
        // another page time to happen before the route is checked again.
        QTest::qWait(50);
        QCOMPARE(router().currentRoute(), AppRoute::signin);
        QCOMPARE(AuthProvider::instance().status(), AuthStatus::mustUpgrade);
        // Even with a session at the service, no user is set while an upgrade is required.
        QVERIFY(!AuthProvider::instance().user());
        QCOMPARE(AuthProvider::instance().latestVersion()->version, QStringLiteral("9.0.0"));
        QCOMPARE(AuthProvider::instance().currentVersion()->version, QString::fromLatin1(Config::APP_VERSION));
    }

    void connectFollowsEventsWithOneNotificationEach_data() {
        // Each row lists its messages in the order they should appear, connecting first and
        // connected second.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("en") << "en" << QStringList{"Status: Connecting...", "Status: Connected"};
        QTest::newRow("de") << "de"
                            << QStringList{"Status: Verbindung wird hergestellt...", "Status: Verbunden"};
    }

    void connectFollowsEventsWithOneNotificationEach() {
        QFETCH(QString, locale);
        QFETCH(QStringList, messages);
        QVERIFY(startSim());
        bootSignedIn();
        // Set before the connect request, so both notifications are built in the row's language.
        LocaleSettings::setLocaleRaw(locale);
        runTask(access().connectOrDisconnect(fx->view)).rethrow();
        QVERIFY(fx->view.alerts.isEmpty());
        QVERIFY(spinUntil([&] { return access().sdkState() == SDKState::connected; }));
        // The state is held in three places, and an event from the service has to reach each of
        // them.
        QCOMPARE(services().sdkState(), SDKState::connected);
        QCOMPARE(global().sdkState(), SDKState::connected);
        const QString out = QString::fromUtf8(sim->output());
        // The position in the output stands for the order of arrival: the settings have to reach
        // the service before the route is started.
        QVERIFY(out.indexOf(QStringLiteral("request do_set_connection_settings")) <
                out.indexOf(QStringLiteral("request do_route_start")));
        // The wait ends once two notifications exist, and the full list comparison then fails if
        // there are more than two or if their order differs.
        QVERIFY(spinUntil([&] { return fx->notifications().size() >= 2; }));
        QCOMPARE(fx->notifications(),
                 (QList<QStringList>{{"--icon=tarnwick-orva", "Tarnwick ORVA", messages[0]},
                                     {"--icon=tarnwick-orva", "Tarnwick ORVA", messages[1]}}));

        // Leaving a connected feature is refused.
        try {
            router().navigateTo(AppRoute::invisibleServices);
            // Reached only if navigateTo returns normally; the refusal is expected as a
            // NavigateError.
            QFAIL("navigation must be refused while connected");
        } catch (const NavigateError& e) {
            // The expected text is looked up in the current translations, so the check holds for
            // both the English and the German row.
            QCOMPARE(e.message(), LocaleSettings::currentTranslations().raw(
                                      QStringLiteral("error.please_firstly_disconnect")));
        }
        QCOMPARE(router().currentRoute(), AppRoute::invisibleAccess);

        // The same method stops the route when connected. Navigation is allowed again only after
        // the disconnected state has arrived, so the test waits for it first.
        runTask(access().connectOrDisconnect(fx->view)).rethrow();
        QVERIFY(spinUntil([&] { return access().sdkState() == SDKState::disconnected; }));
        router().navigateTo(AppRoute::invisibleServices);
        QCOMPARE(router().currentRoute(), AppRoute::invisibleServices);
    }

    void duplicatedNodesAreRefusedWithNothingSent() {
        QVERIFY(startSim());
        bootSignedIn();
        // Gives the slave role the node already chosen for pu2, so two roles point at one node.
        access().setNodeRoleIndex(NodeRole::slave, access().indexOf(NodeRole::pu2));
        runTask(access().connectOrDisconnect(fx->view)).rethrow();
        QCOMPARE(fx->view.alerts, QStringList{QStringLiteral("Error: You have duplicated nodes")});
        QCOMPARE(access().sdkState(), SDKState::disconnected);
        // A request sent by mistake would need a moment to be printed by the service, so the zero
        // counts are checked only after a pause.
        QTest::qWait(50);
        QCOMPARE(requestsOf("do_set_connection_settings"), 0);
        QCOMPARE(requestsOf("do_route_start"), 0);
    }

    void aRoleWithoutANodeIsRefused() {
        QVERIFY(startSim());
        bootSignedIn();
        // An index of -1 means that no node is chosen, and selectedNode then returns nothing.
        access().setNodeRoleIndex(NodeRole::master, -1);
        QVERIFY(!access().selectedNode(NodeRole::master));
        runTask(access().connectOrDisconnect(fx->view)).rethrow();
        QCOMPARE(fx->view.alerts.size(), 1);
        QCOMPARE(access().sdkState(), SDKState::disconnected);
        QCOMPARE(requestsOf("do_route_start"), 0);
    }

    void failedConnectionSettingsReturnToDisconnected() {
        QVERIFY(startSim());
        bootSignedIn();
        // The fault hits the step before the route start. connectOrDisconnect must therefore stop
        // there, go back to disconnected and never send do_route_start.
        QCOMPARE(sim->command(QStringLiteral("fail do_set_connection_settings sdk 1031")),
                 QStringLiteral("ok"));
        runTask(access().connectOrDisconnect(fx->view)).rethrow();
        QCOMPARE(access().sdkState(), SDKState::disconnected);
        QCOMPARE(fx->view.alerts.size(), 1);
        QVERIFY(fx->view.alerts[0].startsWith(QStringLiteral("Error: ")));
        QCOMPARE(requestsOf("do_route_start"), 0);
    }

    // Presses the connect button of a feature (0 Invisible Access, 1 Invisible Services);
    // returns the error the state holder passes on to the page, if any.
    QString press(int feature) {
        // Errors come back as text and not as exceptions, so the data-driven test can compare
        // them. An empty string means the task finished without passing an error on.
        TaskOutcome<void> outcome;
        if (feature == 0) {
            outcome = runTask(access().connectOrDisconnect(fx->view));
        } else {
            std::optional<TarnwickTenantAccess> service;
            // Picks the last active service in the list. The result is dereferenced below, so the
            // services must have been fetched and at least one must be active.
            for (const TarnwickTenantAccess& s : services().services())
                if (s.active)
                    service = s;
            outcome = runTask(services().connectOrDisconnect(
                fx->view, InvServiceConnectParams{service->id, {}, {}, service->localURI.toString()}));
        }
        // Keeps a task that has not ended apart from one that succeeded, which would otherwise
        // both look like no error.
        if (!outcome.done)
            return QStringLiteral("still running");
        try {
            outcome.rethrow();
        } catch (const std::exception& e) {
            return errorMessage(e);
        }
        return QString();
    }
    SDKState stateOf(int feature) { return feature == 0 ? access().sdkState() : services().sdkState(); }

    // bootSignedIn already ends on Invisible Access with its data loaded, so only feature 1 needs
    // another page and another fetch.
    void openFeature(int feature) {
        bootSignedIn();
        if (feature == 1) {
            router().navigateTo(AppRoute::invisibleServices);
            runTask(services().fetchData()).rethrow();
            QVERIFY(services().isReady());
        }
    }

    // A refused start or stop may come without any route-status event: the state is read
    // from the service again (or, failing that, is what it was before the press), both
    // features take it, and the user is told.
    void aRefusedStartOrStopNeverStaysBusy_data() {
        QTest::addColumn<int>("feature");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("alert");  // shown by the state holder ("" none)
        QTest::addColumn<QString>("passed"); // the error passed on to the page ("" none)
        // The states travel through the table as int, and the test casts the real states the same
        // way before comparing.
        const int off = int(SDKState::disconnected), on = int(SDKState::connected);
        // A wildcard pattern and not a literal: the text after "Error: " may be anything.
        const QString any = QStringLiteral("Error: *");
        for (int feature : {0, 1}) {
            const char* name = feature == 0 ? "access" : "services";
            // The two features report service and platform errors differently. For feature 0 the
            // expected alert is empty and the error is passed to the page; for feature 1 this
            // fixed text is the alert and nothing is passed on.
            const QString platform =
                feature == 0 ? QString() : QStringLiteral("Unknown error, please try again.");
            QTest::addRow("%s start refused, sdk", name)
                << feature << false << QStringList{"fail do_route_start sdk 3030"} << off << any << QString();
            QTest::addRow("%s start refused, service", name)
                << feature << false << QStringList{"fail do_route_start service"} << off << platform
                << (feature == 0 ? any : QString());
            QTest::addRow("%s start refused, platform", name)
                << feature << false << QStringList{"fail do_route_start platform"} << off << platform
                << (feature == 0 ? any : QString());
            // With both faults set the state cannot be read again either, so the expected state is
            // the one before the press, here disconnected.
            QTest::addRow("%s start refused, status unreadable", name)
                << feature << false
                << QStringList{"fail do_route_start sdk 3030", "fail get_all_routes service"} << off << any
                << QString();
            // A refused stop leaves the route up, so the expected state is connected. Feature 0
            // passes the error to the page, while feature 1 shows it as an alert.
            QTest::addRow("%s stop refused", name)
                << feature << true << QStringList{"fail do_route_stop service"} << on
                << (feature == 0 ? QString() : any) << (feature == 0 ? any : QString());
            QTest::addRow("%s stop refused, status unreadable", name)
                << feature << true
                << QStringList{"fail do_route_stop sdk 1000", "fail get_all_routes service"} << on
                << (feature == 0 ? QString() : any) << (feature == 0 ? any : QString());
        }
        QTest::addRow("access connection settings refused")
            << 0 << false << QStringList{"fail do_set_connection_settings sdk 1031"} << off << any
            << QString();
    }

    void aRefusedStartOrStopNeverStaysBusy() {
        QFETCH(int, feature);
        QFETCH(bool, stop);
        QFETCH(QStringList, faults);
        QFETCH(int, after);
        QFETCH(QString, alert);
        QFETCH(QString, passed);
        QVERIFY(startSim());
        openFeature(feature);
        // A stop row first needs a working connection. Both of its notifications must be in before
        // the count below is taken, or a late one would look as if the refused stop had caused it.
        if (stop) {
            QCOMPARE(press(feature), QString());
            QVERIFY(spinUntil([&] { return stateOf(feature) == SDKState::connected; }));
            QVERIFY(spinUntil([&] { return fx->notifications().size() == 2; }));
        }
        // Set only after the connection above, which the faults could otherwise disturb.
        for (const QString& fault : faults)
            QCOMPARE(sim->command(fault), QStringLiteral("ok"));
        fx->view.alerts.clear();
        const int notified = int(fx->notifications().size());

        const QString error = press(feature);
        // Checked directly after the press with no further waiting, so the state must already be
        // settled when the task ends.
        QCOMPARE(int(stateOf(feature)), after);
        QCOMPARE(int(access().sdkState()), after);
        QCOMPARE(int(services().sdkState()), after);
        QCOMPARE(int(global().sdkState()), after);
        QCOMPARE(fx->view.alerts.size(), alert.isEmpty() ? 0 : 1);
        // The pattern is matched unanchored, so it may be found anywhere in the alert. The real
        // alert is printed when the match fails.
        if (!alert.isEmpty())
            QVERIFY2(QRegularExpression::fromWildcard(alert, Qt::CaseSensitive,
                                                      QRegularExpression::UnanchoredWildcardConversion)
                         .match(fx->view.alerts[0])
                         .hasMatch(),
                     qPrintable(fx->view.alerts[0]));
        if (passed.isEmpty())
            QCOMPARE(error, QString());
        else
            QVERIFY2(!error.isEmpty(), "the error reaches the page");
        QTest::qWait(50);
        QCOMPARE(fx->notifications().size(), notified); // no event came: nothing to announce

        // Once the service answers again, the same button works and shows the true state.
        QCOMPARE(sim->command(QStringLiteral("unfail all")), QStringLiteral("ok"));
        QCOMPARE(press(feature), QString());
        // A refused stop left the route up, so the next press disconnects; a refused start left it
        // down, so the next press connects.
        const SDKState next = stop ? SDKState::disconnected : SDKState::connected;
        QVERIFY(spinUntil([&] { return stateOf(feature) == next; }));
    }

    void tunnelsOpenTheBrowserOnlyOnTheServicesPage() {
        QVERIFY(startSim());
        bootSignedIn();
        router().navigateTo(AppRoute::invisibleServices);
        runTask(services().fetchData()).rethrow();
        QVERIFY(services().isReady());
        // Becomes the index of the last active service and stays at -1 if there is none, which the
        // check after the loop catches.
        int granted = -1;
        for (int i = 0; i < services().services().size(); ++i)
            if (services().services()[i].active)
                granted = i;
        QVERIFY(granted >= 0);
        services().setSelectedService(granted);
        const TarnwickTenantAccess service = *services().selectedService();
        runTask(services().connectOrDisconnect(
                    fx->view, InvServiceConnectParams{service.id, {}, {}, service.localURI.toString()}))
            .rethrow();
        QVERIFY(spinUntil([&] { return services().sdkState() == SDKState::connected; }));
        // Comparing the whole list proves that the browser was opened once and with the service's
        // local address.
        QCOMPARE(fx->view.openedUrls, QList<QUrl>{QUrl(service.localURI.toString())});
        // Empty parameters are enough here, because a connected provider only has to stop the
        // route.
        runTask(services().connectOrDisconnect(fx->view, {})).rethrow();
        QVERIFY(spinUntil([&] { return services().sdkState() == SDKState::disconnected; }));

        // A custom service whose private URL has no host gets the private address as host.
        runTask(
            services().connectOrDisconnect(fx->view, InvServiceConnectParams{{},
                                                                             QStringLiteral("203.0.113.10"),
                                                                             QStringLiteral("10.20.0.5"),
                                                                             QStringLiteral("http:/wiki")}))
            .rethrow();
        // The single slash in the given URL leaves it with the path /wiki and no host, so the
        // private address is put in front of that path.
        QCOMPARE(services().serviceUrl(), QStringLiteral("http://10.20.0.5/wiki"));
        QVERIFY(spinUntil([&] { return services().sdkState() == SDKState::connected; }));
        // One page per connection so far: the listed service and the custom one.
        QCOMPARE(fx->view.openedUrls.size(), 2);
        runTask(services().connectOrDisconnect(fx->view, {})).rethrow();
        QVERIFY(spinUntil([&] { return services().sdkState() == SDKState::disconnected; }));

        // The same tunnel coming up while Invisible Access is shown opens nothing.
        router().navigateTo(AppRoute::invisibleAccess);
        runTask(services().connectOrDisconnect(
                    fx->view, InvServiceConnectParams{service.id, {}, {}, service.localURI.toString()}))
            .rethrow();
        QVERIFY(spinUntil([&] { return services().sdkState() == SDKState::connected; }));
        QCOMPARE(fx->view.openedUrls.size(), 2);
    }

    void closingStopsTheRouteAndExitsWithZero() {
        QVERIFY(startSim());
        bootSignedIn();
        runTask(access().connectOrDisconnect(fx->view)).rethrow();
        QVERIFY(spinUntil([&] { return access().sdkState() == SDKState::connected; }));
        int exitCode = -1;
        // Replaces the real exit so the test process lives on and the code can be checked. The
        // lambda refers to the local exitCode, so it has to be replaced again before this method
        // returns.
        app().exitProcess = [&](int code) { exitCode = code; };
        auto closing = startTask(app().closeWindow());
        // Checked right after the task is started, so the window must be hidden before closeWindow
        // first waits for anything.
        QCOMPARE(fx->view.hidden, 1);
        QCOMPARE(exitCode, -1); // not before the pause
        QVERIFY(spinUntil([&] { return closing->done; }));
        QCOMPARE(exitCode, 0);
        QCOMPARE(fx->view.destroyed, 1);
        QCOMPARE(requestsOf("do_route_stop"), 1);
        app().exitProcess = [](int code) { QCoreApplication::exit(code); };
    }

    void mapSizeRules() {
        // The limit lies between 800 and 801. At 800 the map does not fit and toggling widens the
        // window to 1200; at 801 it fits and toggling narrows the window to 600. The height is 720
        // both times.
        fx->view.width = 800;
        QVERIFY(!access().screenBigEnoughForMap(fx->view));
        access().toggleMap(fx->view);
        QCOMPARE(fx->view.resizes.last(), (std::pair<int, int>{1200, 720}));
        fx->view.width = 801;
        QVERIFY(access().screenBigEnoughForMap(fx->view));
        access().toggleMap(fx->view);
        QCOMPARE(fx->view.resizes.last(), (std::pair<int, int>{600, 720}));
    }

    void autoRetryAndKillSwitchPersist() {
        access().setAutoRetry(true);
        access().setKillSwitch(true);
        // Turning auto retry off has to turn the kill switch off with it, both in the provider and
        // in the saved preferences.
        access().setAutoRetry(false);
        QVERIFY(!access().killSwitch());
        QCOMPARE(TarnwickPreferences::getKillSwitch(), false);
        QCOMPARE(TarnwickPreferences::getAutoReconnect(), false);
        access().setAutoRetry(true);
        QVERIFY(!access().killSwitch()); // turning it on leaves the kill switch off
        // Clearing the ready state makes the page fetch again but must leave the user's auto retry
        // choice alone.
        access().clearReadyState();
        QVERIFY(access().autoRetry());
        QVERIFY(!access().isReady());
    }
};

// Runs the tests on a core application without a window system. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAppCore)
#include "test_app_core.moc"
