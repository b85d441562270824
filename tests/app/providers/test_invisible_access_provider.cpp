/*
 * Tests how the Invisible Access state holder loads nodes, picks a route, connects and keeps its
 * settings. Some tests link the IPC client to a fake server whose replies are built from `pu`,
 * `master`, `holo` and `route`, which lets them check exact requests and choose the order of the
 * answers. The others boot the app against the substitute service and look at alerts, states and
 * request counts. A scripted test must call `useScriptedService` before it changes any of those
 * lists, because that call fills them anew.
 */
#include "app/ipc_client/ipc_client.h"
#include "app/providers/invisible_access_provider.h"
#include "runtime/ipc_desktop_linux.h"
#include "runtime/preferences.h"
#include "support/coro_test.h"
#include "support/fake_server.h"
#include "support/headless_app.h"
#include "support/scripted_service.h"

#include <QTest>

#include <climits>

// The Invisible Access state holder: against a scripted service where the exact requests matter,
// and against the substitute service for whole flows.
class TestInvisibleAccessProvider : public QObject {
    Q_OBJECT

    std::unique_ptr<HeadlessApp> h;
    std::unique_ptr<FakeServer> server;
    // Index of the first request line that `answer` has not handled. Tests that call `answerLine`
    // directly do not move it.
    int answered = 0;
    Json pu = Json::array(), master = Json::array(), holo = Json::array();
    Json route;

    // Answers one request line, by its position.
    void answerLine(int index) {
        // The reply is built from the lists as they are now, not as they were when the request
        // came in; the test of overlapping loads relies on that. A list type other than "pu" or
        // "master" gets the holo list, and a procedure not named here gets a success with empty
        // data.
        const Json req = Json::parse(server->lines().at(index).toStdString());
        const std::string proc = req["procedure"];
        Json data = Json::object();
        if (proc == "get_nodes_list") {
            const std::string type = req["data"]["type"];
            data["list"] = type == "pu" ? pu : type == "master" ? master : holo;
        } else if (proc == "get_random_route") {
            data = route;
        } else if (proc == "do_route_start") {
            data = Json{{"routeId", 1}};
        }
        const Json reply{{"reqId", req["reqId"]},
                         {"type", "procedure"},
                         {"data", {{"error_class", nullptr}, {"data", data}}}};
        server->write(QByteArray::fromStdString(reply.dump()) + "\n");
    }

    // Answers the requests that arrived since the last call, up to `limit` in all.
    void answer(int limit = INT_MAX) {
        // `limit` counts from the first request of the server, not from this call: with 3 answered
        // and a limit of 4, one more is answered.
        const auto count = server->lines().size();
        for (; answered < count && answered < limit; ++answered)
            answerLine(answered);
    }

    // Answers between turns of the event loop, since the task can be waiting for a reply from this
    // same thread.
    template <typename T> TaskOutcome<T> serve(QCoro::Task<T>&& task) {
        auto out = startTask(std::move(task));
        spinUntil([&] {
            answer();
            return out->done;
        });
        return std::move(*out);
    }

    QList<Json> requests() {
        QList<Json> out;
        for (const QByteArray& l : server->lines())
            out << Json::parse(l.toStdString());
        return out;
    }

    // Links the client to the scripted service with its node lists and route.
    void useScriptedService() {
        // A new server has no lines yet, so `answered` starts over with it. The path it offers is
        // what the client's transport is opened on.
        server = std::make_unique<FakeServer>();
        answered = 0;
        pu = Json::array({node("1.0.0.1", "France"), node("1.0.0.2", "Spain"), node("1.0.0.3", "Italy"),
                          node("9.9.9.9", "Peru")});
        master = Json::array({node("9.9.9.9", "Peru"), node("2.0.0.1", "Chile")});
        holo = Json::array({node("3.0.0.1", "France"), node("3.0.0.2", "Germany"), node("3.0.0.3", "France"),
                            node("3.0.0.4", "Italy")});
        // Picks positions that the tests can tell apart: pu1 is 1, pu2 is 0, master is 1, slave is
        // 2 and holo is 3. The slave comes from the pu list. The five nodes all differ, so this
        // route can be connected without being refused for duplicates.
        route = Json{{"pu1", pu[1]}, {"pu2", pu[0]}, {"ps1", master[1]}, {"ps2", pu[2]}, {"pr", holo[3]}};
        runTask(IPCClient::instance().start(std::make_unique<IPCTransportLinux>(server->path()))).rethrow();
        QVERIFY(server->waitForClient());
    }

private slots:
    void init() { h = std::make_unique<HeadlessApp>(); }
    void cleanup() {
        server.reset();
        h.reset();
    }

