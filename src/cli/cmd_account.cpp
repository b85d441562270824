#include "app/ipc_client/ipc_client.h"
#include "cli/commands.h"
#include "i18n/messages.h"
#include "shared/exceptions.h"

namespace {
const QString kEmail = QStringLiteral("email");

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

QCoro::Task<int> runLogin(Cli& cli) {
    co_await cli.connectService();
    IPCClient& ipc = IPCClient::instance();
    QString email = cli.args.value(kEmail).trimmed();
    if (const auto user = co_await signedInUser()) {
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
    if (!password)
        throw CliExit{kExitUsage, QStringLiteral("No password given on standard input")};

    cli.term.startSpinner(msg::landing_page::login());
    const PlatformSigninResponse response = co_await ipc.userSignin(email, *password);
    cli.term.stopSpinner();
    const bool secondStep = response.mfaId.has_value();
    if (secondStep) {
        // On a terminal a mistyped code may be typed again, as the window's code form allows.
        const int attempts = cli.term.stdinIsTerminal() ? 3 : 1;
        if (cli.term.stdinIsTerminal())
            cli.term.err(msg::landing_page::mfa::please_enter_the_code_generated_by_your_authenticator_a());
        for (int attempt = 1;; ++attempt) {
            const auto code = cli.readLine(msg::landing_page::mfa::enter_6digit_code(), true);
            if (!code)
                throw CliExit{kExitUsage, QStringLiteral("No one-time code given on standard input")};
            try {
                co_await ipc.userResponseMFA(*response.mfaId, code->trimmed());
                break;
            } catch (const TarnwickAPIException& e) {
                if (e.error != TarnwickAPIError::ERR_MFA_INVALID)
                    throw CliExit{kExitFailed, msg::landing_page::mfa::please_login_again()};
                if (attempt >= attempts)
                    throw CliExit{kExitFailed, msg::landing_page::mfa::invalid_code_please_try_again()};
                cli.term.err(cli.term.styleErr(msg::landing_page::mfa::invalid_code_please_try_again(),
                                               Terminal::Style::error));
            }
        }
    }
    // As the window finishes a sign-in: the user is loaded again.
    const auto user = co_await signedInUser();
    if (!user)
        throw CliExit{kExitFailed, secondStep ? msg::landing_page::mfa::please_login_again()
                                              : msg::error::unknown_error_please_try_again()};
    cli.term.out(QStringLiteral("Signed in as ") + describe(*user));
    cli.term.out(msg::app::plan_plan(Terminal::plain(user->getPlanDisplayName())));
    co_return kExitOk;
}

void setupLogout(QCommandLineParser&) {}

QCoro::Task<int> runLogout(Cli& cli) {
    co_await cli.connectService();
    IPCClient& ipc = IPCClient::instance();
    const auto user = co_await signedInUser();
    if (!user) {
        cli.term.out(QStringLiteral("Not signed in"));
        co_return kExitOk;
    }
    // As the window's sign-out: the route is stopped first, and a failed stop signs nothing out.
    try {
        co_await ipc.stopUser();
    } catch (const TarnwickError& e) {
        throw CliExit{kExitFailed, msg::error::error_message(Terminal::plain(e.message()))};
    }
    co_await ipc.userSignout();
    cli.term.out(QStringLiteral("Signed out"));
    co_return kExitOk;
}
