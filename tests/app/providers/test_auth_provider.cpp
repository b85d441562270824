/*
 * Drives the sign-in state holder through its coroutines and checks the status, user, versions and
 * number of change signals it ends with. Each test function gets a fresh headless app and a fake
 * server that the IPC client is connected to. A test puts the service's answers in `replies`, then
 * runs a task through `serve`, which answers requests as they arrive until the task completes. The
 * state holder is reached through its singleton, so tests first bring it to a known state and then
 * set `notified` to zero, which leaves just the signals of the step under test in the count.
 */
#include "app/ipc_client/ipc_client.h"
#include "app/providers/auth_provider.h"
#include "config/config.h"
#include "runtime/ipc_desktop_linux.h"
#include "shared/exceptions.h"
#include "support/coro_test.h"
#include "support/fake_server.h"
#include "support/headless_app.h"

#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <map>

// Lets AuthStatus be stored in a QVariant, which the typed test columns and QFETCH need.
Q_DECLARE_METATYPE(AuthStatus)

namespace {
// A null error_class marks agreement; the empty data object is all that sign-out needs back.
const QByteArray kOk = R"({"error_class":null,"data":{}})";
// A refusal in the same envelope: a non-null error_class turns data into the error's details. One
// test reads the message back from the exception, another looks for the platform code in the log.
const QByteArray kPlatformError =
    R"({"error_class":"platform","data":{"platform_code":"ERR_AUTH_REQUIRED","message":"Session ended"}})";

// The id follows from the name, so "Old" becomes "u-Old" and two users never look alike by id. The
// "team" key is there to show that a key the user type does not read still survives toJson.
Json userJson(const std::string& name, const std::string& email) {
    return Json{{"_id", "u-" + name},       {"name", name},  {"email", email},
                {"plan", "Pelarix-annual"}, {"cancels", ""}, {"team", "kept as it came"}};
}

// Builds the envelope alone; `reply` wraps it with the reqId and type of the request it answers.
// The nullptr becomes a JSON null.
QByteArray success(const Json& data) {
    return QByteArray::fromStdString(Json{{"error_class", nullptr}, {"data", data}}.dump());
}

// "a.b.c" of a version number (major * 1,000,000 + minor * 1,000 + patch).
QString versionText(qint64 number) {
    // For 1002003 this gives 1, then 1002 % 1000 = 2, then 3: "1.2.3". Adding 1 to a patch of 999
    // carries over: 1002999 + 1 gives "1.3.0", which is still the next higher number.
    return QStringLiteral("%1.%2.%3").arg(number / 1000000).arg(number / 1000 % 1000).arg(number % 1000);
}
} // namespace

// The sign-in state holder against a scripted service: the requests it sends, and what each
// reply or refusal leaves in it.
class TestAuthProvider : public QObject {
    Q_OBJECT

    std::unique_ptr<HeadlessApp> h;
    // Declared after `h`, so it is also destroyed first if cleanup did not run.
    std::unique_ptr<FakeServer> server;
    // Index of the first request line that `answer` has not handled yet. It must go back to 0 with
    // every new server, whose lines start over.
    int answered = 0;
    // Counts the changed signals since a test last set it to zero.
    int notified = 0;
    // Kept so that cleanup can end it. The receiver is this test object, which lives through all
    // test functions, so a connection left in place would count one signal several times in later
    // tests.
    QMetaObject::Connection counting;
    // The reply to each procedure, as the data member of the envelope.
    std::map<std::string, QByteArray> replies;

    static AuthProvider& auth() { return AuthProvider::instance(); }

    // The server has to exist before the client starts, because the transport takes its path.
    // Waiting for the client on the server side as well means the link is up at both ends before a
    // test sends anything.
    void connectClient() {
        server = std::make_unique<FakeServer>();
        answered = 0;
        runTask(IPCClient::instance().start(std::make_unique<IPCTransportLinux>(server->path()))).rethrow();
        QVERIFY(server->waitForClient());
    }

