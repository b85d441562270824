/*
 * Keeps the sign-in state and runs the steps that change it, asking the service through IPCClient.
 * init() compares versions before it records a user, so an outdated client stops at mustUpgrade.
 * signIn() leads either to finishSignIn(), which loads the user and opens Invisible Access, or to
 * a code request whose mfaId goes on to submitCode(). Both return failures as text to show but
 * rethrow a lost link. signOut() stops the route before it ends the session.
 */
#include "app/providers/auth_provider.h"

#include "app/core/app_view.h"
#include "app/core/detached.h"
#include "app/ipc_client/ipc_client.h"
#include "app/providers/app_router_provider.h"
#include "app/providers/invisible_access_provider.h"
#include "i18n/messages.h"
#include "runtime/log_desktop.h"
#include "shared/exceptions.h"

AuthProvider* AuthProvider::_instance = nullptr;

AuthProvider& AuthProvider::instance() {
    if (!_instance)
        _instance = new AuthProvider();
    return *_instance;
}

QCoro::Task<void> AuthProvider::checkVersion() {
    _currentVersion = co_await TarnwickVersion::currentAppVersion();
    _latestVersion = co_await IPCClient::instance().getLatestVersion();
    logger().info(QStringLiteral("currentVersion = ") + _currentVersion->version);
    logger().info(QStringLiteral("latestVersion = ") + _latestVersion->version);
    // Strictly older: 10 against 12 must upgrade, 12 against 12 need not. A failed query throws
    // before this line and leaves the status as it was.
    if (_currentVersion->versionNumber < _latestVersion->versionNumber)
        _status = AuthStatus::mustUpgrade;
    emit changed();
}

QCoro::Task<void> AuthProvider::init(std::optional<TarnwickUser> newUser) {
    co_await checkVersion();
    // setUser() would overwrite mustUpgrade with a signed-in or signed-out status.
    if (_status == AuthStatus::mustUpgrade)
        co_return;
    setUser(std::move(newUser));
}

// Turns a failure into false instead of passing it on, and does not emit changed() itself.
QCoro::Task<bool> AuthProvider::reloadUser() {
    try {
        _user = co_await IPCClient::instance().getCurrentUser();
        _status = AuthStatus::loggedIn;
        co_return true;
    } catch (const std::exception& e) {
        _status = AuthStatus::loggedOut;
        logger().error(QStringLiteral("Cannot load user, error: ") + errorText(e));
        co_return false;
    }
}

void AuthProvider::setStatus(AuthStatus newStatus) {
    _status = newStatus;
    emit changed();
}

void AuthProvider::setUser(std::optional<TarnwickUser> newUser) {
    _status = newUser ? AuthStatus::loggedIn : AuthStatus::loggedOut;
    _user = std::move(newUser);
    emit changed();
}

QCoro::Task<void> AuthProvider::logout() {
    // Awaited first: if the service answers with an error, the exception leaves here and the user
    // stays recorded.
    co_await IPCClient::instance().userSignout();
    _user.reset();
    _status = AuthStatus::loggedOut;
    emit changed();
}

// Back to the initial state, without emitting changed().
void AuthProvider::reset() {
    _status = AuthStatus::notReady;
    _user.reset();
    _currentVersion.reset();
    _latestVersion.reset();
}

namespace {
// The user is loaded again, as the end of every sign-in; then Invisible Access opens.
QCoro::Task<bool> finishSignIn() {
    // The route stays as it is when loading fails, so the caller can show the reason in place.
    const bool loaded = co_await AuthProvider::instance().reloadUser();
    if (loaded)
        AppRouterProvider::instance().navigateTo(AppRoute::invisibleAccess);
    co_return loaded;
}

SignInStep failed(QString text, bool backToSignIn = false) {
    SignInStep step;
    step.error = std::move(text);
    step.backToSignIn = backToSignIn;
    return step;
}
} // namespace

QCoro::Task<SignInStep> AuthProvider::signIn(QString email, QString password) {
    SignInStep step;
    try {
        const PlatformSigninResponse response =
            co_await IPCClient::instance().userSignin(email.trimmed(), password);
        // With an mfaId the attempt is half done: no user is loaded yet, and the response goes
        // back to the caller because submitCode() needs that id.
        if (response.mfaId) {
            step.result = SignInStep::Result::codeNeeded;
            step.response = response;
            co_return step;
        }
        if (!co_await finishSignIn())
            co_return failed(TarnwickAPIException(Json{{"code", "ERR_UNKNOWN"}}).message());
        step.result = SignInStep::Result::signedIn;
        co_return step;
    } catch (const LinkLostError&) {
        // Caught ahead of the broader handlers below, which would turn the loss into a text to
        // show.
        throw;
    } catch (const TarnwickAPIException& e) {
        co_return failed(e.message());
    } catch (const std::exception& e) {
        // Anything else (a reply that does not fit) ends the attempt too.
        logger().error(QStringLiteral("Sign-in failed"), errorText(e));
        co_return failed(msg::error::error_message(errorMessage(e)));
    }
}

QCoro::Task<SignInStep> AuthProvider::submitCode(QString mfaId, QString code) {
    SignInStep step;
    try {
        // The returned response is not used: the absence of an exception counts as acceptance, and
        // the user is then loaded separately.
        co_await IPCClient::instance().userResponseMFA(mfaId, code.trimmed());
        if (!co_await finishSignIn())
            co_return failed(msg::landing_page::mfa::please_login_again(), true);
        step.result = SignInStep::Result::signedIn;
        co_return step;
    } catch (const LinkLostError&) {
        throw;
    } catch (const TarnwickAPIException& e) {
        // A wrong code leaves backToSignIn false, so the same mfaId can be tried again; other
        // refusals by the platform set it.
        if (e.error == TarnwickAPIError::ERR_MFA_INVALID)
            co_return failed(msg::landing_page::mfa::invalid_code_please_try_again());
        co_return failed(msg::landing_page::mfa::please_login_again(), true);
    } catch (const std::exception& e) {
        logger().error(QStringLiteral("One-time code step failed"), errorText(e));
        co_return failed(msg::error::error_message(errorMessage(e)));
    }
}

QCoro::Task<ActionOutcome> AuthProvider::signOut(AppView& context, bool awaitService) {
    QString failure;
    try {
        co_await IPCClient::instance().stopUser();
    } catch (const LinkLostError&) {
        co_return ActionOutcome::unchanged; // the loading screen says why
    } catch (const std::exception& e) {
        failure = errorMessage(e);
    }
    if (!failure.isEmpty()) {
        logger().error(QStringLiteral("Cannot stop the route before signing out"), failure);
        context.showAlert(msg::error::error_message(failure));
        co_return ActionOutcome::refused;
    }
    // A refused stop has returned above, which keeps the state of Invisible Access in that case.
    InvisibleAccessProvider::instance().clearInvisibleAccess();
    if (awaitService) {
        co_await logout();
    } else {
        // Not awaited, so the status and screen change below without the service's answer;
        // logout() clears the user once it comes.
        startDetached(logout(), "logout");
    }
    setStatus(AuthStatus::loggedOut);
    // Signed out is final, also over a tunnel of Invisible Services still reported up: the route's
    // stop event is not waited for.
    AppRouterProvider::instance().navigateTo(AppRoute::signin, true);
    co_return ActionOutcome::acted;
}
