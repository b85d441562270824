// The reply and event envelope as the request client handles it: lines from a service, with
// "@A".."@L" standing for the ids of the requests waiting at that moment. Whatever comes, no
// line may crash the client, complete a request twice or leave one behind once the link ends.
#include "support.h"

#include "app/ipc_client/ipc_client.h"

#include <QCoreApplication>
#include <QList>

namespace {
// A transport that keeps what is sent and hands lines to the client on request.
class LoopTransport : public IPCTransport {
public:
    void onReceive(ReceiveHandler handler) override { receive = std::move(handler); }
    void onDisconnectFromServer(DisconnectHandler handler) override { disconnect = std::move(handler); }
    QCoro::Task<void> start() override { co_return; }
    void send(const QString& line) override { sent << line; }
    void close() override {}

    ReceiveHandler receive;
    DisconnectHandler disconnect;
    QStringList sent;
};

struct Outcome {
    int settled = 0;
};

template <typename Task> QCoro::Task<void> settle(Task task, Outcome* outcome) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
    ++outcome->settled;
}

void drainEvents() {
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();
}

QString idOf(const QString& requestLine) {
    const Json j = Json::parse(requestLine.toStdString());
    return qs(j.at("reqId").get<std::string>());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzInit();
    IPCClient& client = IPCClient::instance();
    auto owned = std::make_unique<LoopTransport>();
    LoopTransport* transport = owned.get();
    int linkLost = 0;
    client.setLinkLostHandler([&linkLost] { ++linkLost; });
    client.start(std::move(owned));
    int events = 0;
    client.subscribeRouteStatus([&events](const UserRouteEventArgs&) { ++events; });

    // One request of every kind of record the replies are read into.
    Outcome outcome;
    settle(client.getServiceInfo(), &outcome);
    settle(client.getListSnodes(), &outcome);
    settle(client.getRandomRoute(std::nullopt), &outcome);
    settle(client.getSDKConfig(), &outcome);
    settle(client.getUserRouteStatus(), &outcome);
    settle(client.startPrivacyRoute({"a", "b", "c", "d", "e"}), &outcome);
    settle(client.getServiceLog(), &outcome);
    settle(client.getLatestVersion(), &outcome);
    settle(client.userSignin(QStringLiteral("e"), QStringLiteral("p")), &outcome);
    settle(client.getCurrentUser(), &outcome);
    settle(client.getUserInvisibleServices(), &outcome);
    settle(client.stopUser(), &outcome);
    const int issued = int(transport->sent.size());
    FUZZ_CHECK(issued == 12 && client.pendingCount() == issued);
    QStringList ids;
    for (const QString& line : std::as_const(transport->sent))
        ids << idOf(line);

    const QByteArray input = fuzzBytes(data, size);
    qsizetype pending = client.pendingCount();
    for (QByteArray line : input.split('\n')) {
        for (int i = 0; i < issued; ++i)
            line.replace(QByteArray("@") + char('A' + i), ids[i].toLatin1());
        transport->receive(QString::fromLatin1(line));
        drainEvents();
        // A line settles at most the request it names.
        FUZZ_CHECK(client.pendingCount() <= pending && client.pendingCount() >= pending - 1);
        pending = client.pendingCount();
        FUZZ_CHECK(outcome.settled == issued - pending);
    }

    // The link ends: nothing is left waiting, and the crash path runs once.
    transport->disconnect();
    transport->disconnect();
    drainEvents();
    FUZZ_CHECK(client.pendingCount() == 0);
    FUZZ_CHECK(outcome.settled == issued);
    FUZZ_CHECK(linkLost == 1);
    FUZZ_CHECK(client.routeStatusHandlerCount() == 0);
    client.discardTransport();
    return 0;
}
