#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>

// One running client per user and per service socket. The first start holds a lock file
// in the user's runtime directory and listens on a local socket beside it; a later start
// asks that client, over the socket, to bring its window to the front, and then ends.
// Clients of different services (tests, demos, benchmarks) never meet. The lock is an
// flock(2) on the file, which the kernel drops when its process ends, so a crashed client
// never leaves a lock behind, whatever became of its process id.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        primary,    // this process runs the client
        handedOver, // the running client shows its window; this process ends with 0
        failed,     // the running client does not answer; see error()
    };

    explicit SingleInstance(const QString& servicePath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or hands over to the running client. A client that is closing
    // is waited for (its lock goes with its process) up to `timeoutMs`.
    Outcome start(int timeoutMs = 5000);
    QString error() const { return _error; }

    // Asked when another start wants the window; false while the window is closing.
    std::function<bool()> activate;

    QString lockPath() const { return _base + QStringLiteral(".lock"); }
    QString serverPath() const { return _base + QStringLiteral(".sock"); }
    // The per-user directory and the file name stem for a service socket path.
    static QString baseFor(const QString& servicePath);

private:
    enum class Answer { shown, closing, none };
    enum class Lock { taken, busy, error };
    Lock tryLock();
    Answer askRunning();
    bool listen();
    void onConnection();

    QString _base;
    int _lockFd = -1;
    QLocalServer _server;
    QString _error;
};
