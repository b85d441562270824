/*
 * Checks that one client per service socket keeps the window and that a later start hands its
 * request to whoever holds the lock. Each test starts a SimProcess, then plays the roles with
 * child processes through Client or, where a phase has to be held still, with a SingleInstance or
 * a bare flock in the test process. Waits rest on two signals: answering() shows that the lock
 * holder listens, boots() counts how many clients asked the service for its info. Both sides must
 * compute the same lock and socket paths, so init() sets the runtime directory of this process
 * first.
 */
#include "runtime/single_instance.h"
#include "support/sim_process.h"

#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// The real client (TW_CLIENT_BIN), started as a user would start it, offscreen, with its
// own home and runtime directory, against tarnwickd-sim.
Q_DECLARE_METATYPE(ActivationRequest)

namespace QTest {
// Lets a failing QCOMPARE print both tokens. The text must come from qstrdup, because QTest
// releases it with delete[].
template <> char* toString(const ActivationRequest& request) {
    return qstrdup(qPrintable(
        QStringLiteral("{token \"%1\", startup id \"%2\"}").arg(request.activationToken, request.startupId)));
}
} // namespace QTest

// Owns one client process for the length of a test. A failed check returns early from the test
// function, and the destructor then ends the process, so it cannot keep a lock or write into
// directories that are being removed.
class Client {
public:
    // `adjust` changes the environment last (a launcher's tokens, no display).
    Client(const QString& runtimeDir, const QString& home, const QString& servicePath,
           const std::function<void(QProcessEnvironment&)>& adjust = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("TARNWICKD_SOCKET"), servicePath);
        // Tokens inherited from the desktop session that runs the tests would look like a
        // launcher's, and the row that expects none would fail. They go before `adjust` runs, so
        // that a test can still set its own.
        for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
            env.remove(QString::fromLatin1(name));
        if (adjust)
            adjust(env);
        _process.setProcessEnvironment(env);
        // Returns without waiting for the process to come up, which is why the tests poll for what
        // the client does.
        _process.start(qEnvironmentVariable("TW_CLIENT_BIN"), {});
    }
    ~Client() {
        // kill() gives the client no chance to tidy up; waiting afterwards makes sure it is gone
        // before the QProcess is destroyed.
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
    QProcess& process() { return _process; }
    // Not the opposite of finished(): while the process is still being started, both are false.
    bool running() const { return _process.state() == QProcess::Running; }
    bool finished() const { return _process.state() == QProcess::NotRunning; }
    // Reading drains the pipe's buffer, so the bytes are kept in _out and a repeated poll still
    // sees earlier lines. Decoding the whole of it each time keeps a UTF-8 sequence split between
    // two reads intact.
    QString output() {
        _out += _process.readAllStandardOutput();
        return QString::fromUtf8(_out);
    }
    QString errors() {
        _err += _process.readAllStandardError();
        return QString::fromUtf8(_err);
    }

private:
    QProcess _process;
    QByteArray _out, _err;
};

// The two directories are new for every test function and every data row, so a lock or socket left
// by one case is not found by the next.
class TestSingleInstance : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> runtime, home;

    // Counts over all the sim has printed so far, not since the last call: after a crashed client
    // and its successor have both booted, the result is 2.
    static int boots(const SimProcess& sim) {
        return int(QString::fromUtf8(sim.output()).count(QStringLiteral("request get_service_info")));
    }
    // The running client answers on its socket once it holds the lock.
    static bool answering(const QString& servicePath) {
        // Only the connection is tried. Nothing is written and abort() drops it at once, so a
        // probe carries no request for the window.
        QLocalSocket socket;
        socket.connectToServer(SingleInstance::baseFor(servicePath) + QStringLiteral(".sock"));
        const bool ok = socket.waitForConnected(200);
        socket.abort();
        return ok;
    }
    // All clients of one test share the runtime and home directories; only the sim's socket path
    // tells them apart.
    std::unique_ptr<Client> client(const SimProcess& sim,
                                   const std::function<void(QProcessEnvironment&)>& adjust = {}) {
        return std::make_unique<Client>(runtime->path(), home->path(), sim.socketPath(), adjust);
    }
    // Passed as `adjust`, so it runs last and also takes away the offscreen platform that the
    // Client constructor has set.
    static void withoutDisplay(QProcessEnvironment& env) {
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
    }