    // The line must have arrived already: call it after a wait or a finished task, as `at` does
    // not accept an index past the end.
    Json request(int i) const { return Json::parse(server->lines().at(i).toStdString()); }
    // Gives the procedure names in order of arrival, so one comparison shows both what was asked
    // and that nothing else was.
    QStringList procedures() const {
        QStringList out;
        for (const QByteArray& l : server->lines())
            out << qs(Json::parse(l.toStdString())["procedure"].get<std::string>());
        return out;
    }

    // The exact line a request without arguments goes out as; its reqId is a fresh UUID v4.
    void checkEmptyRequestLine(int i, const char* procedure) {
        // Matches the raw text and not the parsed JSON, so the order of the keys, the lack of
        // spaces and the `{}` for no arguments are checked too. In the UUID, the fixed 4 is the
        // version digit and [89ab] the variant digit.
        const QByteArray line = server->lines().at(i);
        const QRegularExpression shape(
            QStringLiteral(
                "^\\{\"reqId\":\"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\","
                "\"type\":\"procedure\",\"procedure\":\"%1\",\"data\":\\{\\}\\}$")
                .arg(QLatin1String(procedure)));
        QVERIFY2(shape.match(QString::fromLatin1(line)).hasMatch(), line.constData());
    }

    // Echoes the reqId of request `i`, by which the client can tell which call is answered, and
    // ends the message with a newline. `data` is pasted in as it is, so it must already be
    // serialized JSON. It leaves `answered` alone; a test that replies by hand must not let
    // `answer` handle the same line again.
    void reply(int i, const QByteArray& data) {
        server->write("{\"reqId\":\"" + QByteArray::fromStdString(request(i)["reqId"].get<std::string>()) +
                      "\",\"type\":\"procedure\",\"data\":" + data + "}\n");
    }

    // Answers the requests that arrived since the last call from `replies`.
    void answer() {
        // A request with no entry in `replies` stays unanswered but is still passed over, so an
        // entry added later does not answer it. Lines that arrive during the loop are left to the
        // next call, as the count is taken once.
        for (const auto count = server->lines().size(); answered < count; ++answered) {
            const auto it = replies.find(request(answered)["procedure"].get<std::string>());
            if (it != replies.end())
                reply(answered, it->second);
        }
    }

    // Starts the task and then answers requests on every turn of the wait, because the task can be
    // suspended on a reply that this same thread has to write. If the wait runs out, it warns and
    // returns an outcome whose `done` is false; tests that expect an error check `done` first, to
    // tell a refusal from a reply that never came.
    template <typename T> TaskOutcome<T> serve(QCoro::Task<T>&& task) {
        auto out = startTask(std::move(task));
        const bool done = spinUntil([&] {
            answer();
            return out->done;
        });
        if (!done)
            qWarning("the task did not complete");
        return std::move(*out);
    }

    // Replaces any earlier entry, so a test can change the latest version between two checks.
    void latestIs(const QString& version) {
        replies["get_latest_version"] = success(Json{{"version", version.toStdString()}});
    }

    // Looks for the text anywhere in a line, so whatever the logger puts around it does not
    // matter.
    bool logged(const QString& line) const {
        return std::any_of(h->log.begin(), h->log.end(), [&](const QString& l) { return l.contains(line); });
    }

private slots:
    void initTestCase() {
        // The tests dereference the parsed running version without a check. A failure here makes
        // Qt Test skip all of them, with the unreadable version as the message.
        QVERIFY2(TarnwickVersion::parseVersionNumber(QString::fromLatin1(Config::APP_VERSION)),
                 Config::APP_VERSION);
    }
    // The counter is zeroed and connected before the client starts, so tests that do no
    // preparation of their own can compare `notified` directly.
    void init() {
        h = std::make_unique<HeadlessApp>();
        replies.clear();
        notified = 0;
        counting = connect(&auth(), &AuthProvider::changed, this, [this] { ++notified; });
        connectClient();
    }
    // Counting stops first, so signals sent while things are taken down are not counted. The
    // server then goes before the app, the reverse of the order in which init made them.
    void cleanup() {
        disconnect(counting);
        server.reset();
        h.reset();
    }

