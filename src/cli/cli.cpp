/*
 * Runs one command-line command against the service: it connects, watches a deadline, handles
 * signals and prompts on the terminal. Failures while connecting or prompting are thrown as
 * CliExit, while events from outside the command (a lost link, the deadline, an interrupt) go to
 * finish(), which lets only the first outcome count. Signals travel through a pipe into the event
 * loop, and readLine(), which blocks that loop, looks at the signal flag itself. It also pauses
 * the deadline for as long as it waits.
 */
#include "cli/cli.h"

#include "app/application.h"
#include "app/core/upgrade_notice.h"
#include "app/ipc_client/ipc_client.h"
#include "app/providers/auth_provider.h"
#include "app/providers/global_provider.h"
#include "i18n/messages.h"
#include "runtime/ipc_desktop_linux.h"
#include "shared/exceptions.h"
#include "shared/ipc_common.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

// ---- the view the state holders talk to --------------------------------------------

void CliView::openUrl(const QUrl& url) {
    // No Gui here: the desktop's opener, started without a shell. A text that would read as
    // an option is never handed over.
    const QString text = url.toString();
    // The flag covers a refused text and an opener that could not be started; how the opener fares
    // afterwards is not known here.
    if (text.isEmpty() || text.startsWith(QLatin1Char('-')) ||
        !QProcess::startDetached(QStringLiteral("xdg-open"), {text}))
        openFailed = true;
}

// ---- signals -----------------------------------------------------------------------------

namespace {
// The handler writes to the second end and the event loop watches the first, which moves the work
// out of signal context.
int g_signalPipe[2] = {-1, -1};
volatile sig_atomic_t g_signal = 0;
// Raised only after g_savedTermios has been filled, so the handler cannot restore settings that
// were not read yet.
volatile sig_atomic_t g_termiosSaved = 0;
struct termios g_savedTermios;

// Limited to calls that are allowed in a signal handler. The echo is restored here at once,
// without waiting for the event loop to run.
void onSignal(int signo) {
    g_signal = signo;
    if (g_termiosSaved)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTermios);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_signalPipe[1], &byte, 1);
}
} // namespace

