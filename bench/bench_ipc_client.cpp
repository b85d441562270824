// Requests through IPCClient against tarnwickd-sim, beside raw line round trips over a
// QLocalSocket against a minimal echo server (this binary re-run with --echo-server), so the
// cost of the request client itself shows: requests per second pipelined, and the median
// round trip one request at a time.
//
// Run: build/bench/bench_ipc_client   (TW_SIM_BIN overrides the path of tarnwickd-sim)

#include "app/ipc_client/ipc_client.h"
#include "runtime/ipc_desktop_linux.h"
#include "runtime/log_desktop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Turns the event loop on this thread until done() holds, because socket signals and resumed
// coroutines are delivered there and a blocking wait would hold them up. The condition is tested
// before the deadline, so one that already holds gives true even when no time is left.
bool spin(const std::function<bool()>& done, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // The limit of 5 ms on a turn brings the loop back to the condition and the deadline even
        // under a steady stream of events.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

int runEchoServer(const QString& path) {
    QLocalServer server;
    // A socket file left behind at this path would make listen() fail.
    QLocalServer::removeServer(path);
    if (!server.listen(path))
        return 1;
    QObject::connect(&server, &QLocalServer::newConnection, [&server] {
        // One signal can stand for several waiting connections, so the queue is drained until it
        // returns null.
        while (QLocalSocket* s = server.nextPendingConnection()) {
            // Bytes go back as they arrive, without regard to line ends, which is why the raw
            // benchmarks count bytes and not lines. With the socket as context, the connection
            // ends with it.
            QObject::connect(s, &QLocalSocket::readyRead, s, [s] { s->write(s->readAll()); });
            // The first client to disconnect ends the whole process, so closing g_raw is enough to
            // stop it.
            QObject::connect(s, &QLocalSocket::disconnected, qApp, &QCoreApplication::quit);
        }
    });
    std::printf("ready\n");
    // Standard output is a pipe here and therefore buffered; without the flush the marker would
    // stay in this process while exec() runs.
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// A child process with a temporary directory of its own for the socket. The caller sets path
// before start(). The directory is declared first and so is removed last, after the process has
// gone.
struct Peer {
    QTemporaryDir dir;
    QProcess process;
    QString path;

    bool start(const QString& program, const QStringList& args, const QByteArray& readyMarker) {
        process.start(program, args);
        // Each check drains the output, so a marker split over two reads goes unseen and the
        // socket file ends the wait instead. The second wait covers the opposite case, a marker
        // that comes before the file.
        return spin(
                   [&] {
                       return process.readAllStandardOutput().contains(readyMarker) || QFile::exists(path);
                   },
                   10000) &&
               spin([&] { return QFile::exists(path); }, 10000);
    }
    ~Peer() {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
    }
};

std::unique_ptr<Peer> g_echo;
std::unique_ptr<Peer> g_sim;
std::unique_ptr<QLocalSocket> g_raw;

// A request line of the same size as the client's get_service_info request.
const QByteArray kLine =
    R"({"reqId":"0b0e7a54-3c2d-4a7e-9d0c-3c1f2a4b5c6d","type":"procedure","procedure":"get_service_info","data":{}})"
    "\n";

void BM_RawEchoPipelined(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        // For n = 100 and the 109 bytes of kLine, 10,900 bytes must come back.
        qint64 expected = qint64(n) * kLine.size();
        qint64 got = 0;
        auto conn =
            QObject::connect(g_raw.get(), &QLocalSocket::readyRead, [&] { got += g_raw->readAll().size(); });
        for (int i = 0; i < n; ++i)
            g_raw->write(kLine);
        g_raw->flush();
        spin([&] { return got >= expected; });
        // The handler refers to locals of this iteration, so it must be gone before they are.
        QObject::disconnect(conn);
    }
    // The rate multiplies n by the iterations and divides by the time: 5 iterations of 1,000
    // requests in 0.1 s give 50,000 per second.
    state.counters["req_per_s"] =
        benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_IPCClientPipelined(benchmark::State& state) {
    const int n = int(state.range(0));
    IPCClient& client = IPCClient::instance();
    for (auto _ : state) {
        int done = 0;
        for (int i = 0; i < n; ++i) {
            // The lambda captures nothing because it is a temporary that dies with this statement,
            // while the coroutine runs on. Parameters live in the coroutine's frame; the counter
            // they refer to must outlast the wait below.
            [](IPCClient& c, int& counter) -> QCoro::Task<void> {
                try {
                    co_await c.getServiceInfo();
                } catch (...) {
                }
                // Reached after an exception too, so a failed request cannot stall the wait; the
                // count is of finished requests, not of successful ones.
                ++counter;
            }(client, done);
        }
        spin([&] { return done >= n; });
    }
    state.counters["req_per_s"] =
        benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}

template <typename RoundTrip> void medianRoundTrip(benchmark::State& state, RoundTrip once) {
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        once();
        samples.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    std::sort(samples.begin(), samples.end());
    // With an even count this is the upper of the two middle samples: of 2,000, the one at index
    // 1000.
    state.counters["median_us"] = samples.empty() ? 0 : samples[samples.size() / 2];
}

void BM_RawEchoRoundTrip(benchmark::State& state) {
    medianRoundTrip(state, [] {
        qint64 got = 0;
        auto conn =
            QObject::connect(g_raw.get(), &QLocalSocket::readyRead, [&] { got += g_raw->readAll().size(); });
        g_raw->write(kLine);
        g_raw->flush();
        spin([&] { return got >= kLine.size(); });
        QObject::disconnect(conn);
    });
}

void BM_IPCClientRoundTrip(benchmark::State& state) {
    medianRoundTrip(state, [] {
        bool done = false;
        [](bool& flag) -> QCoro::Task<void> {
            try {
                co_await IPCClient::instance().getServiceInfo();
            } catch (...) {
            }
            flag = true;
        }(done);
        spin([&] { return done; });
    });
}

// Real time is used because much of the work happens in the other process, which this one's CPU
// time would not include.
BENCHMARK(BM_RawEchoPipelined)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IPCClientPipelined)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RawEchoRoundTrip)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_IPCClientRoundTrip)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Checked before any setup, since the child runs this same main() and would otherwise start an
    // echo server of its own.
    if (argc >= 3 && std::strcmp(argv[1], "--echo-server") == 0)
        return runEchoServer(QString::fromLocal8Bit(argv[2]));

    logger().setSink([](const QByteArray&) {});
    g_echo = std::make_unique<Peer>();
    g_echo->path = g_echo->dir.filePath(QStringLiteral("echo.sock"));
    if (!g_echo->start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--echo-server"), g_echo->path}, "ready")) {
        std::fprintf(stderr, "echo server did not start\n");
        return 1;
    }
    g_raw = std::make_unique<QLocalSocket>();
    g_raw->connectToServer(g_echo->path);
    if (!g_raw->waitForConnected(5000))
        return 1;

    QString sim = qEnvironmentVariable("TW_SIM_BIN");
    if (sim.isEmpty())
        sim = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/tarnwickd-sim");
    g_sim = std::make_unique<Peer>();
    g_sim->path = g_sim->dir.filePath(QStringLiteral("sim.sock"));
    if (!g_sim->start(sim,
                      {QStringLiteral("--socket"), g_sim->path, QStringLiteral("--state-dir"),
                       g_sim->dir.filePath(QStringLiteral("state")), QStringLiteral("--quiet")},
                      "listening")) {
        std::fprintf(stderr, "tarnwickd-sim did not start (%s)\n", qPrintable(sim));
        return 1;
    }
    // If start() throws, the flag stays false and the wait below runs out after 5 s. The path is
    // passed by value so that the coroutine owns its copy.
    bool started = false;
    [](bool& flag, QString path) -> QCoro::Task<void> {
        co_await IPCClient::instance().start(std::make_unique<IPCTransportLinux>(path));
        flag = true;
    }(started, g_sim->path);
    if (!spin([&] { return started; }, 5000))
        return 1;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Reset here, while the application object still exists, and not at static destruction. The
    // raw socket goes first, so the echo server can quit by itself before its Peer terminates it.
    g_raw.reset();
    g_echo.reset();
    g_sim.reset();
    return 0;
}
