// The least any toolkit program pays on the command line: the core application started, then the
// requests of `tarnwick status` sent as bench_status_reference sends them, over a plain socket,
// with Qt Core the only library of the toolkit loaded.
//
// Usage: bench_status_core SOCKET REQID=JSON [REQID=JSON ...]

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SOCKET REQID=JSON...\n", argv[0]);
        return 2;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        return 3;
    }
    std::string buffer;
    char chunk[65536];
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        const size_t equals = argument.find('=');
        if (equals == std::string::npos)
            return 2;
        const std::string key = "\"reqId\":\"" + argument.substr(0, equals) + "\"";
        const std::string line = argument.substr(equals + 1) + "\n";
        if (write(fd, line.data(), line.size()) != ssize_t(line.size()))
            return 1;
        // Lines up to the reply with this reqId; events and other lines are dropped.
        for (bool replied = false; !replied;) {
            for (size_t end; !replied && (end = buffer.find('\n')) != std::string::npos;) {
                replied = buffer.substr(0, end).find(key) != std::string::npos;
                buffer.erase(0, end + 1);
            }
            if (replied)
                break;
            const ssize_t n = read(fd, chunk, sizeof chunk);
            if (n <= 0) {
                std::fprintf(stderr, "request %s failed\n", argv[i]);
                return 1;
            }
            buffer.append(chunk, size_t(n));
        }
    }
    std::printf("%d replies\n", argc - 2);
    close(fd);
    return 0;
}
