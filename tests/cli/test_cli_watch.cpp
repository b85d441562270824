/*
 * Drives the command line program as a child process and judges it by what it prints and how it
 * exits. init() gives each test an empty home and its own simulator, and environment() ties both
 * to the clients started. Short commands run to their end through tarnwick() and change the state,
 * while a Watch collects the output of a client that goes on running; control() passes commands to
 * the simulator, such as losing the route. Tests wait for conditions over the lines seen so far,
 * and need a watcher's first line before they change anything it should report.
 */
#include "shared/common.h"
#include "support/coro_test.h"
#include "support/sim_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// `tarnwick watch` and the JSON of `status` as a status bar reads them: the real program against
// tarnwickd-sim, with its faults, through standard output and the exit status.
class TestCliWatch : public QObject {
    Q_OBJECT

    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<QTemporaryDir> home;

    static QString binary() {
        const QString fromEnv = qEnvironmentVariable("TW_CLI_BIN");
        return fromEnv.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../src/tarnwick")
                                 : fromEnv;
    }

    // A notify-send first on PATH that leaves a mark, and no session bus: any notification shows.
    QProcessEnvironment environment(const QString& socket = {}) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARNWICKD_SOCKET"), socket.isEmpty() ? sim->socketPath() : socket);
        env.insert(QStringLiteral("HOME"), home->path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home->filePath(QStringLiteral("data")));
        // The tests match English messages, so the locale and LANGUAGE of the calling session must
        // not reach the program.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("PATH"), home->filePath(QStringLiteral("bin")) + QLatin1Char(':') +
                                               env.value(QStringLiteral("PATH")));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("LANGUAGE"));
        return env;
    }
    bool notified() const { return QFile::exists(home->filePath(QStringLiteral("notified"))); }

    // A run to its end.
    int tarnwick(const QStringList& args, const QByteArray& input = {}, QString* out = nullptr) {
        // Returns the exit code, or -2 if the program crashed or was killed here after 60 seconds.
        // The write channel is closed after the input, so a command that reads standard input
        // meets its end instead of waiting.
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(binary(), args);
        process.write(input);
        process.closeWriteChannel();
        if (!spinUntil([&] { return process.state() == QProcess::NotRunning; }, 60000)) {
            process.kill();
            process.waitForFinished();
        }
        if (out)
            *out = QString::fromUtf8(process.readAllStandardOutput());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }

    void login() {
        QCOMPARE(tarnwick({QStringLiteral("login"), QStringLiteral("--email"),
                           QStringLiteral("demo@tarnwick.example")},
                          "orva-demo\n"),
                 0);
    }

    QString control(const QString& command) { return sim->command(command); }

    // A watch that runs beside the test; its standard output is read as it comes.
    struct Watch {
        QProcess process;
        // Holds everything since the start: lines() appends what is new and splits the whole
        // again, so each call returns the full history.
        QByteArray out;
        // A failed QVERIFY returns from the test early; the destructor then ends the child along
        // with its owner.
        ~Watch() {
            process.kill();
            process.waitForFinished();
        }
        // A half-received line stays in out and is completed by a later call: after "one", a line
        // feed and "tw", only "one" is returned until the rest of the second line arrives. An
        // empty out still splits into one empty part, so removeLast() has something to remove.
        QList<QByteArray> lines() {
            out += process.readAllStandardOutput();
            QList<QByteArray> all = out.split('\n');
            all.removeLast(); // the part after the last line feed
            return all;
        }
        QList<Json> objects() {
            QList<Json> list;
            for (const QByteArray& line : lines())
                list.append(Json::parse(line.toStdString()));
            return list;
        }
        // The condition gets the whole history each time, and the list may still be empty. One
        // that uses last() therefore needs an earlier wait for the first line.
        bool waitFor(const std::function<bool(const QList<Json>&)>& done, int timeoutMs = 15000) {
            return spinUntil([&] { return done(objects()); }, timeoutMs);
        }
        int stop() {
            // processId() is 0 once the child has ended, and kill(0, SIGINT) would signal the
            // test's whole process group, so the state is checked first.
            if (process.state() != QProcess::NotRunning)
                ::kill(pid_t(process.processId()), SIGINT);
            spinUntil([&] { return process.state() == QProcess::NotRunning; }, 10000);
            // Takes the last output too, so objects() stays usable after the stop. A child that
            // dies of the signal instead of handling it gives -2, not 0.
            out += process.readAllStandardOutput();
            return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        }
    };

    std::unique_ptr<Watch> watch(const QStringList& args, const QString& socket = {}) {
        return started(QStringList{QStringLiteral("watch")} + args, socket);
    }
    std::unique_ptr<Watch> started(const QStringList& args, const QString& socket = {}) {
        auto w = std::make_unique<Watch>();
        w->process.setProcessEnvironment(environment(socket));
        w->process.start(binary(), args);
        if (!w->process.waitForStarted(10000))
            qFatal("cannot start %s", qPrintable(binary()));
        return w;
    }

    static std::string str(const Json& value) {
        return value.is_string() ? value.get<std::string>() : value.dump();
    }

    // The route statuses of the lines, each change once.
    static QStringList routeChanges(const QList<Json>& objects) {
        // Only neighbours are merged: A A B A gives A B A. A status that comes back later stays in
        // the list, which removeDuplicates() would not allow.
        QStringList list;
        for (const Json& o : objects) {
            const QString status = QString::fromStdString(str(o["routeStatus"]));
            if (list.isEmpty() || list.last() != status)
                list << status;
        }
        return list;
    }

    static QString dump(const QList<Json>& objects) {
        QString text;
        for (const Json& o : objects)
            text += QString::fromStdString(o.dump()) + QLatin1Char('\n');
        return text;
    }

    Json statusNow() {
        QString out;
        if (tarnwick({QStringLiteral("status"), QStringLiteral("--json")}, {}, &out) != 0)
            qFatal("status --json failed");
        return Json::parse(out.trimmed().toStdString());
    }

    // The members the man page documents for the objects of `status` and `watch`.
    static QStringList documentedMembers() {
        QFile page(qEnvironmentVariable("TW_SOURCE_DIR") + QStringLiteral("/packaging/tarnwick.1.in"));
        if (!page.open(QIODevice::ReadOnly))
            qFatal("no man page source");
        const QString text = QString::fromUtf8(page.readAll());
        const qsizetype start = text.indexOf(QStringLiteral("\n.SH JSON OUTPUT\n"));
        // Searching from start + 1 steps over the section's own heading. The section needs another
        // .SH after it, or end is -1 and the test aborts.
        const qsizetype end = text.indexOf(QStringLiteral("\n.SH "), start + 1);
        if (start < 0 || end < 0)
            qFatal("the man page has no JSON OUTPUT section");
        // Each member is a tagged paragraph: ".TP" then ".B name".
        static const QRegularExpression member(QStringLiteral("\\n\\.TP\\n\\.B ([a-zA-Z]+)\\n"));
        QStringList names;
        // Each match takes the line feeds at both its ends, so a member needs a line of text
        // between its ".B name" and the next ".TP", or the next member is passed over.
        auto it = member.globalMatch(text.mid(start, end - start));
        while (it.hasNext())
            names << it.next().captured(1);
        return names;
    }

    // The order is that of the Json type's iteration. The lists are compared element by element,
    // so the man page has to name the members in the same order.
    static QStringList members(const Json& object) {
        QStringList names;
        for (auto it = object.begin(); it != object.end(); ++it)
            names << QString::fromStdString(it.key());
        return names;
    }

