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
    _currentVersion = co_await TarnwickVersion::currentAppVersion();
    _latestVersion = co_await IPCClient::instance().getLatestVersion();
    logger().info(QStringLiteral("currentVersion = ") + _currentVersion->version);
    logger().info(QStringLiteral("latestVersion = ") + _latestVersion->version);
    if (_currentVersion->versionNumber < _latestVersion->versionNumber)
        _status = AuthStatus::mustUpgrade;
    emit changed();
}

QCoro::Task<void> AuthProvider::init(std::optional<TarnwickUser> newUser) {
    co_await checkVersion();
    if (_status == AuthStatus::mustUpgrade)
        co_return;
    setUser(std::move(newUser));
}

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
    co_await IPCClient::instance().userSignout();
    _user.reset();
    _status = AuthStatus::loggedOut;
    emit changed();
}

void AuthProvider::reset() {
    _status = AuthStatus::notReady;
    _user.reset();
    _currentVersion.reset();
    _latestVersion.reset();
}
