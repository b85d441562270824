// Accounts of tarnwickd-sim: passwords, the TOTP second step and its expiry, the sign-in
// that outlives connections, sign-out, and the procedures that need a signed-in user.

#include "models/user_model.h"
#include "shared/totp.h"
#include "sim/sim_test_util.h"
#include "support/sim_line_client.h"
#include "support/sim_process.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTest>

using namespace simtest;

namespace {
// The id stays a Json value, so the one from the sign-in reply goes back unchanged. The type can
// be replaced to test an answer of another kind.
Json mfaAnswer(const Json& mfaId, const QString& code, const char* type = "totp") {
    return Json{{"mfaId", mfaId}, {"mfaType", type}, {"mfaResponse", ss(code)}};
}

// Reads the clock anew on each call, so two calls may fall in different 30-second steps. The
// offset is in seconds: -30 gives the code of the previous step, 60 the one two steps ahead.
QString codeAt(qint64 offsetSeconds) {
    return totpCode(mfaSecret(), QDateTime::currentSecsSinceEpoch() + offsetSeconds);
}
} // namespace

// One service process runs for the whole class, while each test gets a fresh connection. The
// signed-in user belongs to the process, not to the connection, so init() has to sign out before a
// test can count on a known state.
class TestSimAuth : public QObject {
    Q_OBJECT

private:
    // Declared before the client, so it is destroyed after it and the client never outlives its
    // service.
    SimProcess _sim;
    std::unique_ptr<SimLineClient> _client;

    Json call(const char* procedure, const Json& data = Json::object()) {
        return _client->call(QLatin1String(procedure), data);
    }
    // Gives a null value when the sign-in is refused, which is why callers check is_string()
    // before they use the id.
    Json startMfa() {
        const Json reply = call("do_platform_user_login", loginData(kMfaEmail));
        return SimLineClient::isSuccess(reply) ? SimLineClient::result(reply).at("mfaId") : Json();
    }

private slots:
    // mfaSecret() is empty when the accounts file can't be read or lacks the account. Checking it
    // here stops the run at once, instead of letting the second-step tests fail later with empty
    // codes.
    void initTestCase() {
        QVERIFY(!mfaSecret().isEmpty());
        QVERIFY(_sim.start());
    }
    void init() {
        _client = std::make_unique<SimLineClient>();
        QVERIFY(_client->connectTo(_sim.socketPath()));
        // The previous test may have left a user signed in. The call must succeed with nobody
        // signed in too, as before the first test.
        QVERIFY(SimLineClient::isSuccess(call("do_platform_user_logout")));
        // Puts the lifetime back after expiredStepIsRefused(), which sets it to zero. The value is
        // long enough that no step expires during a normal test.
        QCOMPARE(_sim.command(QStringLiteral("mfa-ttl 300")), QStringLiteral("ok"));
    }
    void cleanup() { _client.reset(); }

    void signInWithoutSecondStep() {
        // A reply to a correct password takes one of two forms: "value" when the sign-in is
        // complete, or "mfaId" when a code is still needed. This account must get the first.
        const Json reply = call("do_platform_user_login", loginData(kDemoEmail));
        QVERIFY(SimLineClient::isSuccess(reply));
        const Json& data = SimLineClient::result(reply);
        QVERIFY(data.at("value").is_string() && !data.at("value").get<std::string>().empty());
        QVERIFY(!data.contains("mfaId"));

        const Json info = call("get_platform_user_info");
        QVERIFY(SimLineClient::isSuccess(info));
        // The reply is read through the client's own model, so the test covers the field names and
        // plan value that TarnwickUser understands.
        const TarnwickUser user(SimLineClient::result(info));
        QCOMPARE(user.email, kDemoEmail);
        QCOMPARE(user.plan, TarnwickPlanType::Corvane);
        QCOMPARE(user.getPlanDisplayName(), QStringLiteral("Corvane-Family"));
        // What the service knows about the account stays inside it.
        QVERIFY(!SimLineClient::result(info).contains("password"));
        QVERIFY(!SimLineClient::result(info).contains("totpSecret"));
    }

    void emailIgnoresCaseAndSpaces() {
        // Passes only if the address is both trimmed and compared without case. Passwords get no
        // such tolerance, as a row of wrongCredentials_data() shows.
        QVERIFY(signIn(*_client, QStringLiteral("  Demo@Tarnwick.EXAMPLE ")));
        QVERIFY(SimLineClient::isSuccess(call("get_platform_user_info")));
    }

