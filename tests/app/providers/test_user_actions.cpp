#include "app/application.h"
#include "app/core/app_timings.h"
#include "app/ipc_client/ipc_client.h"
#include "app/providers/auth_provider.h"
#include "app/providers/global_provider.h"
#include "app/providers/invisible_access_provider.h"
#include "app/providers/invisible_service_provider.h"
#include "i18n/messages.h"
#include "runtime/ipc_desktop_linux.h"
#include "runtime/preferences.h"
#include "support/coro_test.h"
#include "support/headless_app.h"
#include "support/scripted_service.h"

#include <QTest>

namespace {

Json service(const std::string& id, bool active) {
    return Json{{"_id", id},
                {"nickname", "Wiki " + id},
                {"publicIP", "198.51.100.7"},
                {"localIP", "http://10.0.0.5/wiki"},
                {"status", {{"active", active}}},
                {"tenant", {{"name", "Acme"}}}};
}

// The states a user can meet a control in. `closing`: disconnected, with the window closing.
enum class Phase { disconnected, connecting, connected, disconnecting, reconnecting, closing };

SDKState stateOf(Phase phase) {
    switch (phase) {
    case Phase::connecting:
        return SDKState::connecting;
    case Phase::connected:
        return SDKState::connected;
    case Phase::disconnecting:
        return SDKState::disconnecting;
    case Phase::reconnecting:
        return SDKState::reconnecting;
    case Phase::disconnected:
    case Phase::closing:
        break;
    }
    return SDKState::disconnected;
}

QStringList names(const QList<std::string>& procedures) {
    QStringList out;
    for (const std::string& p : procedures)
        out << QString::fromStdString(p);
    return out;
}

const QString kFirstlyDisconnect = QStringLiteral("Please firstly disconnect");
const QString kKillSwitchNeedsRetry = QStringLiteral("Kill switch requires auto reconnect to be enabled");
} // namespace

// Every user action of the core, in every state a face can meet it in: the requests that go out,
// in order, or the refusal the face is given to tell. The window, its accessibility actions, the
// status icon and the command line all run these.
class TestUserActions : public QObject {
    Q_OBJECT

    std::unique_ptr<HeadlessApp> h;
    std::unique_ptr<ScriptedService> svc;

    template <typename T> TaskOutcome<T> serve(QCoro::Task<T>&& task) {
        auto out = startTask(std::move(task));
        spinUntil([&] {
            svc->answer();
            return out->done;
        });
        return std::move(*out);
    }

    // Spins while the service answers, until `done` holds.
    template <typename Pred> bool serveUntil(Pred done) {
        return spinUntil([&] {
            svc->answer();
            return done();
        });
    }

    void link() {
        svc = std::make_unique<ScriptedService>();
        svc->setData("get_nodes_list", Json{{"list", Json::array()}});
        svc->setData("get_all_routes", Json{{"list", Json::array()}});
        svc->setData("do_route_start", Json{{"routeId", 1}});
        runTask(IPCClient::instance().start(std::make_unique<IPCTransportLinux>(svc->path()))).rethrow();
        QVERIFY(svc->waitForClient());
    }

    // Invisible Access on show with its lists and a route of five different nodes.
    void openAccess() {
        const Json pu =
            Json::array({node("1.0.0.1", "France"), node("1.0.0.2", "Spain"), node("1.0.0.3", "Italy")});
        const Json master = Json::array({node("2.0.0.1", "Chile")});
        const Json holo = Json::array({node("3.0.0.1", "France"), node("3.0.0.2", "Peru")});
        // The node lists differ by kind; the service script answers one list for all, so every
        // kind gets all the nodes: each role still finds its node of the route.
        Json all = pu;
        for (const Json& n : master)
            all.push_back(n);
        for (const Json& n : holo)
            all.push_back(n);
        svc->setData("get_nodes_list", Json{{"list", all}});
        svc->setData(
            "get_random_route",
            Json{{"pu1", pu[0]}, {"pu2", pu[1]}, {"ps1", master[0]}, {"ps2", pu[2]}, {"pr", holo[1]}});
        h->router().navigateTo(AppRoute::invisibleAccess, true);
        serve(h->access().fetchData()).rethrow();
        QVERIFY(h->access().isReady());
    }

