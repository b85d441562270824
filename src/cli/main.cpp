/*
 * Finds the command named on the command line, parses its options and runs it inside the Qt event
 * loop. main() first splits the arguments by hand, because the options a command accepts are known
 * only once the command is; what is left goes to QCommandLineParser. Help, version and usage
 * errors return before the loop starts. Otherwise runCommand turns the command's result or
 * exception into an exit status and a message for Cli::finish, unless the command keeps running by
 * itself.
 */
#include "cli/commands.h"
#include "config/config.h"
#include "i18n/messages.h"
#include "i18n/translations.h"
#include "runtime/log_desktop.h"
#include "runtime/preferences.h"
#include "shared/exceptions.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

const QList<Command>& commands() {
    // Static because main() keeps a pointer to an entry while the command runs. A name has to
    // equal the typed words joined by one space. Besides "service", the splitting in main() takes
    // a single word as a full name, so another name of two words needs a change there as well.
    static const QList<Command> list{
        {"status", "[--json] [--watch]", "Who is signed in, the versions and the route's state", setupStatus,
         runStatus},
        {"watch", "[--json] [--follow]", "Print the state, then a line for each change, until interrupted",
         setupWatch, runWatch},
        {"connect",
         "[--country NAME | --nodes PU1,PU2,MASTER,SLAVE,HOLONODE]\n"
         "                        [--auto-reconnect [--kill-switch]] [--wait]",
         "Start Invisible Access through a route of five nodes", setupConnect, runConnect},
        {"disconnect", "[--wait]", "Stop the route", setupDisconnect, runDisconnect},
        {"nodes", "[pu|master|holonode] [--country NAME] [--json]", "List the relay nodes", setupNodes,
         runNodes},
        {"services", "[--json]", "List the services your organisation grants you", setupServices,
         runServices},
        {"service connect", "ID | --public-ip A --private-url U [--open] [--wait]",
         "Open a tunnel to a service", setupServiceConnect, runServiceConnect},
        {"login", "[--email E]", "Sign in (the password is asked for, or read from standard input)",
         setupLogin, runLogin},
        {"logout", "", "Stop the route and sign out", setupLogout, runLogout},
        {"log", "[--output FILE]", "Print the service's log", setupLog, runLog},
        {"settings", "[--debug-log on|off] [--port auto|3001|443] [--autostart on|off] [--yes]",
         "Show or change the settings", setupSettings, runSettings},
    };
    return list;
}