    // The running version against the latest one, by number: only a strictly newer latest
    // version stops the sign-in, and a latest version that cannot be read counts as 0.
    void initSetsTheUserUnlessAnUpgradeIsDue_data() {
        // The rows are computed from the running version, so they hold for any release. The
        // examples below take it to be 1.2.3, the number 1002003.
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("withUser");
        QTest::addColumn<AuthStatus>("status");
        const QString current = QString::fromLatin1(Config::APP_VERSION);
        const qint64 n = *TarnwickVersion::parseVersionNumber(current);
        const qint64 major = n / 1000000;
        QTest::newRow("same version, signed in") << current << true << AuthStatus::loggedIn;
        QTest::newRow("same version, signed out") << current << false << AuthStatus::loggedOut;
        // 1002004, or "1.2.4": the smallest step that must stop the sign-in.
        QTest::newRow("newer patch") << versionText(n + 1) << true << AuthStatus::mustUpgrade;
        // 1002003 / 1000 * 1000 drops the patch to give 1002000, and 1000 more makes "1.3.0". The
        // patch is now lower than the running one, yet the version is newer.
        QTest::newRow("newer minor, signed out")
            << versionText(n / 1000 * 1000 + 1000) << false << AuthStatus::mustUpgrade;
        // (1 + 1) * 1000000 gives "2.0.0", newer although minor and patch both fell to 0.
        QTest::newRow("newer major") << versionText((major + 1) * 1000000) << true << AuthStatus::mustUpgrade;
        // Version 0.0.0 has no older neighbour, so the row is left out there.
        if (n > 0)
            QTest::newRow("one patch older") << versionText(n - 1) << true << AuthStatus::loggedIn;
        // (1 - 1) * 1000000 + 999999 gives "0.999.999". A comparison of minor or patch on its own
        // would take it for newer; by number it is older.
        if (major > 0)
            QTest::newRow("older major, larger minor and patch")
                << versionText((major - 1) * 1000000 + 999999) << true << AuthStatus::loggedIn;
        // "2.0" would be due if it were read leniently, so ending signed in shows that it was not
        // taken as a version. The pre-release row works the same way with "2.0.0-beta".
        QTest::newRow("latest unreadable: two parts")
            << QStringLiteral("%1.0").arg(major + 1) << true << AuthStatus::loggedIn;
        QTest::newRow("latest unreadable: pre-release")
            << QStringLiteral("%1.0.0-beta").arg(major + 1) << true << AuthStatus::loggedIn;
        QTest::newRow("latest unreadable: empty") << QString() << false << AuthStatus::loggedOut;
    }
    void initSetsTheUserUnlessAnUpgradeIsDue() {
        QFETCH(QString, latest);
        QFETCH(bool, withUser);
        QFETCH(AuthStatus, status);
        latestIs(latest);
        // An empty optional stands for nobody being signed in and must lead to loggedOut.
        std::optional<TarnwickUser> user;
        if (withUser)
            user.emplace(userJson("Dana Demo", "dana@tarnwick.example"));

        serve(auth().init(user)).rethrow();

        QCOMPARE(auth().status(), status);
        QCOMPARE(auth().currentVersion()->version, QString::fromLatin1(Config::APP_VERSION));
        // The text is kept as the service sent it, even when no number can be read from it.
        QCOMPARE(auth().latestVersion()->version, latest);
        QVERIFY(logged(QStringLiteral("currentVersion = ") + QString::fromLatin1(Config::APP_VERSION)));
        QVERIFY(logged(QStringLiteral("latestVersion = ") + latest));
        // One request is all that init sends: the user comes from the caller and is not asked for.
        QCOMPARE(server->lines().size(), 1);
        checkEmptyRequestLine(0, "get_latest_version");
        if (status == AuthStatus::mustUpgrade) {
            // The check told its observers; the user passed in is not taken.
            QVERIFY(!auth().user());
            QCOMPARE(notified, 1);
        } else {
            QCOMPARE(auth().user().has_value(), withUser);
            if (withUser)
                QCOMPARE(auth().user()->email, QStringLiteral("dana@tarnwick.example"));
            QCOMPARE(notified, 2); // the check, then the user
        }
    }

