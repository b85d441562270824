#include "runtime/single_instance.h"

#include "config/config.h"
#include "runtime/log_desktop.h"
#include "runtime/unix_socket.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
const QByteArray kShow = "show";
const QByteArray kShown = "shown\n";
const QByteArray kClosing = "closing\n";
const QByteArray kTokenKey = "xdg-activation-token=";
const QByteArray kStartupIdKey = "desktop-startup-id=";
// A request is one line of a few hundred characters; anything longer is not ours.
constexpr qint64 kMaxRequest = 1024;
constexpr int kMaxToken = 400;

const char* phaseName(SingleInstance::Phase phase) {
    switch (phase) {
    case SingleInstance::Phase::starting:
        return "starting";
    case SingleInstance::Phase::running:
        return "running";
    case SingleInstance::Phase::closing:
        return "closing";
    }
    return "";
}

// Launchers' tokens are short printable ASCII; anything else is not forwarded.
bool isToken(const QByteArray& value) {
    if (value.isEmpty() || value.size() > kMaxToken)
        return false;
    return std::all_of(value.begin(), value.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// One exchange with the running client through a plain Unix socket, with time limits (a stopped
// client must not hang the start): this runs before the application object exists. Returns the
// reply line, or nothing.
QByteArray exchange(const QString& path, const QByteArray& request) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof(address.sun_path))
        return {};
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return {};
    QByteArray reply;
    const auto wait = [fd](short events, int timeoutMs) {
        pollfd p{fd, events, 0};
        return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & events);
    };
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        qsizetype written = 0;
        while (written < request.size() && wait(POLLOUT, 500)) {
            const ssize_t n =
                ::send(fd, request.constData() + written, size_t(request.size() - written), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            written += n;
        }
        char buffer[64];
        while (written == request.size() && !reply.contains('\n') && reply.size() < kMaxRequest &&
               wait(POLLIN, 2000)) {
            const ssize_t n = ::read(fd, buffer, sizeof(buffer));
            if (n <= 0)
                break;
            reply.append(buffer, n);
        }
    }
    ::close(fd);
    return reply;
}
} // namespace

ActivationRequest ActivationRequest::fromEnvironment() {
    return {qEnvironmentVariable("XDG_ACTIVATION_TOKEN"), qEnvironmentVariable("DESKTOP_STARTUP_ID")};
}

QByteArray ActivationRequest::encode() const {
    QByteArray line = kShow;
    if (const QByteArray token = activationToken.toLatin1(); isToken(token))
        line += ' ' + kTokenKey + token;
    if (const QByteArray id = startupId.toLatin1(); isToken(id))
        line += ' ' + kStartupIdKey + id;
    return line + '\n';
}

std::optional<ActivationRequest> ActivationRequest::decode(const QByteArray& line) {
    if (!line.endsWith('\n'))
        return std::nullopt;
    const QList<QByteArray> words = line.chopped(1).split(' ');
    if (words.first() != kShow)
        return std::nullopt;
    ActivationRequest request;
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QByteArray& word = words[i];
        const auto take = [&word](const QByteArray& key, QString& into) {
            if (!word.startsWith(key) || !isToken(word.mid(key.size())) || !into.isEmpty())
                return false;
            into = QString::fromLatin1(word.mid(key.size()));
            return true;
        };
        if (!take(kTokenKey, request.activationToken) && !take(kStartupIdKey, request.startupId))
            return std::nullopt;
    }
    return request;
}