namespace {
void writeOut(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void writeErr(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

QString versionText() {
    return QStringLiteral("tarnwick %1 (build %2)\n")
        .arg(QString::fromLatin1(Config::APP_VERSION), QString::fromLatin1(Config::CI_COMMIT_SHA));
}

const QString kExitStatusText = QStringLiteral("Exit status: 0 done, 1 refused or failed, 2 usage error,\n"
                                               "             3 the tarnwickd service cannot be used.\n");

QString mainHelp() {
    QString text = QStringLiteral("Usage: tarnwick [--socket PATH] COMMAND [options]\n\n"
                                  "The command-line companion of %1: drives the local tarnwickd service\n"
                                  "from a terminal or a script.\n\nCommands:\n")
                       .arg(QString::fromUtf8(Config::APP_DISPLAY_NAME));
    // The negative width pads on the right to 18 columns: "status" gets 12 spaces, "service
    // connect" gets 3. A longer name would not be cut but would push its summary out of line.
    for (const Command& c : commands())
        text += QStringLiteral("  %1%2\n")
                    .arg(QString::fromLatin1(c.name), -18)
                    .arg(QString::fromLatin1(c.summary));
    text += QStringLiteral("\nOptions of every command:\n"
                           "  --socket PATH       The service's socket (default: $TARNWICKD_SOCKET, else\n"
                           "                      /var/run/tarnwickd.sock).\n"
                           "  --timeout SECONDS   How long to wait for the service and for --wait\n"
                           "                      (default 60; 0 waits without end).\n"
                           "  --verbose           The client's log lines on standard error.\n"
                           "  -h, --help          Help (of a command after its name).\n"
                           "  -v, --version       The version.\n\n"
                           "Run 'tarnwick COMMAND --help' for the options of a command.\n");
    return text + kExitStatusText;
}

void addCommonOptions(QCommandLineParser& parser) {
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // Makes "-json" mean "--json"; by default Qt would read it as the four short options j, s, o
    // and n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(
        {QStringLiteral("socket"), QStringLiteral("The service's socket."), QStringLiteral("PATH")});
    parser.addOption(
        {QStringLiteral("timeout"),
         QStringLiteral("Seconds to wait for the service and for --wait (default 60, 0 without end)."),
         QStringLiteral("SECONDS")});
    parser.addOption(
        {QStringLiteral("verbose"), QStringLiteral("The client's log lines on standard error.")});
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("This help.")});
    parser.addOption({{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("The version.")});
}

// Options of the whole program that take a value: their value is never a command's name.
bool takesValue(const QString& arg) {
    // Matters for the form with a space: in "--timeout 5 status" the 5 would otherwise be taken
    // for the command. "--timeout=5" is one argument and needs no entry. A new common option with
    // a value has to be added here too.
    return arg == QLatin1String("--socket") || arg == QLatin1String("--timeout");
}

// Texts the window shows come from its catalogue, in the language the window uses.
void applyLanguage() {
    TarnwickPreferences::setExecutableName(QString::fromUtf8(Config::APP_NAME));
    TarnwickPreferences::initSync();
    LocaleSettings::setLocaleRaw(TarnwickPreferences::startLanguage());
}

int usageError(const QString& command, const QString& message) {
    const QString name =
        command.isEmpty() ? QStringLiteral("tarnwick") : QStringLiteral("tarnwick ") + command;
    // Both values go in through one arg() call, so a "%1" the user typed, which can be part of
    // `message`, is not replaced in turn.
    writeErr(QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(name, message));
    return kExitUsage;
}

// A coroutine that holds its parameters by reference, so both must outlive each suspension: `cli`
// lives in main() until the event loop returns, `command` in the static list.
QCoro::Task<void> runCommand(Cli& cli, const Command& command) {
    int code = kExitOk;
    QString message;
    try {
        code = co_await command.run(cli);
    } catch (const CliExit& e) {
        code = e.code;
        message = e.message;
    } catch (const TarnwickAPIException& e) {
        code = kExitFailed;
        message = Terminal::plain(e.message(), true);
    } catch (const TarnwickError& e) {
        // The same kind of error gives 3 when the link to the service broke and 1 when it did not,
        // so a script can tell a missing service from a failed request.
        code = cli.linkLost() ? kExitUnreachable : kExitFailed;
        message = msg::error::error_message(Terminal::plain(e.message(), true));
    } catch (const std::exception& e) {
        code = kExitFailed;
        message = msg::error::error_message(Terminal::plain(errorMessage(e), true));
    }
    // The command has set up work that outlives its coroutine, as runWatch does, and that work
    // calls finish() itself later.
    if (code == kKeepRunning)
        co_return;
    // A usage error found by the command itself gets the same form as one found in main(): the
    // command's name in front and the hint to --help after it.
    if (code == kExitUsage && !message.isEmpty())
        message = QStringLiteral("tarnwick %1: %2\nTry 'tarnwick %1 --help'.").arg(cli.command, message);
    cli.finish(code, message);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(Config::APP_VERSION));