    void enter(RouteFeatureProvider& feature, Phase phase) {
        feature.onStateChanged(stateOf(phase));
        if (phase == Phase::closing)
            h->global().setClosing();
    }

private slots:
    void init() {
        h = std::make_unique<HeadlessApp>();
        link();
    }
    void cleanup() {
        svc.reset();
        h.reset();
    }

    // ---- Invisible Access: the connect button, from the page, the status icon or the command line.

    void accessConnectButton_data() {
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<int>("shown");  // the state the face showed; -1: the command line shows none
        QTest::addColumn<int>("intent"); // -1 none, else RouteIntent
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("alert");
        QTest::addColumn<bool>("offered");

        const QStringList start{"do_set_connection_settings", "do_route_start"};
        const QStringList stop{"do_route_stop"};
        const int none = -1;
        const auto shown = [](Phase p) { return int(stateOf(p)); };
        QTest::newRow("disconnected: connects")
            << Phase::disconnected << shown(Phase::disconnected) << none << start << QString() << true;
        // A press while the route is on its way does nothing: no cancel, no second stop.
        QTest::newRow("connecting: busy")
            << Phase::connecting << shown(Phase::connecting) << none << QStringList() << QString() << false;
        QTest::newRow("connected: disconnects")
            << Phase::connected << shown(Phase::connected) << none << stop << QString() << true;
        QTest::newRow("disconnecting: busy") << Phase::disconnecting << shown(Phase::disconnecting) << none
                                             << QStringList() << QString() << false;
        QTest::newRow("reconnecting: disconnects")
            << Phase::reconnecting << shown(Phase::reconnecting) << none << stop << QString() << true;
        // While the window closes, nothing starts.
        QTest::newRow("closing: nothing")
            << Phase::closing << shown(Phase::closing) << none << QStringList() << QString() << false;
        // The face showed "Connect", but the route came up in the turn before the click: the
        // press is on a state that is gone, and does not turn into its opposite.
        QTest::newRow("stale connect over connected")
            << Phase::connected << shown(Phase::disconnected) << none << QStringList() << QString() << true;
        QTest::newRow("stale disconnect over disconnected")
            << Phase::disconnected << shown(Phase::connected) << none << QStringList() << QString() << true;
        // The command line names what it wants.
        QTest::newRow("cli connect while connected") << Phase::connected << none << int(RouteIntent::connect)
                                                     << QStringList() << kFirstlyDisconnect << true;
        QTest::newRow("cli connect while connecting")
            << Phase::connecting << none << int(RouteIntent::connect) << QStringList() << kFirstlyDisconnect
            << false;
        QTest::newRow("cli disconnect while disconnected")
            << Phase::disconnected << none << int(RouteIntent::disconnect) << QStringList() << QString()
            << true;
        // The command line may end a connect that is still on its way (its wait timed out).
        QTest::newRow("cli disconnect while connecting")
            << Phase::connecting << none << int(RouteIntent::disconnect) << stop << QString() << false;
        QTest::newRow("cli disconnect while disconnecting")
            << Phase::disconnecting << none << int(RouteIntent::disconnect) << QStringList() << QString()
            << false;
        QTest::newRow("cli disconnect while connected")
            << Phase::connected << none << int(RouteIntent::disconnect) << stop << QString() << true;
    }
    void accessConnectButton() {
        QFETCH(Phase, phase);
        QFETCH(int, shown);
        QFETCH(int, intent);
        QFETCH(QStringList, sent);
        QFETCH(QString, alert);
        QFETCH(bool, offered);
        openAccess();
        enter(h->access(), phase);
        QCOMPARE(h->access().connectOffered(), offered);
        const qsizetype before = svc->count();
        const auto shownState = shown < 0 ? std::nullopt : std::optional<SDKState>(SDKState(shown));
        const auto wanted = intent < 0 ? std::nullopt : std::optional<RouteIntent>(RouteIntent(intent));
        serve(h->access().pressConnect(h->fx->view, shownState, wanted)).rethrow();
        QTest::qWait(20); // a request sent late would show now
        svc->answer();
        QCOMPARE(names(svc->procedures(before)), sent);
        QCOMPARE(h->fx->view.alerts, alert.isEmpty() ? QStringList() : QStringList{alert});
    }

