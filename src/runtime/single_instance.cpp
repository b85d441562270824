#include "runtime/single_instance.h"

#include "config/config.h"
#include "runtime/log_desktop.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
const QByteArray kShow = "show\n";
const QByteArray kShown = "shown\n";
const QByteArray kClosing = "closing\n";
// Requests are one short word; anything longer is not ours.
constexpr qint64 kMaxRequest = 64;
} // namespace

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
    : QObject(parent), _base(baseFor(servicePath)) {
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    _server.setMaxPendingConnections(4);
    connect(&_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

SingleInstance::~SingleInstance() {
    _server.close();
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
    // The holder's process id, for the message of a start that finds it silent.
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    if (::ftruncate(_lockFd, 0) != 0 || ::pwrite(_lockFd, pid.constData(), size_t(pid.size()), 0) < 0)
        logger().error(QStringLiteral("Cannot write the lock file %1").arg(lockPath()));
    return Lock::taken;
}

SingleInstance::Outcome SingleInstance::start(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const Lock lock = tryLock();
        if (lock == Lock::taken)
            return listen() ? Outcome::primary : Outcome::failed;
        if (lock == Lock::error) {
            _error =
                QStringLiteral("Cannot lock %1: %2").arg(lockPath(), QString::fromLocal8Bit(strerror(errno)));
            return Outcome::failed;
        }
        // The holder may still be starting (not listening yet) or be closing (its lock goes
        // with its process); both pass quickly.
        if (askRunning() == Answer::shown)
            return Outcome::handedOver;
        if (deadline.hasExpired())
            break;
        QThread::msleep(50);
    }
    QFile file(lockPath());
    const QString pid =
        file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readLine(32)).trimmed() : QString();
    _error = QStringLiteral("%1 is already running (process %2) but does not answer; lock file %3")
                 .arg(QString::fromUtf8(Config::APP_DISPLAY_NAME), pid.isEmpty() ? QStringLiteral("?") : pid,
                      lockPath());
    return Outcome::failed;
}

SingleInstance::Answer SingleInstance::askRunning() {
    QLocalSocket socket;
    socket.connectToServer(serverPath());
    if (!socket.waitForConnected(500))
        return Answer::none;
    socket.write(kShow);
    if (!socket.waitForBytesWritten(500))
        return Answer::none;
    QByteArray reply;
    while (!reply.contains('\n') && reply.size() < kMaxRequest && socket.waitForReadyRead(2000))
        reply += socket.read(kMaxRequest);
    if (reply == kShown)
        return Answer::shown;
    return reply == kClosing ? Answer::closing : Answer::none;
}

bool SingleInstance::listen() {
    // We hold the lock, so a socket file left here is a crashed client's.
    QLocalServer::removeServer(serverPath());
    if (_server.listen(serverPath()))
        return true;
    // Without the socket a later start cannot reach us, but it still finds the lock and
    // says so; the client itself runs.
    logger().error(QStringLiteral("Cannot listen on %1: %2").arg(serverPath(), _server.errorString()));
    return true;
}

void SingleInstance::onConnection() {
    while (QLocalSocket* socket = _server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine() && socket->bytesAvailable() < kMaxRequest)
                return;
            const QByteArray request = socket->read(kMaxRequest);
            if (request == kShow) {
                const bool shown = activate ? activate() : false;
                socket->write(shown ? kShown : kClosing);
            }
            socket->disconnectFromServer();
        });
    }
}
