// tarnwickd-sim across its own lifetime: build identity, configuration and its validation,
// state that survives restarts of the process and do_restart_service, and socket files.

#include "config/config.h"
#include "sim/sim_test_util.h"
#include "support/sim_line_client.h"
#include "support/sim_process.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>

using namespace simtest;

// Each test starts a SimProcess of its own, since these tests stop, kill and restart the service
// or prepare its files beforehand. Nothing is shared between slots, so they can run alone or in
// another order.
class TestSimLifecycle : public QObject {
    Q_OBJECT

private slots:
    // Started without options, the service must report the same commit and version constants that
    // are compiled into this test from config.h. A service built from other values fails here.
    void identityMatchesTheClientBuild() {
        SimProcess sim;
        QVERIFY(sim.start());
        SimLineClient client;
        QVERIFY(client.connectTo(sim.socketPath()));
        const Json info = SimLineClient::result(client.call(QStringLiteral("get_service_info")));
        QCOMPARE_JSON(info,
                      Json{{"preBootError", nullptr}, {"ciCommitSHA", std::string(Config::CI_COMMIT_SHA)}});
        QCOMPARE_JSON(SimLineClient::result(client.call(QStringLiteral("get_latest_version"))),
                      Json{{"version", std::string(Config::APP_VERSION)}});
    }

    void identityFromOptions() {
        SimProcess sim;
        // The message holds an en dash and an "ï" on purpose: it has to come through the command
        // line and the JSON reply unchanged.
        QVERIFY(sim.start({"--latest-version", "9.8.7", "--build-id", "f00b4r", "--pre-boot-error",
                           "Kernel module missing – ünïcode"}));
        SimLineClient client;
        QVERIFY(client.connectTo(sim.socketPath()));
        const Json info = SimLineClient::result(client.call(QStringLiteral("get_service_info")));
        QCOMPARE_JSON(info,
                      Json{{"preBootError", "Kernel module missing – ünïcode"}, {"ciCommitSHA", "f00b4r"}});
        QCOMPARE_JSON(SimLineClient::result(client.call(QStringLiteral("get_latest_version"))),
                      Json{{"version", "9.8.7"}});
    }

