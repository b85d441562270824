// The control channel of tarnwickd-sim (control socket and standard input) and the fault
// switches it scripts, plus the options that set the same switches at start.

#include "config/config.h"
#include "sim/sim_test_util.h"
#include "support/sim_line_client.h"
#include "support/sim_process.h"

#include <QFileInfo>
#include <QTest>

using namespace simtest;

// Drives one shared service over two channels: a client connection that init() renews for each
// test, and the control commands sent through SimProcess. Fault switches live in the service and
// outlast a connection, so cleanup() clears them. Tests that change the build id, version, boot
// error or route delay set those again themselves.
class TestSimControl : public QObject {
    Q_OBJECT

private:
    SimProcess _sim;
    std::unique_ptr<SimLineClient> _client;

    Json call(const char* procedure, const Json& data = Json::object()) {
        return _client->call(QLatin1String(procedure), data);
    }

private slots:
    void initTestCase() { QVERIFY(_sim.start()); }
    // Unlike the sign-in tests, this does not sign out, so a test here must not assume that nobody
    // is signed in.
    void init() {
        _client = std::make_unique<SimLineClient>();
        QVERIFY(_client->connectTo(_sim.socketPath()));
    }
    // Qt Test runs this after a failed test too, so a switch left on by an early return does not
    // spoil the next one. The commands get through even while the service is frozen, as freeze()
    // shows.
    void cleanup() {
        _client.reset();
        QCOMPARE(_sim.command(QStringLiteral("unfail all")), QStringLiteral("ok"));
        QCOMPARE(_sim.command(QStringLiteral("reply-delay 0")), QStringLiteral("ok"));
        QCOMPARE(_sim.command(QStringLiteral("freeze off")), QStringLiteral("ok"));
    }