    void fetchDataBuildsListsCountriesAndTheRoute() {
        useScriptedService();
        auto& a = InvisibleAccessProvider::instance();
        serve(a.fetchData()).rethrow();
        QVERIFY(a.isReady());
        // Countries come from the holo list alone: France appears twice there and is listed once,
        // while Spain, Peru and Chile are absent.
        QCOMPARE(a.countries(), (QStringList{"France", "Germany", "Italy"}));
        // 9.9.9.9 is both a pu and a master node: kept once, at its pu position.
        QStringList all;
        for (const auto& n : a.allNodes())
            all << n.address;
        QCOMPARE(all, (QStringList{"1.0.0.1", "1.0.0.2", "1.0.0.3", "9.9.9.9", "2.0.0.1", "3.0.0.1",
                                   "3.0.0.2", "3.0.0.3", "3.0.0.4"}));
        QCOMPARE(a.indexOf(NodeRole::pu1), 1);
        QCOMPARE(a.indexOf(NodeRole::pu2), 0);
        QCOMPARE(a.indexOf(NodeRole::master), 1);
        QCOMPARE(a.indexOf(NodeRole::slave), 2);
        QCOMPARE(a.indexOf(NodeRole::holo), 3);
        // The role is found for a node built anew from the JSON, so it goes by what the node holds
        // and not by which object it is.
        QCOMPARE(*a.getNodeRole(TarnwickNode(pu[2])), NodeRole::slave);
        // The three pu roles each have the pu list, as lists of their own.
        QCOMPARE(a.nodesOf(NodeRole::pu2), a.nodesOf(NodeRole::pu1));
        QCOMPARE(a.nodesOf(NodeRole::slave), a.nodesOf(NodeRole::pu1));
        QVERIFY(&a.nodesOf(NodeRole::pu2) != &a.nodesOf(NodeRole::pu1));
        QCOMPARE(convertNodeToString(a.nodesOf(NodeRole::pu1)[0]), QStringLiteral("1.0.0.1 (France)"));
    }

    void connectSendsSettingsThenTheRouteInWireOrder() {
        useScriptedService();
        auto& a = InvisibleAccessProvider::instance();
        serve(a.fetchData()).rethrow();
        a.setAutoRetry(true);
        a.setKillSwitch(true);
        // Skips the requests of the load, so that `sent` begins with what connecting sent.
        const int before = int(server->lines().size());
        serve(a.connectOrDisconnect(h->fx->view)).rethrow();
        const QList<Json> sent = requests().mid(before);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(qs(sent[0]["procedure"].get<std::string>()), QStringLiteral("do_set_connection_settings"));
        QCOMPARE(sent[0]["data"].dump(), std::string(R"({"autoReconnect":true,"killSwitch":true})"));
        QCOMPARE(qs(sent[1]["procedure"].get<std::string>()), QStringLiteral("do_route_start"));
        // Pu1, Pu2, Master, Slave, Holonode.
        QCOMPARE(
            sent[1]["data"].dump(),
            std::string(R"({"mode":"privacy","route":["1.0.0.2","1.0.0.1","2.0.0.1","1.0.0.3","3.0.0.4"]})"));
        QCOMPARE(a.sdkState(), SDKState::connecting); // the events decide from here on
    }

    void aMissingRouteNodeLeavesTheRoleUnselected() {
        useScriptedService();
        // This address is in none of the lists, so the load has no position for it and the role
        // ends at -1 without failing.
        route["ps1"] = node("7.7.7.7", "Nowhere");
        auto& a = InvisibleAccessProvider::instance();
        serve(a.fetchData()).rethrow();
        QCOMPARE(a.indexOf(NodeRole::master), -1);
        QVERIFY(!a.selectedNode(NodeRole::master));
        QVERIFY(!a.getNodeRole(TarnwickNode(node("7.7.7.7", "Nowhere"))));
    }
    void aCountryRouteArrivingAfterConnectIsNotShown() {
        useScriptedService();
        auto& a = InvisibleAccessProvider::instance();
        serve(a.fetchData()).rethrow();
        const int before = a.indexOf(NodeRole::holo);
        // The new route names position 0 while 3 is shown, so applying it would be visible.
        route["pr"] = holo[0];
        auto choosing = startTask(a.setCountryIndex(0));
        // Waits until the route request is out but leaves it unanswered, so that the state can
        // change in between.
        QVERIFY(server->waitForLines(answered + 1));
        a.onStateChanged(SDKState::connecting); // the user pressed Connect meanwhile
        answer();
        QVERIFY(spinUntil([&] { return choosing->done; }));
        QCOMPARE(a.indexOf(NodeRole::holo), before); // the nodes that were sent stay shown
    }

