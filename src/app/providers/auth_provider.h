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

    AuthStatus status = AuthStatus::notReady;
    std::optional<TarnwickUser> user;
    std::optional<TarnwickVersion> currentVersion;
    std::optional<TarnwickVersion> latestVersion;

    QCoro::Task<void> init(std::optional<TarnwickUser> user);
    QCoro::Task<void> checkVersion();
    QCoro::Task<bool> reloadUser();
    void setStatus(AuthStatus status);
    QCoro::Task<void> logout();
    void reset();

signals:
    void changed();

private:
    AuthProvider() = default;
    static AuthProvider* _instance;
};
