// The service link's socket on its own: over real Unix sockets, with a peer that reads slowly,
// floods, or goes away.

#include "runtime/unix_socket.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class TestUnixSocket : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<QLocalServer> server;
    QString path;

    // Connects a UnixSocket to the test's server; returns the server's end.
    QLocalSocket* connectPair(UnixSocket& socket) {
        if (socket.connectTo(path) != UnixSocket::Connect::connected)
            return nullptr;
        if (!server->waitForNewConnection(5000))
            return nullptr;
        return server->nextPendingConnection();
    }
    static QByteArray pattern(qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char('a' + (i * 7 + i / 4096) % 26);
        return bytes;
    }

private slots:
    void init() {
        server = std::make_unique<QLocalServer>();
        path = dir.filePath(QStringLiteral("peer-%1.sock").arg(QTest::currentTestFunction()));
        QVERIFY(server->listen(path));
    }
    void cleanup() { server.reset(); }

    // What the socket does not take at once waits, and goes out as the peer reads, in order;
    // nothing waits afterwards (and so the write notifier is off again).
    void aLargeWriteToASlowReaderArrivesWhole() {
        UnixSocket socket;
        QLocalSocket* peer = connectPair(socket);
        QVERIFY(peer);
        const QByteArray sent = pattern(8 * 1024 * 1024);
        QVERIFY(socket.write(sent));
        QVERIFY(socket.bytesToWrite() > 0); // more than a socket buffer holds
        QByteArray received;
        while (received.size() < sent.size()) {
            if (!peer->waitForReadyRead(5000) && peer->bytesAvailable() == 0)
                break;
            received += peer->read(256 * 1024);
            QCoreApplication::processEvents();
        }
        QCOMPARE(received.size(), sent.size());
        QVERIFY(received == sent);
        QTRY_COMPARE(socket.bytesToWrite(), qsizetype(0));
    }

    // A peer that floods is held back by the kernel: the socket holds no more than its buffer
    // until it is read from, and then everything comes, in order.
    void readingStopsWhileTheBufferIsFull() {
        UnixSocket socket;
        socket.setReadBufferSize(64 * 1024);
        QLocalSocket* peer = connectPair(socket);
        QVERIFY(peer);
        const QByteArray sent = pattern(4 * 1024 * 1024);
        peer->write(sent);
        QByteArray received;
        QElapsedTimer idle;
        idle.start();
        while (received.size() < sent.size() && idle.elapsed() < 10000) {
            peer->waitForBytesWritten(10);
            QCoreApplication::processEvents();
            QVERIFY(socket.bytesAvailable() <= 64 * 1024);
            const QByteArray chunk = socket.read(16 * 1024);
            if (!chunk.isEmpty())
                idle.restart();
            received += chunk;
        }
        QCOMPARE(received.size(), sent.size());
        QVERIFY(received == sent);
    }

    // What the peer sent before it closed is read, then the end comes once; writing to a peer
    // that has gone raises no SIGPIPE (this process would end) and is refused with a reason.
    void aPeerThatGoesAwayEndsTheStreamOnce() {
        UnixSocket socket;
        QLocalSocket* peer = connectPair(socket);
        QVERIFY(peer);
        QSignalSpy ended(&socket, &UnixSocket::ended);
        peer->write("last words\n");
        peer->flush();
        peer->abort();
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(socket.read(100), QByteArray("last words\n"));
        QVERIFY(!socket.write("after the end\n"));
        QTest::qWait(50);
        QCOMPARE(ended.count(), 1);
    }

    void aWriteIntoAClosedPeerEndsTheStream() {
        UnixSocket socket;
        QLocalSocket* peer = connectPair(socket);
        QVERIFY(peer);
        QSignalSpy ended(&socket, &UnixSocket::ended);
        delete peer;
        // The first write may still be taken by the kernel; the next ones find the peer gone.
        for (int i = 0; i < 3 && socket.write(QByteArray(64 * 1024, 'x')); ++i)
            QCoreApplication::processEvents();
        QTRY_COMPARE(ended.count(), 1);
        QVERIFY(!socket.write("x"));
    }

    void connectionsThatCannotBeMadeFailAtOnce_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing there") << "missing" << QString::fromLocal8Bit(strerror(ENOENT));
        QTest::newRow("nobody listening") << "stale" << QString::fromLocal8Bit(strerror(ECONNREFUSED));
        QTest::newRow("path too long") << "long" << QString::fromLocal8Bit(strerror(ENAMETOOLONG));
    }
    void connectionsThatCannotBeMadeFailAtOnce() {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QString target = dir.filePath(QStringLiteral("none.sock"));
        if (kind == QLatin1String("stale")) {
            // A socket file whose listener has gone, as a crashed service leaves it.
            target = dir.filePath(QStringLiteral("stale.sock"));
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray name = QFile::encodeName(target);
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
            ::close(fd);
        } else if (kind == QLatin1String("long")) {
            target = dir.filePath(QString(200, QLatin1Char('s')));
        }
        UnixSocket socket;
        QCOMPARE(socket.connectTo(target), UnixSocket::Connect::failed);
        QCOMPARE(socket.errorString(), error);
        QVERIFY(!socket.isConnected());
        QVERIFY(!socket.write("x"));
    }
};

QTEST_GUILESS_MAIN(TestUnixSocket)
#include "test_unix_socket.moc"