    void wrongCredentials_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << kDemoEmail << QStringLiteral("orva-demo!");
        QTest::newRow("password in another case") << kDemoEmail << QStringLiteral("ORVA-DEMO");
        QTest::newRow("empty password") << kDemoEmail << QString();
        // Expects the same error code as a wrong password, so the reply does not tell whether an
        // account exists.
        QTest::newRow("unknown e-mail") << QStringLiteral("nobody@tarnwick.example") << kPassword;
        QTest::newRow("empty e-mail") << QString() << kPassword;
        // The password is judged before the second step begins: a wrong one gives the ordinary
        // error and no mfaId.
        QTest::newRow("second-step account, wrong password") << kMfaEmail << QStringLiteral("nope");
    }
    void wrongCredentials() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        const Json reply = call("do_platform_user_login", loginData(email, password));
        QCOMPARE(SimLineClient::platformCode(reply), QStringLiteral("ERR_USER_EMAIL_PASSWORD_INCORRECT"));
        // Without a message of its own, the client shows its translated text.
        QVERIFY(!SimLineClient::result(reply).contains("message"));
        // Besides the error code, the refused attempt must leave nobody signed in.
        QCOMPARE(SimLineClient::platformCode(call("get_platform_user_info")),
                 QStringLiteral("ERR_AUTH_REQUIRED"));
    }

    void signedInUserIsNeeded_data() {
        QTest::addColumn<QString>("procedure");
        // Arguments are kept as JSON text and parsed in the test, so each procedure gets a request
        // with its own fields.
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("get_platform_user_info") << "get_platform_user_info" << QByteArray("{}");
        QTest::newRow("get_user_services_accesses") << "get_user_services_accesses" << QByteArray("{}");
        QTest::newRow("get_nodes_list") << "get_nodes_list" << QByteArray("{\"type\":\"pu\"}");
        QTest::newRow("get_random_route") << "get_random_route" << QByteArray("{\"country\":\"\"}");
        QTest::newRow("do_route_start")
            << "do_route_start"
            << QByteArray("{\"mode\":\"tunnel\",\"serviceId\":\"65a1c0de0000000000000101\"}");
        QTest::newRow("do_route_stop") << "do_route_stop" << QByteArray("{}");
    }
    // Sends one request in three states in turn: signed out, with a second step open, and signed
    // in. The first state relies on the sign-out in init().
    void signedInUserIsNeeded() {
        QFETCH(QString, procedure);
        QFETCH(QByteArray, data);
        const Json args = Json::parse(data.toStdString());
        QCOMPARE(SimLineClient::platformCode(_client->call(procedure, args)),
                 QStringLiteral("ERR_AUTH_REQUIRED"));
        // Half-way through a second step is not signed in either.
        QVERIFY(startMfa().is_string());
        QCOMPARE(SimLineClient::platformCode(_client->call(procedure, args)),
                 QStringLiteral("ERR_AUTH_REQUIRED"));
        // Signed in, the same request is no longer refused for want of a user.
        QVERIFY(signIn(*_client));
        // Asks just that the refusal for want of a user is gone. Another error is accepted here,
        // since the subject is the sign-in check and not the procedure's own result.
        QVERIFY(SimLineClient::platformCode(_client->call(procedure, args)) !=
                QLatin1String("ERR_AUTH_REQUIRED"));
        // A started route would live on in the shared process and reach later tests, so it is
        // stopped before this one ends.
        if (procedure == QLatin1String("do_route_start"))
            QVERIFY(SimLineClient::isSuccess(call("do_route_stop")));
    }

    // The order matters: refused answers come first, then a check that nobody is signed in, then
    // the right code with the same id, and last a second use of that id.
    void secondStep() {
        const Json reply = call("do_platform_user_login", loginData(kMfaEmail));
        QVERIFY(SimLineClient::isSuccess(reply));
        const Json& data = SimLineClient::result(reply);
        QVERIFY(!data.contains("value"));
        const QString mfaId = qs(data.at("mfaId").get<std::string>());
        // The id must be a version 4 UUID in lower case: the third group starts with 4 and the
        // fourth with 8, 9, a or b.
        QVERIFY(QRegularExpression(
                    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(mfaId)
                    .hasMatch());
        QCOMPARE_JSON(data.at("mfaTypes"), Json::array({"totp"}));

        // Wrong answers keep the step open.
        QString wrong = QStringLiteral("000000");
        // The service accepts the codes of three steps, so the wrong code must differ from all
        // three. If "000000" is one of them, the next try is "000001", padded back to six digits.
        while (wrong == codeAt(-30) || wrong == codeAt(0) || wrong == codeAt(30))
            wrong = QString::number(wrong.toInt() + 1).rightJustified(6, QLatin1Char('0'));
        QCOMPARE(SimLineClient::platformCode(
                     call("do_platform_user_response_mfa", mfaAnswer(data.at("mfaId"), wrong))),
                 QStringLiteral("ERR_MFA_INVALID"));
        // The first five digits of the right code must count as a wrong code, not as a match.
        QCOMPARE(SimLineClient::platformCode(
                     call("do_platform_user_response_mfa", mfaAnswer(data.at("mfaId"), codeAt(0).left(5)))),
                 QStringLiteral("ERR_MFA_INVALID"));
        // A well-formed id that the service did not issue is refused even with the right code, and
        // with the same error as a wrong code.
        QCOMPARE(
            SimLineClient::platformCode(call("do_platform_user_response_mfa",
                                             mfaAnswer("11111111-2222-4333-8444-555555555555", codeAt(0)))),
            QStringLiteral("ERR_MFA_INVALID"));
        // An unsupported type is a fault of the request, so it has its own error code. It must not
        // use up the open step either.
        QCOMPARE(SimLineClient::platformCode(
                     call("do_platform_user_response_mfa", mfaAnswer(data.at("mfaId"), codeAt(0), "sms"))),
                 QStringLiteral("ERR_VALIDATION"));
        QCOMPARE(SimLineClient::platformCode(call("get_platform_user_info")),
                 QStringLiteral("ERR_AUTH_REQUIRED"));

        // Succeeds with the id that has just been through three refusals, which shows that they
        // left the step open. The code is computed afresh in case a step has passed.
        const Json ok = call("do_platform_user_response_mfa", mfaAnswer(data.at("mfaId"), codeAt(0)));
        QVERIFY(SimLineClient::isSuccess(ok));
        QVERIFY(SimLineClient::result(ok).at("value").is_string());
        const Json info = call("get_platform_user_info");
        QVERIFY(SimLineClient::isSuccess(info));
        QCOMPARE(TarnwickUser(SimLineClient::result(info)).email, kMfaEmail);
        // A completed step cannot be used again.
        QCOMPARE(SimLineClient::platformCode(
                     call("do_platform_user_response_mfa", mfaAnswer(data.at("mfaId"), codeAt(0)))),
                 QStringLiteral("ERR_MFA_INVALID"));
    }

    void codeOfTheNeighbouringStepIsAccepted_data() {
        // Offsets are seconds from now, in whole steps of 30, so each one moves the counter by
        // exactly one or two.
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("previous step") << -30 << true;
        QTest::newRow("next step") << 30 << true;
        QTest::newRow("two steps back") << -60 << false;
        QTest::newRow("two steps ahead") << 60 << false;
    }
    void codeOfTheNeighbouringStepIsAccepted() {
        QFETCH(int, offset);
        QFETCH(bool, accepted);
        const Json mfaId = startMfa();
        QVERIFY(mfaId.is_string());
        // Computed once and kept, so the guard below and the request use the same code. Six digits
        // can also coincide by chance between distant steps, and such a code would rightly be
        // accepted.
        const QString code = codeAt(offset);
        // A step boundary during the call could make a far code a near one; skip that rare case.
        if (!accepted && (code == codeAt(-30) || code == codeAt(0) || code == codeAt(30)))
            QSKIP("codes of two steps coincide");
        const Json reply = call("do_platform_user_response_mfa", mfaAnswer(mfaId, code));
        if (accepted)
            QVERIFY(SimLineClient::isSuccess(reply));
        else
            QCOMPARE(SimLineClient::platformCode(reply), QStringLiteral("ERR_MFA_INVALID"));
    }

    void expiredStepIsRefused() {
        // A step opened under a lifetime of zero seconds is expired at once.
        QCOMPARE(_sim.command(QStringLiteral("mfa-ttl 0")), QStringLiteral("ok"));
        // Opened after the command, because the lifetime has to be in force when the step begins.
        // The answer below carries the right code, so expiry alone can explain the refusal.
        const Json mfaId = startMfa();
        QVERIFY(mfaId.is_string());
        QCOMPARE(
            SimLineClient::platformCode(call("do_platform_user_response_mfa", mfaAnswer(mfaId, codeAt(0)))),
            QStringLiteral("ERR_MFA_EXPIRED"));
        QCOMPARE(SimLineClient::platformCode(call("get_platform_user_info")),
                 QStringLiteral("ERR_AUTH_REQUIRED"));
    }

    void expiryFollowsTheOption() {
        // The same through the command-line option, with a one-second lifetime.
        SimProcess sim;
        // The option is read at start, so this needs a process of its own; the shared one keeps
        // its lifetime.
        QVERIFY(sim.start({QStringLiteral("--mfa-ttl"), QStringLiteral("1")}));
        SimLineClient client;
        QVERIFY(client.connectTo(sim.socketPath()));
        const Json reply = client.call(QStringLiteral("do_platform_user_login"), loginData(kMfaEmail));
        QVERIFY(SimLineClient::isSuccess(reply));
        const Json mfaId = SimLineClient::result(reply).at("mfaId");
        // 1200 ms is past the one-second lifetime with 200 ms to spare.
        QTest::qWait(1200);
        QCOMPARE(SimLineClient::platformCode(client.call(QStringLiteral("do_platform_user_response_mfa"),
                                                         mfaAnswer(mfaId, codeAt(0)))),
                 QStringLiteral("ERR_MFA_EXPIRED"));
    }

    void signInOutlivesTheConnection() {
        QVERIFY(signIn(*_client, kThalruneEmail));
        _client->disconnectFromServer();
        // Waits until the first connection is really gone, so the second one cannot owe its
        // signed-in state to an overlap.
        QVERIFY(_client->waitForDisconnected());
        SimLineClient other;
        QVERIFY(other.connectTo(_sim.socketPath()));
        const Json info = other.call(QStringLiteral("get_platform_user_info"));
        QVERIFY(SimLineClient::isSuccess(info));
        // The plan differs from the demo account's, so it also shows which user is still signed
        // in.
        QCOMPARE(TarnwickUser(SimLineClient::result(info)).plan, TarnwickPlanType::Thalrune);
    }

    void signOut() {
        QVERIFY(signIn(*_client));
        QVERIFY(SimLineClient::isSuccess(call("do_platform_user_logout")));
        QCOMPARE(SimLineClient::platformCode(call("get_platform_user_info")),
                 QStringLiteral("ERR_AUTH_REQUIRED"));
        // Checks a second procedure, so that the sign-out is seen to reach beyond the user's own
        // data.
        QCOMPARE(SimLineClient::platformCode(call("get_user_services_accesses")),
                 QStringLiteral("ERR_AUTH_REQUIRED"));
        // Signing out twice is harmless.
        QVERIFY(SimLineClient::isSuccess(call("do_platform_user_logout")));
    }

    void servicesFollowTheTenant_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("tenant");
        QTest::addColumn<int>("minimum");
        QTest::newRow("demo") << kDemoEmail << QStringLiteral("Halvard Works") << 3;
        // Without a tenant the list must be empty. A minimum of 0 would let any length pass, so
        // the test has a separate check for this row.
        QTest::newRow("no tenant") << QStringLiteral("free@tarnwick.example") << QString() << 0;
    }
    void servicesFollowTheTenant() {
        QFETCH(QString, email);
        QFETCH(QString, tenant);
        QFETCH(int, minimum);
        QVERIFY(signIn(*_client, email));
        const Json reply = call("get_user_services_accesses");
        QVERIFY(SimLineClient::isSuccess(reply));
        const Json& list = SimLineClient::result(reply).at("list");
        QVERIFY(int(list.size()) >= minimum);
        if (tenant.isEmpty())
            QCOMPARE(int(list.size()), 0);
        // Each entry sets one of two flags through the conditional below, which yields the
        // variable itself. Both are set only if the list holds at least one active and one
        // inactive service.
        bool active = false, inactive = false;
        for (const Json& s : list) {
            QCOMPARE(qs(s.at("tenant").at("name").get<std::string>()), tenant);
            (s.at("status").at("active").get<bool>() ? active : inactive) = true;
        }
        if (minimum > 0)
            QVERIFY(active && inactive);
    }
};

QTEST_GUILESS_MAIN(TestSimAuth)
#include "test_sim_auth.moc"
