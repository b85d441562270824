/*
 * Runs real client processes against simulated services to check that a service socket has one
 * running client at a time. Clients and the test process share fresh runtime and home directories
 * in each test, so both sides arrive at the same lock and socket paths. A client counts as up when
 * its socket accepts a connection and the simulator's log shows its get_service_info request. The
 * last two tests hold the lock in this process instead, to play a closing client and a silent one.
 */
#include "runtime/single_instance.h"
#include "support/sim_process.h"

#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// The real client (TW_CLIENT_BIN), started as a user would start it, offscreen, with its
// own home and runtime directory, against tarnwickd-sim.
class Client {
public:
    // start() returns before the program is up, so the tests poll for its effects. The variables
    // are laid over the system environment, and the rest of it still reaches the client.
    Client(const QString& runtimeDir, const QString& home, const QString& servicePath) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("TARNWICKD_SOCKET"), servicePath);
        _process.setProcessEnvironment(env);
        _process.start(qEnvironmentVariable("TW_CLIENT_BIN"), {});
    }
    // A client that is still starting or running when its test ends, also through a failed check,
    // is killed and waited for, so it does not live on into the next test.
    ~Client() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
    QProcess& process() { return _process; }
    bool running() const { return _process.state() == QProcess::Running; }
    bool finished() const { return _process.state() == QProcess::NotRunning; }
    // Reading empties the buffer of QProcess, so the bytes are gathered and the whole output is
    // returned each time; a repeated poll still sees earlier lines. Decoding the gathered bytes
    // keeps a UTF-8 character intact when two reads split it.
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

class TestSingleInstance : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> runtime, home;

    // Counts over the simulator's whole output, so the number adds up across clients: a crashed
    // client and its successor give 2.
    static int boots(const SimProcess& sim) {
        return int(QString::fromUtf8(sim.output()).count(QStringLiteral("request get_service_info")));
    }
    // The running client answers on its socket once it holds the lock.
    static bool answering(const QString& servicePath) {
        // Connects and drops the connection without sending anything. The wait is short because
        // the callers repeat the probe until their own timeout.
        QLocalSocket socket;
        socket.connectToServer(SingleInstance::baseFor(servicePath) + QStringLiteral(".sock"));
        const bool ok = socket.waitForConnected(200);
        socket.abort();
        return ok;
    }
    std::unique_ptr<Client> client(const SimProcess& sim) {
        return std::make_unique<Client>(runtime->path(), home->path(), sim.socketPath());
    }