QString SingleInstance::baseFor(const QString& servicePath) {
    // XDG_RUNTIME_DIR (private to the user), or Qt's per-user fallback when it is unset.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    const QByteArray key =
        QCryptographicHash::hash(QDir::cleanPath(QFileInfo(servicePath).absoluteFilePath()).toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return dir + QLatin1Char('/') + QString::fromUtf8(Config::APP_NAME) + QLatin1Char('-') +
           QString::fromLatin1(key);
}

SingleInstance::SingleInstance(const QString& servicePath, QObject* parent)
    : QObject(parent), _base(baseFor(servicePath)) {}

SingleInstance::~SingleInstance() {
    close();
    // The file stays: removing it could let two starts lock two different files.
    if (_lockFd >= 0)
        ::close(_lockFd);
}

SingleInstance::Lock SingleInstance::tryLock() {
    if (_lockFd < 0) {
        _lockFd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (_lockFd < 0)
            return Lock::error;
    }
    if (::flock(_lockFd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? Lock::busy : Lock::error;
    writeLockFile(Phase::starting);
    return Lock::taken;
}

void SingleInstance::writeLockFile(Phase phase) {
    // The holder's process id (for the message of a start that finds it silent) and its phase,
    // written at once: a reader sees the old or the new text, as both are shorter than a page.
    const QByteArray text =
        QByteArray::number(QCoreApplication::applicationPid()) + '\n' + phaseName(phase) + '\n';
    if (::pwrite(_lockFd, text.constData(), size_t(text.size()), 0) != text.size() ||
        ::ftruncate(_lockFd, text.size()) != 0)
        logger().error(QStringLiteral("Cannot write the lock file %1").arg(lockPath()));
}

void SingleInstance::setPhase(Phase phase) {
    if (_lockFd >= 0)
        writeLockFile(phase);
}

SingleInstance::Holder SingleInstance::readHolder() const {
    QFile file(lockPath());
    Holder holder;
    if (!file.open(QIODevice::ReadOnly))
        return holder;
    const QList<QByteArray> lines = file.read(128).split('\n');
    holder.pid = QString::fromLatin1(lines.value(0)).trimmed();
    for (Phase phase : {Phase::starting, Phase::running, Phase::closing}) {
        if (lines.value(1) == phaseName(phase))
            holder.phase = phase;
    }
    return holder;
}

SingleInstance::Outcome SingleInstance::start(const ActivationRequest& request,
                                              std::function<void(const QString&, Phase)> waiting, int waitMs,
                                              int silentMs) {
    const QDeadlineTimer waitDeadline(waitMs);
    // Restarted whenever the holder is seen starting or closing: only a holder that claims to run
    // and stays silent for `silentMs` is given up on early.
    QDeadlineTimer silentDeadline(silentMs);
    bool told = false;
    for (;;) {
        const Lock lock = tryLock();
        if (lock == Lock::taken)
            return Outcome::primary;
        if (lock == Lock::error) {
            _error =
                QStringLiteral("Cannot lock %1: %2").arg(lockPath(), QString::fromLocal8Bit(strerror(errno)));
            return Outcome::failed;
        }
        const Answer answer = askRunning(request);
        if (answer == Answer::shown)
            return Outcome::handedOver;
        const Holder holder = readHolder();
        // A holder that has written nothing yet has only just taken the lock: it is starting. One
        // that tells no phase we know is taken at its word that it runs.
        Phase phase = holder.pid.isEmpty() ? Phase::starting : holder.phase.value_or(Phase::running);
        if (answer == Answer::closing)
            phase = Phase::closing;
        if (phase != Phase::running) {
            silentDeadline.setRemainingTime(silentMs);
            if (!told && waiting) {
                waiting(holder.pid, phase);
                told = true;
            }
        }
        if (waitDeadline.hasExpired() || silentDeadline.hasExpired())
            break;
        QThread::msleep(50);
    }
    const Holder holder = readHolder();
    _error = QStringLiteral("%1 is already running (process %2) but does not answer; lock file %3")
                 .arg(QString::fromUtf8(Config::APP_DISPLAY_NAME),
                      holder.pid.isEmpty() ? QStringLiteral("?") : holder.pid, lockPath());
    return Outcome::failed;
}

SingleInstance::Answer SingleInstance::askRunning(const ActivationRequest& request) {
    const QByteArray reply = exchange(serverPath(), request.encode());
    if (reply == kShown)
        return Answer::shown;
    return reply == kClosing ? Answer::closing : Answer::none;
}

void SingleInstance::listen() {
    if (_listener)
        return;
    const QByteArray path = QFile::encodeName(serverPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto fail = [this](const QString& what) {
        logger().error(QStringLiteral("Cannot listen on %1: %2").arg(serverPath(), what));
        if (_listenFd >= 0)
            ::close(_listenFd);
        _listenFd = -1;
    };
    // Without the socket a later start cannot reach us, but it still finds the lock and says
    // so; the client itself runs.
    if (size_t(path.size()) >= sizeof(address.sun_path))
        return fail(QString::fromLocal8Bit(strerror(ENAMETOOLONG)));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // We hold the lock, so a socket file left here is a crashed client's.
    ::unlink(path.constData());
    _listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (_listenFd < 0)
        return fail(QString::fromLocal8Bit(strerror(errno)));
    // Only the user may connect: the file is made private before anyone can connect to it.
    if (::bind(_listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(path.constData(), 0600) != 0 || ::listen(_listenFd, 4) != 0)
        return fail(QString::fromLocal8Bit(strerror(errno)));
    _listener = new QSocketNotifier(qintptr(_listenFd), QSocketNotifier::Read, this);
    connect(_listener, &QSocketNotifier::activated, this, &SingleInstance::onConnection);
    // Answering needs the event loop: the phase changes when it runs.
    QMetaObject::invokeMethod(
        this, [this] { setPhase(Phase::running); }, Qt::QueuedConnection);
}

void SingleInstance::close() {
    if (!_listener)
        return;
    delete _listener;
    _listener = nullptr;
    ::close(_listenFd);
    _listenFd = -1;
    ::unlink(QFile::encodeName(serverPath()).constData());
}

void SingleInstance::onConnection() {
    for (;;) {
        const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN: all taken; anything else: the next connection tries again
        }
        auto* socket = new UnixSocket(this);
        socket->adopt(fd);
        connect(socket, &UnixSocket::ended, socket, &QObject::deleteLater);
        const auto answer = [this, socket] {
            if (!socket->canReadLine() && socket->bytesAvailable() < kMaxRequest)
                return;
            if (const auto request = ActivationRequest::decode(socket->readLine(kMaxRequest + 1))) {
                const bool shown = activate ? activate(*request) : false;
                socket->write(shown ? kShown : kClosing);
            }
            // The reply is a few bytes, taken by the socket at once.
            socket->abort();
            socket->deleteLater();
        };
        connect(socket, &UnixSocket::readyRead, this, answer);
        if (socket->bytesAvailable() > 0)
            answer();
    }
}
