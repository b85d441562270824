#pragma once

#include <QByteArray>
#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>

// A Unix-socket server inside the test, for cases that need exact bytes on the wire.
class FakeServer : public QObject {
    Q_OBJECT
public:
    FakeServer();
    QString path() const { return _path; }

    // Waits until a client has connected (spinning the event loop).
    bool waitForClient(int timeoutMs = 5000);
    // Waits until at least `n` complete lines (LF-terminated) have arrived.
    bool waitForLines(int n, int timeoutMs = 5000);
    QList<QByteArray> lines() const;
    QByteArray received() const { return _received; }

    void write(const QByteArray& bytes);
    void closeClient();
    QLocalSocket* client() const { return _client; }

private:
    QTemporaryDir _dir;
    QString _path;
    QLocalServer _server;
    QPointer<QLocalSocket> _client;
    QByteArray _received;
};
