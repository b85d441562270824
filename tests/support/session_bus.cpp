/*
 * Runs a dbus-daemon of its own on a socket in a temporary directory and points
 * DBUS_SESSION_BUS_ADDRESS at it. start() returns true only after the daemon has printed its
 * address; otherwise _error holds the reason.
 */
#include "support/session_bus.h"

#include <QDeadlineTimer>

// Asks the daemon to end, kills it after 3 s, and waits again so that a killed daemon is collected
// too.
PrivateSessionBus::~PrivateSessionBus() {
    if (_daemon.state() != QProcess::NotRunning) {
        _daemon.terminate();
        if (!_daemon.waitForFinished(3000))
            _daemon.kill();
        _daemon.waitForFinished(3000);
    }
}

bool PrivateSessionBus::start() {
    _daemon.setProgram(QStringLiteral("dbus-daemon"));
    // Without --nofork the daemon could detach, and QProcess could no longer watch or end it. The
    // address goes to descriptor 1, standard output.
    _daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1"),
                          QStringLiteral("--address=unix:path=") + _dir.filePath(QStringLiteral("bus"))});
    _daemon.setProcessChannelMode(QProcess::SeparateChannels);
    _daemon.start();
    if (!_daemon.waitForStarted(5000)) {
        _error = QStringLiteral("dbus-daemon does not start: ") + _daemon.errorString();
        return false;
    }
    QByteArray out;
    const QDeadlineTimer deadline(10000);
    // The address can arrive in pieces, so reading goes on until a line feed, the daemon's exit or
    // the 10 s limit.
    while (!out.contains('\n') && !deadline.hasExpired() && _daemon.state() == QProcess::Running) {
        _daemon.waitForReadyRead(int(deadline.remainingTime()));
        out += _daemon.readAllStandardOutput();
    }
    if (!out.contains('\n')) {
        _error = QStringLiteral("dbus-daemon gave no address: ") +
                 QString::fromLocal8Bit(_daemon.readAllStandardError());
        return false;
    }
    _address = QString::fromUtf8(out.left(out.indexOf('\n'))).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", _address.toUtf8());
    return true;
}
