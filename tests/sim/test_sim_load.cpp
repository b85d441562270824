// The load switches of tarnwickd-sim that benchmarks and robustness tests lean on: a large
// generated node set, an event storm, and a padded service log.

#include "models/node_model.h"
#include "sim/sim_test_util.h"
#include "support/sim_line_client.h"
#include "support/sim_process.h"

#include <QTest>

using namespace simtest;

// The tests that need special options or a clean event stream start a process of their own. The
// member _sim serves just the rows with bad arguments, which leave nothing behind and can share
// one service.
class TestSimLoad : public QObject {
    Q_OBJECT

    SimProcess _sim;

private slots:
    void generatedNodesAreDistinctAndReadable() {
        SimProcess sim;
        QVERIFY(sim.start({QStringLiteral("--nodes"), QStringLiteral("1000")}));
        SimLineClient client;
        QVERIFY(client.connectTo(sim.socketPath()));
        QVERIFY(signIn(client));

        const Json bundled = sourceJson(QStringLiteral("src/sim/data/nodes.json"));
        QVERIFY(bundled.is_array());
        // A node with two kinds appears in two of the lists fetched below. Collecting addresses
        // and ids in sets counts it once, so the sizes can be compared with 1000 although the
        // lists together may be longer.
        QSet<QString> addresses, ids;
        for (const char* kind : {"pu", "master", "holonode"}) {
            const Json reply = client.call(QStringLiteral("get_nodes_list"), Json{{"type", kind}});
            QVERIFY(SimLineClient::isSuccess(reply));
            for (const Json& node : SimLineClient::result(reply).at("list")) {
                const TarnwickNode record(node); // the client must be able to read every one
                addresses.insert(record.address);
                ids.insert(record.id);
                QVERIFY(record.coordinatesLat >= -90 && record.coordinatesLat <= 90);
                QVERIFY(record.coordinatesLng >= -180 && record.coordinatesLng <= 180);
            }
        }
        QCOMPARE(addresses.size(), 1000);
        QCOMPARE(ids.size(), 1000);
        // The bundled nodes count towards the 1000: the option fills the set up to that size and
        // does not replace what is there.
        QVERIFY(addresses.contains(addressSet(bundled)));

        // Generated nodes take part in routes like the bundled ones.
        const Json route = client.call(QStringLiteral("get_random_route"), Json{{"country", "France"}});
        QVERIFY(SimLineClient::isSuccess(route));
        QVERIFY(SimLineClient::isSuccess(client.call(
            QStringLiteral("do_route_start"), privacyStart(routeAddresses(SimLineClient::result(route))))));
    }

    void stormReachesEveryClientAndEndsOnTheRealStatus() {
        SimProcess sim;
        QVERIFY(sim.start());
        SimLineClient a, b;
        QVERIFY(a.connectTo(sim.socketPath()));
        QVERIFY(b.connectTo(sim.socketPath()));
        // A connection can succeed before the service has accepted it. One answered request from
        // each client shows that both are being served, so neither can miss the start of the
        // storm.
        QVERIFY(SimLineClient::isSuccess(a.call(QStringLiteral("get_service_info"))));
        QVERIFY(SimLineClient::isSuccess(b.call(QStringLiteral("get_service_info"))));

        constexpr int kCount = 20000; // more than one socket buffer holds
        QCOMPARE(sim.command(QStringLiteral("storm %1").arg(kCount)), QStringLiteral("ok"));
        QVERIFY(a.waitForEventCount(kCount, 60000));
        QVERIFY(b.waitForEventCount(kCount, 60000));
        // The exact size is checked apart from the wait, so surplus events that have already
        // arrived are noticed too.
        QCOMPARE(a.events().size(), kCount);
        QCOMPARE(a.events(), b.events());
        const QStringList cycle = {"PENDING_START", "ROUTE_ACTIVE",
                                   "RECONNECTING",  "RECONNECTING_WITH_KILLSW",
                                   "PENDING_STOP",  "ROUTE_INACTIVE"};
        // The samples cover the start, the end and the wrap of the cycle: index 6 is PENDING_START
        // again, and 12345 % 6 = 3 gives RECONNECTING_WITH_KILLSW.
        for (int i : {0, 1, 5, 6, 12345})
            QCOMPARE(a.events().at(i), cycle.at(i % cycle.size()));
        // By the cycle alone the last event, index 19999, would be ROUTE_ACTIVE (19999 % 6 = 1).
        // The service ends on the true status instead, so that clients are not left showing a
        // route that does not exist.
        QCOMPARE(a.events().constLast(), QStringLiteral("ROUTE_INACTIVE")); // no route is up

        // The link stays usable, and a second storm follows the first.
        QVERIFY(SimLineClient::isSuccess(a.call(QStringLiteral("get_service_info"))));
        // Without clearing, the 20000 old events would satisfy the wait for 10 at once.
        a.clearEvents();
        QCOMPARE(sim.command(QStringLiteral("storm 10")), QStringLiteral("ok"));
        QVERIFY(a.waitForEventCount(10));
    }

