/*
 * Turns the argument list into an action and the text that goes with it, leaving printing and
 * exiting to the caller. parse() settles errors of the parser first, then help, then version, then
 * stray arguments, and falls through to running the window. The texts are filled from build
 * configuration and the default socket path, so they need neither a window nor the service.
 */
#include "app/core/command_line.h"

#include "config/config.h"
#include "shared/ipc_common.h"

#include <QCommandLineParser>

namespace {
// Taken from the configuration, not from argv, so messages read the same however the program was
// started.
QString appName() {
    return QString::fromUtf8(Config::APP_NAME);
}
} // namespace

// The order of the checks decides mixed input: '--help extra' shows the help, '--help --bogus' is
// a usage error, and '--version --help' shows the help.
CommandLine CommandLine::parse(const QStringList& arguments) {
    QCommandLineParser parser;
    // Qt's own options (-platform, -style, ...) are not taken: the toolkit never sees an
    // argument, and anything unknown is a usage error.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);

    const QString tryHelp = QStringLiteral("Try '%1 --help' for more information.").arg(appName());
    // parse() only reports a failure, whereas process() would print and exit by itself. The parser
    // expects the program's name first, so an empty list gets one.
    if (!parser.parse(arguments.isEmpty() ? QStringList{appName()} : arguments)) {
        QString problem;
        const QStringList unknown = parser.unknownOptionNames();
        // Unknown names get their own wording; other failures, such as a value in '--help=1', use
        // the parser's text.
        if (!unknown.isEmpty()) {
            // Only the first unknown option is named. Short options may be joined, so '-xyz'
            // complains about x.
            const QString& name = unknown.constFirst();
            const QString dashed = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
            // '-x' gives "invalid option -- 'x'" and '--foo' gives "unrecognized option '--foo'".
            problem = name.size() == 1 ? QStringLiteral("invalid option -- '%1'").arg(name)
                                       : QStringLiteral("unrecognized option '%1'").arg(dashed);
        } else {
            problem = parser.errorText();
        }
        return {Action::usageError,
                appName() + QStringLiteral(": ") + problem + QLatin1Char('\n') + tryHelp + QLatin1Char('\n')};
    }
    if (parser.isSet(help))
        return {Action::help, helpText()};
    if (parser.isSet(version))
        return {Action::version, versionText()};
    // The three values are filled in by one arg() call, so a '%3' typed by the user is printed as
    // it is and not replaced.
    if (!parser.positionalArguments().isEmpty())
        return {Action::usageError, QStringLiteral("%1: unexpected argument '%2'\n%3\n")
                                        .arg(appName(), parser.positionalArguments().constFirst(), tryHelp)};
    // The defaults of the struct: run, with no text.
    return {};
}

// The values follow the order of %1 to %5, so a new marker needs its value at the matching place.
// The socket shown is the built-in default, even when TARNWICKD_SOCKET is set.
QString CommandLine::helpText() {
    return QStringLiteral("Usage: %1 [OPTION]\n"
                          "Desktop client of the %2 privacy network.\n"
                          "\n"
                          "Opens the window, which drives the local service tarnwickd over its socket.\n"
                          "When the client already runs for this user and service, its window is\n"
                          "brought to the front instead.\n"
                          "\n"
                          "  -h, --help     display this help and exit\n"
                          "  -v, --version  output version information and exit\n"
                          "\n"
                          "Environment:\n"
                          "  TARNWICKD_SOCKET  the service's socket (default %3)\n"
                          "  XDG_DATA_HOME     where the preferences are kept (default ~/.local/share)\n"
                          "\n"
                          "Exit status: 0 when the window was closed or handed to the running client,\n"
                          "1 when the running client does not answer or there is no display,\n"
                          "2 for a usage error.\n"
                          "\n"
                          "Report bugs to: <%4>\n"
                          "Home page: <%5>\n")
        .arg(appName(), QString::fromUtf8(Config::APP_DISPLAY_NAME), QString::fromLatin1(kDefaultSocketPath),
             QString::fromUtf8(Config::SUPPORT_EMAIL), QString::fromUtf8(Config::WEBSITE_HOST));
}

// Filled in one pass like the help text, with name, display name, version and commit as %1 to %4.
QString CommandLine::versionText() {
    return QStringLiteral("%1 (%2) %3\n"
                          "Build %4\n"
                          "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n")
        .arg(appName(), QString::fromUtf8(Config::APP_DISPLAY_NAME), QString::fromLatin1(Config::APP_VERSION),
             QString::fromLatin1(Config::CI_COMMIT_SHA));
}