    void scriptedFailures_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QByteArray>("expected"); // the reply's data object
        QTest::newRow("platform with a code")
            << "fail get_service_info platform ERR_NETWORK"
            << "get_service_info"
            << QByteArray("{\"error_class\":\"platform\",\"data\":{\"platform_code\":\"ERR_NETWORK\"}}");
        // Without a code, the platform class falls back to ERR_UNKNOWN; the sdk class below falls
        // back to 1000.
        QTest::newRow("platform, default code")
            << "fail get_log platform"
            << "get_log"
            << QByteArray("{\"error_class\":\"platform\",\"data\":{\"platform_code\":\"ERR_UNKNOWN\"}}");
        QTest::newRow("sdk with a code") << "fail get_latest_version sdk 1031"
                                         << "get_latest_version"
                                         << QByteArray("{\"error_class\":\"sdk\",\"data\":{\"code\":1031,"
                                                       "\"message\":\"Simulated failure (tcp_error)\"}}");
        QTest::newRow("sdk, default code")
            << "fail get_sdk_config sdk"
            << "get_sdk_config"
            << QByteArray("{\"error_class\":\"sdk\",\"data\":{\"code\":1000,\"message\":\"Simulated failure "
                          "(system_error)\"}}");
        // An sdk code with no known name is still accepted and its number goes into the message.
        // An unknown platform code is refused as a bad command instead, see "fail get_log platform
        // ERR_NOPE" further down.
        QTest::newRow("sdk with a code no error has")
            << "fail get_all_routes sdk 4242"
            << "get_all_routes"
            << QByteArray("{\"error_class\":\"sdk\",\"data\":{\"code\":4242,\"message\":\"Simulated failure "
                          "(code 4242)\"}}");
    }
    // Goes through the life of one switch: set, seen in the reply, without effect on a neighbour,
    // then cleared. The neighbour is get_service_info, or get_log when get_service_info is itself
    // the failing procedure.
    void scriptedFailures() {
        QFETCH(QString, command);
        QFETCH(QString, procedure);
        QFETCH(QByteArray, expected);
        // The answer is awaited before the request goes out on the other channel, so the switch is
        // in force by then.
        QCOMPARE(_sim.command(command), QStringLiteral("ok"));
        QCOMPARE_JSON(_client->call(procedure).at("data"), Json::parse(expected.toStdString()));
        // Other procedures are untouched, and unfail restores this one.
        QVERIFY(
            SimLineClient::isSuccess(call(procedure == "get_service_info" ? "get_log" : "get_service_info")));
        QCOMPARE(_sim.command(QStringLiteral("unfail ") + procedure), QStringLiteral("ok"));
        QVERIFY(SimLineClient::isSuccess(_client->call(procedure)));
    }

    // The service class has another shape than platform and sdk: error and stack sit beside
    // error_class, with no inner data object. The credentials are correct, so the failure can come
    // from the switch alone.
    void serviceFailureUsesTheOuterObject() {
        QCOMPARE(_sim.command(QStringLiteral("fail do_platform_user_login service")), QStringLiteral("ok"));
        const Json data = call("do_platform_user_login", loginData(kDemoEmail)).at("data");
        QCOMPARE_JSON(data.at("error_class"), "service");
        QCOMPARE_JSON(data.at("error"), "Simulated failure of do_platform_user_login");
        QVERIFY(data.at("stack").is_string());
        QVERIFY(!data.contains("data"));
    }

    void failuresFromOptions() {
        SimProcess sim;
        // The option may be repeated, and it joins with colons what the command separates by
        // spaces: procedure, class and an optional code.
        QVERIFY(sim.start({"--fail", "get_platform_user_info:platform:ERR_USER_NOT_VERIFIED", "--fail",
                           "get_nodes_list:sdk:1020", "--fail", "get_log:service"}));
        SimLineClient client;
        QVERIFY(client.connectTo(sim.socketPath()));
        // Nobody has signed in to this process, yet the scripted code comes back and not
        // ERR_AUTH_REQUIRED: the switch takes effect ahead of the sign-in check.
        QCOMPARE(SimLineClient::platformCode(client.call(QStringLiteral("get_platform_user_info"))),
                 QStringLiteral("ERR_USER_NOT_VERIFIED"));
        QCOMPARE(SimLineClient::sdkCode(client.call(QStringLiteral("get_nodes_list"), Json{{"type", "pu"}})),
                 1020);
        QCOMPARE_JSON(SimLineClient::errorClass(client.call(QStringLiteral("get_log"))), "service");
    }

    // Covers an incomplete value, unknown names, a number out of range, text where a number
    // belongs, and an argument that is no option.
    void badOptionsStopTheStart_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("fail without class") << QStringList{"--fail", "get_log"};
        QTest::newRow("fail of an unknown procedure") << QStringList{"--fail", "get_nothing:platform"};
        QTest::newRow("fail with an unknown code") << QStringList{"--fail", "get_log:platform:ERR_NOPE"};
        QTest::newRow("fail with a non-integer sdk code") << QStringList{"--fail", "get_log:sdk:tcp"};
        QTest::newRow("negative delay") << QStringList{"--route-delay", "-1"};
        QTest::newRow("text as a number") << QStringList{"--mfa-ttl", "soon"};
        QTest::newRow("stray argument") << QStringList{"extra"};
    }
    // Starts the program directly, because here it is expected to end by itself and not to begin
    // listening.
    void badOptionsStopTheStart() {
        QFETCH(QStringList, args);
        QProcess p;
        p.start(qEnvironmentVariable("TW_SIM_BIN"),
                QStringList{"--socket", _sim.directory() + "/bad.sock"} + args);
        // Also fails if the program accepts the arguments and keeps running, since it then
        // outlasts the ten seconds.
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(!p.readAllStandardError().isEmpty());
        // The arguments must be rejected before the socket is created, so no file may be left at
        // the path.
        QVERIFY(!QFileInfo::exists(_sim.directory() + "/bad.sock"));
    }

    // The text of each command doubles as its row name, so a failure report shows the exact input.
    // Some rows lack an argument, while others, such as "drop now" and "fail get_log service 12",
    // have one too many.
    void badCommandsAreAnsweredWithAnError_data() {
        QTest::addColumn<QString>("command");
        for (const char* c :
             {"frobnicate", "fail", "fail get_log", "fail get_nothing platform", "fail get_log weird",
              "fail get_log platform ERR_NOPE", "fail get_log sdk abc", "fail get_log service 12",
              "unfail get_nothing", "reply-delay -5", "reply-delay soon", "route-delay", "mfa-ttl x",
              "freeze maybe", "pre-boot-error", "build-id", "latest-version", "drop now", "lose-route"})
            QTest::newRow(c) << QString::fromLatin1(c);
    }
    void badCommandsAreAnsweredWithAnError() {
        QFETCH(QString, command);
        QVERIFY(_sim.command(command).startsWith(QLatin1String("error: ")));
        // A refused command must neither stop the service nor make this procedure fail.
        QVERIFY(SimLineClient::isSuccess(call("get_service_info")));
    }

    void freeze() {
        QCOMPARE(_sim.command(QStringLiteral("freeze on")), QStringLiteral("ok"));
        // Sent without waiting for the reply, because none will come until the service is thawed.
        const QString frozen = _client->send(QStringLiteral("get_service_info"));
        // While frozen nothing is answered, yet the connection stays open.
        QVERIFY(_client->waitReply(frozen, 500).is_null());
        QVERIFY(_client->isConnected());
        QCOMPARE(_sim.command(QStringLiteral("freeze off")), QStringLiteral("ok"));
        // A new request, to show that the same connection works again after the thaw.
        const QString later = _client->send(QStringLiteral("get_service_info"));
        QVERIFY(SimLineClient::isSuccess(_client->waitReply(later)));
        // Requests of the frozen time are never answered.
        QCOMPARE(_client->replyCount(frozen), 0);
    }

    void dropClosesEveryClientConnection() {
        SimLineClient other;
        QVERIFY(other.connectTo(_sim.socketPath()));
        // Signed in before the drop, so the request after reconnecting can tell whether the
        // service kept its state.
        QVERIFY(signIn(*_client));
        QCOMPARE(_sim.command(QStringLiteral("drop")), QStringLiteral("ok"));
        QVERIFY(_client->waitForDisconnected());
        QVERIFY(other.waitForDisconnected());
        // The service goes on listening, with its state.
        SimLineClient again;
        QVERIFY(again.connectTo(_sim.socketPath()));
        QVERIFY(SimLineClient::isSuccess(again.call(QStringLiteral("get_platform_user_info"))));
        // The control connection was not dropped.
        QCOMPARE(_sim.command(QStringLiteral("reply-delay 0")), QStringLiteral("ok"));
    }

    void preBootErrorAndBuildId() {
        // Asks the service again at each use, so both comparisons below see the current values.
        const auto info = [&] { return SimLineClient::result(call("get_service_info")); };
        // The message runs to the end of the line, spaces included, and its accented letter and
        // dash check that the text survives the control channel and the JSON reply.
        QCOMPARE(_sim.command(QStringLiteral("pre-boot-error Cannot reach the node network – réseau")),
                 QStringLiteral("ok"));
        QCOMPARE(_sim.command(QStringLiteral("build-id abc123")), QStringLiteral("ok"));
        QCOMPARE_JSON(info(), Json{{"preBootError", "Cannot reach the node network – réseau"},
                                   {"ciCommitSHA", "abc123"}});
        QCOMPARE(_sim.command(QStringLiteral("pre-boot-error off")), QStringLiteral("ok"));
        QCOMPARE(_sim.command(QStringLiteral("build-id default")), QStringLiteral("ok"));
        // "off" must give null and not an empty string, while "default" brings back the build id
        // compiled into the configuration. This also clears both values for later tests.
        QCOMPARE_JSON(info(),
                      Json{{"preBootError", nullptr}, {"ciCommitSHA", std::string(Config::CI_COMMIT_SHA)}});
    }

    void latestVersion() {
        QCOMPARE(_sim.command(QStringLiteral("latest-version 3.0.1")), QStringLiteral("ok"));
        QCOMPARE_JSON(SimLineClient::result(call("get_latest_version")), Json{{"version", "3.0.1"}});
        // Sets the configured version explicitly, so the tests that follow do not see 3.0.1.
        QCOMPARE(_sim.command(QStringLiteral("latest-version ") + QLatin1String(Config::APP_VERSION)),
                 QStringLiteral("ok"));
    }

    // Both requests are sent before either reply is due, so the delay has two replies to hold at
    // once.
    void replyDelayKeepsEveryReplyAndItsOrder() {
        QCOMPARE(_sim.command(QStringLiteral("reply-delay 300")), QStringLiteral("ok"));
        const QString first = _client->send(QStringLiteral("get_service_info"));
        const QString second = _client->send(QStringLiteral("get_latest_version"));
        QVERIFY(SimLineClient::isSuccess(_client->waitReply(second)));
        // A wait of zero: the first reply must already be there when the second has come, or the
        // order was not kept.
        QVERIFY(SimLineClient::isSuccess(_client->waitReply(first, 0)));
        QCOMPARE(qs(_client->lines().at(0).at("reqId").get<std::string>()), first);
    }

    void routeDelayCommand() {
        QVERIFY(signIn(*_client));
        QCOMPARE(_sim.command(QStringLiteral("route-delay 0")), QStringLiteral("ok"));
        // Takes addresses from the service itself; routeAddresses() then puts them into the order
        // that a start request needs.
        const Json route = SimLineClient::result(call("get_random_route", Json{{"country", ""}}));
        QVERIFY(SimLineClient::isSuccess(call("do_route_start", privacyStart(routeAddresses(route)))));
        // The count runs from the start of the connection. Waiting for two events lets the start
        // finish before the stop is sent, and the later wait for four includes these two.
        QVERIFY(_client->waitForEventCount(2));
        QVERIFY(SimLineClient::isSuccess(call("do_route_stop")));
        QVERIFY(_client->waitForEventCount(4));
        QCOMPARE(_client->events(),
                 QStringList({"PENDING_START", "ROUTE_ACTIVE", "PENDING_STOP", "ROUTE_INACTIVE"}));
        QCOMPARE(_sim.command(QStringLiteral("route-delay 200")), QStringLiteral("ok"));
    }

    void standardInputTakesTheSameCommands() {
        QCOMPARE(_sim.commandViaStdin(QStringLiteral("build-id fromstdin")), QStringLiteral("ok"));
        QCOMPARE_JSON(SimLineClient::result(call("get_service_info")).at("ciCommitSHA"), "fromstdin");
        // A build id is a single word, unlike the boot error text, which may contain spaces.
        QVERIFY(
            _sim.commandViaStdin(QStringLiteral("build-id two words")).startsWith(QLatin1String("error: ")));
        QCOMPARE(_sim.commandViaStdin(QStringLiteral("build-id default")), QStringLiteral("ok"));
    }

    void helpDocumentsEveryOption() {
        QProcess p;
        // Help must work without a socket path and end with success.
        p.start(qEnvironmentVariable("TW_SIM_BIN"), {QStringLiteral("--help")});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        const QString help = QString::fromUtf8(p.readAllStandardOutput());
        // The name is also passed as the failure message, so a missing entry is named in the
        // report.
        for (const char* option :
             {"--socket", "--state-dir", "--route-delay", "--restart-pause", "--latest-version", "--build-id",
              "--pre-boot-error", "--reply-delay", "--fail", "--control", "--mfa-ttl", "--quiet", "--help"})
            QVERIFY2(help.contains(QLatin1String(option)), option);
        for (const char* command :
             {"pre-boot-error", "build-id", "reply-delay", "route-delay", "fail", "unfail", "drop",
              "lose-route", "freeze", "latest-version", "mfa-ttl", "quit"})
            QVERIFY2(help.contains(QLatin1String(command)), command);
    }

    // Needs its own process, since quiet is chosen at start and the output is compared as a whole.
    void quietKeepsOnlyTheListeningLine() {
        SimProcess sim;
        QVERIFY(sim.start({QStringLiteral("--quiet")}));
        SimLineClient client;
        QVERIFY(client.connectTo(sim.socketPath()));
        QVERIFY(SimLineClient::isSuccess(client.call(QStringLiteral("get_service_info"))));
        // The log still fills get_log.
        QVERIFY(
            qs(SimLineClient::result(client.call(QStringLiteral("get_log"))).at("content").get<std::string>())
                .contains(QLatin1String("get_service_info")));
        sim.stop();
        // Read after the stop, when the output is complete. The comparison is exact, so a single
        // log line about the two requests above would make it fail.
        QCOMPARE(sim.output(),
                 QByteArray("tarnwickd-sim: listening on ") + sim.socketPath().toUtf8() + "\nok\n");
    }

    // Uses a process of its own, because quitting the shared one would break the tests that
    // follow.
    void quitEndsTheServiceCleanly() {
        SimProcess sim;
        QVERIFY(sim.start());
        // The command is answered before the process goes away, so the sender gets its "ok" and
        // not a broken connection.
        QCOMPARE(sim.command(QStringLiteral("quit")), QStringLiteral("ok"));
        QVERIFY(sim.waitForFinished());
        // Checked before the exit code, which has no meaning after a crash.
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 0);
        // The socket file must be removed on the way out, so that no dead path is left behind.
        QVERIFY(!QFileInfo::exists(sim.socketPath()));
    }
};

QTEST_GUILESS_MAIN(TestSimControl)
#include "test_sim_control.moc"