    // The button's label and whether the page's data must be there first.
    void accessButtonIsOfferedOnlyOnTheLoadedPage() {
        QVERIFY(!h->access().connectOffered()); // not on show
        openAccess();
        QVERIFY(h->access().connectOffered());
        h->access().clearReadyState(); // the page reloads its lists
        QVERIFY(!h->access().connectOffered());
        QCOMPARE(InvisibleAccessProvider::connectButtonLabel(SDKState::disconnecting),
                 QStringLiteral("Disconnected"));
        QCOMPARE(InvisibleAccessProvider::connectButtonLabel(SDKState::reconnecting),
                 QStringLiteral("Disconnect"));
    }

    // ---- Invisible Access: the two check boxes, the country and the nodes.

    void accessChoices_data() {
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<bool>("autoRetry"); // the stored choices before the click
        QTest::addColumn<bool>("killSwitch");
        QTest::addColumn<QString>("action"); // "retry"/"kill" + "On"/"Off", "country", "node"
        QTest::addColumn<QString>("alert");
        QTest::addColumn<bool>("autoRetryAfter");
        QTest::addColumn<bool>("killSwitchAfter");

        QTest::newRow("retry off takes the kill switch along")
            << Phase::disconnected << true << true << "retryOff" << QString() << false << false;
        QTest::newRow("retry on keeps the kill switch")
            << Phase::disconnected << false << false << "retryOn" << QString() << true << false;
        QTest::newRow("kill switch on with retry")
            << Phase::disconnected << true << false << "killOn" << QString() << true << true;
        QTest::newRow("kill switch off with retry")
            << Phase::disconnected << true << true << "killOff" << QString() << true << false;
        QTest::newRow("kill switch on without retry")
            << Phase::disconnected << false << false << "killOn" << kKillSwitchNeedsRetry << false << false;
        // Unticking is held to the same rule as ticking (a stored pair the window did not write).
        QTest::newRow("kill switch off without retry")
            << Phase::disconnected << false << true << "killOff" << kKillSwitchNeedsRetry << false << true;
        for (Phase locked :
             {Phase::connecting, Phase::connected, Phase::disconnecting, Phase::reconnecting}) {
            const QByteArray state = QByteArray::number(int(locked));
            QTest::newRow("retry while up " + state)
                << locked << true << false << "retryOff" << kFirstlyDisconnect << true << false;
            // The route's lock is told first, before the kill switch's own rule.
            QTest::newRow("kill switch while up " + state)
                << locked << false << false << "killOn" << kFirstlyDisconnect << false << false;
            QTest::newRow("country while up " + state)
                << locked << false << false << "country" << kFirstlyDisconnect << false << false;
            QTest::newRow("node while up " + state)
                << locked << false << false << "node" << kFirstlyDisconnect << false << false;
        }
        QTest::newRow("country") << Phase::disconnected << false << false << "country" << QString() << false
                                 << false;
        QTest::newRow("node") << Phase::disconnected << false << false << "node" << QString() << false
                              << false;
    }
    void accessChoices() {
        QFETCH(Phase, phase);
        QFETCH(bool, autoRetry);
        QFETCH(bool, killSwitch);
        QFETCH(QString, action);
        QFETCH(QString, alert);
        QFETCH(bool, autoRetryAfter);
        QFETCH(bool, killSwitchAfter);
        TarnwickPreferences::setAutoReconnect(autoRetry);
        TarnwickPreferences::setKillSwitch(killSwitch);
        openAccess(); // the page takes the stored choices as it opens
        QCOMPARE(h->access().autoRetry(), autoRetry);
        QCOMPARE(h->access().killSwitch(), killSwitch);
        enter(h->access(), phase);
        const int holoBefore = h->access().indexOf(NodeRole::holo);
        const qsizetype before = svc->count();
        auto& a = h->access();
        bool acted = false;
        if (action == QLatin1String("retryOn") || action == QLatin1String("retryOff"))
            acted = a.chooseAutoRetry(h->fx->view, action.endsWith(QLatin1String("On")));
        else if (action == QLatin1String("killOn") || action == QLatin1String("killOff"))
            acted = a.chooseKillSwitch(h->fx->view, action.endsWith(QLatin1String("On")));
        else if (action == QLatin1String("country"))
            acted = serve(a.chooseCountry(h->fx->view, 1)).value == ActionOutcome::acted;
        else
            acted = a.chooseNode(h->fx->view, NodeRole::holo, 0);
        QCOMPARE(acted, alert.isEmpty());
        QCOMPARE(h->fx->view.alerts, alert.isEmpty() ? QStringList() : QStringList{alert});
        QCOMPARE(a.autoRetry(), autoRetryAfter);
        QCOMPARE(a.killSwitch(), killSwitchAfter);
        // What is stored is what the boxes show.
        QCOMPARE(TarnwickPreferences::getAutoReconnect(), autoRetryAfter);
        QCOMPARE(TarnwickPreferences::getKillSwitch(), killSwitchAfter);
        const QStringList sent = names(svc->procedures(before));
        if (action == QLatin1String("country"))
            QCOMPARE(sent, alert.isEmpty() ? QStringList{"get_random_route"} : QStringList());
        else
            QCOMPARE(sent, QStringList());
        if (action == QLatin1String("node") && !alert.isEmpty())
            QCOMPARE(a.indexOf(NodeRole::holo), holoBefore);
    }