    // Rejected rows fall into two classes. A value of the right type that is out of range or
    // unknown, such as port 65536 or level "debug", gives a "platform" error; a wrong type or a
    // missing level gives a "service" error. Ports 1 and 65535 are the accepted limits.
    void sdkConfig_data() {
        QTest::addColumn<QByteArray>("args");
        QTest::addColumn<QString>("errorClass"); // empty: stored
        QTest::newRow("Debug on 3001")
            << QByteArray("{\"logLevel\":\"Debug\",\"sdkNodePort\":3001}") << QString();
        QTest::newRow("None, automatic port")
            << QByteArray("{\"logLevel\":\"None\",\"sdkNodePort\":null}") << QString();
        QTest::newRow("port absent") << QByteArray("{\"logLevel\":\"Warning\"}") << QString();
        QTest::newRow("lowest port") << QByteArray("{\"logLevel\":\"Data\",\"sdkNodePort\":1}") << QString();
        QTest::newRow("highest port")
            << QByteArray("{\"logLevel\":\"Error\",\"sdkNodePort\":65535}") << QString();
        QTest::newRow("level in lower case")
            << QByteArray("{\"logLevel\":\"debug\",\"sdkNodePort\":443}") << "platform";
        QTest::newRow("unknown level") << QByteArray("{\"logLevel\":\"Verbose\"}") << "platform";
        QTest::newRow("port 0") << QByteArray("{\"logLevel\":\"Info\",\"sdkNodePort\":0}") << "platform";
        QTest::newRow("port 65536") << QByteArray("{\"logLevel\":\"Info\",\"sdkNodePort\":65536}")
                                    << "platform";
        QTest::newRow("negative port")
            << QByteArray("{\"logLevel\":\"Info\",\"sdkNodePort\":-443}") << "platform";
        QTest::newRow("port as text")
            << QByteArray("{\"logLevel\":\"Info\",\"sdkNodePort\":\"443\"}") << "service";
        QTest::newRow("level missing") << QByteArray("{\"sdkNodePort\":443}") << "service";
    }
    void sdkConfig() {
        QFETCH(QByteArray, args);
        QFETCH(QString, errorClass);
        SimProcess sim;
        QVERIFY(sim.start());
        SimLineClient client;
        QVERIFY(client.connectTo(sim.socketPath()));
        // A fresh service must start from these defaults. The value is kept because a rejected
        // change has to leave exactly this configuration behind.
        const Json before = SimLineClient::result(client.call(QStringLiteral("get_sdk_config")));
        QCOMPARE_JSON(before, Json{{"logLevel", "Info"}, {"sdkNodePort", nullptr}});

        const Json data = Json::parse(args.toStdString());
        const Json reply = client.call(QStringLiteral("do_set_sdk_config"), data);
        // Read back for both outcomes before the branch, so a rejected request is also checked for
        // having stored nothing, not even its valid fields.
        const Json after = SimLineClient::result(client.call(QStringLiteral("get_sdk_config")));
        if (!errorClass.isEmpty()) {
            QCOMPARE(qs(SimLineClient::errorClass(reply).get<std::string>()), errorClass);
            if (errorClass == QLatin1String("platform"))
                QCOMPARE(SimLineClient::platformCode(reply), QStringLiteral("ERR_VALIDATION"));
            QCOMPARE_JSON(after, before);
            return;
        }
        // An absent port is reported as null rather than left out: {"logLevel":"Warning"} reads
        // back with "sdkNodePort" set to null, which is what the default in data.value() below
        // supplies.
        QVERIFY(SimLineClient::isSuccess(reply));
        // Reported at once, though it applies only at the next restart.
        QCOMPARE_JSON(after, Json{{"logLevel", data.at("logLevel")},
                                  {"sdkNodePort", data.value("sdkNodePort", Json())}});
    }

    void stateSurvivesARestartOfTheProcess() {
        SimProcess sim;
        QVERIFY(sim.start());
        {
            // The inner scope ends the first client before the service stops. What is read after
            // the restart therefore comes through a new connection and from stored state.
            SimLineClient client;
            QVERIFY(client.connectTo(sim.socketPath()));
            QVERIFY(signIn(client, kThalruneEmail));
            QVERIFY(SimLineClient::isSuccess(client.call(
                QStringLiteral("do_set_sdk_config"), Json{{"logLevel", "Debug"}, {"sdkNodePort", 3001}})));
            QVERIFY(
                SimLineClient::isSuccess(client.call(QStringLiteral("do_set_connection_settings"),
                                                     Json{{"autoReconnect", true}, {"killSwitch", true}})));
        }
        // An orderly stop has to end with exit code 0. The same SimProcess object is then started
        // again, which is how the second run finds the state of the first.
        sim.stop();
        QCOMPARE(sim.exitCode(), 0);
        QVERIFY(sim.start());

        SimLineClient client;
        QVERIFY(client.connectTo(sim.socketPath()));
        // No sign-in happens on this connection: the user must still be signed in from before the
        // restart, or the call fails.
        const Json user = client.call(QStringLiteral("get_platform_user_info"));
        QVERIFY(SimLineClient::isSuccess(user));
        QCOMPARE_JSON(SimLineClient::result(user).at("email"), ss(kThalruneEmail));
        QCOMPARE_JSON(SimLineClient::result(client.call(QStringLiteral("get_sdk_config"))),
                      Json{{"logLevel", "Debug"}, {"sdkNodePort", 3001}});
        // The stored configuration is the one in force after the restart.
        const Json log = SimLineClient::result(client.call(QStringLiteral("get_log")));
        QVERIFY(qs(log.at("platform").get<std::string>()).contains(QLatin1String("node port 3001")));
        QVERIFY(qs(log.at("content").get<std::string>()).contains(QLatin1String("[debug]")));
        // The connection settings came back too: a lost route is rebuilt in kill-switch mode.
        const Json route =
            SimLineClient::result(client.call(QStringLiteral("get_random_route"), Json{{"country", ""}}));
        QVERIFY(SimLineClient::isSuccess(
            client.call(QStringLiteral("do_route_start"), privacyStart(routeAddresses(route)))));
        // The route has to be active before it is lost, so the test waits for PENDING_START and
        // ROUTE_ACTIVE first. Event counts are cumulative: the 4 awaited below includes these 2.
        QVERIFY(client.waitForEventCount(2));
        QCOMPARE(sim.command(QStringLiteral("lose-route")), QStringLiteral("ok"));
        QVERIFY(client.waitForEventCount(4));
        // The third event shows that killSwitch was restored, and the return to ROUTE_ACTIVE shows
        // the same for autoReconnect. Neither setting was sent to this second process.
        QCOMPARE(client.events(),
                 QStringList({"PENDING_START", "ROUTE_ACTIVE", "RECONNECTING_WITH_KILLSW", "ROUTE_ACTIVE"}));
    }

