/*
 * Starts the client binary as a child process in an isolated environment and observes it from
 * outside. start() builds the environment, then connects the output handler before launching, so
 * that no early output is missed. The handler fills _output and _outputBytes, while the descriptor
 * and memory figures are read from /proc by process id and so need Linux. stop() leaves the
 * QProcess object in place, so the exit code and status can still be read afterwards.
 */
#include "support/client_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {
constexpr qsizetype kKeptOutput = 4 * 1024 * 1024;
}

ClientProcess::ClientProcess() : _dir(QDir::tempPath() + QStringLiteral("/twclient-XXXXXX")) {}

// Stopping here matters because _output is destroyed before _process: the client has to end while
// the output handler still has its buffer. _dir goes last, after the client has stopped using it.
ClientProcess::~ClientProcess() {
    stop();
}

bool ClientProcess::start(const QString& socketPath, const QProcessEnvironment& extraEnv) {
    QString binary = qEnvironmentVariable("TW_CLIENT_BIN");
    if (binary.isEmpty())
        binary = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/tarnwick-orva");
    if (!QFileInfo(binary).isExecutable()) {
        qWarning("ClientProcess: no client at %s (set TW_CLIENT_BIN)", qPrintable(binary));
        return false;
    }
    // Desktop notifications go to a stand-in that ends at once (without notify-send the client
    // falls back to the session bus, whose connection attempt holds a descriptor for 25 s).
    const QString bin = _dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    QFile notify(bin + QStringLiteral("/notify-send"));
    if (notify.open(QIODevice::WriteOnly)) {
        notify.write("#!/bin/sh\nexit 0\n");
        notify.close();
        notify.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The directory goes in front of the inherited PATH, so this notify-send is found before an
    // installed one.
    env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("HOME"), _dir.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), _dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), _dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TARNWICKD_SOCKET"), socketPath);
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Inserted last so that a test can override every setting above, and can pass a bus address
    // although the inherited one was removed.
    env.insert(extraEnv);

    _output.clear();
    _outputBytes = 0;
    _process = std::make_unique<QProcess>();
    QProcess* process = _process.get();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(_dir.path());
    // Runs from the event loop or inside a waitFor call of the process. With process as the
    // context object, the connection ends together with it.
    QObject::connect(process, &QProcess::readyRead, process, [this, process] {
        const QByteArray bytes = process->readAll();
        _outputBytes += bytes.size();
        _output += bytes;
        // Drops the oldest bytes: with 4194300 kept and 10 new ones, 6 are removed from the front
        // to get back to 4194304. _outputBytes still counts them.
        if (_output.size() > kKeptOutput)
            _output.remove(0, _output.size() - kKeptOutput);
    });
    process->start(binary, {});
    if (!process->waitForStarted(10000)) {
        qWarning("ClientProcess: cannot start %s: %s", qPrintable(binary),
                 qPrintable(process->errorString()));
        return false;
    }
    return true;
}

// The timeout applies to each of the two waits, so with the default 5000 ms a client that ignores
// SIGTERM can take up to about 10 s. Does nothing when no client runs.
void ClientProcess::stop(int timeoutMs) {
    if (!_process || _process->state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(_process->processId()), SIGTERM);
    if (!_process->waitForFinished(timeoutMs)) {
        _process->kill();
        _process->waitForFinished(timeoutMs);
    }
}

bool ClientProcess::isRunning() const {
    return _process && _process->state() == QProcess::Running;
}

qint64 ClientProcess::processId() const {
    return _process ? _process->processId() : 0;
}

int ClientProcess::exitCode() const {
    return _process ? _process->exitCode() : -1;
}

// CrashExit before any start, so that a client that was never launched does not pass for one that
// ended normally.
QProcess::ExitStatus ClientProcess::exitStatus() const {
    return _process ? _process->exitStatus() : QProcess::CrashExit;
}

int ClientProcess::fdCount() const {
    if (!isRunning())
        return -1;
    // QDir::Files alone would leave out sockets, pipes and devices, which QDir::System adds.
    return int(
        QDir(QStringLiteral("/proc/%1/fd").arg(processId())).entryList(QDir::Files | QDir::System).size());
}

QStringList ClientProcess::fdTargets() const {
    QStringList targets;
    if (!isRunning())
        return targets;
    const QDir dir(QStringLiteral("/proc/%1/fd").arg(processId()));
    for (const QString& fd : dir.entryList(QDir::Files | QDir::System))
    {
        char target[512];
        // readlink writes no terminating zero, so its result is used as the length below. If the
        // descriptor was closed since the listing, the result is -1 and the entry keeps its number
        // with an empty target.
        const ssize_t n = ::readlink(QFile::encodeName(dir.filePath(fd)).constData(), target, sizeof target);
        targets << fd + QStringLiteral(" -> ") + QString::fromLocal8Bit(target, n > 0 ? n : 0);
    }
    return targets;
}

qint64 ClientProcess::residentKb() const {
    if (!isRunning())
        return -1;
    QFile status(QStringLiteral("/proc/%1/status").arg(processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmRSS:   51200 kB" is cut after the colon, trimmed and split at the space,
    // which gives 51200.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
