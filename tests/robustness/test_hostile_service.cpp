// The real client, headless, against a scripted service that misbehaves in every way a broken,
// outdated or replaced service could. After each case the hostile service closes its socket and
// a sane one takes over: the client must still be running, boot again by itself, hold no more
// file descriptors than before and come back near its earlier memory. Figures are printed, not
// asserted as timings.
#include "config/config.h"
#include "shared/common.h"
#include "support/client_process.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {
// Generous: every recovery includes the client's 5-second wait before it boots again.
constexpr int kRecoveryMs = 60000;

Json node(int i) {
    const std::string n = std::to_string(i);
    return {{"_id", "n" + n},
            {"address", "10.0.0." + n},
            {"masterCompatible", true},
            {"status", {{"active", true}}},
            {"location", {{"country", "Iceland"}, {"lat", 64.1}, {"lng", -21.9}}}};
}

Json saneData(const std::string& procedure, bool signedIn) {
    if (procedure == "get_service_info")
        return {{"preBootError", nullptr}, {"ciCommitSHA", std::string(Config::CI_COMMIT_SHA)}};
    if (procedure == "get_all_routes")
        return {{"list", Json::array({{{"status", "ROUTE_INACTIVE"}, {"id", 1}}})}};
    if (procedure == "get_latest_version")
        return {{"version", "0.0.1"}};
    if (procedure == "get_platform_user_info" && signedIn)
        return {{"_id", "u1"},
                {"name", "Robin"},
                {"email", "robin@tarnwick.example"},
                {"plan", "Corvane-Family"},
                {"cancels", "never"}};
    if (procedure == "get_nodes_list")
        return {{"list", Json::array({node(1)})}};
    if (procedure == "get_random_route")
        return {{"pu1", node(1)}, {"pu2", node(2)}, {"ps1", node(3)}, {"ps2", node(4)}, {"pr", node(5)}};
    return Json::object();
}

Json saneReply(const std::string& reqId, const std::string& procedure, bool signedIn) {
    if (procedure == "get_platform_user_info" && !signedIn)
        return {{"reqId", reqId},
                {"type", "procedure"},
                {"data", {{"error_class", "platform"}, {"data", {{"platform_code", "ERR_AUTH_REQUIRED"}}}}}};
    return {{"reqId", reqId},
            {"type", "procedure"},
            {"data", {{"error_class", nullptr}, {"data", saneData(procedure, signedIn)}}}};
}

QByteArray line(const Json& j) {
    return QByteArray::fromStdString(j.dump()) + '\n';
}

// One mangled field of one reply: a JSON pointer into the whole reply line and the value put there.
struct Mutation {
    std::string procedure;
    std::string pointer;
    Json value;
};

// A service on a private socket whose behaviour is a function of the request, switchable at any time.
class ScriptedService : public QObject {
public:
    struct Request {
        std::string reqId;
        std::string procedure;
    };
    // Answers one request on `socket`; the default answers sanely.
    using Behaviour = std::function<void(QLocalSocket* socket, const Request& request)>;

    ScriptedService() {
        _path = _dir.filePath(QStringLiteral("tarnwickd.sock"));
        _server.listen(_path);
        QObject::connect(&_server, &QLocalServer::newConnection, this, [this] { accept(); });
        setSane();
    }
    QString path() const { return _path; }

    void setSane() {
        behaviour = [this](QLocalSocket* socket, const Request& r) { answer(socket, r); };
        onConnect = nullptr;
    }
    void answer(QLocalSocket* socket, const Request& r) {
        socket->write(line(saneReply(r.reqId, r.procedure, signedIn)));
        if (r.procedure == "get_latest_version")
            ++boots;
    }
    // Closes the client's connection, as a service that goes away does.
    void dropClient() {
        if (_client)
            _client->abort();
    }
    QLocalSocket* client() const { return _client; }
    // Waits until the connection is written out, as far as the kernel takes it.
    bool flush(int timeoutMs = 120000) {
        return QTest::qWaitFor([this] { return !_client || _client->bytesToWrite() == 0; }, timeoutMs);
    }

    Behaviour behaviour;
    std::function<void(QLocalSocket*)> onConnect;
    bool signedIn = true;
    int boots = 0;       // boots answered to the end (the version check is the last boot request)
    int connections = 0; // connections accepted
    QStringList procedures;

private:
    void accept() {
        while (QLocalSocket* socket = _server.nextPendingConnection()) {
            ++connections;
            _client = socket;
            _buffer.clear();
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
            if (onConnect)
                onConnect(socket);
        }
    }
    void read(QLocalSocket* socket) {
        _buffer += socket->readAll();
        qsizetype end;
        while ((end = _buffer.indexOf('\n')) >= 0) {
            const QByteArray text = _buffer.left(end);
            _buffer.remove(0, end + 1);
            const Json j = Json::parse(text.constData(), text.constData() + text.size());
            const Request r{j.at("reqId").get<std::string>(), j.at("procedure").get<std::string>()};
            procedures << qs(r.procedure);
            behaviour(socket, r);
            if (socket->state() != QLocalSocket::ConnectedState)
                return;
        }
    }

