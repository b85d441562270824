// tarnwickd-sim: a stand-in for the local service tarnwickd, so that the client can be run,
// shown and tested end to end with no network.

#include "config/config.h"
#include "shared/ipc_common.h"
#include "sim/sim_data.h"
#include "sim/sim_log.h"
#include "sim/sim_server.h"
#include "sim/sim_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A socket pair carrying signals into the event loop: the handler writes to [0] and a notifier
// watches [1]. It is global because a signal handler receives no context pointer.
int gSignalFds[2] = {-1, -1};

// Only write is called here because it is async-signal-safe; Qt calls, logging and allocation are
// not. The real work happens later in the notifier's slot. The result is stored only to quiet the
// unused-result warning.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalFds[0], &byte, 1);
}

// A relative XDG_STATE_HOME is treated as unset, as the XDG base directory specification asks, so
// the state directory does not depend on where the program was started. With /var/x set, the
// result is /var/x/tarnwickd-sim.
QString defaultStateDir() {
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/tarnwickd-sim");
}

// Shown by --help. The defaults and command names in it are plain prose, so they must be edited by
// hand whenever the behaviour changes.
const char* kDescription =
    R"(A substitute for the local service tarnwickd. It answers the seventeen procedures
of the client on a Unix socket with simulated accounts, relay nodes and tenant services,
and pushes UserRouteStatus events to every connected client.

Once listening it prints "tarnwickd-sim: listening on PATH" (again after each restart).

Control commands, one per line, on standard input and on the --control socket; each is
answered with "ok" or "error: ...":
  pre-boot-error TEXT | pre-boot-error off   report (or stop reporting) a pre-boot error
  build-id ID | build-id default             report another build identifier
  reply-delay MS                             delay every reply
  route-delay MS                             time of each route transition
  fail PROCEDURE CLASS [CODE]                answer PROCEDURE with an error; CLASS is
                                             platform (CODE an error name, default
                                             ERR_UNKNOWN), sdk (CODE an integer, default
                                             1000) or service
  unfail PROCEDURE | unfail all              answer normally again
  drop                                       close every client connection now
  lose-route                                 lose the active route (reconnects when
                                             auto-reconnect is on)
  freeze on | freeze off                     stop answering (requests received meanwhile
                                             are never answered) / answer again
  quiet-stop on | quiet-stop off             a stop with no route to stop sends no event,
                                             as the real service does (default off)
  latest-version V                           report another latest client version
  mfa-ttl SECONDS                            lifetime of a sign-in's second step
  storm COUNT                                push COUNT UserRouteStatus events to every
                                             client as fast as its socket takes them
                                             (the last one is the route's real status)
  log-size BYTES                             pad the log that get_log returns to BYTES
  quit                                       stop the service

Demo accounts (password "orva-demo"): demo@tarnwick.example, mfa@tarnwick.example (one-time
code: oathtool --totp -b RIX7DCIXGJFDQNDSZO4Q46472KER3YOG), thalrune@tarnwick.example,
free@tarnwick.example.)";

// Returns true without touching *value when the option was not given, so the caller's initial
// value stands. isSet ignores defaults declared in the option table, which means those numbers are
// only help text here; the effective default is the initializer of the target field, and the two
// must be kept equal.
bool readInt(const QCommandLineParser& parser, const char* name, int min, int* value) {
    if (!parser.isSet(QLatin1String(name)))
        return true;
    bool ok = false;
    // toInt also clears ok for trailing text such as "5x" and for numbers too large for an int, so
    // these end in the same message as a value below min.
    const int v = parser.value(QLatin1String(name)).toInt(&ok);
    if (!ok || v < min) {
        std::fprintf(stderr, "tarnwickd-sim: --%s needs an integer of at least %d\n", name, min);
        return false;
    }
    *value = v;
    return true;
}
} // namespace

