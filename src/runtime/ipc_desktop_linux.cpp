#include "runtime/ipc_desktop_linux.h"

#include "runtime/log_desktop.h"
#include "shared/exceptions.h"
#include "shared/ipc_common.h"

#include "runtime/unix_socket.h"

#include <QCoro/QCoroSignal>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

QCoro::Task<std::unique_ptr<IPCTransport>> getIPCTransportCurrentPlatform() {
    co_return std::make_unique<IPCTransportLinux>();
}

IPCTransportLinux::IPCTransportLinux(QString socketPath)
    : _path(socketPath.isEmpty() ? tarnwickdSocketPath() : std::move(socketPath)) {
    _release.setSingleShot(true);
    _release.setInterval(kReleaseQuietMs);
    connect(&_release, &QTimer::timeout, this, [] {
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    });
}

IPCTransportLinux::~IPCTransportLinux() {
    close();
}

void IPCTransportLinux::close() {
    for (UnixSocket* socket : std::as_const(_sockets)) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    _sockets.clear();
    ++_closings;
    _inboxSocket = nullptr;
    _inbox = QByteArray();
    _inboxAt = 0;
    _ending.clear();
    _sinceYield.invalidate();
}

QCoro::Task<void> IPCTransportLinux::start() {
    // A missing path (or a directory) fails at once instead of after a connect timeout.
    const QFileInfo info(_path);
    if (!info.exists() || info.isDir())
        throw GeneralError(QStringLiteral("Cannot open UNIX socket path ") + _path);

    QPointer<UnixSocket> socket = new UnixSocket(this);
    socket->setReadBufferSize(kReadBufferBytes);
    // Refused and forbidden connections fail at once; only a listener with a full queue is
    // waited for.
    const UnixSocket::Connect attempt = socket->connectTo(_path);
    if (attempt == UnixSocket::Connect::inProgress)
        co_await qCoro(socket.data(), &UnixSocket::connectFinished, std::chrono::seconds(10));
    if (!socket || !socket->isConnected()) {
        const QString error = socket ? (socket->errorString().isEmpty() ? QStringLiteral("Connection timed out")
                                                                        : socket->errorString())
                                     : QStringLiteral("socket closed");
        if (socket)
            socket->deleteLater();
        throw GeneralError(error);
    }

    _sockets.append(socket.data());
    UnixSocket* raw = socket.data();
    connect(raw, &UnixSocket::readyRead, this, [this, raw] { readFrom(raw); });
    // An error and the end of the stream are one end, reported after everything read before it.
    connect(raw, &UnixSocket::ended, this, [this, raw] { disconnectStep(raw); });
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

void IPCTransportLinux::readFrom(UnixSocket*) {
    // A turn that ran out of time has its own continuation; a read from inside a handler is
    // taken up by the turn that runs it.
    if (_pumping || _pumpScheduled)
        return;
    pump();
}

void IPCTransportLinux::schedulePump() {
    if (_pumpScheduled)
        return;
    _pumpScheduled = true;
    QMetaObject::invokeMethod(
        this, [this] { pump(); }, Qt::QueuedConnection);
}

UnixSocket* IPCTransportLinux::nextReadable() const {
    for (UnixSocket* socket : _sockets)
        if (socket->bytesAvailable() > 0)
            return socket;
    return nullptr;
}

void IPCTransportLinux::pump() {
    _pumpScheduled = false;
    // What the lines of the last turn cost their handlers since then counts against this turn;
    // at least one line goes through every turn.
    qint64 budgetMs = kTurnBudgetMs;
    if (_sinceYield.isValid()) {
        budgetMs -= _sinceYield.elapsed();
        _sinceYield.invalidate();
    }
    const QDeadlineTimer deadline(std::max<qint64>(budgetMs, 0));
    QPointer<IPCTransportLinux> self(this);
    _pumping = true;
    for (;;) {
        if (_inboxAt >= _inbox.size()) {
            _inbox = QByteArray();
            _inboxAt = 0;
            _inboxSocket = nextReadable();
            if (!_inboxSocket)
                break;
            _inbox = _inboxSocket->read(kReadChunkBytes);
            if (_inbox.isEmpty())
                break;
            _readSinceRelease += _inbox.size();
            continue;
        }
        // Held here: a handler may close the transport, which drops the inbox.
        const QByteArray data = _inbox;
        const char* begin = data.constData();
        const char* stop = frame(begin + _inboxAt, begin + data.size(), deadline);
        if (!self)
            return;
        if (!_inboxSocket) // closed meanwhile
            break;
        _inboxAt = stop - begin;
        if (deadline.hasExpired() && (_inboxAt < _inbox.size() || nextReadable())) {
            _pumping = false;
            _sinceYield.start();
            schedulePump();
            return;
        }
    }
    _pumping = false;
    // Everything read is handled. After a burst, memory goes back once the link is quiet.
    if (_readSinceRelease >= kReleaseAfterBytes) {
        _readSinceRelease = 0;
        _release.start();
    } else if (_release.isActive()) {
        _release.start(); // still busy: later
    }
    // Everything sent before the end is delivered: now the end.
    while (!_ending.isEmpty()) {
        finishEnd(_ending.takeFirst());
        if (!self)
            return;
    }
}

namespace {
// Whether any byte is above 0x7F, a word at a time.
bool hasHighBytes(const char* p, qsizetype n) {
    std::uint64_t any = 0;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        any |= word;
    }
    for (; i < n; ++i)
        any |= std::uint8_t(p[i]);
    return any & 0x8080808080808080ULL;
}
} // namespace

