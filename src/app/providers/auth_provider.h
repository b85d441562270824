#pragma once

#include "models/user_model.h"
#include "models/version_model.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

enum class AuthStatus { notReady, loggedOut, loggedIn, mustUpgrade };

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
