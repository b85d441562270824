// The wire of tarnwickd-sim: every procedure in the reply forms the client reads, framing,
// bad input, ASCII-only output and secrets kept out of the log.

#include "shared/exceptions.h"
#include "shared/ipc_procedures.h"
#include "shared/totp.h"
#include "sim/sim_test_util.h"
#include "support/sim_line_client.h"
#include "support/sim_process.h"

#include <QDateTime>
#include <QFile>
#include <QTest>

#include <functional>

using namespace simtest;

// One service runs for the whole class, while the tests open fresh connections to it. The
// signed-in user and the log belong to the service and outlast a connection, so a test that needs
// a user signs in itself and none may assume that nobody is signed in.
class TestSimProtocol : public QObject {
    Q_OBJECT

private:
    SimProcess _sim;

    // A fresh connection; the service itself runs for the whole test case.
    std::unique_ptr<SimLineClient> connectClient() {
        // Returns null when the connection fails, because QVERIFY cannot be used in a function
        // that returns a value. Callers must check the pointer before they use it.
        auto client = std::make_unique<SimLineClient>();
        if (!client->connectTo(_sim.socketPath()))
            return nullptr;
        return client;
    }

    // A valid request after whatever came before: proves the connection and the service live.
    static bool stillAnswers(SimLineClient& client) {
        // The call waits for its reply, so this also serves as a barrier: once it returns, the
        // lines sent earlier on this connection have been dealt with.
        return SimLineClient::isSuccess(client.call(QStringLiteral("get_service_info")));
    }

private slots:
    void initTestCase() { QVERIFY(_sim.start()); }
    void cleanupTestCase() { _sim.stop(); }
    // Runs after each test and each data row. A crash of the shared service is thus reported at
    // the row that caused it, together with the service's error output, and not at some later
    // test.
    void cleanup() { QVERIFY2(_sim.isRunning(), _sim.errorOutput().constData()); }

