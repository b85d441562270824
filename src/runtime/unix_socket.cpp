/*
 * Moves bytes between a Unix stream socket and two memory buffers whenever the event loop finds
 * the socket ready. connectTo() and adopt() drop an earlier connection through abort(), install
 * the notifiers with setDescriptor() and switch reading on once connected. onReadable() fills _in
 * and emits readyRead(); write() appends to _out, which writeQueued() sends from _outAt on. A
 * failed write only stops further writes: the end of the stream is told from the read side,
 * through end().
 */
#include "runtime/unix_socket.h"

#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// The most taken from the socket in one read call.
constexpr qsizetype kReadStep = 64 * 1024;

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

UnixSocket::UnixSocket(QObject* parent) : QObject(parent) {}

UnixSocket::~UnixSocket() {
    abort();
}

UnixSocket::Connect UnixSocket::connectTo(const QString& path) {
    abort();
    _error.clear();
    _ended = false;
    _writeBroken = false;
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The name needs room for its closing zero byte, which the zeroed address already holds: with
    // a sun_path of 108 bytes, the longest path that passes has 107.
    if (size_t(name.size()) >= sizeof(address.sun_path)) {
        _error = systemError(ENAMETOOLONG);
        return Connect::failed;
    }
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        _error = systemError(errno);
        return Connect::failed;
    }
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno != EAGAIN && errno != EINPROGRESS) {
        _error = systemError(errno);
        ::close(fd);
        return Connect::failed;
    }
    setDescriptor(fd);
    if (result == 0) {
        _connected = true;
        updateReadNotifier();
        return Connect::connected;
    }
    // The listener's queue is full: the socket becomes writable once the connection is made.
    _writeNotifier->setEnabled(true);
    return Connect::inProgress;
}

// Ownership of `fd` passes to this object. Nothing is read here: bytes already waiting make the
// read notifier fire once the event loop runs.
void UnixSocket::adopt(int fd) {
    abort();
    _error.clear();
    _ended = false;
    _writeBroken = false;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    setDescriptor(fd);
    _connected = true;
    updateReadNotifier();
}

void UnixSocket::setDescriptor(int fd) {
    _fd = fd;
    // A new notifier starts enabled, so both are switched off at once; an idle socket is nearly
    // always writable and would keep the write notifier firing.
    _readNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    _readNotifier->setEnabled(false);
    connect(_readNotifier, &QSocketNotifier::activated, this, &UnixSocket::onReadable);
    _writeNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Write, this);
    _writeNotifier->setEnabled(false);
    connect(_writeNotifier, &QSocketNotifier::activated, this, &UnixSocket::onWritable);
}

// May be called repeatedly or without a descriptor. Unsent bytes are dropped, but _error stays, so
// onWritable() can call this and still leave the reason for the connectFinished() handler.
void UnixSocket::abort() {
    // The notifiers may be the ones whose signal runs now: they go once it has returned.
    for (QSocketNotifier* notifier : {_readNotifier, _writeNotifier}) {
        if (!notifier)
            continue;
        notifier->setEnabled(false);
        notifier->disconnect(this);
        notifier->deleteLater();
    }
    _readNotifier = nullptr;
    _writeNotifier = nullptr;
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
    _connected = false;
    _out.clear();
    _outAt = 0;
}

void UnixSocket::setReadBufferSize(qsizetype bytes) {
    // At least 1: with 0, updateReadNotifier() would keep reading off for good, and the peer's end
    // would go unseen.
    _readBufferSize = qMax<qsizetype>(bytes, 1);
    updateReadNotifier();
}

void UnixSocket::updateReadNotifier() {
    // Reading stops while the buffer is full; the peer then waits in the kernel.
    if (_readNotifier)
        _readNotifier->setEnabled(_connected && !_ended && bytesAvailable() < _readBufferSize);
}

// Taking bytes moves _inAt; the rest is shifted to the front only once more than half is taken. Of
// 100 bytes, read(40) just sets _inAt to 40; a further read(20) makes it 60, and the last 40 bytes
// are moved.
QByteArray UnixSocket::read(qsizetype maxBytes) {
    const qsizetype n = qMin(maxBytes, bytesAvailable());
    QByteArray out = _in.mid(_inAt, n);
    _inAt += n;
    if (_inAt == _in.size()) {
        _in.clear();
        _inAt = 0;
    } else if (_inAt > _in.size() / 2) {
        _in.remove(0, _inAt);
        _inAt = 0;
    }
    updateReadNotifier();
    return out;
}