    void aSupersededLoadAppliesNothing() {
        useScriptedService();
        auto& a = InvisibleAccessProvider::instance();
        const Json oldPu = pu;
        auto first = startTask(a.fetchData());
        QVERIFY(server->waitForLines(3));
        auto second = startTask(a.fetchData());
        QVERIFY(server->waitForLines(6));
        // The second load's lists arrive first, and it finishes.
        pu = Json::array({node("1.0.0.9", "Chile"), node("1.0.0.2", "Spain"), node("1.0.0.3", "Italy"),
                          node("1.0.0.1", "France")});
        for (int i = 3; i < 6; ++i)
            answerLine(i);
        QVERIFY(server->waitForLines(7));
        answerLine(6);
        QVERIFY(spinUntil([&] { return second->done; }));
        // Then the first load's answers come in late: they must change nothing.
        pu = oldPu;
        for (int i = 0; i < 3; ++i)
            answerLine(i);
        QVERIFY(spinUntil([&] { return first->done; }));
        QTest::qWait(50);
        QCOMPARE(server->lines().size(), 7); // no route asked for the stale lists
        QVERIFY(a.isReady());
        QCOMPARE(a.nodesOf(NodeRole::pu1).first().address, QStringLiteral("1.0.0.9"));
    }

    void duplicatedNodesAreRefusedWithNothingSent() {
        QVERIFY(h->startSim());
        h->bootSignedIn();
        // Both roles have the same list of nodes, so giving the slave pu2's position selects the
        // same node twice.
        h->access().setNodeRoleIndex(NodeRole::slave, h->access().indexOf(NodeRole::pu2));
        runTask(h->access().connectOrDisconnect(h->fx->view)).rethrow();
        QCOMPARE(h->fx->view.alerts, QStringList{QStringLiteral("Error: You have duplicated nodes")});
        QCOMPARE(h->access().sdkState(), SDKState::disconnected);
        // Gives a request sent by mistake time to arrive before the counts are checked.
        QTest::qWait(50);
        QCOMPARE(h->requestsOf("do_set_connection_settings"), 0);
        QCOMPARE(h->requestsOf("do_route_start"), 0);
    }

    void aRoleWithoutANodeIsRefused() {
        QVERIFY(h->startSim());
        h->bootSignedIn();
        // -1 stands for no selection, the same value a route node missing from the lists leads to.
        h->access().setNodeRoleIndex(NodeRole::master, -1);
        QVERIFY(!h->access().selectedNode(NodeRole::master));
        runTask(h->access().connectOrDisconnect(h->fx->view)).rethrow();
        QCOMPARE(h->fx->view.alerts.size(), 1);
        QCOMPARE(h->access().sdkState(), SDKState::disconnected);
        QCOMPARE(h->requestsOf("do_route_start"), 0);
    }

    void failedConnectionSettingsReturnToDisconnected() {
        QVERIFY(h->startSim());
        h->bootSignedIn();
        // Set up after the boot, so it hits the settings request that connecting sends first.
        QCOMPARE(h->sim->command(QStringLiteral("fail do_set_connection_settings sdk 1031")),
                 QStringLiteral("ok"));
        runTask(h->access().connectOrDisconnect(h->fx->view)).rethrow();
        QCOMPARE(h->access().sdkState(), SDKState::disconnected);
        QCOMPARE(h->fx->view.alerts.size(), 1);
        QVERIFY(h->fx->view.alerts[0].startsWith(QStringLiteral("Error: ")));
        // The route must not be started with settings that the service did not accept.
        QCOMPARE(h->requestsOf("do_route_start"), 0);
    }

    void mapSizeRules() {
        // The limit lies between 800 and 801: a width of 800 is too small for the map, so toggling
        // widens the window to 1200, and from 801 on toggling narrows it to 600. The width is set
        // by hand before each half.
        h->fx->view.width = 800;
        QVERIFY(!h->access().screenBigEnoughForMap(h->fx->view));
        h->access().toggleMap(h->fx->view);
        QCOMPARE(h->fx->view.resizes.last(), (std::pair<int, int>{1200, 720}));
        h->fx->view.width = 801;
        QVERIFY(h->access().screenBigEnoughForMap(h->fx->view));
        h->access().toggleMap(h->fx->view);
        QCOMPARE(h->fx->view.resizes.last(), (std::pair<int, int>{600, 720}));
    }

    void autoRetryAndKillSwitchPersist() {
        h->access().setAutoRetry(true);
        h->access().setKillSwitch(true);
        // Turning auto retry off also turns the kill switch off, and both values are written to
        // the preferences.
        h->access().setAutoRetry(false);
        QVERIFY(!h->access().killSwitch());
        QCOMPARE(TarnwickPreferences::getKillSwitch(), false);
        QCOMPARE(TarnwickPreferences::getAutoReconnect(), false);
        h->access().setAutoRetry(true);
        QVERIFY(!h->access().killSwitch()); // turning it on leaves the kill switch off
        // Drops the loaded state but not the user's settings, so auto retry stays on while isReady
        // becomes false.
        h->access().clearReadyState();
        QVERIFY(h->access().autoRetry());
        QVERIFY(!h->access().isReady());
    }
};
QTEST_GUILESS_MAIN(TestInvisibleAccessProvider)
#include "test_invisible_access_provider.moc"
