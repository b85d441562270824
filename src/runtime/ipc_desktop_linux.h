#pragma once

#include "runtime/ipc_desktop.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class UnixSocket;

// Unix-domain socket transport. Bytes in are read one character per byte (ISO 8859-1);
// lines end at LF, CR or CRLF. Text out is UTF-8 followed by one LF. A line longer than the
// cap is reported once and dropped, so a service that never ends a line cannot exhaust memory.
// Lines from the socket are handed over for at most a few milliseconds per turn of the event
// loop and the socket buffers little, so a flooding service is held back by the socket rather
// than holding the window.
class IPCTransportLinux : public QObject, public IPCTransport {
    Q_OBJECT
public:
    explicit IPCTransportLinux(QString socketPath = QString());
    ~IPCTransportLinux() override;

    void onReceive(ReceiveHandler handler) override {
        _receiveHandler = std::move(handler);
        _bytesHandler = nullptr;
    }
    void onReceiveBytes(ReceiveBytesHandler handler) override {
        _bytesHandler = std::move(handler);
        _receiveHandler = nullptr;
    }
    void onDisconnectFromServer(DisconnectHandler handler) override {
        _disconnectHandler = std::move(handler);
    }
    QCoro::Task<void> start() override;
    void send(const QString& line) override;
    void close() override;

    // Above the largest service log a reply carries.
    static constexpr qsizetype kDefaultMaxLineBytes = qsizetype(64) * 1024 * 1024;
    // What the socket holds and what is taken from it at once: enough to keep a large reply
    // streaming, small enough that a flood waits in the service.
    static constexpr qsizetype kReadBufferBytes = 1024 * 1024;
    static constexpr qsizetype kReadChunkBytes = 64 * 1024;
    // Time for handing lines over in one turn of the event loop, counting the handling of the
    // lines of the turn before.
    static constexpr int kTurnBudgetMs = 5;
    // After this much was read, the allocator gives its free memory back to the system once
    // the link has been quiet for a moment: a burst (an event storm, a large reply) leaves
    // freed memory scattered over the heap, which stays counted against the client otherwise.
    static constexpr qsizetype kReleaseAfterBytes = 4 * 1024 * 1024;
    static constexpr int kReleaseQuietMs = 1000;
    void setMaxLineBytes(qsizetype bytes) { _maxLineBytes = bytes; }

    QString socketPath() const { return _path; }
    qsizetype socketCount() const { return _sockets.size(); }
    qsizetype pendingBytes() const { return _pending.size(); }

    // The framing of received bytes, as the socket drives it: one chunk of the stream as it
    // was read, and the end of the stream (an unterminated last line is delivered).
    void receiveBytes(const QByteArray& chunk);
    void receiveEnd();

    // A line as the bytes handler receives it (see ReceiveBytesHandler).
    static QByteArray latin1LineToUtf8(QByteArray line);

private:
    void readFrom(UnixSocket* socket);
    void pump();
    void schedulePump();
    UnixSocket* nextReadable() const;
    void finishEnd(UnixSocket* socket);
    // Frames [p, end); stops after the line that ran past the deadline. Returns where it
    // stopped, or nullptr when a handler destroyed the transport.
    const char* frame(const char* p, const char* end, const QDeadlineTimer& deadline);
    void deliver(QByteArray line);
    void appendPending(const char* data, qsizetype size);
    void reportOverlong();
    void disconnectStep(UnixSocket* socket);

    QString _path;
    QList<UnixSocket*> _sockets;
    ReceiveHandler _receiveHandler;
    ReceiveBytesHandler _bytesHandler;
    DisconnectHandler _disconnectHandler;
    QByteArray _pending;      // bytes of a line not yet terminated
    bool _skipLF = false;     // the previous chunk ended with CR: a leading LF belongs to it
    bool _discarding = false; // inside a line past the cap: drop bytes up to its end
    qsizetype _maxLineBytes = kDefaultMaxLineBytes;

    // Read from a socket but not yet framed (the rest of a turn that ran out of time).
    QPointer<UnixSocket> _inboxSocket;
    QByteArray _inbox;
    qsizetype _inboxAt = 0;
    QList<UnixSocket*> _ending; // ended streams, reported once everything they sent is delivered
    bool _pumpScheduled = false;
    bool _pumping = false;
    bool _sending = false; // inside send(): an end found there is taken up from the loop
    quint64 _closings = 0;
    QElapsedTimer _sinceYield; // running while a turn that ran out of time waits for the next
    qsizetype _readSinceRelease = 0;
    QTimer _release; // single shot: the link has been quiet since the last burst
};
