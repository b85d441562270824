#include "app/core/command_line.h"
#include "app/ui/my_app.h"
#include "app/ui/window_activation.h"
#include "config/config.h"
#include "runtime/perf_probe.h"
#include "runtime/single_instance.h"
#include "shared/ipc_common.h"

#include <QApplication>
#include <QDBusConnection>
#include <QThreadPool>

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <thread>

namespace {
void print(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// Whether the toolkit has a display to open. Without one it would abort; the user gets a
// sentence instead. A platform chosen explicitly (offscreen, a VNC server) is taken as it is.
bool displayAvailable(const QStringList& arguments) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || arguments.contains(QStringLiteral("-platform")))
        return true;
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || !qEnvironmentVariableIsEmpty("DISPLAY");
}
} // namespace

int main(int argc, char** argv) {
    PerfProbe::phase("main");
    // Before the toolkit starts, so that --help and --version need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine = CommandLine::parse(arguments);
    if (commandLine.action != CommandLine::Action::run) {
        print(commandLine.action == CommandLine::Action::usageError ? stderr : stdout, commandLine.text);
        return commandLine.exitStatus();
    }

    // Before the toolkit too: a later start hands over to the running client without a display.
    SingleInstance instance(tarnwickdSocketPath());
    const ActivationRequest request = ActivationRequest::fromEnvironment();
    const auto waiting = [](const QString& pid, SingleInstance::Phase phase) {
        print(stderr,
              QString::fromUtf8(Config::APP_NAME) + QStringLiteral(": ") +
                  (phase == SingleInstance::Phase::closing
                       ? QStringLiteral("%1 (process %2) is closing; waiting to start anew…\n")
                       : QStringLiteral("%1 (process %2) is still starting; waiting for its window…\n"))
                      .arg(QString::fromUtf8(Config::APP_DISPLAY_NAME),
                           pid.isEmpty() ? QStringLiteral("?") : pid));
    };
    switch (instance.start(request, waiting)) {
    case SingleInstance::Outcome::handedOver:
        return 0;
    case SingleInstance::Outcome::failed:
        print(stderr, QString::fromUtf8(Config::APP_NAME) + QStringLiteral(": ") + instance.error() +
                          QLatin1Char('\n'));
        // No window will end the launcher's busy feedback for this start.
        endLaunchFeedback(request.startupId);
        return 1;
    case SingleInstance::Outcome::primary:
        break;
    }
    PerfProbe::phase("single-instance");
    if (!displayAvailable(arguments)) {
        print(stderr, QString::fromUtf8(Config::APP_NAME) +
                          QStringLiteral(": no display to open the window on (neither WAYLAND_DISPLAY nor "
                                         "DISPLAY is set)\n"));
        return 1;
    }

    // The font configuration takes a few milliseconds to read (its files, then the caches of the
    // installed fonts); a worker reads it while the toolkit connects to the display, and the
    // font database finds it loaded. Reading it twice at once is safe: one of the two is kept.
    std::thread fontConfiguration([] { FcInit(); });
    // The accessibility bridge and the panel's icon block on the session bus at their first use
    // (connection, then a greeting that waits for the bus's answer): a worker connects while the
    // toolkit starts. Only where a bus is named: asked for without one, the bus library would
    // start a bus of its own for the display.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QThreadPool::globalInstance()->start([] { QDBusConnection::sessionBus(); });
    // The window toolkit; everything after it is the application frame's start-up.
    QApplication app(argc, argv);
    fontConfiguration.join();
    PerfProbe::phase("toolkit");
    QApplication::setApplicationName(QString::fromUtf8(Config::APP_NAME));
    QApplication::setApplicationDisplayName(QString::fromUtf8(Config::APP_DISPLAY_NAME));
    QApplication::setApplicationVersion(QString::fromLatin1(Config::APP_VERSION));
    // Names the desktop entry (and the Wayland app id), so the shell matches the window to its launcher.
    QApplication::setDesktopFileName(QString::fromUtf8(Config::APP_ID));
    instance.listen();
    const int status = runMyApp(app, &instance);
    instance.setPhase(SingleInstance::Phase::closing);
    instance.close();
    return status;
}