    void restartService() {
        SimProcess sim;
        QVERIFY(sim.start());
        SimLineClient client, bystander;
        // The bystander makes no request at all. It is there to show that a restart asked for by
        // one client also ends the connections of others.
        QVERIFY(client.connectTo(sim.socketPath()));
        QVERIFY(bystander.connectTo(sim.socketPath()));
        QVERIFY(signIn(client));
        QVERIFY(SimLineClient::isSuccess(client.call(QStringLiteral("do_set_sdk_config"),
                                                     Json{{"logLevel", "Info"}, {"sdkNodePort", 443}})));
        // The new port is stored by now but not in force: until the restart, the log still speaks
        // of an automatic port. The check after the restart looks for 443, so the two together
        // show when the setting takes effect.
        QVERIFY(qs(SimLineClient::result(client.call(QStringLiteral("get_log")))
                       .at("platform")
                       .get<std::string>())
                    .contains(QLatin1String("node port automatic")));
        const Json route =
            SimLineClient::result(client.call(QStringLiteral("get_random_route"), Json{{"country", ""}}));
        QVERIFY(SimLineClient::isSuccess(
            client.call(QStringLiteral("do_route_start"), privacyStart(routeAddresses(route)))));
        QVERIFY(client.waitForEventCount(2));

        // The reply comes first, then every connection ends.
        QVERIFY(SimLineClient::isSuccess(client.call(QStringLiteral("do_restart_service"))));
        QVERIFY(client.waitForDisconnected());
        QVERIFY(bystander.waitForDisconnected());
        // The argument counts how often this process has begun to listen, with the initial start
        // as the first. One restart makes 2, and the second restart further down makes 3.
        // Connecting before this point could reach a socket that is not ready.
        QVERIFY(sim.waitForListening(2));

        SimLineClient again;
        QVERIFY(again.connectTo(sim.socketPath()));
        // The restart drops connections and routes but not the session, so a new client finds the
        // user still signed in.
        QVERIFY(SimLineClient::isSuccess(again.call(QStringLiteral("get_platform_user_info"))));
        QVERIFY(
            qs(SimLineClient::result(again.call(QStringLiteral("get_log"))).at("platform").get<std::string>())
                .contains(QLatin1String("node port 443")));
        // The restart tore the route down.
        QCOMPARE_JSON(SimLineClient::result(again.call(QStringLiteral("get_all_routes"))),
                      Json{{"list", Json::array()}});
        // The service restarts as often as it is asked to.
        QVERIFY(SimLineClient::isSuccess(again.call(QStringLiteral("do_restart_service"))));
        QVERIFY(sim.waitForListening(3));
        QVERIFY(sim.isRunning());
    }