    // ---- Invisible Services: the mode link, the service list and the connect button.

    void servicesActions_data() {
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<QString>("action"); // "mode", "active", "inactive", "press", "pressCustom"
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("alert");

        const QString inactive = QStringLiteral("The selected service is inactive");
        QTest::newRow("mode link") << Phase::disconnected << "mode" << QStringList() << QString();
        QTest::newRow("active service") << Phase::disconnected << "active" << QStringList() << QString();
        QTest::newRow("inactive service") << Phase::disconnected << "inactive" << QStringList() << inactive;
        QTest::newRow("connect the chosen service")
            << Phase::disconnected << "press" << QStringList{"do_route_start"} << QString();
        QTest::newRow("custom form refused")
            << Phase::disconnected << "pressCustom" << QStringList()
            << QStringLiteral("Error: Public IP is invalid (requires an IPv4)");
        for (Phase locked :
             {Phase::connecting, Phase::connected, Phase::disconnecting, Phase::reconnecting}) {
            const QByteArray state = QByteArray::number(int(locked));
            // While a tunnel is up the mode stays: the other mode's button could not disconnect it.
            QTest::newRow("mode link while up " + state)
                << locked << "mode" << QStringList() << kFirstlyDisconnect;
            QTest::newRow("service while up " + state)
                << locked << "active" << QStringList() << kFirstlyDisconnect;
        }
        QTest::newRow("connected: disconnects")
            << Phase::connected << "press" << QStringList{"do_route_stop"} << QString();
        QTest::newRow("connecting: busy") << Phase::connecting << "press" << QStringList() << QString();
        QTest::newRow("disconnecting: busy") << Phase::disconnecting << "press" << QStringList() << QString();
        QTest::newRow("closing: nothing") << Phase::closing << "press" << QStringList() << QString();
    }
    void servicesActions() {
        QFETCH(Phase, phase);
        QFETCH(QString, action);
        QFETCH(QStringList, sent);
        QFETCH(QString, alert);
        svc->setData("get_user_services_accesses",
                     Json{{"list", Json::array({service("s1", true), service("s2", false)})}});
        auto& s = h->services();
        h->router().navigateTo(AppRoute::invisibleServices, true);
        serve(s.fetchData()).rethrow();
        QVERIFY(s.isReady());
        QVERIFY(s.chooseService(h->fx->view, 0)); // chosen while disconnected
        enter(s, phase);
        const qsizetype before = svc->count();
        const bool customBefore = s.showCustomService();
        if (action == QLatin1String("mode")) {
            QCOMPARE(s.toggleCustomMode(h->fx->view), alert.isEmpty());
            QCOMPARE(s.showCustomService(), alert.isEmpty() ? !customBefore : customBefore);
        } else if (action == QLatin1String("active") || action == QLatin1String("inactive")) {
            const int index = action == QLatin1String("active") ? 0 : 1;
            QCOMPARE(s.chooseService(h->fx->view, index), alert.isEmpty());
            QCOMPARE(s.selectedService()->id, QStringLiteral("s1"));
        } else if (action == QLatin1String("press")) {
            serve(s.pressConnect(h->fx->view, {}, stateOf(phase))).rethrow();
        } else {
            QVERIFY(s.toggleCustomMode(h->fx->view));
            serve(s.pressConnect(h->fx->view, {QStringLiteral("10.0.0"), QStringLiteral("http://10.1.1.1/")},
                                 stateOf(phase)))
                .rethrow();
        }
        QTest::qWait(20);
        svc->answer();
        QCOMPARE(names(svc->procedures(before)), sent);
        QCOMPARE(h->fx->view.alerts, alert.isEmpty() ? QStringList() : QStringList{alert});
    }

