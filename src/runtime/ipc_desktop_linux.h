#pragma once

#include "runtime/ipc_desktop.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

class QLocalSocket;

// Unix-domain socket transport. Bytes in are read one character per byte (ISO 8859-1);
// lines end at LF, CR or CRLF. Text out is UTF-8 followed by one LF. A line longer than the
// cap is reported once and dropped, so a service that never ends a line cannot exhaust memory.
class IPCTransportLinux : public QObject, public IPCTransport {
    Q_OBJECT
public:
    explicit IPCTransportLinux(QString socketPath = QString());
    ~IPCTransportLinux() override;

    void onReceive(ReceiveHandler handler) override { _receiveHandler = std::move(handler); }
    void onDisconnectFromServer(DisconnectHandler handler) override {
        _disconnectHandler = std::move(handler);
    }
    QCoro::Task<void> start() override;
    void send(const QString& line) override;
    void close() override;

    // Above the largest service log a reply carries.
    static constexpr qsizetype kDefaultMaxLineBytes = qsizetype(64) * 1024 * 1024;
    void setMaxLineBytes(qsizetype bytes) { _maxLineBytes = bytes; }

    QString socketPath() const { return _path; }
    qsizetype socketCount() const { return _sockets.size(); }
    qsizetype pendingBytes() const { return _pending.size(); }

    // The framing of received bytes, as the socket drives it: one chunk of the stream as it
    // was read, and the end of the stream (an unterminated last line is delivered).
    void receiveBytes(const QByteArray& chunk);
    void receiveEnd();

private:
    void readFrom(QLocalSocket* socket);
    void deliver(const QByteArray& line);
    void appendPending(const char* data, qsizetype size);
    void reportOverlong();
    void disconnectStep(QLocalSocket* socket);

    QString _path;
    QList<QLocalSocket*> _sockets;
    ReceiveHandler _receiveHandler;
    DisconnectHandler _disconnectHandler;
    QByteArray _pending;      // bytes of a line not yet terminated
    bool _skipLF = false;     // the previous chunk ended with CR: a leading LF belongs to it
    bool _discarding = false; // inside a line past the cap: drop bytes up to its end
    qsizetype _maxLineBytes = kDefaultMaxLineBytes;
};
