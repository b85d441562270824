/*
 * Starts the command-line program as a separate process, feeds it input and checks what a user
 * would see. Each test gets a new service and an empty home; the helpers start the program, wait
 * for it while the event loop turns, and hand back exit code, output and errors. Exit codes follow
 * one scheme: 0 success, 1 a refused or timed-out request, 2 wrong usage, 3 a service that cannot
 * be used. What reached the service is read from the simulator's own output, by comparing
 * positions or by looking past a remembered length.
 */
#include "config/config.h"
#include "shared/common.h"
#include "shared/totp.h"
#include "support/coro_test.h"
#include "support/sim_process.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The command-line companion as a user runs it: the real program against tarnwickd-sim on a
// private socket, with a private home, through standard input, output and exit status.
class TestCli : public QObject {
    Q_OBJECT

    struct Run {
        int code = -1;
        QString out;
        QString err;
        // For commands run with --json, which print one object per line. The final newline leaves
        // an empty piece, which is skipped so that it is not parsed as JSON.
        QList<Json> jsonLines() const {
            QList<Json> lines;
            for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                lines.append(Json::parse(line.toStdString()));
            return lines;
        }
    };

    // Both are rebuilt for each test function and each data row, so sign-in, settings and log
    // output from one run do not reach the next.
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<QTemporaryDir> home;

    static QString binary() {
        const QString fromEnv = qEnvironmentVariable("TW_CLI_BIN");
        return fromEnv.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../src/tarnwick")
                                 : fromEnv;
    }

    // Runs one command to its end and collects the result. An empty socket means the simulator's
    // own; a test passes a path only to point the program elsewhere. The default empty input has a
    // meaning too: the program then finds standard input already at its end.
    Run tarnwick(const QStringList& args, const QByteArray& input = {}, const QString& socket = {}) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARNWICKD_SOCKET"), socket.isEmpty() ? sim->socketPath() : socket);
        env.insert(QStringLiteral("HOME"), home->path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home->filePath(QStringLiteral("data")));
        // The expected texts are mostly English, so the language must not follow the desktop of
        // whoever runs the tests. LANGUAGE goes too, since it can outrank the locale when a
        // language is chosen.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.remove(QStringLiteral("LANGUAGE"));
        process.setProcessEnvironment(env);
        process.start(binary(), args);
        // QVERIFY returns without a value and cannot be used in a function that returns a Run, so
        // a program that does not start ends the whole test run.
        if (!process.waitForStarted(10000))
            qFatal("cannot start %s", qPrintable(binary()));
        process.write(input);
        // End of input has to be signalled, or a program waiting for a line that was not given
        // would hang until the limit of 60 s.
        process.closeWriteChannel();
        // The event loop keeps turning meanwhile, so the service's output is read too.
        if (!spinUntil([&] { return process.state() == QProcess::NotRunning; }, 60000)) {
            // A killed process counts as crashed, so a hang comes out below as -2 and fails
            // whatever exit code the test expects. The wait afterwards is needed for the exit
            // status to be known.
            process.kill();
            process.waitForFinished();
        }
        Run run;
        run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    static QByteArray mfaCode() {
        return totpCode("RIX7DCIXGJFDQNDSZO4Q46472KER3YOG", QDateTime::currentSecsSinceEpoch()).toLatin1();
    }

    // Sends one line, the password, so it suits accounts that ask for no one-time code; an account
    // with one needs the code as a second line.
    void login(const QString& email = QStringLiteral("demo@tarnwick.example")) {
        const Run run = tarnwick({QStringLiteral("login"), QStringLiteral("--email"), email}, "orva-demo\n");
        QVERIFY2(run.code == 0, qPrintable(run.err));
    }

    // Asks with a new process each time, so the answer is what the service reports now and not
    // something left over from an earlier command. Exactly one JSON line is required, because
    // first() on an empty list is not allowed.
    Json status() {
        const Run run = tarnwick({QStringLiteral("status"), QStringLiteral("--json")});
        if (run.code != 0 || run.jsonLines().size() != 1)
            qFatal("status --json failed: %s", qPrintable(run.err));
        return run.jsonLines().first();
    }

    // A member as text: strings as they are, anything else as JSON ("true", "null", "7").
    static QString s(const Json& value) {
        return value.is_string() ? QString::fromStdString(value.get<std::string>())
                                 : QString::fromStdString(value.dump());
    }