    // ---- Closing and quitting.

    // The window is closed while a connect waits for the answer to its connection settings: the
    // close's stop goes out, the settings are answered during the close's wait, and no start may
    // follow. The route is left down, as the close asked.
    void closingDuringAConnectSendsNoStartAfterTheStop() {
        openAccess();
        AppTimings::exitDelay = std::chrono::milliseconds(300);
        int exited = -1;
        h->app().exitProcess = [&exited](int code) { exited = code; };
        svc->hold("do_set_connection_settings");
        const qsizetype before = svc->count();
        auto press = startTask(h->access().pressConnect(h->fx->view, SDKState::disconnected));
        QVERIFY(serveUntil(
            [&] { return names(svc->procedures(before)).contains("do_set_connection_settings"); }));
        auto close = startTask(h->app().closeWindow());
        QVERIFY(serveUntil([&] { return names(svc->procedures(before)).contains("do_route_stop"); }));
        svc->release("do_set_connection_settings");
        QVERIFY(serveUntil([&] { return close->done && press->done; }));
        QCOMPARE(exited, 0);
        const QStringList sent = names(svc->procedures(before));
        QCOMPARE(sent, (QStringList{"do_set_connection_settings", "do_route_stop"}));
        QCOMPARE(sent.last(), QStringLiteral("do_route_stop"));
        QCOMPARE(h->fx->view.alerts, QStringList()); // nobody is left to tell
    }

    // ---- The service's settings, from the settings dialog and `tarnwick settings`.

    void serviceSettingsChange_data() {
        QTest::addColumn<int>("level");    // the level read
        QTest::addColumn<int>("debugLog"); // -1 not given, 0 off, 1 on
        QTest::addColumn<int>("port");     // -2 not given, -1 automatic
        QTest::addColumn<int>("levelAfter");
        QTest::addColumn<int>("portAfter");
        const int info = int(SDKLogLevel::Info), debug = int(SDKLogLevel::Debug),
                  warning = int(SDKLogLevel::Warning);
        QTest::newRow("debug on") << info << 1 << -2 << debug << 3001;
        QTest::newRow("debug on, already") << debug << 1 << -2 << debug << 3001;
        QTest::newRow("debug off") << debug << 0 << -2 << info << 3001;
        QTest::newRow("debug off leaves another level") << warning << 0 << -2 << warning << 3001;
        QTest::newRow("port") << info << -1 << 443 << info << 443;
        QTest::newRow("automatic port") << info << -1 << -1 << info << -1;
    }
    void serviceSettingsChange() {
        QFETCH(int, level);
        QFETCH(int, debugLog);
        QFETCH(int, port);
        QFETCH(int, levelAfter);
        QFETCH(int, portAfter);
        const SDKConfig read(SDKLogLevel(level), 3001);
        const auto debug = debugLog < 0 ? std::nullopt : std::optional<bool>(debugLog == 1);
        std::optional<std::optional<qint64>> wanted;
        if (port == -1)
            wanted.emplace(std::nullopt);
        else if (port >= 0)
            wanted.emplace(port);
        const SDKConfig next = TarnwickApplication::changedServiceConfig(read, debug, wanted);
        QCOMPARE(int(next.logLevel), levelAfter);
        QCOMPARE(next.sdkNodePort.value_or(-1), qint64(portAfter));
        QCOMPARE(int(read.logLevel), level); // the configuration read stays as it was
    }