    // Walks through a table of requests on one connection, in a fixed order. Arguments are built
    // with the client's request types and replies are read with its response types, so a change of
    // form on either side shows up here.
    void everyProcedureAnswersInTheFormTheClientReads() {
        auto client = connectClient();
        QVERIFY(client);
        QVERIFY(signIn(*client));

        // Each step calls one procedure and reads the reply with the client's own record.
        struct Step {
            QString procedure;
            // A function and not a value, because some arguments exist only once an earlier step
            // has run: do_route_start needs the route from get_random_route, and the MFA answer
            // needs the id from the login.
            std::function<Json()> args;
            // Receives the result part of the reply. It fails either through a QVERIFY inside it
            // or by an exception from the record's constructor, and the loop below handles both.
            std::function<void(const Json&)> read;
        };
        // Filled by one step and used by a later one through references in the lambdas, so both
        // variables must be declared before the table and live as long as it does.
        Json randomRoute;
        QString mfaId;
        const auto none = [] { return Json::object(); };
        // The order carries meaning. Routes are expected to be inactive before one is started, the
        // logout comes before the MFA login, and do_restart_service must stay last because it
        // closes the connection the other steps use.
        const std::vector<Step> steps = {
            {"get_service_info", none,
             [](const Json& d) { QCOMPARE(PServiceInfoResponse(d).info.preBootError, std::nullopt); }},
            {"get_latest_version", none,
             [](const Json& d) { QVERIFY(PGetLatestVersionResponse(d).version.versionNumber > 0); }},
            {"get_sdk_config", none, [](const Json& d) { PGetSDKConfigResponse{d}; }},
            {"do_set_sdk_config", [] { return SDKConfig(SDKLogLevel::Debug, 3001).toJson(); },
             [](const Json& d) { QCOMPARE_JSON(d, Json::object()); }},
            {"do_set_connection_settings",
             [] {
                 return TarnwickSDKConnSettings{true, false}.toJson();
             },
             [](const Json& d) { QCOMPARE_JSON(d, Json::object()); }},
            {"get_all_routes", none,
             [](const Json& d) {
                 QCOMPARE(PGetAllRoutesResponse(d).status(), UserRouteStatus::ROUTE_INACTIVE);
             }},
            {"get_platform_user_info", none,
             [](const Json& d) {
                 QCOMPARE(PUserInfoResponse(d).user.getPlanDisplayName(), QStringLiteral("Corvane-Family"));
             }},
            {"get_user_services_accesses", none,
             [](const Json& d) { QVERIFY(!PUserAccessesResponse(d).list.isEmpty()); }},
            {"get_nodes_list", [] { return PGetNodeListRequest(TarnwickNodeCompat::pu).toJson(); },
             [](const Json& d) { QVERIFY(PGetNodeListResponse(d).list.size() >= 100); }},
            {"get_nodes_list", [] { return PGetNodeListRequest(TarnwickNodeCompat::master).toJson(); },
             [](const Json& d) { QVERIFY(!PGetNodeListResponse(d).list.isEmpty()); }},
            {"get_nodes_list", [] { return PGetNodeListRequest(TarnwickNodeCompat::holonode).toJson(); },
             [](const Json& d) { QVERIFY(!PGetNodeListResponse(d).list.isEmpty()); }},
            {"get_random_route", [] { return PGetRandomRouteRequest(std::nullopt).toJson(); },
             [&](const Json& d) {
                 // The record is built just to show that the reply can be read. The raw JSON is
                 // what gets stored, as routeAddresses() works on that.
                 PGetRandomRouteResponse{d};
                 randomRoute = d;
             }},
            {"do_route_start",
             [&] { return PStartRouteRequest::privacy(routeAddresses(randomRoute)).toJson(); },
             [](const Json& d) { QVERIFY(!PStartRouteResponse(d).info.isEmpty()); }},
            {"do_route_stop", none, [](const Json& d) { QCOMPARE_JSON(d, Json::object()); }},
            {"get_log", none, [](const Json& d) { QVERIFY(!PGetLogResponse(d).log.platform.isEmpty()); }},
            {"do_platform_user_logout", none, [](const Json& d) { QCOMPARE_JSON(d, Json::object()); }},
            {"do_platform_user_login", [] { return PUserLoginRequest(kMfaEmail, kPassword).toJson(); },
             [&](const Json& d) {
                 const PUserLoginResponse r(d);
                 // For this account a correct password is not enough: the login succeeds but
                 // returns an id for the second step, which the next entry answers.
                 QVERIFY(r.response.mfaId);
                 mfaId = *r.response.mfaId;
             }},
            {"do_platform_user_response_mfa",
             [&] {
                 // Computed when the step runs, not when the table is built, because a TOTP code
                 // is valid for a short time only.
                 const QString code = totpCode(mfaSecret(), QDateTime::currentSecsSinceEpoch());
                 return PUserResponseMFARequest(mfaId, code).toJson();
             },
             [](const Json& d) { QVERIFY(PUserLoginResponse(d).response.value); }},
            {"do_restart_service", none, [](const Json& d) { QCOMPARE_JSON(d, Json::object()); }},
        };

        QSet<QString> covered;
        for (const Step& step : steps) {
            // Sending and waiting are separate calls here so that the request id is at hand for
            // the reply count further down.
            const QString reqId = client->send(step.procedure, step.args());
            const Json reply = client->waitReply(reqId);
            QVERIFY2(reply.is_object(), qPrintable(step.procedure));
            QCOMPARE_JSON(reply.at("type"), "procedure");
            QVERIFY2(SimLineClient::isSuccess(reply), qPrintable(step.procedure + ": " + qs(reply.dump())));
            QVERIFY2(SimLineClient::result(reply).is_object(), qPrintable(step.procedure));
            try {
                step.read(SimLineClient::result(reply));
            } catch (const std::exception& e) {
                QFAIL(qPrintable(step.procedure + ": the client cannot read the reply: " + e.what()));
            }
            // A failed QVERIFY inside a lambda returns from the lambda, not from this test.
            // Without this check the loop would go on with missing values and hide the first
            // failure behind others.
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(client->replyCount(reqId), 1);
            covered.insert(step.procedure);
        }
        // A set is used because get_nodes_list is called three times: the 19 steps name 17
        // procedures. When a procedure is added to the client, this comparison fails until the
        // table has a step for it.
        QCOMPARE(covered.size(), kProcedureCount);
        // The restart closes the connection and the service listens again.
        QVERIFY(client->waitForDisconnected());
        // The start in initTestCase was the first time the service listened, so this restart is
        // the second. Waiting for it keeps the following tests from connecting too early, and
        // another restart placed before this test would upset the count.
        QVERIFY(_sim.waitForListening(2));
    }

