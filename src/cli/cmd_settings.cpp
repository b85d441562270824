/*
 * Writes out the service's log, and shows or changes the settings of the service and the desktop
 * client. A changed log level or port takes a service restart, during which the link breaks and
 * has to be built again before the command can go on. The autostart entry is handled apart from
 * that, through RunOnBoot. Settings are checked first, applied next and printed last, so running
 * the command without options just shows the present values.
 */
#include "app/application.h"
#include "app/core/app_timings.h"
#include "app/ipc_client/ipc_client.h"
#include "cli/commands.h"
#include "config/config.h"
#include "i18n/messages.h"
#include "runtime/ipc_desktop_linux.h"
#include "runtime/run_on_boot_desktop.h"
#include "shared/exceptions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>

#include <chrono>

namespace {
const QString kOutput = QStringLiteral("output");
const QString kDebugLog = QStringLiteral("debug-log");
const QString kPort = QStringLiteral("port");
const QString kAutostart = QStringLiteral("autostart");
const QString kYes = QStringLiteral("yes");

// No value means the option was not given and the setting stays as it is, which is different from
// "off". Case and surrounding blanks do not matter, so " ON " is true; a word such as "yes" ends
// the run with status 2.
std::optional<bool> onOff(const QCommandLineParser& args, const QString& name) {
    if (!args.isSet(name))
        return std::nullopt;
    const QString value = args.value(name).trimmed().toLower();
    if (value == QLatin1String("on"))
        return true;
    if (value == QLatin1String("off"))
        return false;
    throw CliExit{kExitUsage, QStringLiteral("--%1 takes on or off").arg(name)};
}

// The desktop client, never this program: the autostart entry must start the window. Beside
// this program when both are installed (or built) together, else where the build installs it.
QString clientExecutable() {
    // An existing file is not enough, it must also be executable. The fallback path is fixed at
    // build time and returned without such a check.
    const QString sibling =
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + QString::fromUtf8(Config::APP_NAME);
    if (QFileInfo(sibling).isExecutable())
        return sibling;
    return QStringLiteral(TW_CLIENT_INSTALL_PATH);
}

// The service ends the link when it restarts; it is back once it answers again.
QCoro::Task<void> waitForRestart(Cli& cli) {
    IPCClient& ipc = IPCClient::instance();
    cli.term.startSpinner(QStringLiteral("Restarting tarnwickd"));
    // The old link must be gone before the first try. Until then the service that is about to stop
    // could still answer, and the restart would be taken for finished too early.
    while (!cli.linkLost())
        co_await sleepFor(std::chrono::milliseconds(50));
    for (;;) {
        co_await sleepFor(std::chrono::milliseconds(200));
        try {
            // Each try uses a fresh transport on the same socket. Opening it does not settle the
            // matter; the loop ends only when getServiceInfo has been answered as well.
            co_await ipc.start(std::make_unique<IPCTransportLinux>(cli.socketPath()));
            co_await ipc.getServiceInfo();
            // The only way out of the loop from within; every standard exception, from the
            // connection or from the request, leads to another try after 200 ms.
            break;
        } catch (const std::exception&) {
            ipc.discardTransport(); // not up yet; the run's deadline ends the tries
        }
    }
    cli.term.stopSpinner();
}
} // namespace

void setupLog(QCommandLineParser& parser) {
    parser.addOption({{QStringLiteral("o"), kOutput},
                      QStringLiteral("Write the log to this file."),
                      QStringLiteral("FILE")});
}

QCoro::Task<int> runLog(Cli& cli) {
    co_await cli.connectService();
    const ServiceLog log = co_await IPCClient::instance().getServiceLog();
    QByteArray content = log.content;
    // Adds a final line break only where text lacks one; an empty log stays empty, so it yields an
    // empty file or no output.
    if (!content.isEmpty() && !content.endsWith('\n'))
        content += '\n';
    if (cli.args.isSet(kOutput)) {
        const QString path = cli.args.value(kOutput);
        QSaveFile file(path);
        // QSaveFile writes to a temporary file and puts it in place at commit, so a failure in any
        // of the three steps leaves an earlier file of that name as it was. The file gets the log
        // with its control characters.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
            throw CliExit{kExitFailed, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString())};
        co_return kExitOk;
    }
    // The service's text reaches a terminal without its control characters; a pipe gets it as is.
    if (cli.term.stdoutIsTerminal())
        content = Terminal::plain(QString::fromUtf8(content), true).toUtf8();
    cli.term.raw(content);
    co_return kExitOk;
}

