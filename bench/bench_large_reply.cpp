// A 50 MB reply (the service log of a long-running service) through the request client,
// against tarnwickd-sim --log-size: how long the event loop is blocked at most while it
// arrives and is read (blocked_ms: the longest gap between the turns of a 1 ms timer), and
// the whole fetch. The reference reads the same reply over a bare socket, scans it for the
// line end and parses it once: what no client can do without.
//
// Run: build/bench/bench_large_reply   (TW_SIM_BIN overrides the path of tarnwickd-sim;
//      TW_LOG_BYTES the size, default 50,000,000)

#include "app/ipc_client/ipc_client.h"
#include "runtime/ipc_desktop_linux.h"
#include "runtime/log_desktop.h"
#include "shared/common.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

bool spin(const std::function<bool()>& done, int ms = 120000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// The longest time the event loop went without turning, while it is running.
class LoopWatch {
public:
    LoopWatch() {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.nsecsElapsed();
            _longest = std::max(_longest, now - _last);
            _last = now;
        });
        _clock.start();
        _timer.start();
    }
    // Counting the time since the last turn: the block that ends the wait has no turn after it.
    double longestMs() const { return double(std::max(_longest, _clock.nsecsElapsed() - _last)) / 1e6; }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    qint64 _longest = 0;
};

QTemporaryDir* g_dir = nullptr;
QProcess* g_sim = nullptr;
QString g_socket;
qint64 g_bytes = 50000000;

void BM_ClientLargeReply(benchmark::State& state) {
    double blocked = 0;
    qint64 size = 0;
    for (auto _ : state) {
        LoopWatch watch;
        bool done = false;
        [](bool& flag, qint64& bytes) -> QCoro::Task<void> {
            try {
                const ServiceLog log = co_await IPCClient::instance().getServiceLog();
                bytes = log.content.size();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "get_log failed: %s\n", e.what());
            }
            flag = true;
        }(done, size);
        spin([&] { return done; });
        blocked = std::max(blocked, watch.longestMs());
    }
    state.counters["blocked_ms"] = blocked;
    state.counters["content_MB"] = double(size) / 1e6;
}

void BM_RawScanAndParse(benchmark::State& state) {
    QLocalSocket socket;
    socket.connectToServer(g_socket);
    if (!socket.waitForConnected(5000)) {
        state.SkipWithError("no connection");
        return;
    }
    double blocked = 0;
    double parseMs = 0;
    qsizetype lineBytes = 0;
    std::size_t contentBytes = 0;
    for (auto _ : state) {
        LoopWatch watch;
        QByteArray buffer;
        bool done = false;
        auto conn = QObject::connect(&socket, &QLocalSocket::readyRead, [&] {
            const qsizetype from = buffer.size();
            buffer.append(socket.readAll());
            const qsizetype lf = buffer.indexOf('\n', from);
            if (lf < 0)
                return;
            QElapsedTimer clock;
            clock.start();
            const Json reply = Json::parse(buffer.constData(), buffer.constData() + lf);
            // The log text itself, so that nothing of the parse can be left out.
            contentBytes = reply.at("data").at("data").at("content").get_ref<const std::string&>().size();
            parseMs = double(clock.nsecsElapsed()) / 1e6;
            lineBytes = lf;
            done = true;
        });
        socket.write(R"({"reqId":"1","type":"procedure","procedure":"get_log","data":{}})"
                     "\n");
        spin([&] { return done; });
        QObject::disconnect(conn);
        blocked = std::max(blocked, watch.longestMs());
    }
    state.counters["blocked_ms"] = blocked;
    state.counters["parse_ms"] = parseMs;
    state.counters["line_MB"] = double(lineBytes) / 1e6;
    state.counters["content_MB"] = double(contentBytes) / 1e6;
}

BENCHMARK(BM_ClientLargeReply)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawScanAndParse)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    logger().setSink([](const QByteArray&) {});
    if (!qEnvironmentVariableIsEmpty("TW_LOG_BYTES"))
        g_bytes = qEnvironmentVariable("TW_LOG_BYTES").toLongLong();

    QString sim = qEnvironmentVariable("TW_SIM_BIN");
    if (sim.isEmpty())
        sim = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/tarnwickd-sim");
    QTemporaryDir dir;
    g_dir = &dir;
    g_socket = dir.filePath(QStringLiteral("sim.sock"));
    QProcess process;
    g_sim = &process;
    process.start(sim, {QStringLiteral("--socket"), g_socket, QStringLiteral("--state-dir"),
                        dir.filePath(QStringLiteral("state")), QStringLiteral("--quiet"),
                        QStringLiteral("--log-size"), QString::number(g_bytes)});
    if (!spin([&] { return QFile::exists(g_socket); }, 10000)) {
        std::fprintf(stderr, "tarnwickd-sim did not start (%s)\n", qPrintable(sim));
        return 1;
    }
    bool started = false;
    [](bool& flag) -> QCoro::Task<void> {
        try {
            co_await IPCClient::instance().start(std::make_unique<IPCTransportLinux>(g_socket));
        } catch (...) {
        }
        flag = true;
    }(started);
    if (!spin([&] { return started; }, 5000))
        return 1;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    process.terminate();
    process.waitForFinished(3000);
    return 0;
}
