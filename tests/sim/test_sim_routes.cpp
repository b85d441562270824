// The one route of tarnwickd-sim: starting and stopping with their events to every client,
// refused starts, tunnels, a lost route under the connection settings, and random routes.

#include "models/route_model.h"
#include "sim/sim_test_util.h"
#include "support/sim_line_client.h"
#include "support/sim_process.h"

#include <QSet>
#include <QTest>

using namespace simtest;

namespace {
// A start counts as good only when exactly these two events arrive in this order, since
// startActiveRoute() compares the client's whole event list with it.
const QStringList kStarted = {QStringLiteral("PENDING_START"), QStringLiteral("ROUTE_ACTIVE")};
// Compared with the events from index 2 on, after the two of kStarted.
const QStringList kStopped = {QStringLiteral("PENDING_STOP"), QStringLiteral("ROUTE_INACTIVE")};
} // namespace

// All test functions share one simulator process and one main client. Qt Test runs init() and
// cleanup() around each function and each data row, so every test begins signed in, with both
// connection settings off, no route and an empty event list. The event counts in the tests are
// absolute and rely on that.
class TestSimRoutes : public QObject {
    Q_OBJECT

private:
    // Declared before the client, so it is destroyed after it: members go in reverse order.
    SimProcess _sim;
    // Held by pointer so that init() can put a new client in place of one whose connection has
    // ended.
    std::unique_ptr<SimLineClient> _client;
    // Filled once in initTestCase() and only read afterwards. A node with several kinds can be in
    // more than one list.
    Json _pu, _master, _holo; // the three node lists

    Json call(const char* procedure, const Json& data = Json::object()) {
        return _client->call(QLatin1String(procedure), data);
    }
    // An empty country asks for a route through any country. A refused request gives a null Json,
    // so callers test is_object(); a test that needs the error itself has to use call().
    Json randomRoute(const QString& country = {}) {
        const Json reply = call("get_random_route", Json{{"country", ss(country)}});
        return SimLineClient::isSuccess(reply) ? SimLineClient::result(reply) : Json();
    }
    // An empty list counts as ROUTE_INACTIVE. Only the first entry is read, which is enough
    // because a second start is refused while a route exists.
    QString routeStatus() {
        const Json reply = call("get_all_routes");
        const Json& list = SimLineClient::result(reply).at("list");
        return list.empty() ? QStringLiteral("ROUTE_INACTIVE") : qs(list[0].at("status").get<std::string>());
    }
    // Starts a random privacy route and waits until it is up.
    bool startActiveRoute() {
        const Json route = randomRoute();
        if (!route.is_object())
            return false;
        // Cleared after the route is fetched and before the start is sent, so the count of 2 below
        // covers this start alone. Callers can then wait for 4 events and read the later ones with
        // mid(2).
        _client->clearEvents();
        if (!SimLineClient::isSuccess(call("do_route_start", privacyStart(routeAddresses(route)))))
            return false;
        return _client->waitForEventCount(2) && _client->events() == kStarted;
    }
    // The first node of a list that matches, by address.
    static QString firstAddress(const Json& list, const std::function<bool(const Json&)>& match) {
        // The first match in list order wins. No match gives an empty string, which the callers
        // check before they use it.
        for (const Json& node : list)
            if (match(node))
                return qs(node.at("address").get<std::string>());
        return {};
    }

private slots:
    void initTestCase() {
        // The order matters: the client can connect only once the process has its socket, and the
        // sign-in needs the connection.
        QVERIFY(_sim.start());
        _client = std::make_unique<SimLineClient>();
        QVERIFY(_client->connectTo(_sim.socketPath()));
        QVERIFY(signIn(*_client));
        // Only the first pair has to name std::pair; the type of the other two follows from it.
        // The pointers refer to the members, so the loop fills the lists in place.
        for (auto [type, list] : {std::pair{"pu", &_pu}, {"master", &_master}, {"holonode", &_holo}}) {
            const Json reply = call("get_nodes_list", Json{{"type", type}});
            QVERIFY(SimLineClient::isSuccess(reply));
            *list = SimLineClient::result(reply).at("list");
            QVERIFY(!list->empty());
            // The node must have the requested kind among its kinds, not as its only one.
            for (const Json& node : *list)
                QVERIFY(hasKind(node, type));
        }
    }
    void init() {
        // A test may leave the client disconnected, and one such test must not make all later ones
        // fail.
        if (!_client->isConnected()) {
            _client = std::make_unique<SimLineClient>();
            QVERIFY(_client->connectTo(_sim.socketPath()));
        }
        // Needed before every test and not just once, because signOutStopsTheRoute() leaves the
        // session signed out.
        QVERIFY(signIn(*_client));
        // Undoes what the rows of lostRoute() set; otherwise a later row would start with the
        // settings of the one before.
        QVERIFY(SimLineClient::isSuccess(
            call("do_set_connection_settings", Json{{"autoReconnect", false}, {"killSwitch", false}})));
        QCOMPARE(routeStatus(), QStringLiteral("ROUTE_INACTIVE"));
        // Done last, so that events from the previous cleanup or from the steps above are not
        // counted by the test.
        _client->clearEvents();
    }
    void cleanup() {
        // Leave no route behind for the next test.
        if (routeStatus() != QLatin1String("ROUTE_INACTIVE")) {
            // The reply to a stop comes while the route may still be in PENDING_STOP, so the
            // status is polled until the route is gone, for at most ten seconds.
            call("do_route_stop");
            QTRY_COMPARE_WITH_TIMEOUT(routeStatus(), QStringLiteral("ROUTE_INACTIVE"), 10000);
        }
    }

