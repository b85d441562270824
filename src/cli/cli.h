#pragma once

#include "app/core/app_view.h"
#include "cli/terminal.h"
#include "config/config.h"

#include <QCommandLineParser>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class IPCTransport;

// Exit statuses of every command.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,      // refused or failed
    kExitUsage = 2,       // the command line is wrong
    kExitUnreachable = 3, // the service cannot be used
    kExitInterrupted = 130,
    kKeepRunning = -1, // the command goes on until interrupted (watch)
};

// Ends a command with an exit status and a message for standard error.
struct CliExit {
    int code;
    QString message;
};

// The state holders show their refusals through the view interface; here they become the
// message of the command.
class CliView : public AppView {
public:
    void showAlert(const QString& text) override { alerts.append(text); }
    void openUrl(const QUrl& url) override;
    int windowWidth() const override { return Config::WINDOW_WIDTH; }
    void resizeWindow(int, int) override {}
    void closeAllDialogs() override {}
    void hideWindow() override {}
    void destroyWindow() override {}

    QStringList alerts;
    bool openFailed = false;
};

// One run of the program: its options, its terminal, its link to the service and the time
// it may take.
class Cli : public QObject {
    Q_OBJECT
public:
    Cli(QString command, const QCommandLineParser& parser);

    const QString command; // "connect", "service connect", ...
    const QCommandLineParser& args;
    Terminal term;
    CliView view;
    bool json = false;
    int timeoutSeconds = 60;

    // Links to the service and runs the window's boot checks: another build or a reported
    // pre-boot error are refused (exit 3); an outdated client is refused too unless allowed.
    QCoro::Task<void> connectService(bool allowOutdated = false);
    QString socketPath() const { return _socketPath; }
    // A new link to the service's socket.
    std::unique_ptr<IPCTransport> makeTransport() const;

    // Ends the run once: the message goes to standard error, the event loop stops.
    void finish(int code, const QString& message = QString());
    bool finished() const { return _finished; }
    bool linkLost() const { return _linkLost; }
    // The service is about to restart: the end of the link is expected.
    void expectLinkEnd(bool expected) { _linkEndExpected = expected; }

    // What the deadline stops: a wait for the route (a failure, exit 1, naming where it
    // stood) or, when none is set, an answer of the service (exit 3).
    void setWaiting(std::function<QString()> describe) { _waiting = std::move(describe); }
    void pauseDeadline();
    void resumeDeadline();
    void stopDeadline();

    // What an interrupt (Ctrl-C, SIGTERM) does; by default the run ends with 130.
    std::function<void()> onInterrupt;
    void interrupted();

    // One line from standard input. On a terminal the prompt goes to standard error, and the
    // typing is hidden unless `echo`. None at the end of the input.
    std::optional<QString> readLine(const QString& prompt, bool echo);
    // A yes/no question; only "y" or "yes" (any case) count as yes.
    bool confirm(const QString& question);

    // "Cannot connect to tarnwickd service" with the cause and the hint to restart it.
    static QString unreachableText(const QString& cause);
    // The window's upgrade card as text.
    static QString upgradeText();

private:
    void onLinkLost();
    void onDeadline();

    QString _socketPath;
    QTimer _deadline;
    int _remainingMs = -1;
    std::function<QString()> _waiting;
    bool _finished = false;
    bool _linkLost = false;
    bool _linkEndExpected = false;
};

// Installs the handlers that turn SIGINT and SIGTERM into Cli::interrupted, and that give a
// terminal its echo back when a hidden prompt is cut short.
void installInterruptHandlers(Cli& cli);
