/*
 * Checks the request client byte by byte against a fake server: the lines it sends, and how
 * replies, events and the end of the link settle its callers. A test connects, starts a request as
 * a coroutine, waits until the server holds the line, takes the reqId from it and writes chosen
 * bytes back; the event loop then resumes the caller. The client and the logger are shared by the
 * whole process, so init and cleanup put them into a known state around each test. init only
 * creates the server, so a test has to call connectClient before it sends anything.
 */
#include "app/ipc_client/ipc_client.h"
#include "runtime/ipc_desktop_linux.h"
#include "runtime/log_desktop.h"
#include "shared/exceptions.h"
#include "support/coro_test.h"
#include "support/fake_server.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

// The request client against a fake service that answers with exact bytes.
class TestIpcClient : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    // Collected by the sink that init installs. A line that completes no caller shows up only
    // here, so tests spin on this text to learn that the client has read it.
    QStringList log;
    // Counted by the handler that connectClient sets; a test that sets a handler of its own takes
    // over from this count.
    int linkLost = 0;

    IPCClient& client() { return IPCClient::instance(); }

    void connectClient() {
        // Set before the link is started, so that no loss can come before there is a handler to
        // count it.
        client().setLinkLostHandler([this] { ++linkLost; });
        auto started = runTask(client().start(std::make_unique<IPCTransportLinux>(server->path())));
        started.rethrow();
        // A local socket can connect before the other side has accepted it. Waiting here makes
        // sure the server has a peer to write to or close.
        QVERIFY(server->waitForClient());
    }

    // Counts received lines from 0, so waitForLines(i + 1) must have succeeded before this is
    // called.
    Json request(int i) { return Json::parse(server->lines().at(i).toStdString()); }
    QByteArray reqId(int i) { return QByteArray::fromStdString(request(i)["reqId"].get<std::string>()); }

    // Stops the route; on failure notes whether the crash path had begun when the caller resumed.
    static QCoro::Task<void> stopNotingTheCrash(const bool* crashed, bool* crashedBeforeResume) {
        // The flags come in as pointers, which the coroutine keeps across its suspension, so both
        // must outlive the task.
        try {
            co_await IPCClient::instance().stopUser();
        } catch (...) {
            *crashedBeforeResume = *crashed;
            // Passing on the same exception ends the task as failed with its type intact, which
            // the caller then checks with errorAs.
            throw;
        }
    }

    // Both arguments are spliced in as they are: data must already be JSON text, and id must need
    // no escaping. The newline is what ends the message.
    void reply(const QByteArray& id, const QByteArray& data) {
        server->write("{\"reqId\":\"" + id + "\",\"type\":\"procedure\",\"data\":" + data + "}\n");
    }