    QTemporaryDir _dir;
    QString _path;
    QLocalServer _server;
    QPointer<QLocalSocket> _client;
    QByteArray _buffer;
};

struct Figures {
    int fds = 0;
    qint64 rssKb = 0;
    QStringList fdTargets;
};
} // namespace

class TestHostileService : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedService> service;
    std::unique_ptr<ClientProcess> client;

    // The first boot of a fresh client against the sane service; its figures at rest.
    static Figures bootSane(ScriptedService& service, ClientProcess& client) {
        service.setSane();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(service.boots > 0, kRecoveryMs); }();
        QTest::qWait(500);
        return {client.fdCount(), client.residentKb(), client.fdTargets()};
    }
    Figures bootSane() { return bootSane(*service, *client); }

    // The hostile service goes away; the sane one must see the client boot to the end again.
    static void recover(ScriptedService& service, ClientProcess& client, const char* name,
                        const Figures& before) {
        QVERIFY2(client.isRunning(), name);
        service.setSane();
        const int boots = service.boots;
        QElapsedTimer timer;
        timer.start();
        service.dropClient();
        QTRY_VERIFY2_WITH_TIMEOUT(service.boots > boots, name, kRecoveryMs);
        const qint64 recoveryMs = timer.elapsed();
        QVERIFY2(client.isRunning(), name);
        // Sockets of the old link are released once the event loop has deleted them. A descriptor
        // held for a while by something that ends on its own is waited out: the toolkit paints
        // large areas with the help of its shared thread pool, whose threads (an eventfd each)
        // end after 30 s without work, so repainting the screens during recovery may start one.
        // One still open after the generous wait is a leak. What stays open past the first 10 s
        // is printed either way.
        if (!QTest::qWaitFor([&] { return client.fdCount() <= before.fds; }, 10000)) {
            const QStringList now = client.fdTargets();
            qInfo("%s: %lld descriptors open after 10 s, %d before:\n  before: %s\n  now:    %s", name,
                  static_cast<long long>(now.size()), before.fds, qPrintable(before.fdTargets.join(QStringLiteral(", "))),
                  qPrintable(now.join(QStringLiteral(", "))));
            QTRY_VERIFY2_WITH_TIMEOUT(client.fdCount() <= before.fds, name, kRecoveryMs);
        }
        const Figures after{client.fdCount(), client.residentKb(), {}};
        qInfo("%-28s recovery %6lld ms  fds %3d -> %3d  rss %7lld -> %7lld kB", name, recoveryMs, before.fds,
              after.fds, before.rssKb, after.rssKb);
        // Under AddressSanitizer freed memory waits in its quarantine: the figure is only printed.
#ifndef __SANITIZE_ADDRESS__
        QVERIFY2(after.rssKb < before.rssKb + 64 * 1024, name);
#endif
    }
    void recover(const char* name, const Figures& before) {
        recover(*service, *client, name, before);
    }

    // Switches to a hostile behaviour and makes the client reconnect into it.
    void enterHostile(const std::function<void()>& setup) {
        setup();
        const int connections = service->connections;
        service->dropClient();
        QTRY_VERIFY_WITH_TIMEOUT(service->connections > connections, kRecoveryMs);
    }