// Works in a fixed order: options, data, service, server, signals, then the event loop. Exit
// status 2 means a bad argument value, 1 means broken data or a server that could not start, and
// otherwise the status comes from the quit request.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnwickd-sim"));
    QCoreApplication::setApplicationVersion(QLatin1String(Config::APP_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    parser.addHelpOption();
    // The fourth value of an entry, where present, is what value() returns for an option not
    // given; entries without one give an empty string, and the code below tests isSet where that
    // matters.
    parser.addOptions({
        {QStringLiteral("socket"),
         QStringLiteral("Unix socket to listen on (default %1).").arg(QLatin1String(kDefaultSocketPath)),
         QStringLiteral("PATH"), QLatin1String(kDefaultSocketPath)},
        {QStringLiteral("state-dir"),
         QStringLiteral("Directory of state.json: signed-in user, configuration, connection settings "
                        "(default %1).")
             .arg(defaultStateDir()),
         QStringLiteral("DIR")},
        {QStringLiteral("route-delay"),
         QStringLiteral(
             "Milliseconds of each route transition, e.g. PENDING_START to ROUTE_ACTIVE (default 1500)."),
         QStringLiteral("MS"), QStringLiteral("1500")},
        {QStringLiteral("restart-pause"),
         QStringLiteral("Milliseconds without listening during do_restart_service (default 1000)."),
         QStringLiteral("MS"), QStringLiteral("1000")},
        {QStringLiteral("latest-version"),
         QStringLiteral("Version reported by get_latest_version (default %1, the client's own).")
             .arg(QLatin1String(Config::APP_VERSION)),
         QStringLiteral("V")},
        {QStringLiteral("build-id"),
         QStringLiteral("Build identifier reported by get_service_info (default %1, the client's own).")
             .arg(QLatin1String(Config::CI_COMMIT_SHA)),
         QStringLiteral("ID")},
        {QStringLiteral("pre-boot-error"),
         QStringLiteral("Pre-boot error text reported by get_service_info."), QStringLiteral("TEXT")},
        {QStringLiteral("reply-delay"), QStringLiteral("Milliseconds to hold back every reply (default 0)."),
         QStringLiteral("MS"), QStringLiteral("0")},
        {QStringLiteral("fail"),
         QStringLiteral("Answer PROCEDURE with an error of CLASS platform|sdk|service; CODE is an error name "
                        "for platform, an integer for sdk. Repeatable."),
         QStringLiteral("PROCEDURE:CLASS[:CODE]")},
        {QStringLiteral("control"), QStringLiteral("Second Unix socket that accepts control commands."),
         QStringLiteral("PATH")},
        {QStringLiteral("mfa-ttl"),
         QStringLiteral("Seconds a sign-in's second step stays valid (default 300)."),
         QStringLiteral("SECONDS"), QStringLiteral("300")},
        {QStringLiteral("nodes"),
         QStringLiteral("Serve N relay nodes: the bundled ones and generated ones near them (default: the "
                        "bundled ones only)."),
         QStringLiteral("N")},
        {QStringLiteral("log-size"),
         QStringLiteral("Pad the log that get_log returns to at least BYTES (default 0)."),
         QStringLiteral("BYTES"), QStringLiteral("0")},
        {QStringLiteral("quiet"), QStringLiteral("Do not echo log lines on standard output.")},
    });
    // Handles --help and unknown options itself and exits the process in those cases, so the code
    // below sees only known options.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "tarnwickd-sim: unexpected argument %s\n",
                     qPrintable(parser.positionalArguments().constFirst()));
        return 2;
    }

    SimSettings settings;
    SimServerOptions serverOptions;
    // Stays 0 when --nodes is absent, and growNodes(0) then leaves the bundled nodes as they are.
    // A given value must be at least 1.
    int nodeCount = 0;
    int logSize = 0;
    // The chain stops at the first bad option, so one message is printed per run.
    if (!readInt(parser, "route-delay", 0, &settings.routeDelayMs) ||
        !readInt(parser, "restart-pause", 0, &serverOptions.restartPauseMs) ||
        !readInt(parser, "reply-delay", 0, &serverOptions.replyDelayMs) ||
        !readInt(parser, "mfa-ttl", 0, &settings.mfaTtlSeconds) || !readInt(parser, "nodes", 1, &nodeCount) ||
        !readInt(parser, "log-size", 0, &logSize))
        return 2;
    settings.logFillBytes = logSize;
    // These two options declare no default in the table, so the fallback to the client's own
    // version and build is made here.
    settings.latestVersion = parser.isSet(QStringLiteral("latest-version"))
                                 ? parser.value(QStringLiteral("latest-version"))
                                 : QLatin1String(Config::APP_VERSION);
    settings.buildId = parser.isSet(QStringLiteral("build-id")) ? parser.value(QStringLiteral("build-id"))
                                                                : QLatin1String(Config::CI_COMMIT_SHA);
    if (parser.isSet(QStringLiteral("pre-boot-error")))
        settings.preBootError = parser.value(QStringLiteral("pre-boot-error"));
    serverOptions.socketPath = parser.value(QStringLiteral("socket"));
    // Empty when --control was not given, since that option has no default.
    serverOptions.controlPath = parser.value(QStringLiteral("control"));
    const QString stateDir = parser.isSet(QStringLiteral("state-dir"))
                                 ? parser.value(QStringLiteral("state-dir"))
                                 : defaultStateDir();

    // Gathered before the service exists so that a bad --fail ends the program early, before any
    // data is loaded or directory created; they are applied once the service is built.
    std::vector<std::pair<IPCProcedureName, SimError>> failures;
    for (const QString& spec : parser.values(QStringLiteral("fail"))) {
        const QStringList parts = spec.split(QLatin1Char(':'));
        QString problem;
        // The size check comes first because parts[0] and parts[1] require those elements.
        // "get_log:sdk:1000" gives three parts; "get_log:service" gives two, and parts.value(2)
        // then yields an empty string instead of failing. One part or four are refused without
        // calling the parser.
        const auto failure = parts.size() < 2 || parts.size() > 3
                                 ? std::nullopt
                                 : parseSimFailure(parts[0], parts[1], parts.value(2), &problem);
        if (!failure) {
            // An empty problem text, as after a wrong number of parts, is replaced by the expected
            // form.
            std::fprintf(stderr, "tarnwickd-sim: --fail %s: %s\n", qPrintable(spec),
                         problem.isEmpty() ? "expected PROCEDURE:CLASS[:CODE]" : qPrintable(problem));
            return 2;
        }
        failures.push_back(*failure);
    }

    SimLog log;
    log.setEcho(!parser.isSet(QStringLiteral("quiet")));

    SimCatalog catalog;
    try {
        // Data faults arrive as exceptions with file and place in the text, so a broken catalog
        // stops the program before any socket is opened.
        catalog = SimCatalog::load();
        catalog.growNodes(nodeCount);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarnwickd-sim: broken data: %s\n", e.what());
        return 1;
    }
    // Must come before the service is built, because the catalog is moved into it and its counts
    // could not be read here afterwards.
    log.info(QStringLiteral("tarnwickd-sim %1 (build %2); %3 nodes in %4 countries, %5 accounts; state in %6")
                 .arg(QLatin1String(Config::APP_VERSION), settings.buildId)
                 .arg(catalog.nodes().size())
                 .arg(catalog.countryCount())
                 .arg(catalog.accounts().size())
                 .arg(stateDir));
    // Not fatal: the service runs on without a state directory, and SimStateStore::save tries to
    // create it again on every save.
    if (!QDir().mkpath(stateDir))
        log.error(QStringLiteral("cannot create the state directory ") + stateDir);

    SimService service(std::move(catalog), SimStateStore(stateDir), log, settings);
    for (const auto& [procedure, error] : failures)
        service.setFailure(procedure, error);

    // The server is built on service and log, so it is declared after both; locals are destroyed
    // in reverse order, which takes the server down first.
    SimServer server(service, log, serverOptions);
    int exitStatus = 0;
    // The single way out of the event loop set up here: signals are turned into quitRequested too.
    // The server is shut down before the loop is told to exit, so its cleanup runs while the
    // application is still alive.
    QObject::connect(&server, &SimServer::quitRequested, &app, [&](int status) {
        exitStatus = status;
        log.info(QStringLiteral("stopping"));
        server.shutdown();
        app.exit(status);
    });

    // SIGINT and SIGTERM end the service cleanly, removing its socket files.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalFds) == 0) {
        auto* notifier = new QSocketNotifier(gSignalFds[1], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&] {
            char byte;
            // Takes the byte out of the socket; left unread, it would keep the descriptor readable
            // and the notifier would fire again and again.
            [[maybe_unused]] const ssize_t n = ::read(gSignalFds[1], &byte, 1);
            // A signal counts as an ordinary quit with status 0.
            emit server.quitRequested(0);
        });
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    // A client that goes away mid-write must not end the service.
    std::signal(SIGPIPE, SIG_IGN);

    QString problem;
    // Comes after the quit and signal connections, so a request to stop is already handled once
    // clients can connect.
    if (!server.start(&problem)) {
        std::fprintf(stderr, "tarnwickd-sim: %s\n", qPrintable(problem));
        return 1;
    }
    // Turned on only after a successful start, so commands are not taken from standard input for a
    // server that never listened.
    server.enableStandardInput();
    const int status = app.exec();
    // A non-zero loop status wins; otherwise the status recorded by the quit handler is returned,
    // which is 0 if none was recorded.
    return status != 0 ? status : exitStatus;
}
