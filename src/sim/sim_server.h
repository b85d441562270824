#pragma once

#include "sim/sim_log.h"
#include "sim/sim_service.h"

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <functional>
#include <map>
#include <memory>

// Splits a byte stream into lines ended by LF (a CR before the LF is dropped). A line longer
// than the cap is discarded up to its LF; the stream goes on after it.
class SimLineSplitter {
public:
    explicit SimLineSplitter(qsizetype cap) : _cap(cap) {}
    // Calls onLine for each complete line and onOverflow once for each line that grew too long.
    void feed(const QByteArray& data, const std::function<void(QByteArray)>& onLine,
              const std::function<void()>& onOverflow);

private:
    qsizetype _cap;
    QByteArray _buffer;
    bool _discarding = false;
};

struct SimServerOptions {
    QString socketPath;
    QString controlPath; // empty: no control socket
    int restartPauseMs = 1000;
    int replyDelayMs = 0;
};

// The sockets of the service: the request socket with its framing and dispatch, route-status
// events to every client, the restart, and the control channel (standard input and an
// optional second socket) that scripts the fault switches.
class SimServer : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype kMaxRequestLine = 1 << 20;
    static constexpr qsizetype kMaxControlLine = 64 * 1024;

    SimServer(SimService& service, SimLog& log, SimServerOptions options, QObject* parent = nullptr);
    ~SimServer() override;

    // Listens on the request socket (and the control socket when one is set) and prints the
    // readiness line. False with *problem set when a socket cannot be opened.
    bool start(QString* problem);
    // Reads control commands from standard input as well.
    void enableStandardInput();
    // Runs one control command; answers "ok" or "error: ...", nothing for a blank line.
    QString runCommand(const QString& line);
    // Closes every connection and both sockets (their files are removed).
    void shutdown();

signals:
    // A quit command, or a failure to listen again after a restart (status 1).
    void quitRequested(int status);

private:
    struct Peer {
        explicit Peer(qsizetype cap) : lines(cap) {}
        int id = 0;
        bool control = false;
        bool closed = false;
        QLocalSocket* socket = nullptr;
        SimLineSplitter lines;
        qint64 stormLeft = 0; // route-status events of a storm still to write
        qint64 stormSent = 0;
        QMetaObject::Connection stormLink;
    };

    bool listen(QLocalServer& server, const QString& path, QString* problem);
    void acceptPeers(QLocalServer& server, bool control);
    void readPeer(QLocalSocket* socket);
    void removePeer(QLocalSocket* socket);
    void handleRequest(Peer& peer, const QByteArray& line);
    void handleControl(Peer& peer, const QByteArray& line);
    void reply(Peer& peer, Json message, std::function<void()> then = {});
    void broadcastStatus(const QString& status);
    void startStorm(qint64 count);
    void pumpStorm(QLocalSocket* socket);
    void restart();
    void dropClients();
    void readStandardInput();
    QString setFailure(const QString& args);

    QList<QPointer<QLocalSocket>> clientSockets() const;
    static void writeLine(QLocalSocket* socket, const Json& message);
    static std::string statusEventLine(const QString& status);

    SimService& _service;
    SimLog& _log;
    SimServerOptions _options;
    QLocalServer _server;
    QLocalServer _controlServer;
    std::map<QLocalSocket*, std::unique_ptr<Peer>> _peers;
    int _nextPeerId = 1;
    bool _frozen = false;
    bool _restarting = false;
    QSocketNotifier* _stdin = nullptr;
    SimLineSplitter _stdinLines{kMaxControlLine};
};