private slots:
    void init() {
        server = std::make_unique<FakeServer>();
        log.clear();
        linkLost = 0;
        logger().setSink([this](const QByteArray& l) { log << QString::fromUtf8(l); });
    }
    void cleanup() {
        // The order matters: dropping the transport fails what is still pending, the posted events
        // let those callers finish, and only then is the client reset.
        client().discardTransport();
        // The callers it failed resume from the event loop: let them end here, not with the process.
        QCoreApplication::sendPostedEvents();
        client().reset();
        // The sink captures this object, so it must not stay behind in the shared logger after the
        // tests.
        logger().setSink({});
        server.reset();
    }

    void requestLineAndReqId() {
        connectClient();
        auto pending = startTask(client().getRandomRoute(std::nullopt));
        QVERIFY(server->waitForLines(1));
        const QByteArray line = server->lines().at(0);
        // The pattern is anchored at both ends, so key order and spacing count too. The id must
        // have the form of a version 4 UUID: the third group starts with 4, the fourth with 8, 9,
        // a or b. A missing country goes out as an empty string.
        const QRegularExpression shape(QStringLiteral(
            "^\\{\"reqId\":\"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\","
            "\"type\":\"procedure\",\"procedure\":\"get_random_route\",\"data\":\\{\"country\":\"\"\\}\\}$"));
        QVERIFY2(shape.match(QString::fromLatin1(line)).hasMatch(), line.constData());
        QCOMPARE(client().pendingCount(), 1);
    }

    void repliesInReverseOrderReachTheirOwnCallers() {
        connectClient();
        auto first = startTask(client().getServiceInfo());
        auto second = startTask(client().getServiceLog());
        QVERIFY(server->waitForLines(2));
        // The envelope's data holds a second object whose own data is the result. A null
        // error_class counts as success here, and so does leaving it out, as the next reply does.
        reply(reqId(1), R"({"error_class":null,"data":{"content":"log text","platform":"Linux"}})");
        reply(reqId(0), R"({"data":{"ciCommitSHA":"abc123","preBootError":null}})");
        QVERIFY(spinUntil([&] { return first->done && second->done; }));
        first->rethrow();
        second->rethrow();
        QCOMPARE(first->value->ciCommitSHA, QStringLiteral("abc123"));
        QCOMPARE(second->value->content, QByteArray("log text"));
        QCOMPARE(client().pendingCount(), 0);
    }

    void errorClasses_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("platform")
            << QByteArray(R"({"error_class":"platform","data":{"platform_code":"ERR_MFA_INVALID"}})") << "api"
            << "ERR_MFA_INVALID";
        // The numeric code comes back as a name in the message: 1031 must read tcp_error.
        QTest::newRow("sdk") << QByteArray(R"({"error_class":"sdk","data":{"code":1031}})") << "sdk"
                             << "tcp_error";
        // A class that is neither platform nor sdk becomes a service error carrying the text of
        // error; without that text the message is "Unknown error".
        QTest::newRow("other") << QByteArray(R"({"error_class":"boom","error":"it broke","stack":"s"})")
                               << "service"
                               << "it broke";
        QTest::newRow("other without details") << QByteArray(R"({"error_class":"x"})") << "service"
                                               << "Unknown error";
        // A class of the wrong JSON type must take the same way as an unknown one, and still
        // deliver the error text.
        QTest::newRow("not a string") << QByteArray(R"({"error_class":5,"error":"odd"})") << "service"
                                      << "odd";
    }

    void errorClasses() {
        QFETCH(QByteArray, data);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        connectClient();
        auto pending = startTask(client().getCurrentUser());
        QVERIFY(server->waitForLines(1));
        reply(reqId(0), data);
        QVERIFY(spinUntil([&] { return pending->done; }));
        // The kind column picks the exception type to look for; whatever is not api or sdk is
        // expected to be a service error.
        if (kind == QLatin1String("api"))
            QCOMPARE(errorAs<TarnwickAPIException>(*pending)->message(), message);
        else if (kind == QLatin1String("sdk"))
            QCOMPARE(errorAs<TarnwickSDKException>(*pending)->message(), message);
        else
            QCOMPARE(errorAs<TarnwickServiceError>(*pending)->message(), message);
    }

    void unknownAndRepeatedReqIdsCompleteNothing() {
        connectClient();
        auto pending = startTask(client().getUserRouteStatus());
        QVERIFY(server->waitForLines(1));
        reply("no-such-id", R"({"data":{"list":[]}})");
        // No caller resumes for this reply, so the log line is the sign that it was handled.
        // Checking pending->done before that would prove nothing.
        QVERIFY(
            spinUntil([&] { return log.join(QString()).contains(QStringLiteral("Cannot find completer")); }));
        QVERIFY(log.join(QString()).contains(
            QStringLiteral("IPCClient: Cannot find completer for reqId no-such-id, ignoring")));
        QVERIFY(!pending->done);
        reply(reqId(0), R"({"data":{"list":[{"status":"ROUTE_ACTIVE","id":1}]}})");
        // Sent for an id that the line before has already answered. Its empty list would mean
        // ROUTE_INACTIVE, so the ROUTE_ACTIVE checked below shows that the first reply won.
        reply(reqId(0), R"({"data":{"list":[]}})");
        QVERIFY(spinUntil([&] { return pending->done; }));
        QCOMPARE(*pending->value, UserRouteStatus::ROUTE_ACTIVE);
        // One entry is for no-such-id and one for the repeated reply.
        QVERIFY(spinUntil(
            [&] { return log.join(QString()).count(QStringLiteral("Cannot find completer")) == 2; }));
    }

    void unreadableLinesLeaveTheLinkOpen() {
        connectClient();
        auto pending = startTask(client().getUserRouteStatus());
        QVERIFY(server->waitForLines(1));
        // Three ways to be unreadable: no JSON at all, a message without reqId, and a type that is
        // not known. The good reply behind them gets through only if the reader carries on after
        // each.
        server->write("not json\n{\"type\":\"procedure\"}\n{\"reqId\":\"x\",\"type\":\"reply\"}\n");
        reply(reqId(0), R"({"data":{"list":[]}})");
        QVERIFY(spinUntil([&] { return pending->done; }));
        // An empty list of routes is read as ROUTE_INACTIVE.
        QCOMPARE(*pending->value, UserRouteStatus::ROUTE_INACTIVE);
        QCOMPARE(linkLost, 0);
    }

    // A hostile line (nesting that would overflow the stack) is only an unreadable line.
    void aDeeplyNestedLineIsDroppedAndTheLinkLives() {
        connectClient();
        auto pending = startTask(client().getUserRouteStatus());
        QVERIFY(server->waitForLines(1));
        // The brackets balance, so this is well-formed JSON, 50000 levels deep; depth is all that
        // is wrong with it.
        const QByteArray deep = QByteArray(50000, '[') + QByteArray(50000, ']');
        // This carries the id of the waiting request, yet must not complete or fail it: the proper
        // reply below still has to find its caller. The second line tries the same depth in an
        // event.
        server->write("{\"reqId\":\"" + reqId(0) + "\",\"type\":\"procedure\",\"data\":" + deep + "}\n");
        server->write("{\"reqId\":\"\",\"type\":\"event\",\"data\":" + deep + "}\n");
        reply(reqId(0), R"({"data":{"list":[{"status":"ROUTE_ACTIVE","id":1}]}})");
        QVERIFY(spinUntil([&] { return pending->done; }));
        QCOMPARE(*pending->value, UserRouteStatus::ROUTE_ACTIVE);
        QCOMPARE(linkLost, 0);
    }

    // Lines take effect in the order they came: an event right behind a reply, in the same
    // read, reaches a handler that the reply's caller subscribes as soon as it resumes.
    void anEventBehindAReplyReachesTheHandlerItsCallerAdds_data() {
        QTest::addColumn<bool>("sameRead");
        QTest::newRow("same read") << true;
        QTest::newRow("separate reads") << false;
    }

    void anEventBehindAReplyReachesTheHandlerItsCallerAdds() {
        QFETCH(bool, sameRead);
        connectClient();
        QList<int> seen;
        // The lambda is kept in a named local because its coroutine reaches the captures through
        // the lambda object, which must still exist when the reply resumes it.
        auto boot = [&]() -> QCoro::Task<UserRouteStatus> {
            const UserRouteStatus status = co_await client().getUserRouteStatus();
            // Nobody is subscribed until the reply has resumed this coroutine. If the event were
            // handed out before that, it would reach no one and seen would stay empty.
            client().subscribeRouteStatus([&](const UserRouteEventArgs& a) { seen << int(a.status); });
            co_return status;
        };
        auto pending = startTask(boot());
        QVERIFY(server->waitForLines(1));
        // Both lines are built whole here, without the reply helper, so that they can go out in a
        // single write.
        const Json reply{{"reqId", reqId(0).toStdString()},
                         {"type", "procedure"},
                         {"data", {{"data", {{"list", Json::array()}}}}}};
        const Json event{{"reqId", ""},
                         {"type", "event"},
                         {"data", {{"type", "UserRouteStatus"}, {"value", "PENDING_START"}}}};
        const QByteArray replyLine = QByteArray::fromStdString(reply.dump()) + "\n";
        const QByteArray eventLine = QByteArray::fromStdString(event.dump()) + "\n";
        if (sameRead) {
            server->write(replyLine + eventLine);
        } else {
            server->write(replyLine);
            server->write(eventLine);
        }
        QVERIFY(spinUntil([&] { return pending->done && !seen.isEmpty(); }, 3000));
        QCOMPARE(*pending->value, UserRouteStatus::ROUTE_INACTIVE);
        // Comparing the whole list also rules out a second delivery of the same event.
        QCOMPARE(seen, QList<int>{int(UserRouteStatus::PENDING_START)});
    }

    void aReplyThatDoesNotFitFailsItsCaller() {
        connectClient();
        auto signin = startTask(client().userSignin(QStringLiteral("a@b.example"), QStringLiteral("pw")));
        auto nodes = startTask(client().getListHolo());
        QVERIFY(server->waitForLines(2));
        // An answer without an error class can still fail: sign-in finds nothing it can use in the
        // empty object and quotes it at the end of its message.
        reply(reqId(0), R"({"data":{}})");
        // The node has an _id but none of its other fields, so reading it into the typed list
        // fails with a TypeError.
        reply(reqId(1), R"({"data":{"list":[{"_id":"1"}]}})");
        QVERIFY(spinUntil([&] { return signin->done && nodes->done; }));
        QCOMPARE(errorAs<GeneralError>(*signin)->message(),
                 QStringLiteral("Invalid signin response JSON: {}"));
        QVERIFY(errorAs<TypeError>(*nodes));
    }

    void events_data() {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<int>("calls");
        QTest::addColumn<int>("status");
        QTest::newRow("status") << QByteArray(
                                       R"({"type":"UserRouteStatus","value":"RECONNECTING_WITH_KILLSW"})")
                                << 1 << int(UserRouteStatus::RECONNECTING_WITH_KILLSW);
        // A status name that is not known still reaches the handlers, as ROUTE_INACTIVE, and is
        // not dropped.
        QTest::newRow("unknown status") << QByteArray(R"({"type":"UserRouteStatus","value":"FLYING"})") << 1
                                        << int(UserRouteStatus::ROUTE_INACTIVE);
        // Where no call is expected, -1 only fills the status column; events compares the status
        // only when calls is not 0.
        QTest::newRow("other type") << QByteArray(R"({"type":"Other","value":"ROUTE_ACTIVE"})") << 0 << -1;
        QTest::newRow("not an object") << QByteArray(R"("ROUTE_ACTIVE")") << 0 << -1;
    }

    void events() {
        QFETCH(QByteArray, event);
        QFETCH(int, calls);
        QFETCH(int, status);
        connectClient();
        QList<std::pair<int, int>> seen; // (handler, status)
        client().subscribeRouteStatus([&](const UserRouteEventArgs& a) { seen.append({1, int(a.status)}); });
        client().subscribeRouteStatus([&](const UserRouteEventArgs& a) { seen.append({2, int(a.status)}); });
        server->write("{\"reqId\":\"\",\"type\":\"event\",\"data\":" + event + "}\n");
        QVERIFY(spinUntil([&] { return log.join(QString()).contains(QStringLiteral("Received SSE data")); }));
        // Leaves time for a late or surplus call, which matters most in the rows that expect none.
        QTest::qWait(20);
        // Two handlers are subscribed, so one event gives two entries, in the order of
        // subscription: {1, status}, then {2, status}.
        QCOMPARE(seen.size(), 2 * calls);
        if (calls)
            QCOMPARE(seen, (QList<std::pair<int, int>>{{1, status}, {2, status}}));
    }

    void afterResetNoHandlerHearsEvents() {
        connectClient();
        int heard = 0;
        client().subscribeRouteStatus([&](const UserRouteEventArgs&) { ++heard; });
        // Clears the handlers but leaves the link open, so the event below is still received and
        // logged, with nobody to hear it.
        client().reset();
        QCOMPARE(client().routeStatusHandlerCount(), 0);
        server->write(
            R"({"reqId":"","type":"event","data":{"type":"UserRouteStatus","value":"ROUTE_ACTIVE"}})"
            "\n");
        QVERIFY(spinUntil([&] { return log.join(QString()).contains(QStringLiteral("Received SSE data")); }));
        QCOMPARE(heard, 0);
    }

    void aDroppedLinkFailsEveryPendingRequestOnce() {
        connectClient();
        auto a = startTask(client().getServiceInfo());
        auto b = startTask(client().getSDKConfig());
        QVERIFY(server->waitForLines(2));
        server->closeClient();
        QVERIFY(spinUntil([&] { return a->done && b->done; }));
        QVERIFY(errorAs<GeneralError>(*a));
        QVERIFY(errorAs<GeneralError>(*b));
        // Gives a second report of the same loss time to arrive before the count is checked.
        QTest::qWait(50);
        QCOMPARE(linkLost, 1); // error and end of the same stream: one crash path
        // A request on the dead link fails at once instead of waiting forever.
        auto late = runTask(client().getServiceInfo(), 1000);
        QVERIFY(late.done && errorAs<GeneralError>(late));
    }

    // Events that came with the end of the link still reach their handlers, all of them and in
    // order, before the crash path resets the handlers.
    void eventsThatComeWithTheEndAreHeardBeforeTheCrashPath_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("terminated");
        QTest::newRow("one event, then the end") << 1 << true;
        QTest::newRow("an unterminated last event") << 1 << false;
        // Long enough that the end of the link may be noticed while many events are still unread.
        QTest::newRow("a long burst, then the end") << 20000 << true;
    }

    void eventsThatComeWithTheEndAreHeardBeforeTheCrashPath() {
        QFETCH(int, count);
        QFETCH(bool, terminated);
        connectClient();
        QStringList heard;
        client().subscribeRouteStatus(
            [&](const UserRouteEventArgs& a) { heard << userRouteStatusName(a.status); });
        // Replaces the counting handler and writes into the same list as the events, so the list
        // shows which came first.
        client().setLinkLostHandler([&] { heard << QStringLiteral("lost"); });
        const QByteArray active =
            R"({"reqId":"","type":"event","data":{"type":"UserRouteStatus","value":"ROUTE_ACTIVE"}})";
        const QByteArray inactive =
            R"({"reqId":"","type":"event","data":{"type":"UserRouteStatus","value":"ROUTE_INACTIVE"}})";
        QByteArray bytes;
        // Starts at 1 because the last event is added separately: a count of 1 adds nothing here,
        // 20000 adds 19999 active events, and the inactive one then marks the end.
        for (int i = 1; i < count; ++i)
            bytes += active + '\n';
        bytes += inactive;
        if (terminated)
            bytes += '\n';
        server->write(bytes);
        server->closeClient();
        QVERIFY(spinUntil([&] { return heard.contains(QStringLiteral("lost")); }));
        // For 20000 events the list holds 20001 entries: index 19999 is ROUTE_INACTIVE and index
        // 20000 is "lost".
        QCOMPARE(heard.size(), count + 1);
        QCOMPARE(heard.at(count - 1), QStringLiteral("ROUTE_INACTIVE"));
        QCOMPARE(heard.last(), QStringLiteral("lost"));
        // The test never calls reset, so it is the crash path that has removed the handler.
        QCOMPARE(client().routeStatusHandlerCount(), 0);
    }

    // A request still waiting when the link ends fails with the link's loss, after the crash path
    // began: its caller can tell it from a refusal and leave the telling to the crash path.
    void aRequestCutOffByTheEndFailsAsTheLinksLoss() {
        connectClient();
        bool crashed = false;
        bool crashedBeforeResume = false;
        client().setLinkLostHandler([&] { crashed = true; });
        auto pending = startTask(stopNotingTheCrash(&crashed, &crashedBeforeResume));
        // Makes sure the stop request has left the client, so that the close cuts off a request
        // already waiting for its answer.
        QVERIFY(server->waitForLines(1));
        server->closeClient();
        QVERIFY(spinUntil([&] { return pending->done; }));
        QVERIFY(errorAs<LinkLostError>(*pending));
        // Set in the catch block of stopNotingTheCrash: true means the link-lost handler had run
        // before the caller saw its exception.
        QVERIFY(crashedBeforeResume);
        auto late = runTask(client().getServiceInfo(), 1000);
        QVERIFY(late.done && errorAs<LinkLostError>(late));
    }

    // A request goes out at once, so a service that has gone is found while it is written: that
    // end is taken up from the loop like any other, and the request fails as the link's loss.
    void aRequestWrittenToAGoneServiceFailsAsTheLinksLoss() {
        connectClient();
        // Closed at once, and not yet seen by the client: nothing spins the loop in between.
        server->closeClient();
        auto late = startTask(client().getServiceInfo());
        // Nothing of the end is taken up under the caller: the request still waits.
        QCOMPARE(client().pendingCount(), 1);
        QCOMPARE(linkLost, 0);
        // Only now does the loop run, so the end is noticed and the request fails.
        QVERIFY(spinUntil([&] { return late->done; }));
        QVERIFY(errorAs<LinkLostError>(*late));
        QTest::qWait(30);
        QCOMPARE(linkLost, 1);
    }

    void aStartRouteWithNothingToStartSendsNothing() {
        connectClient();
        // Only the mode is filled in, with nothing that says what to start.
        PStartRouteRequest empty;
        empty.mode = TarnwickMode::tunnel;
        auto outcome = runTask(client().request<PStartRouteResponse>(empty), 1000);
        QCOMPARE(errorAs<GeneralError>(outcome)->message(), QStringLiteral("Invalid state"));
        // A line sent by mistake would need a moment to arrive; without the wait the empty check
        // could pass too early.
        QTest::qWait(30);
        QCOMPARE(server->received(), QByteArray());
    }

    void identifiersAreNeverReused() {
        connectClient();
        for (int i = 0; i < 200; ++i)
            startTask(client().getServiceInfo());
        // No request is answered, so all 200 ids are in use at the same time.
        QVERIFY(server->waitForLines(200));
        QSet<QByteArray> ids;
        for (int i = 0; i < 200; ++i)
            ids.insert(reqId(i));
        // A set keeps a repeated id once, so a size of 200 means that all differ.
        QCOMPARE(ids.size(), 200);
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop without a display. The
// moc include is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestIpcClient)
#include "test_ipc_client.moc"
