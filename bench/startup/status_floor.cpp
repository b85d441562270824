// The requests of `tarnwick status`, sent as bench_status_reference sends them, by a program that
// starts the toolkit's core application and talks over Qt Network's local socket, with Qt D-Bus
// and the coroutine libraries loaded: the command line's former stack, beside Qt Core alone
// (bench_status_core), the one it stands on now.
//
// Usage: bench_status_floor SOCKET REQID=JSON [REQID=JSON ...]

#include <QCoreApplication>
#include <QLocalSocket>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SOCKET REQID=JSON...\n", argv[0]);
        return 2;
    }
    QLocalSocket socket;
    socket.connectToServer(QString::fromLocal8Bit(argv[1]));
    if (!socket.waitForConnected(10000)) {
        std::fprintf(stderr, "connect: %s\n", qPrintable(socket.errorString()));
        return 3;
    }
    for (int i = 2; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        const qsizetype equals = argument.indexOf('=');
        if (equals < 0)
            return 2;
        const QByteArray key = "\"reqId\":\"" + argument.left(equals) + '"';
        socket.write(argument.mid(equals + 1) + '\n');
        // Lines up to the reply with this reqId; events and other lines are dropped.
        bool replied = false;
        while (!replied) {
            while (!replied && socket.canReadLine())
                replied = socket.readLine().contains(key);
            if (!replied && !socket.waitForReadyRead(10000)) {
                std::fprintf(stderr, "request %s failed\n", argv[i]);
                return 1;
            }
        }
    }
    std::printf("%d replies\n", argc - 2);
    return 0;
}
