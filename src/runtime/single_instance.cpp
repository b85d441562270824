#include "runtime/single_instance.h"

#include "config/config.h"
#include "runtime/log_desktop.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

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
    : QObject(parent), _base(baseFor(servicePath)), _lock(lockPath()) {
    // Stale only when its process is gone, never by age: a client runs for days.
    _lock.setStaleLockTime(0);
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    _server.setMaxPendingConnections(4);
    connect(&_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

SingleInstance::~SingleInstance() {
    _server.close();
}

SingleInstance::Outcome SingleInstance::start(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (_lock.tryLock(0))
            return listen() ? Outcome::primary : Outcome::failed;
        if (_lock.error() != QLockFile::LockFailedError) {
            _error = QStringLiteral("Cannot create the lock file %1").arg(lockPath());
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
    qint64 pid = 0;
    QString host, app;
    _lock.getLockInfo(&pid, &host, &app);
    _error = QStringLiteral("%1 is already running (process %2) but does not answer; lock file %3")
                 .arg(QString::fromUtf8(Config::APP_DISPLAY_NAME))
                 .arg(pid)
                 .arg(lockPath());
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