private slots:
    void init() {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(home->filePath(QStringLiteral("bin"))));
        QFile fake(home->filePath(QStringLiteral("bin/notify-send")));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n")
                       .arg(home->filePath(QStringLiteral("notified")))
                       .toUtf8());
        // Closing writes the script out; Linux can also refuse to run a file that is still open
        // for writing.
        fake.close();
        fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        sim = std::make_unique<SimProcess>();
        QVERIFY(sim->start());
    }
    void cleanup() {
        sim.reset();
        home.reset();
    }

    void everyReportedStateInOrder() {
        login();
        auto json = watch({QStringLiteral("--json")});
        auto text = watch({});
        // Both watchers must have printed the starting state: a connect sent earlier could leave
        // ROUTE_INACTIVE and "Disconnected" out of the lists compared below.
        QVERIFY(json->waitFor([](const QList<Json>& l) { return !l.isEmpty(); }));
        QVERIFY(spinUntil([&] { return !text->lines().isEmpty(); }));

        QCOMPARE(tarnwick({QStringLiteral("connect"), QStringLiteral("--auto-reconnect"),
                           QStringLiteral("--wait")}),
                 0);
        QCOMPARE(control(QStringLiteral("lose-route")), QStringLiteral("ok"));
        // The second ROUTE_ACTIVE is the one after RECONNECTING. Disconnecting before it would cut
        // the recovery short.
        QVERIFY(json->waitFor(
            [](const QList<Json>& l) { return routeChanges(l).count(QStringLiteral("ROUTE_ACTIVE")) == 2; }));
        QCOMPARE(tarnwick({QStringLiteral("disconnect"), QStringLiteral("--wait")}), 0);
        // Signed out by another client: the user is read again after the events.
        QCOMPARE(tarnwick({QStringLiteral("connect"), QStringLiteral("--wait")}), 0);
        QCOMPARE(tarnwick({QStringLiteral("logout")}), 0);
        // The sign-out and the end of the route can come in separate lines, so the wait goes on
        // until the last line shows all three at once.
        QVERIFY2(json->waitFor([](const QList<Json>& l) {
            return l.last()["signedIn"] == false && l.last()["routeStatus"] == "ROUTE_INACTIVE" &&
                   l.last()["routeId"].is_null();
        }),
                 qPrintable(routeChanges(json->objects()).join(QLatin1Char(' '))));

        const QList<Json> lines = json->objects();
        // One starting status, then two each for the connect, the lost route, the disconnect, the
        // second connect and the logout: 1 + 5 * 2 = 11.
        QVERIFY2(routeChanges(lines).size() == 11, qPrintable(routeChanges(lines).join(QLatin1Char(' '))));
        QCOMPARE(routeChanges(lines),
                 (QStringList{"ROUTE_INACTIVE", "PENDING_START", "ROUTE_ACTIVE", "RECONNECTING",
                              "ROUTE_ACTIVE", "PENDING_STOP", "ROUTE_INACTIVE", "PENDING_START",
                              "ROUTE_ACTIVE", "PENDING_STOP", "ROUTE_INACTIVE"}));
        QCOMPARE(str(lines.first()["email"]), std::string("demo@tarnwick.example"));
        // One line per change: no two lines alike but for their time.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Only neighbours are compared, since the same state may rightly come back later. The
            // time is erased because it can make two lines with equal states differ.
            Json a = lines[i - 1], b = lines[i];
            a.erase("time");
            b.erase("time");
            QVERIFY2(a != b, qPrintable(dump(lines)));
        }
        // The last line is what status says now.
        Json last = lines.last(), now = statusNow();
        last.erase("time");
        now.erase("time");
        QCOMPARE(QString::fromStdString(last.dump()), QString::fromStdString(now.dump()));

        // The text says the same, in the window's words, a line per change of what it shows.
        QVERIFY(spinUntil([&] { return text->lines().last().endsWith("Not signed in"); }));
        QStringList states;
        for (const QByteArray& line : text->lines()) {
            // Drops the text up to the first space, the part from the first semicolon and, below,
            // the route suffix: "T Status: Connected (route 5); X" becomes "Status: Connected". A
            // line that then equals the one before it differs only in what was cut, and is not
            // counted.
            const QString state =
                QString::fromUtf8(line).section(QLatin1Char(' '), 1).section(QLatin1Char(';'), 0, 0);
            if (states.isEmpty() || states.last() != state.section(QStringLiteral(" (route"), 0, 0))
                states << state.section(QStringLiteral(" (route"), 0, 0);
        }
        QCOMPARE(states,
                 (QStringList{"Status: Disconnected", "Status: Connecting...", "Status: Connected",
                              "Status: Reconnecting...", "Status: Connected", "Status: Disconnecting...",
                              "Status: Disconnected", "Status: Connecting...", "Status: Connected",
                              "Status: Disconnecting...", "Status: Disconnected"}));
        QCOMPARE(json->stop(), 0);
        QCOMPARE(text->stop(), 0);
        QVERIFY2(!notified(), "watch sent a desktop notification");
    }

    void signOutWithoutEventIsReadWithinTenSeconds() {
        login();
        QCOMPARE(control(QStringLiteral("quiet-stop on")), QStringLiteral("ok"));
        auto w = watch({QStringLiteral("--json")});
        QVERIFY(w->waitFor([](const QList<Json>& l) { return !l.isEmpty(); }));
        QCOMPARE(tarnwick({QStringLiteral("logout")}), 0);
        QVERIFY(w->waitFor([](const QList<Json>& l) { return l.last()["signedIn"] == false; }, 15000));
        // The starting line and the sign-out: reading the user again without a change must not
        // print a line.
        QCOMPARE(w->objects().size(), 2);
        QCOMPARE(w->stop(), 0);
    }

    void serviceThatCannotBeUsed_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("message");
        QTest::newRow("down") << QStringList{} << QStringLiteral("unreachable")
                              << QStringLiteral("Cannot connect to tarnwickd service");
        QTest::newRow("another build")
            << QStringList{QStringLiteral("--build-id"), QStringLiteral("ffffff")}
            << QStringLiteral("versionMismatch") << QStringLiteral("The CI_COMMIT_SHA does not match");
        QTest::newRow("pre-boot error")
            << QStringList{QStringLiteral("--pre-boot-error"), QStringLiteral("No TUN device")}
            << QStringLiteral("serviceError") << QStringLiteral("Error: No TUN device");
    }
    void serviceThatCannotBeUsed() {
        QFETCH(QStringList, simArgs);
        QFETCH(QString, service);
        QFETCH(QString, message);
        QString socket;
        // The simulator from init() goes on running in this row; the client is only given a path
        // where no socket exists. The other rows start the simulator again with their arguments.
        if (simArgs.isEmpty())
            socket = home->filePath(QStringLiteral("nothing-here.sock"));
        else
            QVERIFY(sim->start(simArgs));
        // Once, then the end with 3; `status --json` prints the same object.
        for (const QStringList& args : {QStringList{QStringLiteral("watch"), QStringLiteral("--json")},
                                        QStringList{QStringLiteral("status"), QStringLiteral("--json")}}) {
            auto w = started(args, socket);
            QVERIFY(spinUntil([&] { return w->process.state() == QProcess::NotRunning; }, 20000));
            QCOMPARE(w->process.exitCode(), 3);
            const QList<Json> lines = w->objects();
            QCOMPARE(lines.size(), 1);
            QCOMPARE(str(lines.first()["service"]), service.toStdString());
            QVERIFY(lines.first()["state"].is_null() && lines.first()["signedIn"].is_null());
            QVERIFY(!str(lines.first()["message"]).empty());
            // The readable message goes to standard error, so the one line counted on standard
            // output is the JSON object alone.
            QVERIFY2(QString::fromUtf8(w->process.readAllStandardError()).contains(message),
                     qPrintable(message));
        }
    }

    void droppedLinkEndsWithThreeUnlessFollowed() {
        login();
        auto once = watch({QStringLiteral("--json")});
        auto follow = watch({QStringLiteral("--json"), QStringLiteral("--follow")});
        QVERIFY(once->waitFor([](const QList<Json>& l) { return !l.isEmpty(); }));
        QVERIFY(follow->waitFor([](const QList<Json>& l) { return !l.isEmpty(); }));
        QCOMPARE(tarnwick({QStringLiteral("connect"), QStringLiteral("--wait")}), 0);
        QVERIFY(
            once->waitFor([](const QList<Json>& l) { return l.last()["routeStatus"] == "ROUTE_ACTIVE"; }));
        QCOMPARE(control(QStringLiteral("drop")), QStringLiteral("ok"));

        QVERIFY(spinUntil([&] { return once->process.state() == QProcess::NotRunning; }, 10000));
        QCOMPARE(once->process.exitCode(), 3);
        QCOMPARE(str(once->objects().last()["service"]), std::string("lostConnection"));

        // Followed: the lost link, then the service again as it is after the next attempt.
        QVERIFY(follow->waitFor(
            [](const QList<Json>& l) { return l.last()["service"] == "available" && l.size() > 3; }));
        // The wait above asks for more than three lines because the last line before the drop
        // already says "available": the starting state and the two steps of the connect make
        // three, the lost link is the fourth and the return the fifth.
        QStringList services;
        for (const Json& o : follow->objects())
            services << QString::fromStdString(str(o["service"]));
        // Cut from the first lost line on, the list must hold exactly two entries, so neither the
        // loss nor the return may be printed twice.
        QCOMPARE(services.mid(services.indexOf(QStringLiteral("lostConnection"))),
                 (QStringList{"lostConnection", "available"}));
        QCOMPARE(str(follow->objects().last()["routeStatus"]), std::string("ROUTE_ACTIVE"));

        // A restart: the service is gone for longer than one wait, then back.
        sim->stop();
        QVERIFY(follow->waitFor([](const QList<Json>& l) { return l.last()["service"] == "unreachable"; },
                                20000));
        QVERIFY(sim->start());
        QVERIFY2(
            follow->waitFor([](const QList<Json>& l) { return l.last()["service"] == "available"; }, 20000),
            qPrintable(dump(follow->objects())));
        services.clear();
        for (const Json& o : follow->objects())
            services << QString::fromStdString(str(o["service"]));
        // Keeps the first of each value, in order of appearance. How often a value was printed
        // during the restart does not matter, only that no fourth kind appears.
        services.removeDuplicates();
        QCOMPARE(services, (QStringList{"available", "lostConnection", "unreachable"}));
        // The restart tore the route down; the sign-in survived it.
        QCOMPARE(str(follow->objects().last()["routeStatus"]), std::string("ROUTE_INACTIVE"));
        QVERIFY(follow->objects().last()["signedIn"] == true);
        QCOMPARE(follow->stop(), 0);
    }

    void stormWithASlowReaderKeepsOnlyTheNewestState() {
        login();
        QCOMPARE(tarnwick({QStringLiteral("connect"), QStringLiteral("--wait")}), 0);
        // Standard output is a pipe that nobody reads during the storm.
        const QString fifo = home->filePath(QStringLiteral("out.fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Opening a FIFO for writing waits until there is a reader, so this end is opened before
        // the program starts. O_NONBLOCK lets that succeed without a writer and makes read()
        // return when the pipe is empty. O_CLOEXEC keeps the descriptor out of the child, which
        // would otherwise count as a reader of its own output.
        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
        QProcess process;
        process.setProcessEnvironment(environment());
        // QProcess would empty a normal output channel by itself while events are processed; with
        // the file set, only drain() reads.
        process.setStandardOutputFile(fifo);
        process.start(binary(), {QStringLiteral("watch"), QStringLiteral("--json")});
        QVERIFY(process.waitForStarted());
        QByteArray out;
        auto drain = [&] {
            char buffer[65536];
            ssize_t n;
            while ((n = ::read(reader, buffer, sizeof buffer)) > 0)
                out.append(buffer, n);
        };
        QVERIFY(spinUntil([&] {
            drain();
            return out.contains('\n');
        }));
        // VmHWM is the peak of resident memory and does not fall when memory is freed, so a short
        // burst during the storm still shows. -1 means that the process's file could not be
        // opened.
        auto peakKb = [&] {
            QFile st(QStringLiteral("/proc/%1/status").arg(process.processId()));
            if (!st.open(QIODevice::ReadOnly))
                return -1;
            const QString text = QString::fromLatin1(st.readAll());
            static const QRegularExpression hwm(QStringLiteral("VmHWM:\\s+(\\d+) kB"));
            return hwm.match(text).captured(1).toInt();
        };
        const int before = peakKb();

        constexpr int kEvents = 300000;
        QCOMPARE(control(QStringLiteral("storm %1").arg(kEvents)), QStringLiteral("ok"));
        QVERIFY(spinUntil(
            [&] {
                return sim->output().contains("events written") ||
                       sim->errorOutput().contains("events written");
            },
            120000));
        // Let the client take in what the socket still holds.
        QTest::qWait(1000);
        // The limit below of 16 * 1024 kB is 16777216 bytes. Over 300000 events that is about 55
        // bytes each, so a client that queued even 56 bytes per event would exceed it.
        const int after = peakKb();
        qInfo("watch's peak memory: %d kB before, %d kB after the storm", before, after);
        // Under AddressSanitizer freed memory waits in its quarantine: the figure is only printed.
#ifndef __SANITIZE_ADDRESS__
        QVERIFY2(
            after - before < 16 * 1024,
            qPrintable(QStringLiteral("peak %1 kB before, %2 kB after the storm").arg(before).arg(after)));
#endif

        // The client has taken in the whole backlog once its CPU time stops growing (under the
        // sanitizers that takes a while); only then does the reader come back.
        auto cpuTicks = [&] {
            QFile st(QStringLiteral("/proc/%1/stat").arg(process.processId()));
            if (!st.open(QIODevice::ReadOnly))
                return -1LL;
            // The name may itself hold spaces or parentheses, so the split starts after the last
            // closing one. The first part is then field 3, which puts fields 14 and 15 at indexes
            // 11 and 12.
            const QByteArray text = st.readAll();
            // After the command's name in parentheses: utime and stime are fields 14 and 15.
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1LL;
        };
        // A running process does not report -1, so the first poll starts the timer before
        // elapsed() is asked.
        long long ticks = -1;
        QElapsedTimer still;
        QVERIFY(spinUntil(
            [&] {
                const long long now = cpuTicks();
                if (now != ticks) {
                    ticks = now;
                    still.restart();
                }
                return still.elapsed() >= 1500;
            },
            120000));
        // The storm runs through every status, the real one last: the newest line shows it.
        const std::string real = str(statusNow()["routeStatus"]);
        QVERIFY(spinUntil(
            [&] {
                drain();
                // The fixed ending shows that the last line is complete and can be parsed. It
                // relies on service and message being the last two members printed.
                if (!out.endsWith("\"service\":\"available\",\"message\":null}\n"))
                    return false;
                // Without its final line feed the text splits so that last() is the newest line,
                // not an empty part.
                const QByteArray newest = out.left(out.size() - 1).split('\n').last();
                return str(Json::parse(newest.toStdString())["routeStatus"]) == real;
            },
            10000));
        QTest::qWait(300);
        drain();
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(spinUntil([&] { return process.state() == QProcess::NotRunning; }));
        // The reading end is closed only after the process is gone, since a write to a pipe
        // without a reader fails with SIGPIPE or EPIPE.
        drain();
        ::close(reader);

        // What the pipe held, and the newest state behind it: nothing like one line per event.
        QList<QByteArray> lines = out.split('\n');
        lines.removeLast();
        // A Linux pipe holds 64 KiB by default, which is fewer than 1000 lines of 66 bytes or
        // more; one line per event would make 300000.
        QVERIFY2(lines.size() < 1000, qPrintable(QString::number(lines.size())));
        for (const QByteArray& line : lines)
            QVERIFY(Json::parse(line.toStdString())["schema"] == 1);
        const Json last = Json::parse(lines.last().toStdString());
        QCOMPARE(str(last["routeStatus"]), str(statusNow()["routeStatus"]));
        // The route was connected before the storm and must show as such after it, whatever
        // statuses the storm ran through.
        QCOMPARE(str(last["routeStatus"]), std::string("ROUTE_ACTIVE"));
    }

    void documentedMembersAreThePrintedOnes() {
        const QStringList documented = documentedMembers();
        QVERIFY(documented.contains(QStringLiteral("schema")));
        login();
        auto w = watch({QStringLiteral("--json")});
        QVERIFY(w->waitFor([](const QList<Json>& l) { return !l.isEmpty(); }));
        const Json watched = w->objects().first();
        QCOMPARE(w->stop(), 0);
        QVERIFY(watched["schema"] == 1);
        QCOMPARE(members(watched), documented);
        QCOMPARE(members(statusNow()), documented);
        // The older spelling follows the same way.
        auto alias = started({QStringLiteral("status"), QStringLiteral("--watch"), QStringLiteral("--json")});
        QVERIFY(alias->waitFor([](const QList<Json>& l) { return !l.isEmpty(); }));
        QCOMPARE(members(alias->objects().first()), documented);
        QCOMPARE(alias->stop(), 0);
        // And when the service cannot be used: the same members, null where nothing is known.
        QProcess down;
        down.setProcessEnvironment(environment(home->filePath(QStringLiteral("none.sock"))));
        down.start(binary(), {QStringLiteral("watch"), QStringLiteral("--json")});
        QVERIFY(down.waitForFinished(20000));
        QCOMPARE(down.exitCode(), 3);
        // members() lists the keys whatever their values, so a member that is null still counts
        // and one left out is noticed.
        QCOMPARE(members(Json::parse(down.readAllStandardOutput().trimmed().toStdString())), documented);
    }
};

QTEST_GUILESS_MAIN(TestCliWatch)
#include "test_cli_watch.moc"