    // The restart ends the link before the service answers: that is the restart done.
    void restartingTheServiceSavesThenRestarts() {
        svc->dropOn("do_restart_service");
        const auto outcome =
            serve(TarnwickApplication::restartServiceWith(SDKConfig(SDKLogLevel::Debug, 443)));
        outcome.rethrow();
        QCOMPARE(names(svc->procedures()), (QStringList{"do_set_sdk_config", "do_restart_service"}));
        QCOMPARE(QString::fromUtf8(svc->server().lines().at(0)).contains(QStringLiteral("\"Debug\"")), true);
    }

    // ---- What every face tells of the application as a whole.

    void phaseTellsTheSameTruthAsTheWindow() {
        auto& g = h->global();
        h->router().navigateTo(AppRoute::invisibleAccess, true);
        serve(g.dispatchRouteStatusChanged(UserRouteStatus::ROUTE_ACTIVE)).rethrow();
        QCOMPARE(GlobalProvider::phase(), AppPhase::live);
        QCOMPARE(GlobalProvider::phaseText(AppPhase::live), QStringLiteral("Status: Connected"));
        // Over a lost link the route's state is not known: the loading screen's reason is told.
        g.setAppCrash();
        QCOMPARE(GlobalProvider::phase(), AppPhase::lostConnection);
        QCOMPARE(GlobalProvider::phaseText(GlobalProvider::phase()),
                 QStringLiteral("Lost connection to tarnwickd service"));
        g.reset();
        h->router().reset();
        QCOMPARE(GlobalProvider::phase(), AppPhase::loading);
        QCOMPARE(GlobalProvider::phaseText(AppPhase::loading), QStringLiteral("Loading..."));
        // Another build of the service holds the client on the loading screen for good.
        serve(g.init(ServiceInfo{std::nullopt, QStringLiteral("ffffff")})).rethrow();
        QCOMPARE(GlobalProvider::phase(), AppPhase::versionMismatch);
        QCOMPARE(GlobalProvider::phaseText(GlobalProvider::phase()),
                 QStringLiteral("The tarnwickd service is another version"));
        g.reset();
        g.setPrebootError(QStringLiteral("Cannot connect"), PreBootReason::unreachable);
        QCOMPARE(GlobalProvider::phaseText(GlobalProvider::phase()),
                 QStringLiteral("Cannot connect to tarnwickd service"));
        g.reset();
        h->router().navigateTo(AppRoute::signin, true);
        QCOMPARE(GlobalProvider::phaseText(GlobalProvider::phase()), QStringLiteral("Not signed in"));
    }

    // ---- Sign-out.

    void signOut_data() {
        QTest::addColumn<QString>("stop"); // how the stop is answered: "ok", "error", "drop"
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("alert");
        QTest::addColumn<int>("route");
        QTest::newRow("stopped, then signed out")
            << "ok" << QStringList{"do_route_stop", "do_platform_user_logout"} << QString()
            << int(AppRoute::signin);
        QTest::newRow("a refused stop signs nothing out")
            << "error" << QStringList{"do_route_stop"} << QStringLiteral("Error: stop refused")
            << int(AppRoute::invisibleAccess);
        // The link's loss is told by the loading screen alone, not also by a message over it.
        QTest::newRow("the link lost on the stop")
            << "drop" << QStringList{"do_route_stop"} << QString() << int(AppRoute::loading);
    }
    void signOut() {
        QFETCH(QString, stop);
        QFETCH(QStringList, sent);
        QFETCH(QString, alert);
        QFETCH(int, route);
        h->app(); // the application takes the link's end as a crash
        openAccess();
        if (stop == QLatin1String("error"))
            svc->setError("do_route_stop", Json{{"error_class", "boom"}, {"error", "stop refused"}});
        if (stop == QLatin1String("drop"))
            svc->dropOn("do_route_stop");
        const qsizetype before = svc->count();
        serve(AuthProvider::instance().signOut(h->fx->view)).rethrow();
        QTest::qWait(20);
        svc->answer();
        QCOMPARE(names(svc->procedures(before)), sent);
        QCOMPARE(h->fx->view.alerts, alert.isEmpty() ? QStringList() : QStringList{alert});
        QVERIFY(spinUntil([&] { return int(h->router().currentRoute()) == route; }));
    }
};

QTEST_MAIN(TestUserActions)
#include "test_user_actions.moc"
