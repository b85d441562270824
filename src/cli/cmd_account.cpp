/*
 * Signs the user in and out from the command line. Both commands link to the service first and
 * then ask it who is signed in, which lets them end early with status 0 when there is nothing to
 * do. The sign-in itself runs through AuthProvider as a sequence of SignInStep results: password
 * first, then a one-time code if the step asks for it. Prompts are read through cli.readLine, so
 * the same path serves a terminal and piped input.
 */
#include "app/ipc_client/ipc_client.h"
#include "app/providers/auth_provider.h"
#include "cli/commands.h"
#include "i18n/messages.h"
#include "shared/exceptions.h"

namespace {
const QString kEmail = QStringLiteral("email");

// Only TarnwickAPIException is read as "nobody is signed in"; exceptions of other types pass on to
// the caller instead of looking like a signed-out state.
QCoro::Task<std::optional<TarnwickUser>> signedInUser() {
    try {
        co_return co_await IPCClient::instance().getCurrentUser();
    } catch (const TarnwickAPIException&) {
        co_return std::nullopt; // the window shows its sign-in screen for this answer
    }
}

QString describe(const TarnwickUser& user) {
    return Terminal::plain(user.name) + QStringLiteral(" <") + Terminal::plain(user.email) + QLatin1Char('>');
}
} // namespace

void setupLogin(QCommandLineParser& parser) {
    parser.addOption({kEmail, QStringLiteral("The account's e-mail address (asked for when left out)."),
                      QStringLiteral("E")});
}

// Piped input is consumed line by line in a fixed order: the e-mail address if --email is missing,
// the password, then the code if one is needed.
QCoro::Task<int> runLogin(Cli& cli) {
    co_await cli.connectService();
    QString email = cli.args.value(kEmail).trimmed();
    if (const auto user = co_await signedInUser()) {
        // Without --email any signed-in account will do. With it, a different account is a
        // failure, so a script never goes on under the wrong user.
        if (!email.isEmpty() && user->email.compare(email, Qt::CaseInsensitive) != 0)
            throw CliExit{kExitFailed,
                          QStringLiteral("Signed in as %1; sign out first with 'tarnwick logout'")
                              .arg(describe(*user))};
        cli.term.out(QStringLiteral("Already signed in as ") + describe(*user));
        co_return kExitOk;
    }
    if (email.isEmpty()) {
        const auto typed = cli.readLine(msg::landing_page::your_email(), true);
        if (!typed || typed->trimmed().isEmpty())
            throw CliExit{kExitUsage, QStringLiteral("No e-mail address given")};
        email = typed->trimmed();
    }
    // Never from an argument: typed without echo, or one line of standard input for scripts.
    const auto password = cli.readLine(msg::landing_page::password(), false);
    // Tests for the end of the input, not for an empty password: an empty line is passed to signIn
    // like any other, and the password is not trimmed.
    if (!password)
        throw CliExit{kExitUsage, QStringLiteral("No password given on standard input")};

    cli.term.startSpinner(msg::landing_page::login());
    AuthProvider& auth = AuthProvider::instance();
    SignInStep step = co_await auth.signIn(email, *password);
    cli.term.stopSpinner();
    if (step.result == SignInStep::Result::codeNeeded) {
        const QString mfaId = step.response && step.response->mfaId ? *step.response->mfaId : QString();
        // On a terminal a mistyped code may be typed again, as the window's code form allows.
        const int attempts = cli.term.stdinIsTerminal() ? 3 : 1;
        if (cli.term.stdinIsTerminal())
            cli.term.err(msg::landing_page::mfa::please_enter_the_code_generated_by_your_authenticator_a());
        // On a terminal, failures 1 and 2 are shown and the code is asked for again with the same
        // mfaId; failure 3 leaves the loop and is reported below. Piped input gets one try.
        // Success or a step that leads back to the sign-in ends the loop at once.
        for (int attempt = 1;; ++attempt) {
            const auto code = cli.readLine(msg::landing_page::mfa::enter_6digit_code(), true);
            if (!code)
                throw CliExit{kExitUsage, QStringLiteral("No one-time code given on standard input")};
            step = co_await auth.submitCode(mfaId, *code);
            if (step.result != SignInStep::Result::failed || step.backToSignIn || attempt >= attempts)
                break;
            cli.term.err(cli.term.styleErr(step.error, Terminal::Style::error));
        }
    }
    // Covers both ways here, since step holds either the password's result or that of the last
    // code.
    if (step.result != SignInStep::Result::signedIn)
        throw CliExit{kExitFailed, Terminal::plain(step.error, true)};
    const auto& user = auth.user();
    cli.term.out(QStringLiteral("Signed in as ") + describe(*user));
    cli.term.out(msg::app::plan_plan(Terminal::plain(user->getPlanDisplayName())));
    co_return kExitOk;
}

void setupLogout(QCommandLineParser&) {}

QCoro::Task<int> runLogout(Cli& cli) {
    co_await cli.connectService();
    const auto user = co_await signedInUser();
    if (!user) {
        cli.term.out(QStringLiteral("Not signed in"));
        co_return kExitOk;
    }
    // The window's sign-out; this program ends right after, so it waits for the service's answer.
    cli.view.alerts.clear();
    co_await AuthProvider::instance().signOut(cli.view, true);
    if (!cli.view.alerts.isEmpty())
        throw CliExit{kExitFailed, Terminal::plain(cli.view.alerts.join(QLatin1Char('\n')), true)};
    cli.term.out(QStringLiteral("Signed out"));
    co_return kExitOk;
}