    // The check only ever sets an upgrade; any other status it finds stays, and once an upgrade
    // is due neither the check nor init leaves it.
    void theCheckKeepsTheStatusItFinds_data() {
        // The last row is the counterpart of the others: the same starting status as the second
        // row, but a newer version, so the version alone makes the difference.
        QTest::addColumn<AuthStatus>("before");
        QTest::addColumn<bool>("newer");
        QTest::addColumn<AuthStatus>("after");
        QTest::newRow("not ready") << AuthStatus::notReady << false << AuthStatus::notReady;
        QTest::newRow("signed in") << AuthStatus::loggedIn << false << AuthStatus::loggedIn;
        QTest::newRow("signed out") << AuthStatus::loggedOut << false << AuthStatus::loggedOut;
        QTest::newRow("upgrade due, same version")
            << AuthStatus::mustUpgrade << false << AuthStatus::mustUpgrade;
        QTest::newRow("signed in, newer version") << AuthStatus::loggedIn << true << AuthStatus::mustUpgrade;
    }
    void theCheckKeepsTheStatusItFinds() {
        QFETCH(AuthStatus, before);
        QFETCH(bool, newer);
        QFETCH(AuthStatus, after);
        const qint64 n = *TarnwickVersion::parseVersionNumber(QString::fromLatin1(Config::APP_VERSION));
        latestIs(versionText(newer ? n + 1 : n));
        // Set before the counter is zeroed, so a signal from this preparation is not taken for one
        // from the check.
        auth().setStatus(before);
        notified = 0;
        serve(auth().checkVersion()).rethrow();
        QCOMPARE(auth().status(), after);
        // One signal in every row, also where the status did not change: the versions are new to
        // observers either way.
        QCOMPARE(notified, 1);
    }

    void initWhileAnUpgradeIsDueTakesNoUser() {
        // The latest version equals the running one, so nothing but the status already held can
        // keep the user out.
        latestIs(QString::fromLatin1(Config::APP_VERSION));
        auth().setStatus(AuthStatus::mustUpgrade);
        notified = 0;
        serve(auth().init(TarnwickUser(userJson("Dana Demo", "dana@tarnwick.example")))).rethrow();
        QCOMPARE(auth().status(), AuthStatus::mustUpgrade);
        QVERIFY(!auth().user());
        // Just the check's signal. An init that takes the user would have sent a second one.
        QCOMPARE(notified, 1);
    }

