// Request round trips through tarnwickd-sim over its Unix socket: a small reply, the
// largest reply (the pu node list), and a burst of pipelined requests. Whole-process
// memory of the service is measured with `/usr/bin/time -v build/src/tarnwickd-sim ...`.
//
// The service binary is TW_SIM_BIN, or build/src/tarnwickd-sim beside this benchmark's
// build directory.

#include "shared/common.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// Owns one service process, its directory and one connection. start() must succeed before call()
// is used, and stop() ends the process before the object goes.
class SimUnderTest {
public:
    bool start() {
        QString binary = qEnvironmentVariable("TW_SIM_BIN");
        if (binary.isEmpty())
            binary = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/tarnwickd-sim");
        const QString socketPath = _dir.filePath(QStringLiteral("sim.sock"));
        _process.start(binary, {QStringLiteral("--socket"), socketPath, QStringLiteral("--state-dir"),
                                _dir.filePath(QStringLiteral("state")), QStringLiteral("--quiet")});
        QByteArray out;
        // The output is collected across reads, so a marker that arrives in pieces is still found.
        // The 10 s apply to each read, not to the whole start.
        while (!out.contains("listening on")) {
            if (!_process.waitForReadyRead(10000))
                return false;
            out += _process.readAllStandardOutput();
        }
        _socket.connectToServer(socketPath);
        if (!_socket.waitForConnected(10000))
            return false;
        // Success is judged by the exact text of the reply, without a space after the colon. A
        // timeout yields an empty reply and so false.
        return call(request("do_platform_user_login",
                            Json{{"email", "demo@tarnwick.example"}, {"password", "orva-demo"}}))
            .contains("\"error_class\":null");
    }

    void stop() {
        _socket.abort();
        _process.write("quit\n");
        if (!_process.waitForFinished(10000))
            _process.kill();
    }

    // The id counts up over all callers: b1, b2 and so on. dump() without indentation escapes line
    // breaks inside strings, so the one added here is the only one and ends the request.
    static QByteArray request(const char* procedure, const Json& data = Json::object()) {
        static int next = 0;
        Json r = Json::object();
        r["reqId"] = "b" + std::to_string(++next);
        r["type"] = "procedure";
        r["procedure"] = procedure;
        r["data"] = data;
        return QByteArray::fromStdString(r.dump()) + '\n';
    }

    // Writes the lines and waits until as many reply lines came back.
    QByteArray call(const QByteArray& lines, int replies = 1) {
        _socket.write(lines);
        _socket.flush();
        QByteArray in;
        int seen = 0;
        while (seen < replies) {
            // Buffered lines are looked at first: one read can bring several replies, and waiting
            // for new data would then block for nothing. On a timeout the caller gets the replies
            // that came so far.
            if (!_socket.canReadLine() && !_socket.waitForReadyRead(10000))
                break;
            while (_socket.canReadLine()) {
                in += _socket.readLine();
                ++seen;
            }
        }
        return in;
    }

private:
    QTemporaryDir _dir;
    QProcess _process;
    QLocalSocket _socket;
};

std::unique_ptr<SimUnderTest> gSim;

void BM_ServiceInfo(benchmark::State& state) {
    // Built once outside the loop, so the cost of making the JSON is not measured; every iteration
    // sends the same reqId.
    const QByteArray line = SimUnderTest::request("get_service_info");
    for (auto _ : state)
        benchmark::DoNotOptimize(gSim->call(line));
}
BENCHMARK(BM_ServiceInfo);

void BM_NodeListPu(benchmark::State& state) {
    const QByteArray line = SimUnderTest::request("get_nodes_list", Json{{"type", "pu"}});
    qint64 bytes = 0;
    for (auto _ : state)
        bytes += gSim->call(line).size();
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_NodeListPu);

void BM_RandomRoute(benchmark::State& state) {
    const QByteArray line = SimUnderTest::request("get_random_route", Json{{"country", ""}});
    for (auto _ : state)
        benchmark::DoNotOptimize(gSim->call(line));
}
BENCHMARK(BM_RandomRoute);

void BM_Pipelined(benchmark::State& state) {
    const int n = int(state.range(0));
    QByteArray lines;
    // Each request in the burst gets its own reqId, but the burst itself is repeated unchanged.
    for (int i = 0; i < n; ++i)
        lines += SimUnderTest::request("get_sdk_config");
    for (auto _ : state)
        benchmark::DoNotOptimize(gSim->call(lines, n));
    // Counts requests, not bursts: 10 iterations of 256 make 2,560 items.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Pipelined)->Arg(16)->Arg(256);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    gSim = std::make_unique<SimUnderTest>();
    if (!gSim->start()) {
        std::fprintf(stderr, "bench_sim_requests: cannot start tarnwickd-sim (set TW_SIM_BIN)\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The service is asked to quit, and killed after 10 s if need be, while the application object
    // still exists; gSim is a global and would otherwise outlive it.
    gSim->stop();
    gSim.reset();
    return 0;
}
