#include "app/providers/auth_provider.h"

#include "app/ipc_client/ipc_client.h"
#include "runtime/log_desktop.h"
#include "shared/exceptions.h"

AuthProvider* AuthProvider::_instance = nullptr;

AuthProvider& AuthProvider::instance() {
    if (!_instance)
        _instance = new AuthProvider();
    return *_instance;
}

QCoro::Task<void> AuthProvider::checkVersion() {
    currentVersion = co_await TarnwickVersion::currentAppVersion();
    latestVersion = co_await IPCClient::instance().getLatestVersion();
    logger().info(QStringLiteral("currentVersion = ") + currentVersion->version);
    logger().info(QStringLiteral("latestVersion = ") + latestVersion->version);
    if (currentVersion->versionNumber < latestVersion->versionNumber)
        status = AuthStatus::mustUpgrade;
    emit changed();
}

QCoro::Task<void> AuthProvider::init(std::optional<TarnwickUser> newUser) {
    co_await checkVersion();
    if (status == AuthStatus::mustUpgrade)
        co_return;
    if (!newUser) {
        user.reset();
        status = AuthStatus::loggedOut;
    } else {
        user = std::move(newUser);
        status = AuthStatus::loggedIn;
    }
    emit changed();
}

QCoro::Task<bool> AuthProvider::reloadUser() {
    try {
        user = co_await IPCClient::instance().getCurrentUser();
        status = AuthStatus::loggedIn;
        co_return true;
    } catch (const std::exception& e) {
        status = AuthStatus::loggedOut;
        logger().error(QStringLiteral("Cannot load user, error: ") + errorText(e));
        co_return false;
    }
}

void AuthProvider::setStatus(AuthStatus newStatus) {
    status = newStatus;
    emit changed();
}

QCoro::Task<void> AuthProvider::logout() {
    co_await IPCClient::instance().userSignout();
    user.reset();
    status = AuthStatus::loggedOut;
    emit changed();
}

void AuthProvider::reset() {
    status = AuthStatus::notReady;
    user.reset();
    currentVersion.reset();
    latestVersion.reset();
}