    static QString dump(const Run& run) {
        return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(run.code).arg(run.out, run.err);
    }

private slots:
    void init() {
        home = std::make_unique<QTemporaryDir>();
        sim = std::make_unique<SimProcess>();
        QVERIFY(sim->start());
    }
    void cleanup() {
        sim.reset();
        home.reset();
    }

    void linksNeitherGuiNorWidgets() {
        QProcess ldd;
        ldd.start(QStringLiteral("ldd"), {binary()});
        QVERIFY(ldd.waitForFinished(30000));
        const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput());
        // Checked first to show that ldd listed something: on empty output the two checks for
        // absent libraries would pass.
        QVERIFY2(libraries.contains(QStringLiteral("libQt6Core")), qPrintable(libraries));
        QVERIFY2(!libraries.contains(QStringLiteral("libQt6Gui")), qPrintable(libraries));
        QVERIFY2(!libraries.contains(QStringLiteral("libQt6Widgets")), qPrintable(libraries));
    }

    // The country is given in lower case and reported as France, so the name is matched without
    // regard to case.
    void connectByCountryWaitsForTheRoute() {
        login();
        const Run run = tarnwick({QStringLiteral("connect"), QStringLiteral("--country"),
                                  QStringLiteral("france"), QStringLiteral("--wait")});
        QVERIFY2(run.code == 0, qPrintable(dump(run)));
        QVERIFY(run.out.contains(QStringLiteral("Status: Connected")));
        QVERIFY(run.out.contains(QStringLiteral("Your public IP is: ")));
        QVERIFY(run.out.contains(QStringLiteral("Country: France")));
        // The settings request goes before the start, as in the window.
        const QByteArray log = sim->output();
        const qsizetype settings = log.indexOf("do_set_connection_settings");
        // indexOf gives -1 for a missing text. A missing settings request fails the first half; a
        // missing start makes the second half compare a position with -1, which fails too.
        QVERIFY(settings >= 0 && settings < log.indexOf("do_route_start"));

        const Json now = status();
        QCOMPARE(s(now["state"]), QStringLiteral("connected"));
        QCOMPARE(s(now["status"]), QStringLiteral("Connected"));
        QCOMPARE(s(now["routeStatus"]), QStringLiteral("ROUTE_ACTIVE"));
        QVERIFY(now["routeId"].is_number_integer());
        QCOMPARE(s(now["signedIn"]), QStringLiteral("true"));
        QCOMPARE(s(now["email"]), QStringLiteral("demo@tarnwick.example"));
        QCOMPARE(s(now["plan"]), QStringLiteral("Corvane-Family"));
        QCOMPARE(s(now["serviceBuild"]), QString::fromLatin1(Config::CI_COMMIT_SHA));
        QCOMPARE(s(now["mustUpgrade"]), QStringLiteral("false"));

        // Changing the route while it is up is refused; disconnect waits for the end.
        const Run again = tarnwick({QStringLiteral("connect")});
        QCOMPARE(again.code, 1);
        QVERIFY(again.err.contains(QStringLiteral("Please firstly disconnect")));
        const Run off = tarnwick({QStringLiteral("disconnect"), QStringLiteral("--wait")});
        QVERIFY2(off.code == 0, qPrintable(dump(off)));
        QVERIFY(off.out.contains(QStringLiteral("Status: Disconnected")));
        QCOMPARE(s(status()["state"]), QStringLiteral("disconnected"));
    }

    // Builds a route from the listed nodes instead of fixed addresses. The order given to --nodes
    // decides the role: two pu nodes, then master, slave and holonode, with the slave taken from
    // the pu nodes as well.
    void connectByNodesFromTheNodeLists() {
        login();
        auto list = [&](const char* kind) {
            const Run run =
                tarnwick({QStringLiteral("nodes"), QString::fromLatin1(kind), QStringLiteral("--json")});
            if (run.code != 0)
                qFatal("nodes failed: %s", qPrintable(run.err));
            return run.jsonLines();
        };
        const QList<Json> pu = list("pu"), masters = list("master"), holos = list("holonode");
        QVERIFY(pu.size() >= 3 && !masters.isEmpty() && !holos.isEmpty());
        for (const Json& node : pu) {
            QCOMPARE(s(node["kind"]), QStringLiteral("pu"));
            QVERIFY(node["address"].is_string() && node["country"].is_string() &&
                    node["active"].is_boolean());
        }
        // Five different addresses: a master or holonode may also be a pu node.
        QStringList route{s(pu[0]["address"]), s(pu[1]["address"])};
        // Gives the first address not yet in the route, reading the route at the time of the call,
        // so each pick must be appended before the next one is made. The result is an empty text
        // when nothing is left.
        auto firstNotIn = [&](const QList<Json>& nodes) {
            for (const Json& node : nodes)
                if (!route.contains(s(node["address"])) && !node["address"].get<std::string>().empty())
                    return s(node["address"]);
            return QString();
        };
        route << firstNotIn(masters);
        // The slave is chosen after the master because the master's address may be in the pu list
        // too. With pu nodes A, B, C, D and master C, the route so far is A, B, C, and the loop
        // passes over these three to take D.
        for (const Json& node : pu)
            if (!route.contains(s(node["address"]))) {
                route << s(node["address"]);
                break;
            }
        route << firstNotIn(holos);
        // The first two nodes count 2, master and holonode add one each even when empty, and the
        // slave adds one only if a pu node is left. An empty entry passes here and makes the
        // connect below fail.
        QCOMPARE(route.size(), 5);

        const Run run = tarnwick({QStringLiteral("connect"), QStringLiteral("--nodes"),
                                  route.join(QLatin1Char(',')), QStringLiteral("--wait")});
        QVERIFY2(run.code == 0, qPrintable(dump(run)));
        // The route shown is the one asked for, role by role.
        QVERIFY(run.out.contains(QStringLiteral("Pu1       ") + route[0]));
        QVERIFY(run.out.contains(QStringLiteral("Master    ") + route[2]));
        QVERIFY(run.out.contains(QStringLiteral("Slave     ") + route[3]));
        QVERIFY(run.out.contains(QStringLiteral("Your public IP is: ") + route[4]));
        QCOMPARE(s(status()["state"]), QStringLiteral("connected"));
    }

    // DUP, EMPTY and UNKNOWN are placeholders. Qt calls this slot before init, when no simulator
    // runs for the test yet, so the addresses are not known and the test slot has to put the route
    // together.
    void refusalsBeforeAnythingIsSent_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("node used twice") << QStringList{QStringLiteral("--nodes"), QStringLiteral("DUP")}
                                         << QStringLiteral("Error: You have duplicated nodes");
        QTest::newRow("empty role") << QStringList{QStringLiteral("--nodes"), QStringLiteral("EMPTY")}
                                    << QStringLiteral("There are not enough nodes to make a route.");
        QTest::newRow("unknown node") << QStringList{QStringLiteral("--nodes"), QStringLiteral("UNKNOWN")}
                                      << QStringLiteral("203.0.113.1 is not a Pu1 node");
        QTest::newRow("kill switch alone")
            << QStringList{QStringLiteral("--kill-switch")}
            << QStringLiteral("Kill switch requires auto reconnect to be enabled");
        QTest::newRow("unknown country")
            << QStringList{QStringLiteral("--country"), QStringLiteral("Atlantis")}
            << QStringLiteral("No Holonode in the country Atlantis");
    }
    void refusalsBeforeAnythingIsSent() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        login();
        const Run nodes = tarnwick({QStringLiteral("nodes"), QStringLiteral("--json")});
        QString pu1, pu2, master, slave, holo;
        // Hands out roles in list order: the first pu address becomes pu1, the next different one
        // pu2, the next different from both the slave. A pu address already picked matches no
        // branch and is dropped. The holonode has no check for being set already, so the last one
        // listed stays.
        for (const Json& node : nodes.jsonLines()) {
            const QString kind = s(node["kind"]), address = s(node["address"]);
            if (kind == QLatin1String("pu") && pu1.isEmpty())
                pu1 = address;
            else if (kind == QLatin1String("pu") && pu2.isEmpty() && address != pu1)
                pu2 = address;
            else if (kind == QLatin1String("pu") && slave.isEmpty() && address != pu1 && address != pu2)
                slave = address;
            else if (kind == QLatin1String("master") && master.isEmpty())
                master = address;
            else if (kind == QLatin1String("holonode"))
                holo = address;
        }
        // EMPTY keeps five entries, the last one blank, so the joined text ends with a comma. That
        // makes it a refused route with exit code 1; four entries would be a usage error with code
        // 2. UNKNOWN uses an address from a range reserved for documentation, so it is not
        // expected among the nodes.
        if (args.size() == 2 && args[0] == QLatin1String("--nodes")) {
            const QString form = args[1];
            const QStringList route =
                form == QLatin1String("DUP") ? QStringList{pu1, pu1, master, slave, holo}
                : form == QLatin1String("EMPTY")
                    ? QStringList{pu1, pu2, master, slave, QString()}
                    : QStringList{QStringLiteral("203.0.113.1"), pu2, master, slave, holo};
            args[1] = route.join(QLatin1Char(','));
        }
        // Login and the node list have already left their lines in the log, so only what follows
        // this length belongs to the connect.
        const qsizetype before = sim->output().size();
        const Run run = tarnwick(QStringList{QStringLiteral("connect")} + args);
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(message), qPrintable(dump(run)));
        QVERIFY(run.out.isEmpty());
        const QByteArray sent = sim->output().mid(before);
        QVERIFY2(!sent.contains("do_set_connection_settings") && !sent.contains("do_route_start"),
                 sent.constData());
        QCOMPARE(s(status()["state"]), QStringLiteral("disconnected"));
    }

    void waitEndsWithTheTimeoutOrARefusal() {
        login();
        // A route that takes longer than the time allowed.
        QCOMPARE(sim->command(QStringLiteral("route-delay 5000")), QStringLiteral("ok"));
        // One second is less than the delay just set, so the wait ends while the route is still
        // connecting. Exit code 1 tells this apart from a service that does not answer, which
        // gives 3.
        const Run slow = tarnwick({QStringLiteral("connect"), QStringLiteral("--wait"),
                                   QStringLiteral("--timeout"), QStringLiteral("1")});
        QCOMPARE(slow.code, 1);
        QVERIFY2(slow.err.contains(QStringLiteral("Timed out after 1 s (Status: Connecting...)")),
                 qPrintable(dump(slow)));
        // The short delay is for the commands that follow, and the disconnect clears the route
        // left by the timed-out one. Without it the next connect could be refused because of that
        // route and not reach the failing start.
        QCOMPARE(sim->command(QStringLiteral("route-delay 100")), QStringLiteral("ok"));
        QVERIFY(tarnwick({QStringLiteral("disconnect"), QStringLiteral("--wait")}).code == 0);

        // A start the network layer refuses: the window's alert text, exit 1.
        QCOMPARE(sim->command(QStringLiteral("fail do_route_start sdk 1031")), QStringLiteral("ok"));
        const Run refused = tarnwick({QStringLiteral("connect"), QStringLiteral("--wait")});
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("Error: ")), qPrintable(dump(refused)));
    }

    void loginWithAndWithoutOneTimeCode() {
        // Password (and code) from standard input: nothing secret on the command line.
        Run run = tarnwick(
            {QStringLiteral("login"), QStringLiteral("--email"), QStringLiteral("demo@tarnwick.example")},
            "orva-demo\n");
        QVERIFY2(run.code == 0, qPrintable(dump(run)));
        QVERIFY(run.out.contains(QStringLiteral("Signed in as Dana Demo <demo@tarnwick.example>")));
        QVERIFY(run.out.contains(QStringLiteral("Plan: Corvane-Family")));
        QVERIFY(!run.out.contains(QStringLiteral("orva-demo")) &&
                !run.err.contains(QStringLiteral("orva-demo")));
        QCOMPARE(tarnwick({QStringLiteral("logout")}).code, 0);
        QCOMPARE(s(status()["signedIn"]), QStringLiteral("false"));

        run = tarnwick(
            {QStringLiteral("login"), QStringLiteral("--email"), QStringLiteral("mfa@tarnwick.example")},
            "orva-demo\n000000\n");
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(QStringLiteral("Invalid code. Please try again")), qPrintable(dump(run)));

        // Kept in a variable because the echo check needs exactly the code that was sent; a second
        // call could give another one once the clock has moved on.
        const QByteArray code = mfaCode();
        run = tarnwick(
            {QStringLiteral("login"), QStringLiteral("--email"), QStringLiteral("mfa@tarnwick.example")},
            "orva-demo\n" + code + "\n");
        QVERIFY2(run.code == 0, qPrintable(dump(run)));
        // The name has letters outside ASCII, so this also covers UTF-8 on the way from the
        // service to standard output.
        QVERIFY(run.out.contains(QStringLiteral("Signed in as Zoë Müller <mfa@tarnwick.example>")));
        QVERIFY(!run.out.contains(QString::fromLatin1(code)) && !run.err.contains(QString::fromLatin1(code)));
        QCOMPARE(s(status()["email"]), QStringLiteral("mfa@tarnwick.example"));

        // Wrong password: the window's text; no password at all: a usage error.
        QCOMPARE(tarnwick({QStringLiteral("logout")}).code, 0);
        run = tarnwick(
            {QStringLiteral("login"), QStringLiteral("--email"), QStringLiteral("demo@tarnwick.example")},
            "wrong\n");
        QCOMPARE(run.code, 1);
        QVERIFY(run.err.contains(QStringLiteral("Incorrect email or password.")));
        // No input is passed, so standard input ends at once and the missing password is reported
        // instead of waited for.
        run = tarnwick(
            {QStringLiteral("login"), QStringLiteral("--email"), QStringLiteral("demo@tarnwick.example")});
        QCOMPARE(run.code, 2);
    }

    void logoutStopsTheRouteFirst() {
        login();
        QCOMPARE(tarnwick({QStringLiteral("connect"), QStringLiteral("--wait")}).code, 0);
        const qsizetype before = sim->output().size();
        const Run run = tarnwick({QStringLiteral("logout")});
        QVERIFY2(run.code == 0, qPrintable(dump(run)));
        const QByteArray sent = sim->output().mid(before);
        // The stop must be present and come first. If the logout request were missing, its
        // position would be -1 and the comparison would fail.
        QVERIFY(sent.indexOf("do_route_stop") >= 0 &&
                sent.indexOf("do_route_stop") < sent.indexOf("do_platform_user_logout"));
        const Json now = status();
        QCOMPARE(s(now["signedIn"]), QStringLiteral("false"));
    }

    void serviceThatCannotBeUsed_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QString>("message");
        // An empty argument list is the mark for no service at all: the test slot then names a
        // socket path where nothing listens, while the simulator from init is left unused.
        QTest::newRow("down") << QStringList{} << QStringLiteral("Cannot connect to tarnwickd service");
        QTest::newRow("another build") << QStringList{QStringLiteral("--build-id"), QStringLiteral("ffffff")}
                                       << QStringLiteral("The CI_COMMIT_SHA does not match");
        QTest::newRow("pre-boot error")
            << QStringList{QStringLiteral("--pre-boot-error"), QStringLiteral("No TUN device")}
            << QStringLiteral("Error: No TUN device");
    }
    void serviceThatCannotBeUsed() {
        QFETCH(QStringList, simArgs);
        QFETCH(QString, message);
        QString socket;
        if (simArgs.isEmpty())
            socket = home->filePath(QStringLiteral("nothing-here.sock"));
        else
            QVERIFY(sim->start(simArgs));
        for (const char* command : {"status", "connect", "nodes"}) {
            const Run run = tarnwick({QString::fromLatin1(command)}, {}, socket);
            QCOMPARE(run.code, 3);
            QVERIFY2(run.err.contains(message), qPrintable(dump(run)));
            QVERIFY(run.out.isEmpty());
        }
        if (simArgs.isEmpty())
            QVERIFY(tarnwick({QStringLiteral("status")}, {}, socket)
                        .err.contains(QStringLiteral("sudo systemctl restart tarnwickd")));
    }

    void frozenOrDroppedServiceEndsWithThree() {
        // Here --timeout ends with 3, not 1, because the service itself gives no answer; in
        // waitEndsWithTheTimeoutOrARefusal it answers and just the route is late.
        QCOMPARE(sim->command(QStringLiteral("freeze on")), QStringLiteral("ok"));
        const Run frozen =
            tarnwick({QStringLiteral("status"), QStringLiteral("--timeout"), QStringLiteral("1")});
        QCOMPARE(frozen.code, 3);
        QVERIFY2(frozen.err.contains(QStringLiteral("no answer within 1 s")), qPrintable(dump(frozen)));
        // Must be off again before the login, which needs answers.
        QCOMPARE(sim->command(QStringLiteral("freeze off")), QStringLiteral("ok"));

        login();
        QCOMPARE(sim->command(QStringLiteral("route-delay 3000")), QStringLiteral("ok"));
        // The link drops while a connect waits: the window's lost-connection text, exit 3.
        auto outcome = std::make_shared<Run>();
        // Set before the call because tarnwick returns only when the program has ended; the timer
        // fires inside the event loop that turns there. The drop after 1.5 s has to come before
        // the delayed route is up, or the command would already have finished.
        QTimer::singleShot(1500, [this] { sim->command(QStringLiteral("drop")); });
        *outcome = tarnwick({QStringLiteral("connect"), QStringLiteral("--wait")});
        QCOMPARE(outcome->code, 3);
        QVERIFY2(outcome->err.contains(QStringLiteral("Lost connection to tarnwickd service")),
                 qPrintable(dump(*outcome)));
    }

    void outdatedClientIsRefusedButStatusWorks() {
        // The version given here has to stay above the program's own, or nothing is refused.
        QVERIFY(sim->start({QStringLiteral("--latest-version"), QStringLiteral("9.0.0")}));
        const Run refused = tarnwick({QStringLiteral("nodes")});
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("New version available")), qPrintable(dump(refused)));
        QVERIFY(refused.err.contains(QStringLiteral("but the latest version is 9.0.0")));
        // Where the newer client is, as the window's card offers it.
        QVERIFY2(refused.err.contains(QStringLiteral("Please upgrade the application.\n") +
                                      QString::fromUtf8(Config::WEBSITE_HOST) + QStringLiteral("/download")),
                 qPrintable(dump(refused)));
        const Json now = status();
        QCOMPARE(s(now["mustUpgrade"]), QStringLiteral("true"));
        QCOMPARE(s(now["latestVersion"]), QStringLiteral("9.0.0"));
        QCOMPARE(tarnwick({QStringLiteral("--version")}).code, 0);
        QCOMPARE(tarnwick({QStringLiteral("connect"), QStringLiteral("--help")}).code, 0);
    }

    // A newer client is needed to start anything, but a route that is up can always be stopped.
    void outdatedClientStillStopsTheRoute() {
        QVERIFY(sim->start());
        login();
        QCOMPARE(tarnwick({QStringLiteral("connect"), QStringLiteral("--wait")}).code, 0);
        // The requirement is raised only after the route is up, since an outdated program could
        // not have started one.
        QCOMPARE(sim->command(QStringLiteral("latest-version 9.0.0")), QStringLiteral("ok"));
        QCOMPARE(tarnwick({QStringLiteral("connect")}).code, 1);
        const Run stopped = tarnwick({QStringLiteral("disconnect"), QStringLiteral("--wait")});
        QVERIFY2(stopped.code == 0, qPrintable(dump(stopped)));
        const Json now = status();
        QCOMPARE(s(now["mustUpgrade"]), QStringLiteral("true"));
        QCOMPARE(s(now["state"]), QStringLiteral("disconnected"));
    }

    void helpOfACommandShowsItsWholeUsageThenItsSummary() {
        const Run run = tarnwick({QStringLiteral("connect"), QStringLiteral("--help")});
        QCOMPARE(run.code, 0);
        const QStringList lines = run.out.split(QLatin1Char('\n'));
        QVERIFY2(lines.size() > 4, qPrintable(run.out));
        QVERIFY(lines[0].startsWith(QStringLiteral("Usage: tarnwick connect [--country NAME")));
        QVERIFY(lines[1].trimmed().startsWith(QStringLiteral("[--auto-reconnect")));
        QCOMPARE(lines[2], QString());
        QCOMPARE(lines[3], QStringLiteral("Start Invisible Access through a route of five nodes."));
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no command") << QStringList{};
        QTest::newRow("unknown command") << QStringList{QStringLiteral("teleport")};
        QTest::newRow("unknown option") << QStringList{QStringLiteral("status"), QStringLiteral("--colour")};
        QTest::newRow("extra argument") << QStringList{QStringLiteral("status"), QStringLiteral("now")};
        // The letters are no addresses, yet this is a usage error: the number of nodes is judged
        // from the command line, before any lookup.
        QTest::newRow("four nodes") << QStringList{QStringLiteral("connect"), QStringLiteral("--nodes"),
                                                   QStringLiteral("a,b,c,d")};
        QTest::newRow("country and nodes")
            << QStringList{QStringLiteral("connect"), QStringLiteral("--country"), QStringLiteral("France"),
                           QStringLiteral("--nodes"), QStringLiteral("a,b,c,d,e")};
        QTest::newRow("another port")
            << QStringList{QStringLiteral("settings"), QStringLiteral("--port"), QStringLiteral("8080")};
        QTest::newRow("autostart maybe") << QStringList{
            QStringLiteral("settings"), QStringLiteral("--autostart"), QStringLiteral("maybe")};
        QTest::newRow("node kind") << QStringList{QStringLiteral("nodes"), QStringLiteral("exit")};
        QTest::newRow("service without id")
            << QStringList{QStringLiteral("service"), QStringLiteral("connect")};
        QTest::newRow("service other") << QStringList{QStringLiteral("service"), QStringLiteral("list")};
        QTest::newRow("timeout") << QStringList{QStringLiteral("status"), QStringLiteral("--timeout"),
                                                QStringLiteral("soon")};
    }
    void usageErrors() {
        QFETCH(QStringList, args);
        const qsizetype before = sim->output().size();
        const Run run = tarnwick(args);
        QCOMPARE(run.code, 2);
        QVERIFY(!run.err.isEmpty());
        QVERIFY(run.out.isEmpty());
        QVERIFY2(!sim->output().mid(before).contains("do_"), "a usage error changed something");
    }

    void servicesFromTheTerminal() {
        login();
        const Run list = tarnwick({QStringLiteral("services"), QStringLiteral("--json")});
        QCOMPARE(list.code, 0);
        QString active, inactive;
        // The conditional inside yields one of the two strings itself, so the id is stored in
        // active or inactive. The last service of each kind wins, and both kinds must occur for
        // the cases below.
        for (const Json& service : list.jsonLines()) {
            QVERIFY(service["id"].is_string() && service["name"].is_string() &&
                    service["tenant"].is_string() && service["url"].is_string());
            (service["active"].get<bool>() ? active : inactive) = s(service["id"]);
        }
        QVERIFY(!active.isEmpty() && !inactive.isEmpty());

        struct Case {
            QStringList args;
            const char* message;
        };
        // The public IP is judged before the private URL. With three parts it fails at once. In
        // the last case it is a proper address with spaces around it, which are accepted, so the
        // error moves on to the URL, whose host is a name and not an IPv4 address.
        const QList<Case> refusals{
            {{inactive}, "The selected service is inactive"},
            {{QStringLiteral("nope")}, "No service has the id nope"},
            {{QStringLiteral("--public-ip"), QStringLiteral("10.0.0"), QStringLiteral("--private-url"),
              QStringLiteral("http://10.1.1.1/")},
             "Error: Public IP is invalid (requires an IPv4)"},
            {{QStringLiteral("--public-ip"), QStringLiteral(" 10.0.0.1 "), QStringLiteral("--private-url"),
              QStringLiteral("http://wiki.internal/")},
             "Error: Private URL is invalid"},
        };
        for (const Case& c : refusals) {
            const Run run =
                tarnwick(QStringList{QStringLiteral("service"), QStringLiteral("connect")} + c.args);
            QCOMPARE(run.code, 1);
            QVERIFY2(run.err.contains(QString::fromUtf8(c.message)), qPrintable(dump(run)));
        }
        const Run up = tarnwick(
            {QStringLiteral("service"), QStringLiteral("connect"), active, QStringLiteral("--wait")});
        QVERIFY2(up.code == 0, qPrintable(dump(up)));
        QVERIFY(up.out.contains(QStringLiteral("Service URL: ")));
        QCOMPARE(s(status()["state"]), QStringLiteral("connected"));
    }

    void settingsRestartTheServiceAndAutostartStartsTheWindow() {
        // A change that needs a restart is not made without a yes.
        Run run =
            tarnwick({QStringLiteral("settings"), QStringLiteral("--port"), QStringLiteral("443")}, "n\n");
        QCOMPARE(run.code, 1);
        QVERIFY(run.out.isEmpty());
        // The service has already started in init, so the later checks compare with this number
        // and not with zero.
        const int listening = sim->listeningCount();
        run = tarnwick({QStringLiteral("settings"), QStringLiteral("--port"), QStringLiteral("443"),
                        QStringLiteral("--debug-log"), QStringLiteral("on"), QStringLiteral("--yes")});
        QVERIFY2(run.code == 0, qPrintable(dump(run)));
        QVERIFY(run.out.contains(QStringLiteral("Connection port: 443")));
        QVERIFY(run.out.contains(QStringLiteral("Enable debug log: on")));
        QCOMPARE(sim->listeningCount(), listening + 1); // restarted once
        // The same again changes nothing and restarts nothing.
        run = tarnwick({QStringLiteral("settings"), QStringLiteral("--port"), QStringLiteral("443")});
        // Success with neither --yes nor an answer shows that no question was asked.
        QCOMPARE(run.code, 0);
        QCOMPARE(sim->listeningCount(), listening + 1);

        run = tarnwick({QStringLiteral("settings"), QStringLiteral("--autostart"), QStringLiteral("on")});
        QCOMPARE(run.code, 0);
        QFile entry(home->filePath(
            QStringLiteral(".config/autostart/%1.desktop").arg(QString::fromUtf8(Config::APP_NAME))));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        QVERIFY(text.contains(QStringLiteral("Name=%1\n").arg(QString::fromUtf8(Config::APP_NAME))));
        // Takes what follows the first Exec= and cuts it at the line end, so a line Exec=/opt/x
        // gives /opt/x. The last path element must be the window program, not the command-line
        // one.
        const QString exec = text.section(QStringLiteral("Exec="), 1).section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(exec.endsWith(QLatin1Char('/') + QString::fromUtf8(Config::APP_NAME)), qPrintable(exec));
        entry.close();
        QCOMPARE(
            tarnwick({QStringLiteral("settings"), QStringLiteral("--autostart"), QStringLiteral("off")}).code,
            0);
        QVERIFY(!entry.exists());
    }

    // Each line is put into a bash array as written, so '' is an empty last word: the cursor
    // stands after a space with nothing typed yet.
    void bashCompletion_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("commands") << QStringLiteral("tarnwick se")
                                  << QStringLiteral("services service settings");
        QTest::newRow("ports") << QStringLiteral("tarnwick settings --port ''")
                               << QStringLiteral("auto 3001 443");
        // The value of --socket must be skipped, or /x would be taken for the command.
        QTest::newRow("after a global option")
            << QStringLiteral("tarnwick --socket /x service ''") << QStringLiteral("connect");
        QTest::newRow("service options")
            << QStringLiteral("tarnwick service connect --o") << QStringLiteral("--open");
        QTest::newRow("node kinds") << QStringLiteral("tarnwick nodes h") << QStringLiteral("holonode");
        QTest::newRow("switches") << QStringLiteral("tarnwick settings --autostart o")
                                  << QStringLiteral("on off");
    }
    void bashCompletion() {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        const QString script =
            qEnvironmentVariable("TW_SOURCE_DIR") + QStringLiteral("/src/cli/completion/tarnwick.bash");
        QProcess bash;
        // With bash -c the argument after the command text becomes $0, so the path needs no
        // quoting of its own. COMP_WORDS and COMP_CWORD are what bash sets before it calls a
        // completion function: tarnwick se has 2 words, so the index of the word to complete is 1.
        // The candidates come back in COMPREPLY and are joined with spaces.
        bash.start(QStringLiteral("bash"),
                   {QStringLiteral("-c"),
                    QStringLiteral("source \"$0\"; COMP_WORDS=(%1); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); "
                                   "_tarnwick; echo \"${COMPREPLY[*]}\"")
                        .arg(line),
                    script});
        QVERIFY(bash.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(bash.readAllStandardOutput()).trimmed(), expected);
    }

    void windowTextsInTheWindowsLanguage() {
        // The language the window stored, read from the window's own preferences file.
        const QString dir = home->filePath(QStringLiteral("data/%1").arg(QString::fromUtf8(Config::APP_ID)));
        // The path must follow XDG_DATA_HOME as tarnwick sets it, or the program would not find
        // the file.
        QVERIFY(QDir().mkpath(dir));
        QFile prefs(dir + QStringLiteral("/shared_preferences.json"));
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        prefs.write(R"({"tarnwick_language": "de"})");
        // Written data may sit in a buffer until the file is closed, and the program that reads it
        // is a separate process.
        prefs.close();
        // LC_ALL names no German locale, so German text can come only from the stored language.
        const Run run = tarnwick({QStringLiteral("status")});
        QCOMPARE(run.code, 0);
        QVERIFY2(run.out.contains(QStringLiteral("Status: Getrennt")), qPrintable(run.out));
        const Run json = tarnwick({QStringLiteral("status"), QStringLiteral("--json")});
        QCOMPARE(s(json.jsonLines().first()["state"]),
                 QStringLiteral("disconnected")); // stable names in every language
    }
};

// This main creates a QCoreApplication, enough for the event loop, processes and
// applicationDirPath, and needs no display. The moc file is included because the Q_OBJECT class is
// declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
