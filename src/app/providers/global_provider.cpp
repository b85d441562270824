#include "app/providers/global_provider.h"

#include "app/core/app_timings.h"
#include "app/ipc_client/ipc_client.h"
#include "app/providers/app_router_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/invisible_access_provider.h"
#include "app/providers/invisible_service_provider.h"
#include "config/config.h"
#include "i18n/messages.h"
#include "runtime/log_desktop.h"
#include "shared/exceptions.h"

SDKState sdkStateFromRouteStatus(UserRouteStatus status) {
    switch (status) {
    case UserRouteStatus::ROUTE_INACTIVE:
        return SDKState::disconnected;
    case UserRouteStatus::PENDING_START:
        return SDKState::connecting;
    case UserRouteStatus::ROUTE_ACTIVE:
        return SDKState::connected;
    case UserRouteStatus::PENDING_STOP:
        return SDKState::disconnecting;
    case UserRouteStatus::RECONNECTING:
    case UserRouteStatus::RECONNECTING_WITH_KILLSW:
        return SDKState::reconnecting;
    }
    return SDKState::disconnected;
}

QString sdkStateText(SDKState state) {
    switch (state) {
    case SDKState::disconnected:
        return msg::status::disconnected();
    case SDKState::connecting:
        return msg::status::connecting();
    case SDKState::connected:
        return msg::status::connected();
    case SDKState::disconnecting:
        return msg::status::disconnecting();
    case SDKState::reconnecting:
        return msg::status::reconnecting();
    }
    return msg::status::disconnected();
}

// ---- global state --------------------------------------------------------------------

GlobalProvider* GlobalProvider::_instance = nullptr;

GlobalProvider& GlobalProvider::instance() {
    if (!_instance)
        _instance = new GlobalProvider();
    return *_instance;
}

QString GlobalProvider::buildMismatchText(const QString& serviceSha) {
    return QStringLiteral("The CI_COMMIT_SHA does not match\n"
                          "Value of UI: %1\n"
                          "Value of Service: %2\n"
                          "Hint: you may need to restart the tarnwickd service.")
        .arg(QString::fromLatin1(Config::CI_COMMIT_SHA), serviceSha);
}

QCoro::Task<void> GlobalProvider::init(ServiceInfo info) {
    if (info.ciCommitSHA != QString::fromLatin1(Config::CI_COMMIT_SHA)) {
        _preBootError = buildMismatchText(info.ciCommitSHA);
        emit changed();
        co_return;
    }
    co_await dispatchRouteStatusChanged(std::nullopt, false);
    IPCClient::instance().subscribeRouteStatus(
        [this](const UserRouteEventArgs& args) { applyRouteStatus(args.status, true); });
    _preBootError = info.preBootError;
    emit changed();
}

QCoro::Task<void> GlobalProvider::dispatchRouteStatusChanged(std::optional<UserRouteStatus> status,
                                                             bool sendNotification) {
    if (!status)
        status = co_await IPCClient::instance().getUserRouteStatus();
    applyRouteStatus(*status, sendNotification);
}

void GlobalProvider::applyRouteStatus(UserRouteStatus status, bool sendNotification) {
    logger().debug(QStringLiteral("Received status change from SDK ") + userRouteStatusName(status));
    applySdkState(sdkStateFromRouteStatus(status), sendNotification);
}

QCoro::Task<void> GlobalProvider::recoverRouteStatus(quint64 serial, SDKState before) {
    if (serial != _routeStatusSerial)
        co_return;
    std::optional<UserRouteStatus> status;
    try {
        status = co_await IPCClient::instance().getUserRouteStatus();
    } catch (const std::exception& e) {
        logger().error(QStringLiteral("Cannot read the route status"), errorText(e));
    }
    // An event that came meanwhile is newer than what was read.
    if (serial != _routeStatusSerial)
        co_return;
    if (status)
        applyRouteStatus(*status, false);
    else
        applySdkState(before, false);
}

void GlobalProvider::applySdkState(SDKState state, bool sendNotification) {
    // Taken in at once, also within a burst: every press and guard reads the state last reported.
    // The views that show it refresh once per turn of the event loop.
    ++_routeStatusSerial;
    _sdkState = state;
    if (sendNotification)
        dispatchSendNotification();
    InvisibleAccessProvider::instance().onStateChanged(_sdkState);
    InvisibleServiceProvider::instance().onStateChanged(_sdkState);
    emit changed();
}

void GlobalProvider::dispatchSendNotification() {
    if (AuthProvider::instance().status() != AuthStatus::loggedIn)
        return;
    PushNotification().send(msg::status::status_status(sdkStateText(_sdkState)));
}

void GlobalProvider::setPrebootError(const QString& text) {
    _preBootError = text;
    emit changed();
}

void GlobalProvider::setAppCrash() {
    _preBootError = msg::error::lost_connection_to_tarnwickd_service_maybe_it_crashed_p();
    // Told like any other change of the text: a loading screen already shown (the link dropped
    // while boot still waited) shows it at once; from any other screen the switch builds one.
    emit changed();
    AppRouterProvider::instance().navigateTo(AppRoute::loading, true);
}

void GlobalProvider::reset() {
    ++_routeStatusSerial; // a recovery still on its way belongs to the link that is gone
    _sdkState = SDKState::disconnected;
    _preBootError.reset();
}
