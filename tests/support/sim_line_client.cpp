/*
 * Turns the byte stream of a local socket into parsed JSON lines that tests can wait for. Incoming
 * bytes pass through onReadyRead, which cuts them at line feeds and fills _lines and _events; the
 * waiting methods do not read the socket themselves, they watch those lists while the event loop
 * runs. A reply is matched to its request by the reqId that send returns, so several requests may
 * be outstanding at once.
 */
#include "support/sim_line_client.h"

#include <QTest>
#include <QUuid>

SimLineClient::SimLineClient() {
    QObject::connect(&_socket, &QLocalSocket::readyRead, &_socket, [this] { onReadyRead(); });
}

SimLineClient::~SimLineClient() {
    _socket.abort();
}

bool SimLineClient::connectTo(const QString& socketPath, int timeoutMs) {
    _socket.connectToServer(socketPath);
    // A local connection can succeed or fail within connectToServer, so the wait is needed only
    // while it is still pending; the final state decides the result.
    if (_socket.state() == QLocalSocket::ConnectingState)
        _socket.waitForConnected(timeoutMs);
    return _socket.state() == QLocalSocket::ConnectedState;
}

void SimLineClient::disconnectFromServer() {
    _socket.disconnectFromServer();
}

bool SimLineClient::isConnected() const {
    return _socket.state() == QLocalSocket::ConnectedState;
}

bool SimLineClient::waitForDisconnected(int timeoutMs) {
    return QTest::qWaitFor([this] { return _socket.state() == QLocalSocket::UnconnectedState; }, timeoutMs);
}

QString SimLineClient::send(const QString& procedure, const Json& data) {
    const QString reqId =
        QStringLiteral("t%1-").arg(_nextId++) + QUuid::createUuid().toString(QUuid::WithoutBraces);
    Json request = Json::object();
    request["reqId"] = ss(reqId);
    request["type"] = "procedure";
    request["procedure"] = ss(procedure);
    request["data"] = data;
    sendRaw(QByteArray::fromStdString(request.dump()) + '\n');
    return reqId;
}

void SimLineClient::sendRaw(const QByteArray& bytes) {
    _socket.write(bytes);
    _socket.flush();
}

void SimLineClient::onReadyRead() {
    const QByteArray data = _socket.readAll();
    _received += data;
    _buffer += data;
    qsizetype lf;
    // One read may hold several lines or part of one: "ab\ncd" yields "ab" and leaves "cd" in
    // _buffer until its line feed arrives.
    while ((lf = _buffer.indexOf('\n')) >= 0) {
        const QByteArray line = _buffer.left(lf);
        _buffer.remove(0, lf + 1);
        // The last argument turns exceptions off: a malformed line comes back as discarded and is
        // skipped here, though its bytes stay in _received.
        Json j = Json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
        if (j.is_discarded())
            continue;
        if (j.is_object() && j.value("type", "") == "event" && j.contains("data") && j["data"].is_object() &&
            j["data"].value("type", "") == "UserRouteStatus")
            _events.append(qs(j["data"].value("value", "")));
        _lines.append(std::move(j));
    }
}

Json SimLineClient::waitReply(const QString& reqId, int timeoutMs) {
    const std::string id = ss(reqId);
    const auto find = [&]() -> const Json* {
        for (const Json& line : _lines)
            if (line.is_object() && line.value("type", "") == "procedure" && line.value("reqId", "") == id)
                return &line;
        return nullptr;
    };
    (void)QTest::qWaitFor([&] { return find() != nullptr; }, timeoutMs);
    // Searched again instead of keeping a pointer from the wait, because appending to _lines can
    // move its elements.
    const Json* reply = find();
    return reply ? *reply : Json();
}

Json SimLineClient::call(const QString& procedure, const Json& data, int timeoutMs) {
    return waitReply(send(procedure, data), timeoutMs);
}

bool SimLineClient::waitForEventCount(int count, int timeoutMs) {
    return QTest::qWaitFor([&] { return _events.size() >= count; }, timeoutMs);
}

int SimLineClient::replyCount(const QString& reqId) const {
    const std::string id = ss(reqId);
    int n = 0;
    for (const Json& line : _lines)
        if (line.is_object() && line.value("type", "") == "procedure" && line.value("reqId", "") == id)
            ++n;
    return n;
}

QString SimLineClient::platformCode(const Json& reply) {
    // The object check must come first: a timed-out waitReply gives null, on which errorClass
    // would throw.
    if (!reply.is_object() || errorClass(reply) != "platform")
        return {};
    return qs(result(reply).value("platform_code", ""));
}

int SimLineClient::sdkCode(const Json& reply) {
    if (!reply.is_object() || errorClass(reply) != "sdk")
        return -1;
    return result(reply).value("code", -1);
}