    // A refused version request leaves init with the refusal: nothing after it is set.
    void aRefusedVersionCheckLeavesInitWithTheError() {
        replies["get_latest_version"] = kPlatformError;
        // The outcome is kept and not rethrown, since the error itself is what the test looks at.
        const auto outcome = serve(auth().init(TarnwickUser(userJson("Dana Demo", "dana@tarnwick.example"))));
        QVERIFY(outcome.done);
        const auto error = errorAs<TarnwickAPIException>(outcome);
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("Session ended"));
        QCOMPARE(auth().status(), AuthStatus::notReady);
        QVERIFY(!auth().user());
        QVERIFY(auth().currentVersion()); // set before the request failed
        QVERIFY(!auth().latestVersion());
        // The refusal leaves the check before it signals, so observers hear nothing of the
        // half-finished init.
        QCOMPARE(notified, 0);
    }

    void reloadUserTakesTheUserTheServiceReports() {
        // Starts from signed out with no user, so loggedIn and the name below can come from the
        // reload alone.
        auth().setUser(std::nullopt);
        notified = 0;
        const Json user = userJson("Dana Demo", "dana@tarnwick.example");
        replies["get_platform_user_info"] = success(user);
        const auto outcome = serve(auth().reloadUser());
        outcome.rethrow();
        // Two separate checks: first that the task returned a value at all, then that the value is
        // true.
        QVERIFY(outcome.value);
        QVERIFY(*outcome.value);
        QCOMPARE(server->lines().size(), 1);
        checkEmptyRequestLine(0, "get_platform_user_info");
        QCOMPARE(auth().status(), AuthStatus::loggedIn);
        QCOMPARE(auth().user()->name, QStringLiteral("Dana Demo"));
        QCOMPARE(auth().user()->getPlanDisplayName(), QStringLiteral("Pelarix-annual"));
        QCOMPARE(auth().user()->toJson().dump(), user.dump()); // every key kept, also those not read
        // The sign-in card navigates right after it: the reload itself tells no one.
        QCOMPARE(notified, 0);
    }

    // Whatever goes wrong, the reload ends with false and signed out, keeps the user it had and
    // says why in the log; it never fails its caller.
    void aFailedReloadSignsOutAndKeepsTheOldUser_data() {
        // The first three rows fail in the envelope, one for each kind of error. The last is a
        // successful reply whose user lacks the email, so the failure comes from reading the data.
        // The second column is a piece of text that the log line must contain; for the sdk row
        // that is the name tcp_error and not the number 1031.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("logged");
        QTest::newRow("platform refusal") << kPlatformError << QStringLiteral("ERR_AUTH_REQUIRED");
        QTest::newRow("sdk refusal") << QByteArray(R"({"error_class":"sdk","data":{"code":1031}})")
                                     << QStringLiteral("tcp_error");
        QTest::newRow("service failure") << QByteArray(R"({"error_class":"boom","error":"no session store"})")
                                         << QStringLiteral("no session store");
        QTest::newRow("user without email")
            << success(Json{{"_id", "u-1"}, {"name", "Eve"}, {"plan", "Corvane"}, {"cancels", ""}})
            << QStringLiteral("email");
    }
    void aFailedReloadSignsOutAndKeepsTheOldUser() {
        QFETCH(QByteArray, data);
        QFETCH(QString, logged);
        // Gives the reload an old user to keep; without one, keeping and dropping would look the
        // same.
        auth().setUser(TarnwickUser(userJson("Dana Demo", "dana@tarnwick.example")));
        notified = 0;
        replies["get_platform_user_info"] = data;
        const auto outcome = serve(auth().reloadUser());
        // Passes because the reload turns the error into a false result; an error that escaped
        // would be thrown here and fail the test.
        outcome.rethrow();
        QVERIFY(outcome.value);
        QVERIFY(!*outcome.value);
        QCOMPARE(auth().status(), AuthStatus::loggedOut);
        QVERIFY(auth().user());
        QCOMPARE(auth().user()->name, QStringLiteral("Dana Demo"));
        // Exactly one line may report the failure, and the size check also makes the access to the
        // first line below valid.
        const QStringList lines = h->log.filter(QStringLiteral("Cannot load user, error: "));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(logged), qPrintable(lines.first()));
        QCOMPARE(notified, 0);
    }

    // The last row sets setUser apart from init: setUser replaces mustUpgrade with loggedIn, while
    // init takes no user in that status.
    void setUserRecordsWhoIsSignedIn_data() {
        QTest::addColumn<AuthStatus>("before");
        QTest::addColumn<bool>("withUser");
        QTest::addColumn<AuthStatus>("after");
        QTest::newRow("user, from not ready") << AuthStatus::notReady << true << AuthStatus::loggedIn;
        QTest::newRow("none, from signed in") << AuthStatus::loggedIn << false << AuthStatus::loggedOut;
        QTest::newRow("user, from upgrade due") << AuthStatus::mustUpgrade << true << AuthStatus::loggedIn;
    }
    void setUserRecordsWhoIsSignedIn() {
        QFETCH(AuthStatus, before);
        QFETCH(bool, withUser);
        QFETCH(AuthStatus, after);
        // This row goes through setUser so that there is a real user to clear; setStatus would set
        // the status alone.
        if (before == AuthStatus::loggedIn)
            auth().setUser(TarnwickUser(userJson("Old", "old@tarnwick.example")));
        else
            auth().setStatus(before);
        notified = 0;
        std::optional<TarnwickUser> user;
        if (withUser)
            user.emplace(userJson("Dana Demo", "dana@tarnwick.example"));
        auth().setUser(user);
        QCOMPARE(auth().status(), after);
        QCOMPARE(auth().user().has_value(), withUser);
        if (withUser)
            QCOMPARE(auth().user()->name, QStringLiteral("Dana Demo"));
        QCOMPARE(notified, 1);
        // Recording the user is local: no request reaches the service.
        QVERIFY(server->lines().isEmpty());
    }

    // Sign-out asks the service first, and the user is dropped only once it agreed.
    void logoutClearsTheUserOnceTheServiceAgreed() {
        auth().setUser(TarnwickUser(userJson("Dana Demo", "dana@tarnwick.example")));
        notified = 0;
        // Started without `serve`, so the reply can be held back and the state looked at while the
        // request is open.
        auto pending = startTask(auth().logout());
        QVERIFY(server->waitForLines(1));
        QCOMPARE(server->lines().size(), 1);
        checkEmptyRequestLine(0, "do_platform_user_logout");
        // Runs the event loop for a moment, so a user dropped too early would show in the checks
        // that follow.
        QTest::qWait(20);
        QVERIFY(!pending->done);
        QCOMPARE(auth().status(), AuthStatus::loggedIn);
        QVERIFY(auth().user());
        QCOMPARE(notified, 0);

        // Answered by hand, as `replies` has no entry for this procedure.
        reply(0, kOk);
        QVERIFY(spinUntil([&] { return pending->done; }));
        pending->rethrow();
        QCOMPARE(auth().status(), AuthStatus::loggedOut);
        QVERIFY(!auth().user());
        QCOMPARE(notified, 1);
        QCOMPARE(procedures(), QStringList{QStringLiteral("do_platform_user_logout")});
    }

    void aRefusedLogoutChangesNothing() {
        auth().setUser(TarnwickUser(userJson("Dana Demo", "dana@tarnwick.example")));
        notified = 0;
        replies["do_platform_user_logout"] = kPlatformError;
        const auto outcome = serve(auth().logout());
        QVERIFY(outcome.done);
        QVERIFY(errorAs<TarnwickAPIException>(outcome));
        // Status, user and signal count all stay as before the call, so a refused sign-out can
        // simply be tried again.
        QCOMPARE(auth().status(), AuthStatus::loggedIn);
        QCOMPARE(auth().user()->name, QStringLiteral("Dana Demo"));
        QCOMPARE(notified, 0);
    }

    // A reboot forgets the user and both versions without telling anyone; the next init asks
    // for the latest version again.
    void resetForgetsAllAndInitAsksAgain() {
        const qint64 n = *TarnwickVersion::parseVersionNumber(QString::fromLatin1(Config::APP_VERSION));
        latestIs(versionText(n + 1));
        serve(auth().init(TarnwickUser(userJson("Dana Demo", "dana@tarnwick.example")))).rethrow();
        QCOMPARE(auth().status(), AuthStatus::mustUpgrade);
        // The init above took no user because an upgrade is due. Setting one here gives reset
        // something to forget besides the two versions.
        auth().setUser(TarnwickUser(userJson("Dana Demo", "dana@tarnwick.example")));
        notified = 0;

        auth().reset();
        QCOMPARE(auth().status(), AuthStatus::notReady);
        QVERIFY(!auth().user());
        QVERIFY(!auth().currentVersion());
        QVERIFY(!auth().latestVersion());
        QCOMPARE(notified, 0);

        // The entry for the newer version must be replaced, or the second init would end in
        // mustUpgrade again.
        latestIs(versionText(n));
        serve(auth().init(std::nullopt)).rethrow();
        QCOMPARE(auth().status(), AuthStatus::loggedOut);
        QCOMPARE(auth().latestVersion()->version, versionText(n));
        QVERIFY(auth().currentVersion());
        // The second request shows that init did not reuse the version it had before the reset.
        QCOMPARE(procedures(), (QStringList{"get_latest_version", "get_latest_version"}));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAuthProvider)
#include "test_auth_provider.moc"