private slots:
    void init() {
        service = std::make_unique<ScriptedService>();
        client = std::make_unique<ClientProcess>();
        QVERIFY(client->start(service->path()));
    }
    void cleanup() {
        client.reset();
        service.reset();
    }

    // Cases that the client must survive and where it still completes its boot on the hostile
    // link, because a sound reply follows the noise.
    void survivesNoiseBeforeSoundReplies_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("garbage and invalid UTF-8") << "garbage";
        QTest::newRow("unknown, duplicated and non-string ids") << "ids";
        QTest::newRow("deeply nested JSON") << "nested";
        QTest::newRow("100 MB line") << "huge";
    }
    void survivesNoiseBeforeSoundReplies() {
        QFETCH(QString, kind);
        const Figures before = bootSane();
        QByteArray noise;
        if (kind == "garbage") {
            noise =
                QByteArray("not json\n\xff\xfe\x00\x01\n{\"reqId\":\n{}\n[]\nnull\n\xc3\x28\xa0\xa1\n", 40) +
                "{\"reqId\":\"x\",\"type\":\"procedure\",\"data\":\"\xe2\x82\"}\n"
                "{\"reqId\":\"x\",\"type\":\"event\",\"data\":{\"type\":\"UserRouteStatus\",\"value\":"
                "\"\xff\"}}\r\n"
                "\x1b]0;title\x07\x1b[2J\r\r\n";
        } else if (kind == "nested") {
            const int depth = 50000;
            noise = "{\"reqId\":\"x\",\"type\":\"event\",\"data\":" + QByteArray(depth, '[') +
                    QByteArray(depth, ']') + "}\n" + "{\"reqId\":\"x\",\"type\":\"procedure\",\"data\":" +
                    QByteArray(depth, '{').replace("{", "{\"a\":") + "1" + QByteArray(depth, '}') + "}\n";
        }
        const int boots = service->boots;
        enterHostile([&] {
            service->behaviour = [this, kind, noise](QLocalSocket* socket,
                                                     const ScriptedService::Request& r) {
                if (kind == "ids") {
                    Json reply = saneReply(r.reqId, r.procedure, service->signedIn);
                    for (const Json& id : {Json("00000000-0000-4000-8000-000000000000"), Json(42),
                                           Json(nullptr), Json::object({{"a", 1}}), Json::array({r.reqId})}) {
                        Json odd = reply;
                        odd["reqId"] = id;
                        socket->write(line(odd));
                    }
                    socket->write(line(reply));
                    service->answer(socket, r); // the same reply twice
                    return;
                }
                if (kind == "huge" && r.procedure == "get_service_info") {
                    // A sound reply padded to 100 MB, then the plain one.
                    Json reply = saneReply(r.reqId, r.procedure, true);
                    reply["data"]["data"]["pad"] = std::string(100 * 1024 * 1024, 'x');
                    socket->write(line(reply));
                }
                socket->write(noise);
                if (kind == "garbage" && r.procedure == "get_platform_user_info") {
                    // Raw invalid UTF-8 inside a name the client shows.
                    Json reply = saneReply(r.reqId, r.procedure, true);
                    QByteArray text = line(reply);
                    text.replace("Robin", "R\xc3\x28\xff\\u001b[31mn");
                    socket->write(text);
                    return;
                }
                service->answer(socket, r);
            };
        });
        QTRY_VERIFY_WITH_TIMEOUT(service->boots > boots || !client->isRunning(), kRecoveryMs);
        QVERIFY2(client->isRunning(), client->output().right(2000).constData());
        QVERIFY(service->flush());
        recover(qPrintable(kind), before);
    }

    // Cases after which the client can only wait for the service to go away.
    void survivesLinksThatNeverComplete_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("line cut, then close") << "cut";
        QTest::newRow("connection closed at once") << "close";
        QTest::newRow("never answers") << "silent";
    }
    void survivesLinksThatNeverComplete() {
        QFETCH(QString, kind);
        const Figures before = bootSane();
        const int connections = service->connections;
        if (kind == "close") {
            service->onConnect = [](QLocalSocket* socket) { socket->abort(); };
            service->dropClient();
            // Two attempts, both closed at once; the client keeps retrying.
            QTRY_VERIFY_WITH_TIMEOUT(service->connections >= connections + 2, kRecoveryMs);
        } else {
            enterHostile([&] {
                service->behaviour = [kind](QLocalSocket* socket, const ScriptedService::Request& r) {
                    if (kind == "cut") {
                        const QByteArray text = line(saneReply(r.reqId, r.procedure, true));
                        socket->write(text.left(text.size() / 2));
                        socket->flush();
                        socket->disconnectFromServer();
                    }
                };
            });
            QTRY_VERIFY_WITH_TIMEOUT(!service->procedures.isEmpty(), kRecoveryMs);
            if (kind == "silent") {
                // Nothing is answered; the client waits, as the Parts ask, until the service goes away.
                QTest::qWait(3000);
                QVERIFY(client->isRunning());
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(service->connections > connections + 1, kRecoveryMs);
            }
        }
        recover(qPrintable(kind), before);
    }

    void survivesHundredThousandEvents() {
        // Signed out: every event of a signed-in user also starts a desktop notification.
        service->signedIn = false;
        const Figures before = bootSane();
        QLocalSocket* socket = service->client();
        QVERIFY(socket);
        static const char* statuses[] = {"PENDING_START",  "ROUTE_ACTIVE", "PENDING_STOP",
                                         "ROUTE_INACTIVE", "RECONNECTING", "NO_SUCH_STATUS"};
        QElapsedTimer timer;
        timer.start();
        QByteArray batch;
        for (int i = 0; i < 100000; ++i) {
            batch += "{\"reqId\":\"\",\"type\":\"event\",\"data\":{\"type\":\"UserRouteStatus\",\"value\":\"";
            batch += statuses[i % 6];
            batch += "\"}}\n";
            if (batch.size() > 1 << 20) {
                socket->write(batch);
                batch.clear();
            }
        }
        socket->write(batch);
        QVERIFY(service->flush());
        // Once the events are handled the client still answers a request cycle: a sane reboot.
        qInfo("100,000 events written in %lld ms", timer.elapsed());
        QVERIFY(client->isRunning());
        recover("100,000 events", before);
    }

    // Wrong types in every field of each reply the client asks for while it boots and loads
    // Invisible Access, one field at a time. Most of them end a boot, and each boot costs the
    // client's 5-second wait, so three clients share the table.
    void survivesWrongTypesInEveryField() {
        const QList<Mutation> table = {
            {"get_service_info", "/data/data/preBootError", 5},
            {"get_service_info", "/data/data/ciCommitSHA", Json::array()},
            {"get_service_info", "/type", 7},
            {"get_service_info", "/data", "text"},
            {"get_service_info", "/data/error_class", 5},
            {"get_service_info", "/data/data", Json::array()},
            {"get_all_routes", "/data/data/list", Json::object()},
            {"get_all_routes", "/data/data/list/0/status", 1},
            {"get_all_routes", "/data/data/list/0/id", "1"},
            {"get_latest_version", "/data/data/version", 1.5},
            {"get_platform_user_info", "/data/data/_id", 1},
            {"get_platform_user_info", "/data/data/name", nullptr},
            {"get_platform_user_info", "/data/data/email", Json::array()},
            {"get_platform_user_info", "/data/data/plan", 2},
            {"get_platform_user_info", "/data/data/cancels", Json::object()},
            {"get_nodes_list", "/data/data/list", "x"},
            {"get_nodes_list", "/data/data/list/0/_id", 1},
            {"get_nodes_list", "/data/data/list/0/address", nullptr},
            {"get_nodes_list", "/data/data/list/0/masterCompatible", "yes"},
            {"get_nodes_list", "/data/data/list/0/status", Json::array()},
            {"get_nodes_list", "/data/data/list/0/status/active", 0},
            {"get_nodes_list", "/data/data/list/0/location", 5},
            {"get_nodes_list", "/data/data/list/0/location/country", Json::array()},
            {"get_nodes_list", "/data/data/list/0/location/lat", "64"},
            {"get_nodes_list", "/data/data/list/0/location/lng", nullptr},
            {"get_random_route", "/data/data/pu1", Json::array()},
            {"get_random_route", "/data/data/pr/location/lat", true},
        };
        struct Lane {
            ScriptedService* service;
            ClientProcess* client;
            QList<Mutation> mutations;
            std::unique_ptr<QTimer> idle;
            Figures before;
        };
        std::vector<std::unique_ptr<ScriptedService>> services;
        std::vector<std::unique_ptr<ClientProcess>> clients;
        std::vector<Lane> lanes(3);
        for (size_t i = 0; i < lanes.size(); ++i) {
            Lane& lane = lanes[i];
            if (i == 0) {
                lane.service = service.get();
                lane.client = client.get();
            } else {
                services.push_back(std::make_unique<ScriptedService>());
                clients.push_back(std::make_unique<ClientProcess>());
                lane.service = services.back().get();
                lane.client = clients.back().get();
                QVERIFY(lane.client->start(lane.service->path()));
            }
            for (qsizetype m = qsizetype(i); m < table.size(); m += qsizetype(lanes.size()))
                lane.mutations << table[m];
        }
        for (Lane& lane : lanes) {
            lane.before = bootSane(*lane.service, *lane.client);
            // A link where nothing more is asked is closed, so that the next boot meets the next field.
            lane.idle = std::make_unique<QTimer>();
            lane.idle->setSingleShot(true);
            lane.idle->setInterval(1500);
            ScriptedService* svc = lane.service;
            connect(lane.idle.get(), &QTimer::timeout, svc, [svc] { svc->dropClient(); });
            Lane* l = &lane;
            svc->behaviour = [l](QLocalSocket* socket, const ScriptedService::Request& r) {
                l->idle->start();
                Json reply = saneReply(r.reqId, r.procedure, true);
                for (qsizetype i = 0; i < l->mutations.size(); ++i) {
                    if (l->mutations[i].procedure != r.procedure)
                        continue;
                    reply[Json::json_pointer(l->mutations[i].pointer)] = l->mutations[i].value;
                    l->mutations.removeAt(i);
                    break;
                }
                socket->write(line(reply));
            };
            svc->dropClient();
        }
        const auto done = [&lanes] {
            for (const Lane& lane : lanes)
                if (!lane.mutations.isEmpty() && lane.client->isRunning())
                    return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(done(), 60000 + int(table.size()) * 8000);
        for (Lane& lane : lanes) {
            QVERIFY2(lane.client->isRunning(), lane.client->output().right(2000).constData());
            lane.idle->stop();
            recover(*lane.service, *lane.client, "wrong types", lane.before);
        }
    }
};

QTEST_GUILESS_MAIN(TestHostileService)
#include "test_hostile_service.moc"
