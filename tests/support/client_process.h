#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Runs the real client (the binary named by TW_CLIENT_BIN) headless, with a private home
// directory, against the socket path given. Its output is drained as it comes (a flood of log
// lines must never block it on a full pipe); the tail and the size are kept.
class ClientProcess {
public:
    ClientProcess();
    ~ClientProcess();
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    // `extraEnv` is added to (and overrides) the environment of the test.
    bool start(const QString& socketPath, const QProcessEnvironment& extraEnv = {});
    // Closes the window the way the window system would ask it to (SIGTERM), then kills.
    void stop(int timeoutMs = 5000);
    bool isRunning() const;
    qint64 processId() const;
    int exitCode() const;
    QProcess::ExitStatus exitStatus() const;

    // Open file descriptors and resident memory (kB) of the running client, from /proc.
    int fdCount() const;
    // What each open file descriptor refers to ("5 -> socket:[1234]"), for reports.
    QStringList fdTargets() const;
    qint64 residentKb() const;

    QString home() const { return _dir.path(); }
    // Everything printed so far (standard output and error together), up to the last 4 MB.
    QByteArray output() const { return _output; }
    qint64 outputBytes() const { return _outputBytes; }

private:
    QTemporaryDir _dir;
    std::unique_ptr<QProcess> _process;
    QByteArray _output;
    qint64 _outputBytes = 0;
};
