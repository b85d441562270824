#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QSocketNotifier;

// What a later start hands to the running client: the launcher's tokens from its environment,
// with which the running client may activate its window (a compositor or window manager
// raises a window only for the launch the user asked for).
struct ActivationRequest {
    QString activationToken; // XDG_ACTIVATION_TOKEN (Wayland, xdg-activation)
    QString startupId;       // DESKTOP_STARTUP_ID (X11 startup notification)

    static ActivationRequest fromEnvironment();
    // One line: "show", then "xdg-activation-token=…" and "desktop-startup-id=…" for the tokens
    // present. A token that is not printable ASCII without spaces is left out.
    QByteArray encode() const;
    static std::optional<ActivationRequest> decode(const QByteArray& line);
    bool operator==(const ActivationRequest&) const = default;
};

// One running client per user and per service socket. The first start holds a lock file
// in the user's runtime directory and listens on a local socket beside it; a later start
// asks that client, over the socket, to bring its window to the front, and then ends.
// Clients of different services (tests, demos, benchmarks) never meet. The lock is an
// flock(2) on the file, which the kernel drops when its process ends, so a crashed client
// never leaves a lock behind, whatever became of its process id.
//
// start() needs no application object and no display: a later start hands over even where
// no window could be opened.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // How far the client holding the lock is, as the lock file tells a later start.
    enum class Phase {
        starting, // not yet answering: a later start waits for it
        running,  // answers later starts
        closing,  // its lock goes with its process: a later start waits to take it
    };
    enum class Outcome {
        primary,    // this process runs the client; listen() once the event loop exists
        handedOver, // the running client shows its window; this process ends with 0
        failed,     // the running client does not answer; see error()
    };

    explicit SingleInstance(const QString& servicePath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or hands `request` over to the running client. A client that tells it is
    // starting or closing is waited for up to `waitMs` (the first time, `waiting` is called with
    // the holder's process id and phase, to tell the user); one that tells it is running, but does
    // not answer, up to `silentMs`.
    Outcome start(const ActivationRequest& request = ActivationRequest::fromEnvironment(),
                  std::function<void(const QString& pid, Phase phase)> waiting = {}, int waitMs = 30000,
                  int silentMs = 5000);
    QString error() const { return _error; }
    // Answers later starts; needs the application object. Until then they wait for it. The
    // lock file tells "running" once the event loop answers.
    void listen();
    // Records the holder's phase in the lock file.
    void setPhase(Phase phase);
    // The holder's process id and phase, as the lock file tells them.
    struct Holder {
        QString pid;
        std::optional<Phase> phase;
    };
    Holder readHolder() const;
    // Stops answering (before the application object goes).
    void close();

    // Asked when another start wants the window; false while the window is closing.
    std::function<bool(const ActivationRequest&)> activate;

    QString lockPath() const { return _base + QStringLiteral(".lock"); }
    QString serverPath() const { return _base + QStringLiteral(".sock"); }
    // The per-user directory and the file name stem for a service socket path.
    static QString baseFor(const QString& servicePath);

private:
    enum class Answer { shown, closing, none };
    enum class Lock { taken, busy, error };
    Lock tryLock();
    void writeLockFile(Phase phase);
    Answer askRunning(const ActivationRequest& request);
    void onConnection();

    QString _base;
    int _lockFd = -1;
    int _listenFd = -1;
    QSocketNotifier* _listener = nullptr;
    QString _error;
};