    // The rows divide by whether an answer can be addressed. If the line does not parse or has no
    // string reqId, there is nothing to reply to and the service stays silent. With a readable
    // reqId, the same request must get a service error.
    void badInput_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("reqId"); // empty: no reply at all
        QTest::newRow("not JSON") << QByteArray("hello there") << QString();
        QTest::newRow("truncated JSON") << QByteArray("{\"reqId\":\"x1\",\"procedure\":") << QString();
        QTest::newRow("JSON array") << QByteArray("[\"reqId\",\"x2\"]") << QString();
        // This line does contain a reqId, but the two bytes in it are not valid UTF-8, so the
        // whole line counts as unreadable and gets no reply.
        QTest::newRow("invalid UTF-8")
            << QByteArray("{\"reqId\":\"x3\",\"procedure\":\"get_log\",\"data\":{\"a\":\"\xff\xfe\"}}")
            << QString();
        QTest::newRow("no reqId")
            << QByteArray("{\"type\":\"procedure\",\"procedure\":\"get_service_info\",\"data\":{}}")
            << QString();
        QTest::newRow("numeric reqId")
            << QByteArray(
                   "{\"reqId\":7,\"type\":\"procedure\",\"procedure\":\"get_service_info\",\"data\":{}}")
            << QString();
        QTest::newRow("unknown procedure")
            << QByteArray(
                   "{\"reqId\":\"b1\",\"type\":\"procedure\",\"procedure\":\"get_everything\",\"data\":{}}")
            << "b1";
        QTest::newRow("procedure not a string")
            << QByteArray("{\"reqId\":\"b2\",\"type\":\"procedure\",\"procedure\":12,\"data\":{}}") << "b2";
        QTest::newRow("no procedure")
            << QByteArray("{\"reqId\":\"b3\",\"type\":\"procedure\",\"data\":{}}") << "b3";
        QTest::newRow("data not an object")
            << QByteArray("{\"reqId\":\"b4\",\"type\":\"procedure\",\"procedure\":\"get_log\",\"data\":[1]}")
            << "b4";
        QTest::newRow("type event")
            << QByteArray("{\"reqId\":\"b5\",\"type\":\"event\",\"procedure\":\"get_log\",\"data\":{}}")
            << "b5";
        QTest::newRow("email is a number")
            << QByteArray("{\"reqId\":\"b6\",\"type\":\"procedure\",\"procedure\":\"do_platform_user_login\","
                          "\"data\":{\"email\":5,\"password\":\"x\"}}")
            << "b6";
        QTest::newRow("password missing")
            << QByteArray("{\"reqId\":\"b7\",\"type\":\"procedure\",\"procedure\":\"do_platform_user_login\","
                          "\"data\":{\"email\":\"a@b.c\"}}")
            << "b7";
        QTest::newRow("setting not a boolean")
            << QByteArray("{\"reqId\":\"b8\",\"type\":\"procedure\",\"procedure\":\"do_set_connection_"
                          "settings\",\"data\":{\"autoReconnect\":\"yes\",\"killSwitch\":false}}")
            << "b8";
        QTest::newRow("port as text")
            << QByteArray("{\"reqId\":\"b9\",\"type\":\"procedure\",\"procedure\":\"do_set_sdk_config\","
                          "\"data\":{\"logLevel\":\"Info\",\"sdkNodePort\":\"443\"}}")
            << "b9";
        QTest::newRow("port with a fraction")
            << QByteArray("{\"reqId\":\"b10\",\"type\":\"procedure\",\"procedure\":\"do_set_sdk_config\","
                          "\"data\":{\"logLevel\":\"Info\",\"sdkNodePort\":443.5}}")
            << "b10";
        QTest::newRow("log level not a string")
            << QByteArray("{\"reqId\":\"b11\",\"type\":\"procedure\",\"procedure\":\"do_set_sdk_config\","
                          "\"data\":{\"logLevel\":3}}")
            << "b11";
        // The arrays are nested 100000 deep, which would exhaust the stack of a handler that
        // recurses without a limit. The service has to survive the line and still answer under its
        // id.
        QTest::newRow("deeply nested data")
            << QByteArray("{\"reqId\":\"b12\",\"type\":\"procedure\",\"procedure\":\"x\",\"data\":") +
                   QByteArray(100000, '[') + QByteArray(100000, ']') + "}"
            << "b12";
    }
    void badInput() {
        QFETCH(QByteArray, line);
        QFETCH(QString, reqId);
        auto client = connectClient();
        QVERIFY(client);
        client->sendRaw(line + '\n');
        // The bad line must harm neither the connection nor the service, so a valid request
        // follows it at once.
        QVERIFY(stillAnswers(*client));
        // Lines are answered in order, so any reply to the bad line has come by now.
        int replies = 0;
        for (const Json& l : client->lines())
            if (l.value("type", "") == "procedure")
                ++replies;
        // The valid request above accounts for one reply. A total of 1 therefore means silence
        // towards the bad line, and 2 means that it was answered.
        if (reqId.isEmpty()) {
            QCOMPARE(replies, 1);
            return;
        }
        QCOMPARE(replies, 2);
        // A timeout of 0 is enough because the reply has already been received and counted.
        // Waiting would only slow down a failure.
        const Json reply = client->waitReply(reqId, 0);
        QVERIFY(reply.is_object());
        const Json& data = reply.at("data");
        QCOMPARE_JSON(data.at("error_class"), "service");
        QVERIFY(data.at("error").is_string() && !data.at("error").get<std::string>().empty());
        QVERIFY(data.at("stack").is_string());
        // The client reads a service error from the outer object.
        const TarnwickServiceError error(data);
        QVERIFY(error.error != QLatin1String("Unknown error"));
    }

    void longLines_data() {
        QTest::addColumn<int>("padding");
        QTest::addColumn<int>("chunks");
        QTest::addColumn<bool>("answered");
        // The 1000 spare bytes leave room for the JSON around the padding. That takes 85 bytes
        // with the newline, so the line has 1047661 bytes, which is 915 below 1 MiB.
        QTest::newRow("just under 1 MiB") << (1024 * 1024 - 1000) << 16 << true;
        QTest::newRow("2 MiB in one write") << (2 * 1024 * 1024) << 1 << false;
        QTest::newRow("2 MiB in many writes") << (2 * 1024 * 1024) << 64 << false;
    }
    void longLines() {
        QFETCH(int, padding);
        QFETCH(int, chunks);
        QFETCH(bool, answered);
        auto client = connectClient();
        QVERIFY(client);
        // A well-formed request with a reqId; past the line limit it gets no reply at all.
        QByteArray line = "{\"reqId\":\"long\",\"type\":\"procedure\",\"procedure\":\"get_service_info\","
                          "\"data\":{\"pad\":\"";
        line += QByteArray(padding, 'x');
        line += "\"}}\n";
        // Adding 1 after the division makes the pieces large enough for the wanted count: 1047661
        // / 16 + 1 = 65479, and 16 such pieces cover the line, the last being slightly shorter.
        // With one chunk the step exceeds the line, and mid() stops at its end.
        const qsizetype step = line.size() / chunks + 1;
        for (qsizetype at = 0; at < line.size(); at += step) {
            client->sendRaw(line.mid(at, step));
            // Lets the event loop run between the writes, so that the pieces go out over time and
            // the service has to put the line together from several reads.
            QTest::qWait(1);
        }
        // The connection survives and the next line is read from its start.
        QVERIFY(stillAnswers(*client));
        // The probe before this has been answered, so a reply to the long line would be here by
        // now. A count of 0 is a real refusal and not a late reply.
        QCOMPARE(client->replyCount(QStringLiteral("long")), answered ? 1 : 0);
    }

    // A request is delimited by its newline and not by how the bytes were written. The test covers
    // both directions: several requests in one write, and one request spread over several writes.
    void framingAcrossAndWithinWrites() {
        auto client = connectClient();
        QVERIFY(client);
        const QByteArray a =
            "{\"reqId\":\"f1\",\"type\":\"procedure\",\"procedure\":\"get_service_info\",\"data\":{}}";
        const QByteArray b =
            "{\"reqId\":\"f2\",\"type\":\"procedure\",\"procedure\":\"get_latest_version\",\"data\":{}}";
        // Two requests in one write, the second ended by CR LF.
        client->sendRaw(a + "\n" + b + "\r\n");
        // One request in three pieces.
        const QByteArray c =
            "{\"reqId\":\"f3\",\"type\":\"procedure\",\"procedure\":\"get_sdk_config\",\"data\":{}}";
        // The cuts fall after byte 10 and byte 30, in the middle of the JSON. The waits between
        // them make it likely that the service reads an incomplete line and has to keep it until
        // the rest arrives.
        client->sendRaw(c.left(10));
        QTest::qWait(50);
        client->sendRaw(c.mid(10, 20));
        QTest::qWait(50);
        client->sendRaw(c.mid(30) + "\n");
        for (const char* id : {"f1", "f2", "f3"})
            QVERIFY2(SimLineClient::isSuccess(client->waitReply(QLatin1String(id))), id);
        // Replies keep the order of the requests.
        QStringList order;
        for (const Json& l : client->lines())
            order.append(qs(l.value("reqId", "")));
        // Comparing the full list checks more than the order: a duplicate reply or a stray line
        // would make it longer and fail as well.
        QCOMPARE(order, QStringList({"f1", "f2", "f3"}));
    }

    void textBeyondAsciiIsEscapedOnTheWire() {
        auto client = connectClient();
        QVERIFY(client);
        // This account is chosen for its name and services, which contain letters beyond ASCII.
        // With a plain name the escape would not be exercised here.
        QVERIFY(signIn(*client, kThalruneEmail));
        const Json user = client->call(QStringLiteral("get_platform_user_info"));
        QVERIFY(SimLineClient::isSuccess(user));
        QCOMPARE(qs(SimLineClient::result(user).at("name").get<std::string>()),
                 QStringLiteral("Søren Ødegård"));
        const Json services = client->call(QStringLiteral("get_user_services_accesses"));
        QVERIFY(SimLineClient::isSuccess(services));
        bool sawWiki = false;
        for (const Json& s : SimLineClient::result(services).at("list"))
            sawWiki |= s.at("nickname") == "Wiki – Équipe";
        QVERIFY(sawWiki);
        // Nodes carry city names such as "Zürich"; log lines carry whatever came in.
        QVERIFY(
            SimLineClient::isSuccess(client->call(QStringLiteral("get_nodes_list"), Json{{"type", "pu"}})));
        // UTF-8 input is accepted: a non-ASCII e-mail is simply unknown.
        QCOMPARE(SimLineClient::platformCode(client->call(QStringLiteral("do_platform_user_login"),
                                                          loginData(QStringLiteral("zoë@x.example")))),
                 QStringLiteral("ERR_USER_EMAIL_PASSWORD_INCORRECT"));
        QVERIFY(SimLineClient::isSuccess(client->call(QStringLiteral("get_log"))));

        // The raw bytes are needed here, because parsing turns the escapes back into letters and
        // hides how they were sent. Everything this client received is covered, including the node
        // list and the log.
        const QByteArray wire = client->received();
        // Shows that an escape really was sent: "Ø" is U+00D8 and travels as six ASCII characters.
        // Without this, the loop below would also pass on replies that had no such letter.
        QVERIFY(wire.contains("\\u00d8"));
        // The cast matters where char is signed: the byte 0xC3 would then be -61, which is less
        // than 0x80, and would slip through.
        for (const char byte : wire)
            QVERIFY2(quint8(byte) < 0x80, "a byte beyond ASCII on the wire");
    }

    void secretsNeverReachTheLog() {
        auto client = connectClient();
        QVERIFY(client);
        // A distinctive text that cannot turn up in the output by chance, so finding it later
        // means that the password itself was written.
        const QString wrongPassword = QStringLiteral("Wr0ng-Pässw0rd-7319");
        QCOMPARE(SimLineClient::platformCode(client->call(QStringLiteral("do_platform_user_login"),
                                                          loginData(kDemoEmail, wrongPassword))),
                 QStringLiteral("ERR_USER_EMAIL_PASSWORD_INCORRECT"));
        QVERIFY(signIn(*client, kDemoEmail));
        const Json step = client->call(QStringLiteral("do_platform_user_login"), loginData(kMfaEmail));
        QVERIFY(SimLineClient::isSuccess(step));
        const Json mfaId = SimLineClient::result(step).at("mfaId");
        // Kept in a variable because the same code is sent later and then searched for in the
        // outputs. Computing it anew might give a different one.
        const QString code = totpCode(mfaSecret(), QDateTime::currentSecsSinceEpoch());
        // A wrong code that cannot be the right one of this minute.
        QString wrongCode = QStringLiteral("918273");
        // The code is compared with those of the current moment and of 30 seconds either side, so
        // a change of time step during the test is allowed for. On a match the other constant is
        // used.
        for (int delta : {-30, 0, 30})
            if (totpCode(mfaSecret(), QDateTime::currentSecsSinceEpoch() + delta) == wrongCode)
                wrongCode = QStringLiteral("281739");
        const auto answer = [&](const QString& c) {
            return client->call(QStringLiteral("do_platform_user_response_mfa"),
                                Json{{"mfaId", mfaId}, {"mfaType", "totp"}, {"mfaResponse", ss(c)}});
        };
        // The wrong code goes first and the right one follows with the same mfaId. A failed
        // attempt therefore must not use up the id.
        QCOMPARE(SimLineClient::platformCode(answer(wrongCode)), QStringLiteral("ERR_MFA_INVALID"));
        QVERIFY(SimLineClient::isSuccess(answer(code)));

        const Json log = client->call(QStringLiteral("get_log"));
        QVERIFY(SimLineClient::isSuccess(log));
        const QString content = qs(SimLineClient::result(log).at("content").get<std::string>());
        // Makes sure that the log did record the MFA step. A log without these requests would
        // contain no secret either, and the checks below would say nothing.
        QVERIFY(content.contains(QLatin1String("do_platform_user_response_mfa")));
        QTest::qWait(100); // let standard output catch up
        const QString stdoutText = QString::fromUtf8(_sim.output());
        QFile stateFile(_sim.stateDir() + QStringLiteral("/state.json"));
        QVERIFY(stateFile.open(QIODevice::ReadOnly));
        const QString state = QString::fromUtf8(stateFile.readAll());
        // Five secrets are searched for in three places: the log given to clients, standard output
        // and the state file. Passwords and codes are included whether they were accepted or
        // refused.
        for (const QString& secret :
             {kPassword, wrongPassword, code, wrongCode, QString::fromLatin1(mfaSecret())}) {
            QVERIFY2(!content.contains(secret), qPrintable("get_log shows " + secret));
            QVERIFY2(!stdoutText.contains(secret), qPrintable("standard output shows " + secret));
            QVERIFY2(!state.contains(secret), qPrintable("state.json holds " + secret));
        }
    }

    void severalClientsAreServedAtOnce() {
        std::vector<std::unique_ptr<SimLineClient>> clients;
        for (int i = 0; i < 8; ++i) {
            clients.push_back(connectClient());
            QVERIFY(clients.back());
        }
        // The requests are sent to all eight connections before a reply is awaited, so they are
        // pending together. Sending and waiting in one loop would merely serve the clients one
        // after another.
        QStringList ids;
        for (auto& c : clients)
            ids.append(c->send(QStringLiteral("get_service_info")));
        for (size_t i = 0; i < clients.size(); ++i) {
            // Waiting by the client's own id fails if the reply went to another connection, and
            // the line count below catches replies that reached too many.
            QVERIFY(SimLineClient::isSuccess(clients[i]->waitReply(ids[int(i)])));
            // Each client gets its own reply only.
            QCOMPARE(clients[i]->lines().size(), 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestSimProtocol)
#include "test_sim_protocol.moc"