    void startAndStopReachEveryClient() {
        // The second client never signs in, yet it must get the events, see the route and be able
        // to stop it.
        SimLineClient watcher;
        QVERIFY(watcher.connectTo(_sim.socketPath()));
        const Json route = randomRoute();
        QVERIFY(route.is_object());

        // Sent with send() rather than call() because the request id is needed below to find the
        // reply among the received lines.
        const QString reqId =
            _client->send(QStringLiteral("do_route_start"), privacyStart(routeAddresses(route)));
        const Json reply = _client->waitReply(reqId);
        QVERIFY(SimLineClient::isSuccess(reply));
        const Json& info = SimLineClient::result(reply);
        QCOMPARE_JSON(info.at("mode"), "privacy");
        QVERIFY(info.at("routeId").is_number_integer());
        // The exit address is that of the last node of the route, the holonode.
        QCOMPARE_JSON(info.at("exitIP"), route.at("pr").at("address"));

        // The reply comes at once, before the first event of the new route.
        const QList<Json> lines = _client->lines();
        // Positions in the order of arrival; -1 means not seen. A reply at 7 with the first event
        // at 8 passes, while an event at 6 fails. No event at all is fine too, as the lines are
        // taken right after the reply.
        qsizetype replyAt = -1, firstEventAt = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Events and replies share the stream, so value() with a default is used: at() would
            // throw on a line without the field.
            if (lines[i].value("reqId", "") == ss(reqId))
                replyAt = i;
            if (firstEventAt < 0 && lines[i].value("type", "") == "event")
                firstEventAt = i;
        }
        QVERIFY(replyAt >= 0 && (firstEventAt < 0 || replyAt < firstEventAt));

        for (SimLineClient* c : {_client.get(), &watcher}) {
            QVERIFY(c->waitForEventCount(2));
            QCOMPARE(c->events(), kStarted);
        }
        // Any client sees the route, with the id of the start reply.
        const Json routes = watcher.call(QStringLiteral("get_all_routes"));
        // The whole list is compared, so a second route or an extra field in the entry would fail
        // here.
        QCOMPARE_JSON(SimLineClient::result(routes).at("list"),
                      Json::array({Json{{"status", "ROUTE_ACTIVE"}, {"id", info.at("routeId")}}}));
        // Reads the same reply through the application's own UserRoute parser, to show that it
        // understands the status text.
        QCOMPARE(firstRouteStatus(SimLineClient::result(routes)), UserRouteStatus::ROUTE_ACTIVE);

