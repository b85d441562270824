#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

// One end of a Unix-domain stream socket, driven by the event loop through socket notifiers:
// no network stack. The descriptor is non-blocking; reads fill a buffer of a set size and stop
// while it is full (the peer then waits in the kernel); writes go out at once as far as the
// socket takes them, and the rest waits for the socket to take more (the write notifier is on
// only while bytes wait). Writes never raise SIGPIPE.
class UnixSocket : public QObject {
    Q_OBJECT
public:
    enum class Connect { connected, inProgress, failed };

    explicit UnixSocket(QObject* parent = nullptr);
    ~UnixSocket() override;

    // Connects to the socket at `path`. A listener whose queue is full makes it inProgress:
    // connectFinished() follows, connected or not. failed: see errorString().
    Connect connectTo(const QString& path);
    // Takes over a connected descriptor (from a listener's accept).
    void adopt(int fd);

    bool isConnected() const { return _fd >= 0 && _connected; }
    QString errorString() const { return _error; }

    // Bytes read and not yet taken; at most readBufferSize() are held.
    qsizetype bytesAvailable() const { return _in.size() - _inAt; }
    QByteArray read(qsizetype maxBytes);
    bool canReadLine() const;
    QByteArray readLine(qsizetype maxBytes);
    void setReadBufferSize(qsizetype bytes);

    // Queues `bytes` and writes what the socket takes now. False when the socket is not
    // connected, its stream has ended, or an earlier write failed (nothing is queued;
    // errorString() tells why).
    bool write(const QByteArray& bytes);
    qsizetype bytesToWrite() const { return _out.size() - _outAt; }

    // Closes the descriptor at once; no signal follows.
    void abort();

signals:
    void connectFinished();
    void readyRead();
    // The stream has ended: the peer closed it (errorString() empty) or an error broke it. What
    // was read before stays readable. Emitted once.
    void ended();

private:
    void onReadable();
    void onWritable();
    void writeQueued();
    void end(int error);
    void updateReadNotifier();
    void setDescriptor(int fd);

    int _fd = -1;
    bool _connected = false;
    bool _ended = false;
    bool _writeBroken = false;
    QSocketNotifier* _readNotifier = nullptr;
    QSocketNotifier* _writeNotifier = nullptr;
    QByteArray _in;
    qsizetype _inAt = 0;
    QByteArray _out;
    qsizetype _outAt = 0;
    qsizetype _readBufferSize = 1024 * 1024;
    QString _error;
};