    void stormEndsOnAnActiveRoute() {
        SimProcess sim;
        QVERIFY(sim.start({QStringLiteral("--route-delay"), QStringLiteral("0")}));
        SimLineClient client;
        QVERIFY(client.connectTo(sim.socketPath()));
        QVERIFY(signIn(client));
        const Json route = client.call(QStringLiteral("get_random_route"), Json{{"country", "France"}});
        QVERIFY(SimLineClient::isSuccess(client.call(
            QStringLiteral("do_route_start"), privacyStart(routeAddresses(SimLineClient::result(route))))));
        // On an empty list the index is -1, for which value() returns an empty string where at()
        // would assert. The comparison is then simply retried until the route is up.
        QTRY_COMPARE(client.events().value(client.events().size() - 1), QStringLiteral("ROUTE_ACTIVE"));
        client.clearEvents();
        // Seven is one more than the cycle length, so the pattern alone would end on PENDING_START
        // (6 % 6 = 0). ROUTE_ACTIVE as the last event must therefore come from the real status.
        QCOMPARE(sim.command(QStringLiteral("storm 7")), QStringLiteral("ok"));
        QVERIFY(client.waitForEventCount(7));
        QCOMPARE(client.events().constLast(), QStringLiteral("ROUTE_ACTIVE"));
    }

    void stormAndLogSizeRefuseBadArguments_data() {
        QTest::addColumn<QString>("command");
        for (const char* c : {"storm", "storm 0", "storm -5", "storm many", "log-size", "log-size -1"})
            QTest::newRow(c) << QString::fromLatin1(c);
    }
    void stormAndLogSizeRefuseBadArguments() {
        // Started by the first row and reused by the following ones, as a refused command must not
        // stop the service.
        if (!_sim.isRunning())
            QVERIFY(_sim.start());
        QFETCH(QString, command);
        QVERIFY(_sim.command(command).startsWith(QStringLiteral("error: usage:")));
    }

    void paddedLog() {
        SimProcess sim;
        QVERIFY(sim.start({QStringLiteral("--log-size"), QStringLiteral("300000")}));
        SimLineClient client;
        QVERIFY(client.connectTo(sim.socketPath()));
        const Json first = client.call(QStringLiteral("get_log"));
        QVERIFY(SimLineClient::isSuccess(first));
        const std::string content = SimLineClient::result(first).at("content").get<std::string>();
        // The padding may overshoot by less than 4096 bytes, which leaves room for the service's
        // own lines after it.
        QVERIFY(content.size() >= 300000);
        QVERIFY(content.size() < 300000 + 4096);
        // The service's own lines still come last.
        QVERIFY(QByteArray::fromStdString(content).trimmed().endsWith("(client 1)"));

        // Zero is a valid size and turns the padding off, unlike "storm 0". The change applies to
        // the running service, with no restart.
        QCOMPARE(sim.command(QStringLiteral("log-size 0")), QStringLiteral("ok"));
        const Json second = client.call(QStringLiteral("get_log"));
        QVERIFY(SimLineClient::result(second).at("content").get<std::string>().size() < 100000);
    }
};

QTEST_GUILESS_MAIN(TestSimLoad)
#include "test_sim_load.moc"
