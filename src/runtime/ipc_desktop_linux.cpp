#include "runtime/ipc_desktop_linux.h"

#include "runtime/log_desktop.h"
#include "shared/exceptions.h"
#include "shared/ipc_common.h"

#include <QCoro/QCoroLocalSocket>
#include <QFileInfo>
#include <QLocalSocket>

#include <algorithm>
#include <chrono>
#include <cstring>

QCoro::Task<std::unique_ptr<IPCTransport>> getIPCTransportCurrentPlatform() {
    co_return std::make_unique<IPCTransportLinux>();
}

IPCTransportLinux::IPCTransportLinux(QString socketPath)
    : _path(socketPath.isEmpty() ? tarnwickdSocketPath() : std::move(socketPath)) {}

IPCTransportLinux::~IPCTransportLinux() {
    close();
}

void IPCTransportLinux::close() {
    for (QLocalSocket* socket : std::as_const(_sockets)) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    _sockets.clear();
}

QCoro::Task<void> IPCTransportLinux::start() {
    // A missing path (or a directory) fails at once instead of after a connect timeout.
    const QFileInfo info(_path);
    if (!info.exists() || info.isDir())
        throw GeneralError(QStringLiteral("Cannot open UNIX socket path ") + _path);

    QPointer<QLocalSocket> socket = new QLocalSocket(this);
    socket->connectToServer(_path, QIODevice::ReadWrite);
    // Refused and forbidden connections are reported synchronously; only wait while the
    // connection is really in progress.
    if (socket->state() == QLocalSocket::ConnectingState)
        co_await qCoro(socket.data()).waitForConnected(std::chrono::seconds(10));
    if (!socket || socket->state() != QLocalSocket::ConnectedState) {
        const QString error = socket ? socket->errorString() : QStringLiteral("socket closed");
        if (socket)
            socket->deleteLater();
        throw GeneralError(error);
    }

    _sockets.append(socket.data());
    QLocalSocket* raw = socket.data();
    connect(raw, &QLocalSocket::readyRead, this, [this, raw] { readFrom(raw); });
    connect(raw, &QLocalSocket::errorOccurred, this, [this, raw](QLocalSocket::LocalSocketError error) {
        // A service that closes the link cleanly ends the stream once; the end reports it.
        if (error != QLocalSocket::PeerClosedError)
            disconnectStep(raw);
    });
    connect(raw, &QLocalSocket::disconnected, this, [this, raw] { disconnectStep(raw); });
    // Bytes that arrived together with the connection.
    if (raw->bytesAvailable() > 0)
        readFrom(raw);
}

namespace {
// The next CR or LF in [from, end), or end. memchr for each terminator, each remembered until
// passed, keeps the scan of a read linear however many lines it holds.
struct LineEndFinder {
    const char* end;
    const char* nextLF = nullptr;
    const char* nextCR = nullptr;

    const char* find(const char* from) {
        if (!nextLF || nextLF < from)
            nextLF = scan(from, '\n');
        if (!nextCR || nextCR < from)
            nextCR = scan(from, '\r');
        return std::min(nextLF, nextCR);
    }
    const char* scan(const char* from, char c) const {
        const void* hit = std::memchr(from, c, size_t(end - from));
        return hit ? static_cast<const char*>(hit) : end;
    }
};
} // namespace

void IPCTransportLinux::readFrom(QLocalSocket* socket) {
    receiveBytes(socket->readAll());
}

void IPCTransportLinux::receiveBytes(const QByteArray& chunk) {
    const char* p = chunk.constData();
    const char* const end = p + chunk.size();
    LineEndFinder finder{end};
    QPointer<IPCTransportLinux> self(this);
    while (p < end) {
        if (_skipLF) {
            // LF of a CRLF whose CR ended the previous line.
            _skipLF = false;
            if (*p == '\n') {
                ++p;
                continue;
            }
        }
        const char* eol = finder.find(p);
        if (eol == end) {
            appendPending(p, end - p);
            return;
        }
        _skipLF = *eol == '\r';
        const qsizetype length = eol - p;
        if (_discarding) {
            _discarding = false;
        } else if (_pending.size() + length > _maxLineBytes) {
            _pending = QByteArray();
            reportOverlong();
        } else {
            QByteArray line = std::move(_pending);
            _pending = QByteArray();
            line.append(p, length);
            deliver(line);
            if (!self)
                return;
        }
        p = eol + 1;
    }
}

void IPCTransportLinux::appendPending(const char* data, qsizetype size) {
    if (_discarding)
        return;
    if (_pending.size() + size > _maxLineBytes) {
        _pending = QByteArray();
        _discarding = true;
        reportOverlong();
        return;
    }
    _pending.append(data, size);
}

void IPCTransportLinux::reportOverlong() {
    logger().error(QStringLiteral("IPCTransportLinux: line longer than %1 bytes dropped").arg(_maxLineBytes));
}

void IPCTransportLinux::deliver(const QByteArray& line) {
    if (!_receiveHandler) {
        logger().error(QStringLiteral("IPCTransportLinux: onReceive is not yet called"));
        return;
    }
    _receiveHandler(QString::fromLatin1(line));
}

void IPCTransportLinux::receiveEnd() {
    _discarding = false;
    if (_pending.isEmpty())
        return;
    QByteArray line = std::move(_pending);
    _pending = QByteArray();
    deliver(line);
}

void IPCTransportLinux::disconnectStep(QLocalSocket* socket) {
    QPointer<IPCTransportLinux> self(this);
    // Whatever is still unterminated when the stream ends is the last line.
    if (socket->bytesAvailable() > 0)
        readFrom(socket);
    if (!self)
        return;
    receiveEnd();
    if (!self)
        return;
    logger().debug(QStringLiteral("IPCTransportLinux: Client disconnected"));
    _sockets.removeAll(socket);
    if (!_disconnectHandler) {
        logger().error(QStringLiteral("IPCTransportLinux: onDisconnectFromServer is not yet called"));
        return;
    }
    _disconnectHandler();
}

void IPCTransportLinux::send(const QString& line) {
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    QList<QLocalSocket*> failed;
    for (QLocalSocket* socket : std::as_const(_sockets)) {
        if (socket->state() != QLocalSocket::ConnectedState || socket->write(bytes) != bytes.size()) {
            logger().error(QStringLiteral("IPCTransportLinux: write error"), socket->errorString());
            failed.append(socket);
        }
    }
    for (QLocalSocket* socket : failed)
        _sockets.removeAll(socket);
}
