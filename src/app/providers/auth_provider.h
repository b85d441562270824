#pragma once

#include "app/providers/route_feature.h"
#include "models/user_model.h"
#include "models/version_model.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

enum class AuthStatus { notReady, loggedOut, loggedIn, mustUpgrade };

class AppView;

// What became of a step of the sign-in.
struct SignInStep {
    enum class Result { signedIn, codeNeeded, failed };
    Result result = Result::failed;
    // When failed: the text to show.
    QString error;
    // When failed at the code step: the attempt is over, and the user starts again from the e-mail
    // and password.
    bool backToSignIn = false;
    // When a code is needed: the service's answer, whose `mfaId` the code answers.
    std::optional<PlatformSigninResponse> response;
};

// Whether a user is signed in, who, and whether this client is too old to be used.
class AuthProvider : public QObject {
    Q_OBJECT
public:
    static AuthProvider& instance();

    AuthStatus status() const { return _status; }
    const std::optional<TarnwickUser>& user() const { return _user; }
    const std::optional<TarnwickVersion>& currentVersion() const { return _currentVersion; }
    const std::optional<TarnwickVersion>& latestVersion() const { return _latestVersion; }

    QCoro::Task<void> init(std::optional<TarnwickUser> user);
    QCoro::Task<void> checkVersion();
    QCoro::Task<bool> reloadUser();
    void setStatus(AuthStatus status);
    // Records who is signed in, as a finished sign-in does: signed in with a user, signed out
    // without one. Observers are told.
    void setUser(std::optional<TarnwickUser> user);
    QCoro::Task<void> logout();
    void reset();

    // ---- the user's actions, for the sign-in card and the command line alike.

    // E-mail and password: signed in, or a one-time code is needed, or why not. A lost link is
    // passed on (the crash path tells it).
    QCoro::Task<SignInStep> signIn(QString email, QString password);
    // The one-time code of the attempt `mfaId`: a wrong code may be typed again; any other
    // refusal sends the user back to the e-mail and password.
    QCoro::Task<SignInStep> submitCode(QString mfaId, QString code);
    // Sign-out: the route is stopped first, and a failed stop signs nothing out (told in
    // `context`, except the link's loss, which the crash path tells). Then the user is signed out
    // and the sign-in screen shown at once; `awaitService` also waits for the service's answer
    // (a program that ends right after).
    QCoro::Task<ActionOutcome> signOut(AppView& context, bool awaitService = false);

signals:
    void changed();

private:
    AuthProvider() = default;
    AuthStatus _status = AuthStatus::notReady;
    std::optional<TarnwickUser> _user;
    std::optional<TarnwickVersion> _currentVersion;
    std::optional<TarnwickVersion> _latestVersion;
    static AuthProvider* _instance;
};