bool UnixSocket::canReadLine() const {
    return _in.indexOf('\n', _inAt) >= 0;
}

// The newline is part of the result. Without one, what is buffered is returned, up to `maxBytes`,
// so a caller that needs whole lines asks canReadLine() first.
QByteArray UnixSocket::readLine(qsizetype maxBytes) {
    const qsizetype at = _in.indexOf('\n', _inAt);
    const qsizetype length = at >= 0 ? at - _inAt + 1 : bytesAvailable();
    return read(qMin(length, maxBytes));
}

void UnixSocket::onReadable() {
    // The call queued by writeQueued() may arrive after an abort() or after the end was told.
    if (_fd < 0 || _ended)
        return;
    qsizetype got = 0;
    int error = 0;
    bool atEnd = false;
    while (bytesAvailable() < _readBufferSize) {
        const qsizetype room = qMin(kReadStep, _readBufferSize - bytesAvailable());
        const qsizetype before = _in.size();
        _in.resize(before + room);
        const ssize_t n = ::recv(_fd, _in.data() + before, size_t(room), 0);
        _in.resize(before + qMax<ssize_t>(n, 0));
        if (n > 0) {
            got += n;
            continue;
        }
        if (n == 0) {
            atEnd = true;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            error = errno;
        break;
    }
    QPointer<UnixSocket> self(this);
    // Told before the end, so that the last bytes reach the reader first. The handler may delete
    // this object; `self` is then null and no member may be touched.
    if (got > 0) {
        updateReadNotifier();
        emit readyRead();
        if (!self)
            return;
    }
    if (atEnd || error)
        end(error);
    else
        updateReadNotifier();
}

// True means queued, not sent: when the send fails inside this very call, the next write() is the
// first to return false.
bool UnixSocket::write(const QByteArray& bytes) {
    if (!isConnected() || _ended || _writeBroken)
        return false;
    _out.append(bytes);
    writeQueued();
    return true;
}

void UnixSocket::writeQueued() {
    while (_outAt < _out.size()) {
        const ssize_t n = ::send(_fd, _out.constData() + _outAt, size_t(_out.size() - _outAt),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            _outAt += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            _writeNotifier->setEnabled(true); // the rest when the socket takes more
            return;
        }
        // The peer has gone or stopped reading: nothing more can be written. The end of the
        // stream comes from the read side, after whatever the peer sent before.
        _writeBroken = true;
        _error = systemError(n < 0 ? errno : EPIPE);
        _out.clear();
        _outAt = 0;
        _writeNotifier->setEnabled(false);
        // Queued, so that readyRead() and ended() do not reach the caller in the middle of its own
        // write().
        QMetaObject::invokeMethod(this, &UnixSocket::onReadable, Qt::QueuedConnection);
        return;
    }
    _out.clear();
    _outAt = 0;
    if (_writeNotifier)
        _writeNotifier->setEnabled(false);
}

void UnixSocket::onWritable() {
    if (_fd < 0)
        return;
    if (!_connected) {
        // A connection that waited for the listener's queue.
        int error = 0;
        socklen_t length = sizeof(error);
        ::getsockopt(_fd, SOL_SOCKET, SO_ERROR, &error, &length);
        _writeNotifier->setEnabled(false);
        if (error != 0) {
            _error = systemError(error);
            abort();
        } else {
            _connected = true;
            updateReadNotifier();
        }
        emit connectFinished();
        return;
    }
    writeQueued();
}

// Runs once per connection, as only connectTo() and adopt() clear _ended. The descriptor stays
// open until abort(), and _in is kept for the reader.
void UnixSocket::end(int error) {
    if (_ended)
        return;
    _ended = true;
    if (error != 0)
        _error = systemError(error);
    if (_readNotifier)
        _readNotifier->setEnabled(false);
    if (_writeNotifier)
        _writeNotifier->setEnabled(false);
    _out.clear();
    _outAt = 0;
    _connected = false;
    emit ended();
}
