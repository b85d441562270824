/*
 * Starts Xvfb on a display number that looks unused and ends it together with the object. start
 * reports success only once the server's socket file exists, and moves on to the next number if
 * the server exits or is too slow.
 */
#include "support/xvfb.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

XvfbProcess::~XvfbProcess() {
    if (_process.state() != QProcess::NotRunning) {
        _process.terminate();
        if (!_process.waitForFinished(3000))
            _process.kill();
        _process.waitForFinished(3000);
    }
}

bool XvfbProcess::start() {
    // Process id 4242 gives 100 + 242 = 342, so the numbers 342 to 361 are tried.
    const int first = 100 + int(QCoreApplication::applicationPid() % 400);
    for (int n = first; n < first + 20; ++n) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        if (QFileInfo::exists(socket) || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        _process.start(QStringLiteral("Xvfb"),
                       {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!_process.waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(10000);
        // waitForStarted shows only that the program was launched; the socket file appears later,
        // and an early exit ends the wait.
        while (!deadline.hasExpired() && _process.state() == QProcess::Running && !QFileInfo::exists(socket))
            QThread::msleep(20);
        if (_process.state() == QProcess::Running && QFileInfo::exists(socket)) {
            _display = QStringLiteral(":%1").arg(n);
            return true;
        }
        _process.kill(); // another server took the number meanwhile
        _process.waitForFinished(3000);
    }
    return false;
}