    // The command's words are the first arguments that are neither options nor their values.
    const QStringList arguments = QCoreApplication::arguments();
    // QCommandLineParser::parse() expects the program's name as the first entry and skips it.
    QStringList rest{arguments.first()};
    QStringList words;
    bool helpAsked = false, versionAsked = false;
    // Splits "--timeout 5 service connect 7 --open" into the words "service connect" and the rest
    // "--timeout 5 7 --open", in the order typed. Options may therefore stand before, between or
    // after the command's words.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // A lone "-" counts as a word or an argument, not as an option.
        const bool isOption = arg.startsWith(QLatin1Char('-')) && arg.size() > 1;
        if (isOption) {
            helpAsked |=
                arg == QLatin1String("--help") || arg == QLatin1String("-h") || arg == QLatin1String("-?");
            versionAsked |= arg == QLatin1String("--version") || arg == QLatin1String("-v");
            rest << arg;
            if (takesValue(arg) && i + 1 < arguments.size())
                rest << arguments[++i];
            continue;
        }
        // One word completes a command, except "service", which needs a second. Further words are
        // arguments: in "nodes pu" the "pu" goes to the parser.
        const bool commandComplete =
            !words.isEmpty() && (words.first() != QLatin1String("service") || words.size() == 2);
        if (commandComplete)
            rest << arg;
        else
            words << arg;
    }

    // With no command there is no parser, so the flags noted in the loop decide, the version
    // before the help. A call with neither is a usage error: the help then goes to standard error
    // and the status is 2.
    if (words.isEmpty()) {
        if (versionAsked) {
            writeOut(versionText());
            return kExitOk;
        }
        if (helpAsked) {
            writeOut(mainHelp());
            return kExitOk;
        }
        writeErr(mainHelp());
        return kExitUsage;
    }
    const QString name = words.join(QLatin1Char(' '));
    const Command* command = nullptr;
    for (const Command& c : commands())
        if (name == QLatin1String(c.name))
            command = &c;
    if (!command) {
        // Covers "service" alone as well as "service" with a wrong second word.
        if (words.first() == QLatin1String("service"))
            return usageError(QString(), QStringLiteral("'service' takes the command 'connect'"));
        return usageError(QString(), QStringLiteral("unknown command '%1'").arg(Terminal::plain(name)));
    }

    QCommandLineParser parser;
    // The command's own options come first: addOption() refuses a name that is already taken, so a
    // common option cannot displace one of them.
    command->setup(parser);
    addCommonOptions(parser);
    // parse() only reports an error, where process() would print it and exit by itself, so the
    // message and status 2 stay in the hands of usageError().
    if (!parser.parse(rest))
        return usageError(name, parser.errorText());
    // These two read their positional arguments themselves; for the others an extra word is an
    // error rather than being silently ignored.
    const bool takesArguments = name == QLatin1String("nodes") || name == QLatin1String("service connect");
    if (!takesArguments && !parser.positionalArguments().isEmpty())
        return usageError(name, QStringLiteral("unexpected argument '%1'")
                                    .arg(Terminal::plain(parser.positionalArguments().first())));
    // Comes after the checks above, so an unknown option is reported even when --help is given
    // too.
    if (parser.isSet(QStringLiteral("help"))) {
        QString help = parser.helpText();
        // Qt names the program alone; the usage line names the command and its arguments too.
        const qsizetype end = help.indexOf(QLatin1Char('\n'));
        // trimmed() drops the space left at the end when the synopsis is empty, as for "logout".
        const QString usage =
            QStringLiteral("Usage: tarnwick %1 %2").arg(name, QLatin1String(command->synopsis)).trimmed();
        // Swaps the first line, up to but without its line break. That break then stands at
        // usage.size(), so the summary goes in one position further on.
        help.replace(0, end, usage);
        // After the whole usage, which may take two lines.
        help.insert(usage.size() + 1, QStringLiteral("\n%1.\n").arg(QString::fromLatin1(command->summary)));
        writeOut(help + QLatin1Char('\n') + kExitStatusText);
        return kExitOk;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        writeOut(versionText());
        return kExitOk;
    }

    Cli cli(name, parser);
    if (parser.isSet(QStringLiteral("timeout"))) {
        bool ok = false;
        const int seconds = parser.value(QStringLiteral("timeout")).toInt(&ok);
        // Text, an empty value and a number too large for int all leave `ok` false. Zero passes
        // and means no limit.
        if (!ok || seconds < 0)
            return usageError(name, QStringLiteral("--timeout takes a number of seconds"));
        cli.timeoutSeconds = seconds;
    }
    // optionNames() lists the options found on the command line. Testing it first avoids calling
    // isSet() for a command that has no --json, for which Qt would print a warning.
    cli.json = parser.optionNames().contains(QStringLiteral("json")) && parser.isSet(QStringLiteral("json"));

    // The client's log lines are for the curious only, and never on standard output.
    if (parser.isSet(QStringLiteral("verbose")))
        logger().setSink(
            [](const QByteArray& line) { std::fwrite(line.constData(), 1, size_t(line.size()), stderr); });
    else
        logger().setSink([](const QByteArray&) {});
    applyLanguage();
    installInterruptHandlers(cli);

    // Starts the command from within the running loop, since a quit requested before exec() would
    // have no effect. The returned task is dropped on purpose: a QCoro task starts at once and
    // runs on without its handle.
    QTimer::singleShot(0, &cli, [&cli, command] { runCommand(cli, *command); });
    return app.exec();
}