QByteArray IPCTransportLinux::latin1LineToUtf8(QByteArray line) {
    if (!hasHighBytes(line.constData(), line.size()))
        return line;
    const auto* in = reinterpret_cast<const uchar*>(line.constData());
    const qsizetype n = line.size();
    qsizetype high = 0;
    for (qsizetype i = 0; i < n; ++i)
        high += in[i] >> 7;
    QByteArray out(n + high, Qt::Uninitialized);
    char* o = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        const uchar c = in[i];
        if (c < 0x80) {
            *o++ = char(c);
        } else {
            *o++ = char(0xC0 | (c >> 6));
            *o++ = char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void IPCTransportLinux::receiveBytes(const QByteArray& chunk) {
    frame(chunk.constData(), chunk.constData() + chunk.size(), QDeadlineTimer(QDeadlineTimer::Forever));
}

const char* IPCTransportLinux::frame(const char* p, const char* end, const QDeadlineTimer& deadline) {
    LineEndFinder finder{end};
    QPointer<IPCTransportLinux> self(this);
    const quint64 closings = _closings;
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
            return end;
        }
        _skipLF = *eol == '\r';
        const qsizetype length = eol - p;
        const char* next = eol + 1;
        if (_discarding) {
            _discarding = false;
        } else if (_pending.size() + length > _maxLineBytes) {
            _pending = QByteArray();
            reportOverlong();
        } else {
            QByteArray line = std::move(_pending);
            _pending = QByteArray();
            line.append(p, length);
            deliver(std::move(line));
            if (!self)
                return nullptr;
            if (_closings != closings) // closed by the handler: the rest is not for anyone
                return end;
            if (deadline.hasExpired())
                return next;
        }
        p = next;
    }
    return end;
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

void IPCTransportLinux::deliver(QByteArray line) {
    if (_bytesHandler)
        _bytesHandler(latin1LineToUtf8(std::move(line)));
    else if (_receiveHandler)
        _receiveHandler(QString::fromLatin1(line));
    else
        logger().error(QStringLiteral("IPCTransportLinux: onReceive is not yet called"));
}

void IPCTransportLinux::receiveEnd() {
    _discarding = false;
    if (_pending.isEmpty())
        return;
    QByteArray line = std::move(_pending);
    _pending = QByteArray();
    deliver(line);
}

void IPCTransportLinux::disconnectStep(UnixSocket* socket) {
    // The end is reported after whatever the socket still holds; an error and the end of the
    // same stream that come while it is delivered are one end.
    if (_ending.contains(socket))
        return;
    _ending.append(socket);
    // A write that fails reports the end from inside send(), under its caller: the end is
    // delivered from the loop instead, as every other end is.
    if (_sending) {
        schedulePump();
        return;
    }
    if (!_pumping && !_pumpScheduled)
        pump();
}

void IPCTransportLinux::finishEnd(UnixSocket* socket) {
    QPointer<IPCTransportLinux> self(this);
    // Whatever is still unterminated when the stream ends is the last line.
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
    QList<UnixSocket*> failed;
    _sending = true;
    for (UnixSocket* socket : std::as_const(_sockets)) {
        // Written at once as far as the socket takes it, not at the loop's next turn: the service
        // answers while this side goes on (the first request of the start is answered while the
        // first frame is painted).
        if (!socket->write(bytes)) {
            logger().error(QStringLiteral("IPCTransportLinux: write error"), socket->errorString());
            failed.append(socket);
        }
    }
    _sending = false;
    for (UnixSocket* socket : failed)
        _sockets.removeAll(socket);
}
