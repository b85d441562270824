/*
 * Listens on a socket in a temporary directory and gathers the bytes that clients send into one
 * buffer. The waiting methods spin the event loop, because the connection and read handlers run
 * from it.
 */
#include "support/fake_server.h"

#include "support/coro_test.h"

FakeServer::FakeServer() : _path(_dir.path() + QStringLiteral("/tarnwickd.sock")) {
    _server.listen(_path);
    connect(&_server, &QLocalServer::newConnection, this, [this] {
        // Takes every pending connection; _client ends up as the newest, and write() and
        // closeClient() act on that one. Bytes from all connections share _received.
        while (QLocalSocket* socket = _server.nextPendingConnection()) {
            _client = socket;
            connect(socket, &QLocalSocket::readyRead, this,
                    [this, socket] { _received += socket->readAll(); });
        }
    });
}

bool FakeServer::waitForClient(int timeoutMs) {
    return spinUntil([this] { return !_client.isNull(); }, timeoutMs);
}

bool FakeServer::waitForLines(int n, int timeoutMs) {
    return spinUntil([this, n] { return _received.count('\n') >= n; }, timeoutMs);
}

QList<QByteArray> FakeServer::lines() const {
    // "a\nb\n" splits into a, b and an empty piece, which is removed below.
    QList<QByteArray> out = _received.split('\n');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

void FakeServer::write(const QByteArray& bytes) {
    if (_client) {
        _client->write(bytes);
        _client->flush();
    }
}

void FakeServer::closeClient() {
    if (_client) {
        _client->flush();
        _client->disconnectFromServer();
    }
}
