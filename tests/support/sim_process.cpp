/*
 * Runs the service as a child process and talks to it through a control socket or its standard
 * input. Output handlers collect what the child prints in _stdout and _stderr, and the readiness
 * check, the restart count and the answers to standard-input commands are all worked out from
 * _stdout. They therefore depend on the event loop running, which the qWaitFor calls see to. The
 * process object outlives stop, so the exit code and the output can still be read until the next
 * start.
 */
#include "support/sim_process.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <QDir>
#include <QLocalSocket>
#include <QTest>

namespace {
const QByteArray kListening = "tarnwickd-sim: listening on ";

bool isAnswer(const QByteArray& line) {
    return line == "ok" || line.startsWith("error: ");
}
} // namespace

SimProcess::SimProcess() : _dir(QDir::tempPath() + QStringLiteral("/twsim-XXXXXX")) {}

SimProcess::~SimProcess() {
    stop();
}

QString SimProcess::socketPath() const {
    return _dir.filePath(QStringLiteral("tarnwickd.sock"));
}
QString SimProcess::stateDir() const {
    return _dir.filePath(QStringLiteral("state"));
}
QString SimProcess::controlPath() const {
    return _dir.filePath(QStringLiteral("control.sock"));
}

void SimProcess::exportSocketPath() const {
    qputenv("TARNWICKD_SOCKET", socketPath().toUtf8());
}

bool SimProcess::start(const QStringList& extraArgs, int timeoutMs) {
    // A previous run must end first, because the new one is given the same socket paths and state
    // directory.
    stop();
    QString binary = qEnvironmentVariable("TW_SIM_BIN");
    // Run by hand from build/tests, the service sits beside the tests' directory.
    if (binary.isEmpty())
        binary = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/tarnwickd-sim");
    if (!QFileInfo(binary).isExecutable()) {
        qWarning("SimProcess: no tarnwickd-sim at %s (set TW_SIM_BIN)", qPrintable(binary));
        return false;
    }
    QStringList args = {QStringLiteral("--socket"),  socketPath(), QStringLiteral("--state-dir"), stateDir(),
                        QStringLiteral("--control"), controlPath()};
    // The test looks for the switch as a list element of its own, so pass the name and its value
    // as two separate strings.
    if (!extraArgs.contains(QStringLiteral("--route-delay")))
        args << QStringLiteral("--route-delay") << QStringLiteral("200");
    if (!extraArgs.contains(QStringLiteral("--restart-pause")))
        args << QStringLiteral("--restart-pause") << QStringLiteral("200");
    args += extraArgs;

    // Emptied before the launch, so that waitForListening(1) below cannot be satisfied by a line
    // from the previous run.
    _stdout.clear();
    _stderr.clear();
    _process = std::make_unique<QProcess>();
    QProcess* process = _process.get();
    // The process is also the context object, so the handlers are disconnected when it is
    // destroyed.
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [this, process] { _stdout += process->readAllStandardOutput(); });
    QObject::connect(process, &QProcess::readyReadStandardError, process,
                     [this, process] { _stderr += process->readAllStandardError(); });
    process->start(binary, args);
    if (!process->waitForStarted(timeoutMs)) {
        qWarning("SimProcess: cannot start %s: %s", qPrintable(binary), qPrintable(process->errorString()));
        return false;
    }
    if (!waitForListening(1, timeoutMs)) {
        qWarning("SimProcess: no listening line; output:\n%s\n%s", _stdout.constData(), _stderr.constData());
        return false;
    }
    return true;
}

void SimProcess::stop(int timeoutMs) {
    _control.reset();
    if (!_process)
        return;
    if (_process->state() != QProcess::NotRunning) {
        // The quit command lets the service remove its socket files; a signal would too.
        _process->write("quit\n");
        // This is the class's own wait, which keeps the event loop turning; after a kill the
        // blocking QProcess wait is used instead.
        if (!waitForFinished(timeoutMs)) {
            _process->kill();
            _process->waitForFinished(timeoutMs);
        }
    }
    // Collects output that the handlers have not yet picked up, so the last lines before the exit
    // are kept.
    _stdout += _process->readAllStandardOutput();
    _stderr += _process->readAllStandardError();
}

bool SimProcess::isRunning() const {
    return _process && _process->state() != QProcess::NotRunning;
}

bool SimProcess::waitForFinished(int timeoutMs) {
    // A service that was never started counts as finished.
    if (!_process)
        return true;
    return QTest::qWaitFor([this] { return _process->state() == QProcess::NotRunning; }, timeoutMs);
}

qint64 SimProcess::processId() const {
    return _process ? _process->processId() : 0;
}

int SimProcess::exitCode() const {
    return _process ? _process->exitCode() : -1;
}

QProcess::ExitStatus SimProcess::exitStatus() const {
    return _process ? _process->exitStatus() : QProcess::CrashExit;
}

int SimProcess::listeningCount() const {
    return int(_stdout.count(kListening));
}

bool SimProcess::waitForListening(int count, int timeoutMs) {
    // The wait also ends when the process exits, so a failed start is noticed without sitting out
    // the timeout; the second count tells the two outcomes apart.
    return QTest::qWaitFor([&] { return listeningCount() >= count || !isRunning(); }, timeoutMs) &&
           listeningCount() >= count;
}

QString SimProcess::command(const QString& line, int timeoutMs) {
    // The connection is kept between commands and opened anew once it has dropped, for example
    // after the service was restarted.
    if (!_control || _control->state() != QLocalSocket::ConnectedState) {
        _control = std::make_unique<QLocalSocket>();
        _control->connectToServer(controlPath());
        if (_control->state() != QLocalSocket::ConnectedState && !_control->waitForConnected(timeoutMs))
            return {};
    }
    _control->write(line.toUtf8() + '\n');
    _control->flush();
    if (!QTest::qWaitFor([this] { return _control->canReadLine(); }, timeoutMs))
        return {};
    return QString::fromUtf8(_control->readLine()).trimmed();
}

QString SimProcess::commandViaStdin(const QString& line, int timeoutMs) {
    if (!isRunning())
        return {};
    // Only output after this position is searched, so the answer to an earlier command is not
    // taken for this one.
    const qsizetype from = _stdout.size();
    _process->write(line.toUtf8() + '\n');
    QByteArray answer;
    (void)QTest::qWaitFor(
        [&] {
            // Split afresh on each check: "note\nok\ner" gives "note", "ok" and "er"; the loop
            // looks at the first two and leaves "er" until it is complete.
            const QList<QByteArray> lines = _stdout.mid(from).split('\n');
            // The last element is an unfinished line (or empty).
            for (qsizetype i = 0; i + 1 < lines.size(); ++i)
                if (isAnswer(lines[i])) {
                    answer = lines[i];
                    return true;
                }
            return false;
        },
        timeoutMs);
    return QString::fromUtf8(answer);
}