private slots:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("TW_CLIENT_BIN"), "TW_CLIENT_BIN is not set");
    }
    void init() {
        runtime = std::make_unique<QTemporaryDir>();
        home = std::make_unique<QTemporaryDir>();
        // The test computes the same paths as the clients it starts.
        qputenv("XDG_RUNTIME_DIR", runtime->path().toUtf8());
    }
    // The clients are locals of the test functions and have ended by now, so the directories are
    // not removed under a live process.
    void cleanup() {
        runtime.reset();
        home.reset();
    }

    void aSecondStartShowsTheRunningWindowAndEnds() {
        SimProcess sim;
        QVERIFY(sim.start());
        auto first = client(sim);
        // The first client must hold the lock before the second starts, or the second could win
        // it. The count of 1 is also the baseline for the last check.
        QTRY_VERIFY_WITH_TIMEOUT(answering(sim.socketPath()) && boots(sim) == 1, 20000);

        auto second = client(sim);
        QTRY_VERIFY_WITH_TIMEOUT(second->finished(), 20000);
        QCOMPARE(second->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->process().exitCode(), 0);
        QTRY_VERIFY(first->output().contains(QStringLiteral("window brought to the front")));
        QVERIFY(first->running());
        // The second start never talked to the service.
        QTest::qWait(300);
        QCOMPARE(boots(sim), 1);
    }

    // Both clients share one runtime directory and one home, so only the service socket path can
    // keep their locks apart.
    void clientsOfDifferentServicesNeverMeet() {
        SimProcess simA, simB;
        QVERIFY(simA.start());
        QVERIFY(simB.start());
        auto a = client(simA);
        QTRY_VERIFY_WITH_TIMEOUT(answering(simA.socketPath()) && boots(simA) == 1, 20000);
        auto b = client(simB);
        QTRY_VERIFY_WITH_TIMEOUT(answering(simB.socketPath()) && boots(simB) == 1, 20000);
        QVERIFY(a->running());
        QVERIFY(b->running());
        QVERIFY(!a->output().contains(QStringLiteral("window brought to the front")));
    }

    void theLockOfACrashedClientDoesNotBlock() {
        SimProcess sim;
        QVERIFY(sim.start());
        auto crashed = client(sim);
        QTRY_VERIFY_WITH_TIMEOUT(answering(sim.socketPath()) && boots(sim) == 1, 20000);
        // On Unix kill() sends SIGKILL, which leaves the client no chance to clean up. Its files
        // stay, while the kernel drops any flock that died with the process.
        crashed->process().kill();
        QVERIFY(crashed->process().waitForFinished(5000));
        const QString base = SingleInstance::baseFor(sim.socketPath());
        QVERIFY(QFile::exists(base + QStringLiteral(".lock"))); // left behind, as after a crash

        auto next = client(sim);
        // The log already holds the crashed client's request, so 2 means that the new client has
        // booted as well. A leftover socket file cannot pass for an answer, as nobody listens on
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(answering(sim.socketPath()) && boots(sim) == 2, 20000);
        QVERIFY(next->running());
        // And it is the one a further start hands over to.
        auto third = client(sim);
        QTRY_VERIFY_WITH_TIMEOUT(third->finished(), 20000);
        QCOMPARE(third->process().exitCode(), 0);
        QTRY_VERIFY(next->output().contains(QStringLiteral("window brought to the front")));
    }

    void aClosingClientIsWaitedFor() {
        SimProcess sim;
        QVERIFY(sim.start());
        // This process plays a client whose window is closing: it still holds the lock.
        auto closing = std::make_unique<SingleInstance>(sim.socketPath());
        int asked = 0;
        // Returning false tells the caller that no window was shown. The counter proves that the
        // new client reached this instance before the lock is let go.
        closing->activate = [&asked] {
            ++asked;
            return false;
        };
        QCOMPARE(closing->start(), SingleInstance::Outcome::primary);

        auto next = client(sim);
        QTRY_VERIFY_WITH_TIMEOUT(asked > 0, 20000);
        QVERIFY(next->running());
        closing.reset(); // the closing client's process ends
        // The single request comes from the waiting client, which takes over in the same process,
        // without being started again.
        QTRY_VERIFY_WITH_TIMEOUT(answering(sim.socketPath()) && boots(sim) == 1, 20000);
        QVERIFY(next->running());
    }

    void aHolderThatDoesNotAnswerIsReportedWithoutAWindow() {
        SimProcess sim;
        QVERIFY(sim.start());
        // A lock held by a live process that never listens.
        const QByteArray path =
            QFile::encodeName(SingleInstance::baseFor(sim.socketPath()) + QStringLiteral(".lock"));
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        // Closing the descriptor releases the lock, also when a check below returns early. The
        // client declared later is destroyed first, so it never sees the lock come free.
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        // LOCK_NB makes a lock held elsewhere fail the test at once instead of blocking it.
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        // The holder's process number goes into the lock file as decimal text with a newline; the
        // error message checked below must name the same number.
        const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
        QCOMPARE(::write(fd, pid.constData(), size_t(pid.size())), ssize_t(pid.size()));

        auto next = client(sim);
        QTRY_VERIFY_WITH_TIMEOUT(next->finished(), 30000);
        QCOMPARE(next->process().exitCode(), 1);
        QVERIFY2(next->errors().contains(QStringLiteral("is already running (process %1) but does not answer")
                                             .arg(QCoreApplication::applicationPid())),
                 qPrintable(next->errors()));
        // No request at all: the client gave up before it turned to the service.
        QCOMPARE(boots(sim), 0);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