void installInterruptHandlers(Cli& cli) {
    // Non-blocking at both ends: a full pipe cannot hang the handler, and the drain loop below
    // stops when the pipe is empty. If no pipe can be made, the signals keep the actions they had.
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &cli);
    QObject::connect(notifier, &QSocketNotifier::activated, &cli, [&cli] {
        char buffer[16];
        // Empties the pipe, or the notifier would fire again; several signals in quick succession
        // may thus end in one interrupted() call.
        while (read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        cli.interrupted();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocking prompt returns with EINTR
    // Installed last, when the pipe and its notifier are ready to take what the handler writes.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// ---- the run --------------------------------------------------------------------------------

Cli::Cli(QString commandName, const QCommandLineParser& parser)
    : command(std::move(commandName)), args(parser) {
    _socketPath =
        args.isSet(QStringLiteral("socket")) ? args.value(QStringLiteral("socket")) : tarnwickdSocketPath();
    _deadline.setSingleShot(true);
    connect(&_deadline, &QTimer::timeout, this, &Cli::onDeadline);
}

QString Cli::unreachableText(const QString& cause) {
    QString text = TarnwickApplication::cannotConnectText();
    if (!cause.isEmpty())
        text += QStringLiteral(": ") + cause;
    return text + QStringLiteral("\n\n") + TarnwickApplication::restartServiceHint();
}

QString Cli::upgradeText() {
    const UpgradeNotice notice = UpgradeNotice::current();
    return notice.title + QLatin1Char('\n') + notice.text + QLatin1Char('\n') + notice.downloadUrl;
}

std::unique_ptr<IPCTransport> Cli::makeTransport() const {
    return std::make_unique<IPCTransportLinux>(_socketPath);
}

QCoro::Task<void> Cli::connectService(bool allowOutdated) {
    IPCClient& ipc = IPCClient::instance();
    ipc.setLinkLostHandler([this] { onLinkLost(); });
    // Zero or less means no limit. Success does not stop the timer here, so the same limit goes on
    // covering the work that follows.
    if (timeoutSeconds > 0)
        _deadline.start(timeoutSeconds * 1000);
    try {
        // The window's boot checks: the same build, the route's state, the subscription to
        // its events, and the service's own pre-boot error.
        co_await TarnwickApplication::linkService(makeTransport(), [] { return true; });
    } catch (const std::exception& e) {
        throw CliExit{kExitUnreachable, unreachableText(Terminal::plain(errorMessage(e)))};
    }
    // Asked only after the link is made, since linking is what brings this error in.
    if (const auto& error = GlobalProvider::instance().preBootError())
        throw CliExit{kExitUnreachable, msg::error::error_message(Terminal::plain(*error, true))};
    try {
        co_await AuthProvider::instance().checkVersion();
    } catch (const std::exception& e) {
        throw CliExit{kExitUnreachable, unreachableText(Terminal::plain(errorMessage(e)))};
    }
    // The service did answer, so this is a failed command and not an unreachable service.
    // allowOutdated skips this refusal only; a version check that throws still ends the run.
    if (!allowOutdated && AuthProvider::instance().status() == AuthStatus::mustUpgrade)
        throw CliExit{kExitFailed, upgradeText()};
}

void Cli::finish(int code, const QString& message) {
    // The first call wins: a deadline or link loss that follows can neither change the exit code
    // nor print a second message.
    if (_finished)
        return;
    _finished = true;
    _deadline.stop();
    term.stopSpinner();
    if (!message.isEmpty())
        term.err(code == kExitOk ? message : term.styleErr(message, Terminal::Style::error));
    // Only asks the event loop to end; code after the call still runs, which is why the guard
    // above is needed.
    QCoreApplication::exit(code);
}

void Cli::onLinkLost() {
    // Recorded even when the end was expected, before the decision whether it ends the run.
    _linkLost = true;
    if (_linkEndExpected)
        return;
    finish(kExitUnreachable, msg::error::lost_connection_to_tarnwickd_service_maybe_it_crashed_p());
}

void Cli::onDeadline() {
    // A set description means the command was waiting for something particular, so the timeout
    // counts as a failure and names it. Otherwise the service is taken as not answering.
    if (_waiting) {
        finish(kExitFailed, QStringLiteral("Timed out after %1 s (%2)").arg(timeoutSeconds).arg(_waiting()));
        return;
    }
    finish(kExitUnreachable, unreachableText(QStringLiteral("no answer within %1 s").arg(timeoutSeconds)));
}

// Keeps the rest of the time: a limit of 10 s paused after 4 s leaves about 6000 ms for
// resumeDeadline(). With no timer running it changes nothing, so a second pause keeps the saved
// rest.
void Cli::pauseDeadline() {
    if (!_deadline.isActive())
        return;
    _remainingMs = _deadline.remainingTime();
    _deadline.stop();
}

void Cli::resumeDeadline() {
    // Negative marks that nothing is paused, so a run without a limit does not gain one.
    if (_remainingMs < 0)
        return;
    _deadline.start(_remainingMs);
    _remainingMs = -1;
}

void Cli::stopDeadline() {
    _deadline.stop();
    // Drops the paused rest as well, or a later resume would start the deadline again.
    _remainingMs = -1;
}

void Cli::interrupted() {
    // A handler replaces the default ending entirely; after it returns, nothing here ends the run.
    if (onInterrupt) {
        onInterrupt();
        return;
    }
    finish(kExitInterrupted);
}

// Blocks until a line, the end of input or a signal arrives. Gives no value at the end of input
// with nothing read, but an empty string for an empty line. Throws CliExit when interrupted.
std::optional<QString> Cli::readLine(const QString& prompt, bool echo) {
    const bool terminal = term.stdinIsTerminal();
    pauseDeadline();
    term.stopSpinner();
    if (terminal)
        term.prompt(prompt + QStringLiteral(": "));

    struct termios hidden;
    // Echo is touched only on a terminal whose settings could be read, so piped input is taken as
    // it comes.
    const bool hide = terminal && !echo && tcgetattr(STDIN_FILENO, &g_savedTermios) == 0;
    if (hide) {
        g_termiosSaved = 1;
        hidden = g_savedTermios;
        hidden.c_lflag &= ~tcflag_t(ECHO);
        // Still echoes the newline, so the next output does not continue on the prompt's line.
        hidden.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSANOW, &hidden);
    }
    QByteArray line;
    bool ended = false;
    for (;;) {
        char c;
        // One byte at a time, so whatever follows the newline stays in standard input for the next
        // prompt.
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) {
            // Our own signals end the wait; an interruption by another one just reads again.
            if (g_signal)
                break;
            continue;
        }
        if (n <= 0) {
            ended = true;
            break;
        }
        if (c == '\n')
            break;
        line.append(c);
    }
    if (hide) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTermios);
        g_termiosSaved = 0;
    }
    // Tested after the terminal is restored, so leaving by exception cannot keep the echo off.
    if (g_signal)
        throw CliExit{kExitInterrupted, QString()};
    resumeDeadline();
    if (line.endsWith('\r'))
        line.chop(1);
    // A last line without a newline still counts as an answer.
    if (ended && line.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(line);
}

bool Cli::confirm(const QString& question) {
    const auto answer = readLine(question + QStringLiteral(" [y/N]"), true);
    // The end of input counts as no, as does any answer other than y or yes, so an unattended run
    // does not agree by accident.
    if (!answer)
        return false;
    const QString a = answer->trimmed().toLower();
    return a == QLatin1String("y") || a == QLatin1String("yes");
}