private slots:
    void initTestCase() {
        // A failure here makes QTest skip the test functions, instead of each one trying to start
        // a program with an empty name.
        QVERIFY2(!qEnvironmentVariableIsEmpty("TW_CLIENT_BIN"), "TW_CLIENT_BIN is not set");
    }
    void init() {
        runtime = std::make_unique<QTemporaryDir>();
        home = std::make_unique<QTemporaryDir>();
        // The test computes the same paths as the clients it starts.
        qputenv("XDG_RUNTIME_DIR", runtime->path().toUtf8());
    }
    // Runs after the test function's locals are destroyed, so the clients have ended before their
    // directories are deleted.
    void cleanup() {
        runtime.reset();
        home.reset();
    }

    void aSecondStartShowsTheRunningWindowAndEnds() {
        SimProcess sim;
        QVERIFY(sim.start());
        auto first = client(sim);
        // Both conditions are needed: the first client must listen, or the second has nobody to
        // ask, and its own boot must already be counted, or the final comparison with 1 could miss
        // a boot of the second.
        QTRY_VERIFY_WITH_TIMEOUT(answering(sim.socketPath()) && boots(sim) == 1, 20000);

        auto second = client(sim);
        QTRY_VERIFY_WITH_TIMEOUT(second->finished(), 20000);
        QCOMPARE(second->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->process().exitCode(), 0);
        QTRY_VERIFY(
            first->output().contains(QStringLiteral("Another start of the client: activation requested")));
        QVERIFY(first->running());
        // The second start never talked to the service.
        QTest::qWait(300);
        // A request from the second start would need a moment to reach the sim's output, hence the
        // pause before counting.
        QCOMPARE(boots(sim), 1);
    }

    void clientsOfDifferentServicesNeverMeet() {
        SimProcess simA, simB;
        QVERIFY(simA.start());
        QVERIFY(simB.start());
        auto a = client(simA);
        QTRY_VERIFY_WITH_TIMEOUT(answering(simA.socketPath()) && boots(simA) == 1, 20000);
        // Same runtime directory, other service: the two base paths have to differ, or this client
        // would hand over to the first and simB would never see a boot.
        auto b = client(simB);
        QTRY_VERIFY_WITH_TIMEOUT(answering(simB.socketPath()) && boots(simB) == 1, 20000);
        QVERIFY(a->running());
        QVERIFY(b->running());
        QVERIFY(!a->output().contains(QStringLiteral("Another start of the client")));
    }

    void theLockOfACrashedClientDoesNotBlock() {
        SimProcess sim;
        QVERIFY(sim.start());
        auto crashed = client(sim);
        QTRY_VERIFY_WITH_TIMEOUT(answering(sim.socketPath()) && boots(sim) == 1, 20000);
        crashed->process().kill();
        // The kernel drops the lock only when the process is gone, so the next start must not come
        // before this.
        QVERIFY(crashed->process().waitForFinished(5000));
        const QString base = SingleInstance::baseFor(sim.socketPath());
        QVERIFY(QFile::exists(base + QStringLiteral(".lock"))); // left behind, as after a crash

        auto next = client(sim);
        // One boot from the crashed client and one from its successor make 2.
        QTRY_VERIFY_WITH_TIMEOUT(answering(sim.socketPath()) && boots(sim) == 2, 20000);
        QVERIFY(next->running());
        // And it is the one a further start hands over to.
        auto third = client(sim);
        QTRY_VERIFY_WITH_TIMEOUT(third->finished(), 20000);
        QCOMPARE(third->process().exitCode(), 0);
        QTRY_VERIFY(next->output().contains(QStringLiteral("Another start of the client")));
    }

    void aClosingClientIsWaitedFor() {
        SimProcess sim;
        QVERIFY(sim.start());
        // This process plays a client whose window is closing: it still holds the lock.
        auto closing = std::make_unique<SingleInstance>(sim.socketPath());
        int asked = 0;
        // Returning false refuses the request. The new client then has to go on waiting for the
        // lock, and it may ask more than once, so the test checks for more than zero.
        closing->activate = [&asked](const ActivationRequest&) {
            ++asked;
            return false;
        };
        QCOMPARE(closing->start(), SingleInstance::Outcome::primary);
        closing->listen();

        auto next = client(sim);
        // This wait also runs the event loop of the test process, without which `closing` could
        // not answer.
        QTRY_VERIFY_WITH_TIMEOUT(asked > 0, 20000);
        QVERIFY(next->running());
        closing.reset(); // the closing client's process ends
        // `closing` never talked to the service, so the single boot is that of the client which
        // took over.
        QTRY_VERIFY_WITH_TIMEOUT(answering(sim.socketPath()) && boots(sim) == 1, 20000);
        QVERIFY(next->running());
    }

    // A first start that is slow to reach its event loop (a cold disk, a loaded machine) is waited
    // for, beyond the few seconds a silent one gets, and told about once; then it gets the window.
    void aStartingClientIsWaitedFor() {
        SimProcess sim;
        QVERIFY(sim.start());
        // This process plays a client still starting: it holds the lock and does not answer yet.
        SingleInstance starting(sim.socketPath());
        int asked = 0;
        starting.activate = [&asked](const ActivationRequest&) {
            ++asked;
            return true;
        };
        // start() without listen() takes the lock and records the starting phase, but opens no
        // socket for the second client to reach.
        QCOMPARE(starting.start(), SingleInstance::Outcome::primary);
        QCOMPARE(starting.readHolder().phase, std::optional(SingleInstance::Phase::starting));

        // Having no display, this client also shows that waiting and handing over need none.
        auto second = client(sim, withoutDisplay);
        QTRY_VERIFY_WITH_TIMEOUT(second->errors().contains(QStringLiteral("waiting")), 20000);
        QTest::qWait(6000); // longer than a silent client is given
        QVERIFY2(second->running(), qPrintable(second->errors()));
        // Opens the socket and moves the recorded phase on to running, which the check of
        // readHolder() below confirms.
        starting.listen();
        QTRY_VERIFY_WITH_TIMEOUT(second->finished(), 20000);
        QCOMPARE(second->process().exitCode(), 0);
        // However long the second client waited, its request arrives once.
        QCOMPARE(asked, 1);
        QCOMPARE(starting.readHolder().phase, std::optional(SingleInstance::Phase::running));
        const QString said = second->errors();
        QCOMPARE(said.count(QStringLiteral("waiting")), 1);
        // The process named must be the lock's holder, which here is the test itself.
        QVERIFY2(said.contains(QStringLiteral("(process %1) is still starting").arg(QCoreApplication::applicationPid())),
                 qPrintable(said));
        QCOMPARE(boots(sim), 0);
    }

    // The launcher's tokens travel from a later start, which has no display at all, to the
    // running client's activation; a token that is not one is left behind.
    void aSecondStartHandsTheLaunchersTokensOverWithoutADisplay_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("startupId");
        QTest::addColumn<ActivationRequest>("received");
        const QString token = QStringLiteral("7f6d2a4e-91c3-4b0e-a1f2-53c8d1e0b9aa");
        const QString id = QStringLiteral("gtk-launch-2817-host-example.tarnwick.orva_TIME81234");
        QTest::newRow("wayland and x11") << token << id << ActivationRequest{token, id};
        QTest::newRow("wayland") << token << QString() << ActivationRequest{token, {}};
        QTest::newRow("x11") << QString() << id << ActivationRequest{{}, id};
        QTest::newRow("none") << QString() << QString() << ActivationRequest{};
        // A space would split the token into two words of the request line, and a tab is a control
        // character. The window is still asked for, only with both fields empty.
        QTest::newRow("not tokens") << QStringLiteral("a b") << QStringLiteral("x\ty") << ActivationRequest{};
    }
    void aSecondStartHandsTheLaunchersTokensOverWithoutADisplay() {
        QFETCH(QString, token);
        QFETCH(QString, startupId);
        QFETCH(ActivationRequest, received);
        SimProcess sim;
        QVERIFY(sim.start());
        // This process plays the running client and records what it is asked.
        SingleInstance running(sim.socketPath());
        QList<ActivationRequest> requests;
        running.activate = [&requests](const ActivationRequest& request) {
            requests << request;
            return true;
        };
        QCOMPARE(running.start(), SingleInstance::Outcome::primary);
        running.listen();

        auto second = client(sim, [&](QProcessEnvironment& env) {
            withoutDisplay(env);
            // Empty columns leave the variable unset rather than set to nothing, as when no
            // launcher is involved.
            if (!token.isEmpty())
                env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), token);
            if (!startupId.isEmpty())
                env.insert(QStringLiteral("DESKTOP_STARTUP_ID"), startupId);
        });
        QTRY_VERIFY_WITH_TIMEOUT(second->finished(), 20000);
        QCOMPARE(second->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->process().exitCode(), 0);
        // Must come before first(), which needs a non-empty list; a failed QCOMPARE leaves the
        // function.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first(), received);
        QCOMPARE(boots(sim), 0);
    }

    void aFirstStartWithoutADisplaySaysSo() {
        SimProcess sim;
        QVERIFY(sim.start());
        // With nobody holding the lock there is no one to hand over to, so this client needs a
        // window of its own. Only then does the missing display count.
        auto first = client(sim, withoutDisplay);
        QTRY_VERIFY_WITH_TIMEOUT(first->finished(), 20000);
        QCOMPARE(first->process().exitStatus(), QProcess::NormalExit); // not the toolkit's abort
        QCOMPARE(first->process().exitCode(), 1);
        QVERIFY2(first->errors().contains(QStringLiteral("no display")), qPrintable(first->errors()));
        QCOMPARE(boots(sim), 0);
    }

    void requestsFromOutsideAreCheckedWord_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << QByteArray("show\n") << true;
        QTest::newRow("tokens") << QByteArray("show xdg-activation-token=a desktop-startup-id=b_TIME1\n")
                                << true;
        // The line end marks a complete request, so a line cut short is not taken for a whole one.
        QTest::newRow("no line end") << QByteArray("show") << false;
        QTest::newRow("other word") << QByteArray("quit\n") << false;
        QTest::newRow("unknown key") << QByteArray("show display=:0\n") << false;
        QTest::newRow("empty token") << QByteArray("show xdg-activation-token=\n") << false;
        // A repeated key refuses the whole line; neither value wins.
        QTest::newRow("twice") << QByteArray("show desktop-startup-id=a desktop-startup-id=b\n") << false;
        QTest::newRow("control character") << QByteArray("show desktop-startup-id=a\x01\n") << false;
        QTest::newRow("too long") << "show xdg-activation-token=" + QByteArray(401, 'a') + "\n" << false;
    }
    void requestsFromOutsideAreCheckedWord() {
        QFETCH(QByteArray, line);
        QFETCH(bool, accepted);
        // Only acceptance is compared here; the decoded fields are covered by the handover test
        // above.
        QCOMPARE(ActivationRequest::decode(line).has_value(), accepted);
    }

    void aHolderThatDoesNotAnswerIsReportedWithoutAWindow() {
        SimProcess sim;
        QVERIFY(sim.start());
        // A lock held by a live process that never listens.
        const QByteArray path =
            QFile::encodeName(SingleInstance::baseFor(sim.socketPath()) + QStringLiteral(".lock"));
        // O_CLOEXEC keeps the descriptor out of the client started below, which would otherwise
        // inherit the very lock it is meant to find taken.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        // Just the process number, with no phase, so nothing tells the client that this holder is
        // still starting. It gives up after a while instead of waiting on.
        const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
        QCOMPARE(::write(fd, pid.constData(), size_t(pid.size())), ssize_t(pid.size()));

        auto next = client(sim);
        QTRY_VERIFY_WITH_TIMEOUT(next->finished(), 30000);
        QCOMPARE(next->process().exitCode(), 1);
        QVERIFY2(next->errors().contains(QStringLiteral("is already running (process %1) but does not answer")
                                             .arg(QCoreApplication::applicationPid())),
                 qPrintable(next->errors()));
        QCOMPARE(boots(sim), 0);
    }
};

// A core application is enough, since windows exist only in the child processes.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