void setupSettings(QCommandLineParser& parser) {
    parser.addOption({kDebugLog, QStringLiteral("The service's debug log (restarts the service)."),
                      QStringLiteral("on|off")});
    parser.addOption({kPort, QStringLiteral("The service's connection port (restarts the service)."),
                      QStringLiteral("auto|3001|443")});
    parser.addOption({kAutostart, QStringLiteral("Start the desktop client with the desktop login."),
                      QStringLiteral("on|off")});
    parser.addOption({kYes, QStringLiteral("Restart the service without asking.")});
}

QCoro::Task<int> runSettings(Cli& cli) {
    const QCommandLineParser& args = cli.args;
    // All values are parsed before the link is opened, so a mistyped one ends the run before any
    // setting is touched.
    const std::optional<bool> debugLog = onOff(args, kDebugLog);
    const std::optional<bool> autostart = onOff(args, kAutostart);
    std::optional<std::optional<qint64>> port; // set: the port asked for, none meaning automatic
    if (args.isSet(kPort)) {
        const QString value = args.value(kPort).trimmed().toLower();
        // emplace fills the outer optional with an empty inner one, "asked for automatic".
        // Assigning std::nullopt would clear the outer one and mean "not asked for" instead.
        if (value == QLatin1String("auto"))
            port.emplace(std::nullopt);
        else if (value == QLatin1String("3001") || value == QLatin1String("443"))
            port.emplace(value.toLongLong());
        else
            throw CliExit{kExitUsage, QStringLiteral("--port takes auto, 3001 or 443")};
    }

    co_await cli.connectService();
    IPCClient& ipc = IPCClient::instance();
    // Set even without --autostart, because the summary at the end asks RunOnBoot for the entry's
    // state in any case.
    RunOnBoot::setIdentity(QString::fromUtf8(Config::APP_NAME), clientExecutable());
    if (autostart) {
        try {
            co_await RunOnBoot::setEnabled(*autostart);
        } catch (const TarnwickError& e) {
            throw CliExit{kExitFailed, msg::error::error_message(e.message())};
        }
    }

    const SDKConfig config = co_await ipc.getSDKConfig();
    const SDKConfig proposed = TarnwickApplication::changedServiceConfig(config, debugLog, port);
    // What counts is a difference in value, not the presence of an option: asking for port 443
    // when 443 is already set brings neither the question nor a restart.
    const bool restart = proposed.logLevel != config.logLevel || proposed.sdkNodePort != config.sdkNodePort;

    if (restart) {
        const QString question = sdk_config_text::restartQuestion();
        // --yes is tested first, so with it the question is not asked and no input is read.
        if (!args.isSet(kYes) && !cli.confirm(question))
            throw CliExit{kExitFailed, QStringLiteral("Nothing was changed")};
        // Must come before the restart, since the link may end while that call is still awaited.
        // It is taken back only after the new link has answered, so that a later loss counts as
        // unexpected again.
        cli.expectLinkEnd(true);
        co_await TarnwickApplication::restartServiceWith(proposed);
        co_await waitForRestart(cli);
        cli.expectLinkEnd(false);
    }

    const bool enabled = co_await RunOnBoot::isEnabled();
    // After a restart the values sent are shown, without reading the configuration again; the
    // autostart state above is read back from the system.
    const SDKConfig shown = restart ? proposed : config;
    cli.term.out(msg::settings::launch_at_startup() + QStringLiteral(": ") +
                 (enabled ? QStringLiteral("on") : QStringLiteral("off")));
    cli.term.out(sdk_config_text::enableDebugLog() + QStringLiteral(": ") +
                 (shown.logLevel == SDKLogLevel::Debug ? QStringLiteral("on") : QStringLiteral("off")));
    cli.term.out(sdk_config_text::connectionPort(shown.sdkNodePort));
    cli.term.out(msg::common::version_version(QString::fromLatin1(Config::APP_VERSION)));
    co_return kExitOk;
}
