#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QLocalSocket;

// Runs the substitute service tarnwickd-sim (the binary named by TW_SIM_BIN) on a private
// socket, with a private state directory and a control socket, all inside one temporary
// directory that lives as long as this object. Stopping and starting again keeps the state
// directory, which is how a restart of the service is simulated.
//
// Every wait spins the event loop, so sockets of the test keep working meanwhile.
class SimProcess {
public:
    SimProcess();
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts the service and waits for its listening line. The helper passes --socket,
    // --state-dir and --control, and, unless `extraArgs` sets them, --route-delay 200 and
    // --restart-pause 200 so that tests do not wait for the demo timings.
    bool start(const QStringList& extraArgs = {}, int timeoutMs = 10000);
    // Asks the service to quit and waits for it to end (killing it if it does not).
    void stop(int timeoutMs = 10000);
    bool isRunning() const;
    bool waitForFinished(int timeoutMs = 10000);
    int exitCode() const;
    qint64 processId() const;
    QProcess::ExitStatus exitStatus() const;

    QString socketPath() const;
    QString stateDir() const;
    QString controlPath() const;
    QString directory() const { return _dir.path(); }
    // Sets TARNWICKD_SOCKET to this service's socket, for client code in the test process.
    void exportSocketPath() const;

    // One control command over the control socket; the answer line ("ok" or "error: ..."), or
    // an empty string when none came in time.
    QString command(const QString& line, int timeoutMs = 10000);
    // The same over standard input; the answer is taken from standard output.
    QString commandViaStdin(const QString& line, int timeoutMs = 10000);

    // Listening lines printed since the last start; the count grows with each restart.
    int listeningCount() const;
    bool waitForListening(int count, int timeoutMs = 10000);

    // Everything printed on standard output / standard error since the last start.
    QByteArray output() const { return _stdout; }
    QByteArray errorOutput() const { return _stderr; }

private:
    QTemporaryDir _dir;
    std::unique_ptr<QProcess> _process;
    std::unique_ptr<QLocalSocket> _control;
    QByteArray _stdout;
    QByteArray _stderr;
};
