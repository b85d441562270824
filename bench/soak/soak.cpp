// Restart soak: signed in and connected, the substitute service is dropped and restarted many
// times at random moments (while the client is idle, while it boots, while it connects, with a
// dialog open). Each time the client must come back by itself. Every 10 rounds it prints its
// file descriptors and memory; at the end it checks that each lost link ran the crash path
// exactly once and that no dialog was left open. Bounded in rounds and time; local sockets only.
#include "app/application.h"
#include "app/core/app_timings.h"
#include "app/core/detached.h"
#include "app/ipc_client/ipc_client.h"
#include "app/providers/app_router_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/invisible_access_provider.h"
#include "app/screens/main_page/dialogs.h"
#include "app/screens/screens.h"
#include "app/ui/root_view.h"
#include "runtime/log_desktop.h"
#include "runtime/preferences.h"
#include "support/coro_test.h"
#include "support/sim_line_client.h"
#include "support/sim_process.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>

namespace {
// System is needed beside Files because descriptors of sockets and pipes are links that lead to no
// regular file.
int fdCount() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Takes the number out of a line such as "VmRSS:   51234 kB": mid(6) cuts the label, and the first
// word of the rest is 51234. Gives -1 when the file or the line is not there.
qint64 residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

bool onMainPage() {
    return AppRouterProvider::instance().currentRoute() == AppRoute::invisibleAccess &&
           AuthProvider::instance().status() == AuthStatus::loggedIn;
}
} // namespace