        // The other client stops it; both hear it end.
        QVERIFY(SimLineClient::isSuccess(watcher.call(QStringLiteral("do_route_stop"))));
        for (SimLineClient* c : {_client.get(), &watcher}) {
            // The events were not cleared after the start, so the two of the stop bring the count
            // to 4 and begin at index 2.
            QVERIFY(c->waitForEventCount(4));
            QCOMPARE(c->events().mid(2), kStopped);
        }
        QCOMPARE_JSON(SimLineClient::result(watcher.call(QStringLiteral("get_all_routes"))),
                      Json{{"list", Json::array()}});
    }

    // Each row spoils one slot of a valid route. The replacement is a keyword or, if it is none of
    // them, the address to put in.
    void refusedStarts_data() {
        QTest::addColumn<int>("slot"); // position in Pu1, Pu2, Master, Slave, Holonode; -1: none
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("errorClass");
        // Replacements are resolved in the test: "dup:N" repeats the address of slot N.
        QTest::newRow("Pu2 repeats Pu1") << 1 << "dup:0"
                                         << "sdk";
        QTest::newRow("Slave repeats Holonode") << 3 << "dup:4"
                                                << "sdk";
        QTest::newRow("unknown node") << 2 << "198.18.7.7"
                                      << "sdk";
        QTest::newRow("master slot holds a pu-only node") << 2 << "pu-only"
                                                          << "sdk";
        QTest::newRow("holonode slot holds a pu-only node") << 4 << "pu-only"
                                                            << "sdk";
        QTest::newRow("a node that does not answer") << 0 << "inactive"
                                                     << "sdk";
        QTest::newRow("four nodes") << 4 << "drop"
                                    << "sdk";
        // An argument of the wrong type is refused with another error class than a well-formed
        // route that cannot be used.
        QTest::newRow("a number among the addresses") << 0 << "number"
                                                      << "service";
    }
    void refusedStarts() {
        QFETCH(int, slot);
        QFETCH(QString, replacement);
        QFETCH(QString, errorClass);
        // Starting from a route the simulator itself proposed leaves the change made by the row as
        // the only reason for a refusal.
        const Json route = randomRoute();
        QVERIFY(route.is_object());
        QStringList addresses = routeAddresses(route);
        const QSet<QString> used(addresses.begin(), addresses.end());
        Json args = privacyStart(addresses);
        if (replacement.startsWith(QLatin1String("dup:"))) {
            // For "dup:0" in slot 1, mid(4) gives "0", so Pu2 gets the address of Pu1.
            args["route"][slot] = ss(addresses[replacement.mid(4).toInt()]);
        } else if (replacement == QLatin1String("pu-only")) {
            // Every node in this list has the kind pu, so a single kind means pu and nothing else.
            // Nodes already in the route are skipped, or the start could be refused for a repeated
            // address instead of the wrong kind.
            const QString a = firstAddress(_pu, [&](const Json& n) {
                return n.at("kinds").size() == 1 && !used.contains(qs(n.at("address").get<std::string>()));
            });
            QVERIFY(!a.isEmpty());
            args["route"][slot] = ss(a);
        } else if (replacement == QLatin1String("inactive")) {
            // No check against the used addresses is needed here, since random routes hold only
            // active nodes.
            const QString a =
                firstAddress(_pu, [](const Json& n) { return !n.at("status").at("active").get<bool>(); });
            QVERIFY2(!a.isEmpty(), "the data has no inactive pu node");
            args["route"][slot] = ss(a);
        } else if (replacement == QLatin1String("drop")) {
            // The cast selects the erase by array index. Removing slot 4 leaves four addresses.
            args["route"].erase(size_t(slot));
        } else if (replacement == QLatin1String("number")) {
            args["route"][slot] = 17;
        } else {
            args["route"][slot] = ss(replacement);
        }
        const Json reply = call("do_route_start", args);
        QCOMPARE(qs(SimLineClient::errorClass(reply).get<std::string>()), errorClass);
        if (errorClass == QLatin1String("sdk")) {
            // Only errors of the class sdk carry such a code and message, so the service row skips
            // this.
            QVERIFY(SimLineClient::sdkCode(reply) >= 1000);
            QVERIFY(!SimLineClient::result(reply).at("message").get<std::string>().empty());
        }
        // Nothing started: no route and no event.
        QCOMPARE(routeStatus(), QStringLiteral("ROUTE_INACTIVE"));
        // An event that must not come cannot be waited for, so a late one gets 300 ms to show up.
        QTest::qWait(300);
        QCOMPARE(_client->events(), QStringList());
    }

    void oneRouteAtATime() {
        QVERIFY(startActiveRoute());
        const Json other = randomRoute();
        // The route is a fresh valid one, so the refusal can only come from the route that is
        // already up.
        const Json reply = call("do_route_start", privacyStart(routeAddresses(other)));
        QCOMPARE(qs(SimLineClient::errorClass(reply).get<std::string>()), QStringLiteral("sdk"));
        // A tunnel is a route too.
        const Json tunnel =
            call("do_route_start", Json{{"mode", "tunnel"}, {"serviceId", "65a1c0de0000000000000101"}});
        // The same service starts in the first row of tunnels(), where no other route is up.
        QCOMPARE(qs(SimLineClient::errorClass(tunnel).get<std::string>()), QStringLiteral("sdk"));
        // Neither refusal may disturb the running route.
        QCOMPARE(routeStatus(), QStringLiteral("ROUTE_ACTIVE"));
    }

    void tunnels_data() {
        // The arguments are kept as JSON text, so a row can leave out or add fields freely; the
        // test parses them.
        QTest::addColumn<QByteArray>("args");
        QTest::addColumn<bool>("starts");
        QTest::newRow("granted active service")
            << QByteArray("{\"mode\":\"tunnel\",\"serviceId\":\"65a1c0de0000000000000101\"}") << true;
        QTest::newRow("granted inactive service")
            << QByteArray("{\"mode\":\"tunnel\",\"serviceId\":\"65a1c0de0000000000000103\"}") << false;
        QTest::newRow("service of another tenant")
            << QByteArray("{\"mode\":\"tunnel\",\"serviceId\":\"65a1c0de0000000000000201\"}") << false;
        QTest::newRow("unknown service")
            << QByteArray("{\"mode\":\"tunnel\",\"serviceId\":\"nope\"}") << false;
        QTest::newRow("custom service") << QByteArray("{\"mode\":\"tunnel\",\"ipTunnelServer\":\"185.71.66."
                                                      "12\",\"hiddenServiceIP\":\"10.20.0.40\","
                                                      "\"hiddenServiceResolvName\":\"\"}")
                                        << true;
        // The server address has three parts instead of four, while the hidden address is well
        // formed.
        QTest::newRow("custom service, bad address")
            << QByteArray("{\"mode\":\"tunnel\",\"ipTunnelServer\":\"185.71.66\",\"hiddenServiceIP\":\"10.20."
                          "0.40\"}")
            << false;
        QTest::newRow("tunnel to nothing") << QByteArray("{\"mode\":\"tunnel\"}") << false;
        QTest::newRow("unknown mode") << QByteArray("{\"mode\":\"teleport\"}") << false;
    }
    void tunnels() {
        QFETCH(QByteArray, args);
        QFETCH(bool, starts);
        const Json reply = call("do_route_start", Json::parse(args.toStdString()));
        if (!starts) {
            QCOMPARE(qs(SimLineClient::errorClass(reply).get<std::string>()), QStringLiteral("sdk"));
            QCOMPARE(routeStatus(), QStringLiteral("ROUTE_INACTIVE"));
            return;
        }
        QVERIFY(SimLineClient::isSuccess(reply));
        QCOMPARE_JSON(SimLineClient::result(reply).at("mode"), "tunnel");
        // A successful reply only says that the start was accepted; the two events show that the
        // tunnel came up. cleanup() stops it.
        QVERIFY(_client->waitForEventCount(2));
        QCOMPARE(_client->events(), kStarted);
    }

    // The two settings act separately: killSwitch decides the name of the first event after the
    // loss, autoReconnect decides whether the route ends active or inactive.
    void lostRoute_data() {
        QTest::addColumn<bool>("autoReconnect");
        QTest::addColumn<bool>("killSwitch");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("reconnects") << true << false << QStringList{"RECONNECTING", "ROUTE_ACTIVE"};
        QTest::newRow("reconnects with kill switch")
            << true << true << QStringList{"RECONNECTING_WITH_KILLSW", "ROUTE_ACTIVE"};
        QTest::newRow("gives up") << false << false << QStringList{"RECONNECTING", "ROUTE_INACTIVE"};
        QTest::newRow("gives up with kill switch")
            << false << true << QStringList{"RECONNECTING_WITH_KILLSW", "ROUTE_INACTIVE"};
    }
    void lostRoute() {
        QFETCH(bool, autoReconnect);
        QFETCH(bool, killSwitch);
        QFETCH(QStringList, after);
        // Set before the route starts, so the settings are in force when it is lost.
        QVERIFY(
            SimLineClient::isSuccess(call("do_set_connection_settings", Json{{"autoReconnect", autoReconnect},
                                                                             {"killSwitch", killSwitch}})));
        QVERIFY(startActiveRoute());
        QCOMPARE(_sim.command(QStringLiteral("lose-route")), QStringLiteral("ok"));
        QVERIFY(_client->waitForEventCount(4));
        QCOMPARE(_client->events().mid(2), after);
        // The status asked for must agree with the last event sent.
        QCOMPARE(routeStatus(), after.last());
    }

    void loseRouteNeedsAnActiveRoute() {
        // With no route up, the command answers with an error text instead of "ok" and no client
        // hears an event.
        QVERIFY(_sim.command(QStringLiteral("lose-route")).startsWith(QLatin1String("error: ")));
        QCOMPARE(_client->events(), QStringList());
    }

    void stopWhileStarting() {
        const Json route = randomRoute();
        QVERIFY(SimLineClient::isSuccess(call("do_route_start", privacyStart(routeAddresses(route)))));
        // Sent as soon as the start is accepted, without waiting for ROUTE_ACTIVE, so it meets the
        // route while it is still pending.
        QVERIFY(SimLineClient::isSuccess(call("do_route_stop")));
        QTRY_COMPARE_WITH_TIMEOUT(routeStatus(), QStringLiteral("ROUTE_INACTIVE"), 10000);
        QVERIFY(_client->waitForEventCount(3));
        // The pending start never completes once the stop began.
        QCOMPARE(_client->events(), QStringList({"PENDING_START", "PENDING_STOP", "ROUTE_INACTIVE"}));
    }

    void stopWithoutRouteStillReportsInactive() {
        // Stopping nothing is a success, not an error. A single ROUTE_INACTIVE follows, without
        // PENDING_STOP, which is why cleanup() checks the status before it stops anything.
        QVERIFY(SimLineClient::isSuccess(call("do_route_stop")));
        QVERIFY(_client->waitForEventCount(1));
        QCOMPARE(_client->events(), QStringList{"ROUTE_INACTIVE"});
    }

    void signOutStopsTheRoute() {
        QVERIFY(startActiveRoute());
        // No stop is sent: the logout alone must end the route, with the same two events as a
        // normal stop.
        QVERIFY(SimLineClient::isSuccess(call("do_platform_user_logout")));
        QVERIFY(_client->waitForEventCount(4));
        QCOMPARE(_client->events().mid(2), kStopped);
    }

    void randomRouteHonoursTheCountry() {
        QStringList countries;
        // Collects each country once from the holonodes, because the country of a route is that of
        // its last node.
        for (const Json& node : _holo) {
            const QString c = qs(node.at("location").at("country").get<std::string>());
            if (!countries.contains(c))
                countries.append(c);
        }
        QVERIFY(countries.size() >= 25);
        const QSet<QString> pu = addressSet(_pu), master = addressSet(_master), holo = addressSet(_holo);
        // Added after the size check, so the empty entry does not count as a country.
        countries.prepend(QString()); // any country
        for (const QString& country : countries) {
            // The choice is random, so each country is drawn three times; with 25 countries and
            // the empty entry that makes at least 78 routes.
            for (int round = 0; round < 3; ++round) {
                const Json route = randomRoute(country);
                QVERIFY2(route.is_object(), qPrintable(country));
                const TarnwickRoute record = TarnwickRoute::fromJson(route);
                // Only the exit node has to be in the country; the other four may be anywhere.
                if (!country.isEmpty())
                    QCOMPARE(record.pr.country, country);
                const QStringList a = routeAddresses(route);
                // A set drops repeats, so a size of 5 means five different nodes.
                QCOMPARE(QSet<QString>(a.begin(), a.end()).size(), 5);
                // Slots 0, 1 and 3 take pu nodes, slot 2 a master and slot 4 a holonode. The slave
                // slot has no kind of its own.
                QVERIFY(pu.contains(a[0]) && pu.contains(a[1]) && pu.contains(a[3]));
                QVERIFY(master.contains(a[2]));
                QVERIFY(holo.contains(a[4]));
                for (const TarnwickNode* n : {&record.pu1, &record.pu2, &record.ps1, &record.ps2, &record.pr})
                    QVERIFY2(n->active, qPrintable(n->address));
            }
        }
    }

    void notEnoughNodes_data() {
        QTest::addColumn<QString>("country");
        QTest::newRow("no such country") << QStringLiteral("Atlantis");
        // Country names are matched with their case, so this one finds nothing.
        QTest::newRow("country in another case") << QStringLiteral("france");
        QTest::newRow("country without a holonode") << QString(); // found in the data
    }
    void notEnoughNodes() {
        QFETCH(QString, country);
        if (country.isEmpty()) {
            // Looks for a country that has a pu node but no holonode. It is a real country of the
            // data, so the refusal comes from the missing exit and not from an unknown name.
            QSet<QString> holoCountries;
            for (const Json& n : _holo)
                holoCountries.insert(qs(n.at("location").at("country").get<std::string>()));
            for (const Json& n : _pu) {
                const QString c = qs(n.at("location").at("country").get<std::string>());
                if (!holoCountries.contains(c)) {
                    country = c;
                    break;
                }
            }
            QVERIFY2(!country.isEmpty(), "every country of the data has a holonode");
        }
        // Calls the procedure directly, since randomRoute() would drop the error reply that is
        // checked here.
        const Json reply = call("get_random_route", Json{{"country", ss(country)}});
        QCOMPARE(SimLineClient::platformCode(reply), QStringLiteral("ERR_NOT_ENOUGH_NODES"));
    }

    void nodeListsByKind_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("known");
        QTest::newRow("pu") << "pu" << true;
        QTest::newRow("master") << "master" << true;
        QTest::newRow("holonode") << "holonode" << true;
        // A route has a slave slot, but slave is not a kind of node, so the request fails
        // validation.
        QTest::newRow("unknown kind") << "slave" << false;
    }
    void nodeListsByKind() {
        QFETCH(QString, type);
        QFETCH(bool, known);
        const Json reply = call("get_nodes_list", Json{{"type", ss(type)}});
        if (!known) {
            QCOMPARE(SimLineClient::platformCode(reply), QStringLiteral("ERR_VALIDATION"));
            return;
        }
        // The expected number is counted from the data file rather than written here, so the test
        // keeps working when nodes are added.
        const Json all = sourceJson(QStringLiteral("src/sim/data/nodes.json"));
        int expected = 0;
        // A node with two kinds counts for both. The temporary string behind c_str() lives until
        // the end of the full expression, long enough for the call.
        for (const Json& node : all)
            expected += hasKind(node, ss(type).c_str()) ? 1 : 0;
        const Json& list = SimLineClient::result(reply).at("list");
        // The equal count shows that no node is missing, and the loop below that none of another
        // kind got in.
        QCOMPARE(int(list.size()), expected);
        for (const Json& node : list)
            QVERIFY(hasKind(node, ss(type).c_str()));
    }

private:
    // Declared outside the private slots, as Qt Test would otherwise take the helpers for test
    // functions.
    static bool hasKind(const Json& node, const char* kind) {
        for (const Json& k : node.at("kinds"))
            if (k == kind)
                return true;
        return false;
    }
    // Follows the same rule as routeStatus(), an empty list being inactive, but gives the
    // application's enum value.
    static UserRouteStatus firstRouteStatus(const Json& data) {
        const Json& list = data.at("list");
        return list.empty() ? UserRouteStatus::ROUTE_INACTIVE : UserRoute::fromJSON(list[0]).status;
    }
};

// Runs the tests with an event loop but without a window system. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSimRoutes)
#include "test_sim_routes.moc"