    void damagedStateFileStartsFresh() {
        SimProcess sim;
        // The service has not run yet, so the test has to create the state directory itself before
        // it can place a file there.
        QVERIFY(QDir().mkpath(sim.stateDir()));
        QFile file(sim.stateDir() + QStringLiteral("/state.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The JSON breaks off in the middle of a string, as after an interrupted write. The file
        // must be closed before the start, so that the bytes are on disk when the service reads
        // them.
        file.write("{\"userId\": \"64f0a1b2c3d4e5f6010000");
        file.close();
        QVERIFY(sim.start());
        SimLineClient client;
        QVERIFY(client.connectTo(sim.socketPath()));
        // Starting fresh means that nobody is signed in: the half-written user id must not be
        // taken as a session.
        QCOMPARE(SimLineClient::platformCode(client.call(QStringLiteral("get_platform_user_info"))),
                 QStringLiteral("ERR_AUTH_REQUIRED"));
        // And it writes a good one again.
        QVERIFY(signIn(client));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // With exceptions turned off, a parse failure gives a discarded value instead of a throw.
        // is_object() is then false, and the test fails with a normal message.
        const Json state = Json::parse(file.readAll().toStdString(), nullptr, false);
        QVERIFY(state.is_object());
    }

    void socketFiles() {
        SimProcess sim;
        QVERIFY(sim.start());
        // A second service on the same socket refuses to start and leaves the first alone.
        QProcess second;
        // The second process gets its own state directory, so the socket path is the one thing the
        // two compete for. It is started through QProcess directly because it is expected to exit,
        // not to become ready.
        second.start(qEnvironmentVariable("TW_SIM_BIN"), {"--socket", sim.socketPath(), "--state-dir",
                                                          sim.stateDir() + QStringLiteral("2"), "--quiet"});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(second.readAllStandardError().contains("already listening"));
        SimLineClient client;
        QVERIFY(client.connectTo(sim.socketPath()));
        // Exit code and message say nothing about the first service. A new connection that gets an
        // answer shows that its socket file was neither removed nor replaced.
        QVERIFY(SimLineClient::isSuccess(client.call(QStringLiteral("get_service_info"))));

        // A service that died leaves its socket file; the next one takes the path over.
        ::kill(pid_t(sim.processId()), SIGKILL);
        QVERIFY(sim.waitForFinished());
        // SIGKILL cannot be handled, so the service had no chance to clean up. The leftover file
        // is the precondition for the next start, which would otherwise prove nothing about taking
        // over a path.
        QVERIFY(QFileInfo::exists(sim.socketPath()));
        QVERIFY(sim.start());

        // SIGTERM ends it cleanly and removes both socket files.
        ::kill(pid_t(sim.processId()), SIGTERM);
        QVERIFY(sim.waitForFinished());
        // An exit code of 0 shows that SIGTERM was handled: a process ended by the signal's
        // default action would not finish with a normal exit.
        QCOMPARE(sim.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(sim.socketPath()));
        QVERIFY(!QFileInfo::exists(sim.controlPath()));
    }

    void refusesAPathThatIsNotASocket() {
        SimProcess sim;
        // The ordinary file must be in place before the start. A dead socket may be replaced, as
        // socketFiles shows, but a file of another type may hold someone's data and has to stay.
        QFile file(sim.socketPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("precious");
        file.close();
        QVERIFY(!sim.start({}, 5000));
        QCOMPARE(sim.exitCode(), 1);
        QVERIFY(sim.errorOutput().contains("not a socket"));
        // Reading the content back rules out both deletion and truncation, which the exit code and
        // the error text would not reveal.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("precious"));
    }
};

QTEST_GUILESS_MAIN(TestSimLifecycle)
#include "test_sim_lifecycle.moc"