int main(int argc, char** argv) {
    // Set before the QApplication is made, since its constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Drops and restarts tarnwickd-sim under the client."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Number of drops (default 100)."),
                      QStringLiteral("N"), QStringLiteral("100")});
    parser.addOption({QStringLiteral("seed"), QStringLiteral("Random seed (default 1)."), QStringLiteral("N"),
                      QStringLiteral("1")});
    parser.addOption({QStringLiteral("reboot-ms"),
                      QStringLiteral("Wait before a reboot (default 5000, the client's own)."),
                      QStringLiteral("MS"), QStringLiteral("5000")});
    parser.addOption({QStringLiteral("minutes"), QStringLiteral("Stop after this long (default 30)."),
                      QStringLiteral("N"), QStringLiteral("30")});
    parser.process(app);
    const int rounds = parser.value(QStringLiteral("rounds")).toInt();
    const int rebootMs = parser.value(QStringLiteral("reboot-ms")).toInt();
    const qint64 deadlineMs = parser.value(QStringLiteral("minutes")).toLongLong() * 60000;
    // The same seed repeats the same order of moments and waits; how the two processes interleave
    // can still differ.
    QRandomGenerator random(parser.value(QStringLiteral("seed")).toUInt());

    QTemporaryDir home;
    // Comes before the preferences are initialised, so that they see the temporary home.
    // XDG_DATA_HOME is cleared because it takes precedence over HOME where it is set.
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_DATA_HOME");
    TarnwickPreferences::initSync();
    installScreens();
    logger().setSink([](const QByteArray&) {});
    AppTimings::rebootDelay = std::chrono::milliseconds(rebootMs);

    SimProcess sim;
    if (!sim.start({QStringLiteral("--route-delay"), QStringLiteral("1500"), QStringLiteral("--quiet")})) {
        std::fprintf(stderr, "soak: tarnwickd-sim does not start\n");
        return 2;
    }
    {
        // Signs in over a connection of its own, closed at the end of this block, before the
        // window exists. This program does so just once, although every round demands a signed-in
        // client again.
        SimLineClient line;
        if (!line.connectTo(sim.socketPath()) ||
            line.call(QStringLiteral("do_platform_user_login"),
                      {{"email", "demo@tarnwick.example"}, {"password", "orva-demo"}})
                .is_null()) {
            std::fprintf(stderr, "soak: cannot sign in\n");
            return 2;
        }
    }
    sim.exportSocketPath();

    // Counts the crash paths: the request client calls this once per lost link.
    int crashPaths = 0;
    auto& application = TarnwickApplication::instance();
    RootView root;
    root.show();
    IPCClient::instance().setLinkLostHandler([&] {
        ++crashPaths;
        // The handler counts before the coroutine starts, so the number is of crash paths begun,
        // not completed.
        startDetached(application.setAppCrash(), "setAppCrash");
    });

    QElapsedTimer total;
    total.start();
    // qWaitFor() keeps the event loop turning, without which the client could not recover while
    // the soak waits.
    auto waitFor = [&](auto predicate, int ms) { return QTest::qWaitFor(predicate, ms); };
    if (!waitFor(onMainPage, 30000)) {
        std::fprintf(stderr, "soak: the client does not reach the main page\n");
        return 2;
    }
    // Connected before the first drop.
    startDetached(InvisibleAccessProvider::instance().connectOrDisconnect(root), "connect");
    waitFor([] { return InvisibleAccessProvider::instance().sdkState() == SDKState::connected; }, 15000);

    // Measured after the first connection, so that the one-time costs of starting up do not look
    // like growth.
    const int fds0 = fdCount();
    const qint64 rss0 = residentKb();
    std::printf("round  moment           fds   rss_kB  recovery_ms  crash_paths  tasks\n");
    std::printf("%5d  %-15s %4d  %7lld  %11s  %11d  %5zu\n", 0, "start", fds0, rss0, "-", crashPaths,
                detachedTasksInFlight());
    int failures = 0;
    int expectedCrashPaths = 0;
    qint64 worstRecovery = 0;
    // Indexed by kind; the order must match the branches below, where 0 has no branch of its own
    // and just waits.
    const char* moments[] = {"idle", "connecting", "dialog open", "booting", "kill -9", "drop"};

    // Both limits are tested between rounds only, so a round under way when the time runs out is
    // still finished.
    for (int round = 1; round <= rounds && total.elapsed() < deadlineMs; ++round) {
        const int kind = int(random.bounded(6));
        const char* moment = moments[kind];
        if (kind == 1) {
            startDetached(InvisibleAccessProvider::instance().connectOrDisconnect(root), "connect");
            QTest::qWait(int(random.bounded(1200)));
        } else if (kind == 2) {
            // Left open on purpose: the round succeeds only when modalCount() is back to 0.
            showSettingsDialog(&root);
            QTest::qWait(int(random.bounded(300)));
        } else {
            QTest::qWait(int(random.bounded(1500)));
        }

        // Read before the drop, because only a link that is up can be lost; a drop during a reboot
        // must not raise the expected count.
        const bool linkUp = IPCClient::instance().isLinkUp();
        QElapsedTimer recovery;
        // Started before the drop, so the recovery time includes the random pause in which the
        // service is down.
        recovery.start();
        if (kind == 5) {
            // No start follows here, unlike in the other branches: the process is expected to keep
            // running.
            sim.command(QStringLiteral("drop"));
        } else if (kind == 4) {
            ::kill(pid_t(sim.processId()), SIGKILL);
            // The killed process must have ended before the same object starts the next one.
            sim.waitForFinished();
            QTest::qWait(int(random.bounded(3000)));
            sim.start({QStringLiteral("--route-delay"), QStringLiteral("1500"), QStringLiteral("--quiet")});
        } else {
            sim.stop();
            if (kind == 3) {
                // Back just as the client's reboot begins, then gone again during its boot.
                QTest::qWait(std::max(0, rebootMs - 200));
                sim.start(
                    {QStringLiteral("--route-delay"), QStringLiteral("1500"), QStringLiteral("--quiet")});
                QTest::qWait(200 + int(random.bounded(150)));
                // If the client had already linked up again, the stop below costs it a second
                // link, so one round can add two to the expected count.
                expectedCrashPaths += IPCClient::instance().isLinkUp() ? 1 : 0;
                sim.stop();
            }
            QTest::qWait(int(random.bounded(3000)));
            sim.start({QStringLiteral("--route-delay"), QStringLiteral("1500"), QStringLiteral("--quiet")});
        }
        expectedCrashPaths += linkUp ? 1 : 0;

        // Left the main page (unless the drop hit while no link was up), then back by itself.
        const bool back = waitFor(
            [&] { return onMainPage() && IPCClient::instance().isLinkUp() && root.modalCount() == 0; },
            4 * rebootMs + 30000);
        // A round that timed out counts towards the worst recovery too; at the default delay the
        // limit is 4 * 5000 + 30000 = 50,000 ms.
        const qint64 ms = recovery.elapsed();
        worstRecovery = std::max(worstRecovery, ms);
        if (!back) {
            std::printf("round %d (%s): the client did not come back\n", round, moment);
            ++failures;
        }
        if (round % 10 == 0 || !back)
            std::printf("%5d  %-15s %4d  %7lld  %11lld  %11d  %5zu\n", round, moment, fdCount(), residentKb(),
                        ms, crashPaths, detachedTasksInFlight());
        std::fflush(stdout);
    }

    const int fds = fdCount();
    const qint64 rss = residentKb();
    std::printf("\nafter %lld s: fds %d -> %d, rss %lld -> %lld kB, worst recovery %lld ms\n",
                total.elapsed() / 1000, fds0, fds, rss0, rss, worstRecovery);
    std::printf("crash paths %d, lost links %d, dialogs open %d\n", crashPaths, expectedCrashPaths,
                root.modalCount());
    // Tested for equality because both directions are errors: fewer means a lost link went
    // unnoticed, more means one was handled twice.
    if (crashPaths != expectedCrashPaths) {
        std::printf("FAIL: crash paths differ from lost links\n");
        ++failures;
    }
    // Allows two descriptors of variation: from 40, 42 passes and 43 fails. Memory is printed but
    // not judged.
    if (fds > fds0 + 2) {
        std::printf("FAIL: file descriptors grew\n");
        ++failures;
    }
    // The passing text has no placeholder; printf ignores the surplus argument.
    std::printf(failures == 0 ? "soak passed\n" : "soak FAILED (%d)\n", failures);
    IPCClient::instance().discardTransport();
    // 1 means a failed soak, as against 2 above for a setup that never got as far as the first
    // round.
    return failures == 0 ? 0 : 1;
}
