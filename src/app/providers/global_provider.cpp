/*
 * Holds whether the service can be used and the last known state of the route, and passes route
 * changes on. A status from the service, whether read on request or received as an event, is
 * mapped to an SDKState and ends in applySdkState(), which stores it, tells both features and
 * emits changed(). A serial raised there and in reset() lets a slow recovery notice that its
 * answer is out of date. The phase shown to the user is not stored but worked out on demand, with
 * a pre-boot error ranking above the current screen and sign-in state.
 */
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
    // Reached only by a value outside the enumerators. With no default label, a compiler can warn
    // when a new status is left unmapped.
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

QString statusLine(SDKState state) {
    return msg::status::status_status(sdkStateText(state));
}

// ---- global state --------------------------------------------------------------------

GlobalProvider* GlobalProvider::_instance = nullptr;

// Built on first use and then kept: reset() clears its fields instead of replacing the object, so
// references and signal connections stay valid.
GlobalProvider& GlobalProvider::instance() {
    if (!_instance)
        _instance = new GlobalProvider();
    return *_instance;
}

QString GlobalProvider::buildMismatchText(const QString& serviceSha) {
    // Both values go in through one arg() call, which replaces the markers in a single pass, so a
    // "%2" inside a value is not taken for a marker.
    return QStringLiteral("The CI_COMMIT_SHA does not match\n"
                          "Value of UI: %1\n"
                          "Value of Service: %2\n"
                          "Hint: you may need to restart the tarnwickd service.")
        .arg(QString::fromLatin1(Config::CI_COMMIT_SHA), serviceSha);
}

QCoro::Task<void> GlobalProvider::init(ServiceInfo info) {
    // On a mismatch the route status is neither read nor subscribed to, so the route state keeps
    // its earlier value.
    if (info.ciCommitSHA != QString::fromLatin1(Config::CI_COMMIT_SHA)) {
        _preBootError = buildMismatchText(info.ciCommitSHA);
        _preBootReason = PreBootReason::versionMismatch;
        emit changed();
        co_return;
    }
    // The empty status forces a read from the service. If that read throws, init ends here, before
    // the subscription.
    co_await dispatchRouteStatusChanged(std::nullopt, false);
    IPCClient::instance().subscribeRouteStatus(
        [this](const UserRouteEventArgs& args) { applyRouteStatus(args.status, true); });
    _preBootError = info.preBootError;
    // Set even when `info` brings no error: preBootReason() answers none while _preBootError is
    // empty.
    _preBootReason = PreBootReason::serviceError;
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
    // Example: the caller noted serial 7 and an event has since raised it to 8, so the event's
    // state stands and nothing is read.
    if (serial != _routeStatusSerial)
        co_return;
    // Stays empty when the read throws, which selects the fallback to `before` below.
    std::optional<UserRouteStatus> status;
    try {
        status = co_await IPCClient::instance().getUserRouteStatus();
    } catch (const std::exception& e) {
        logger().error(QStringLiteral("Cannot read the route status"), errorText(e));
    }
    // An event that came meanwhile is newer than what was read.
    if (serial != _routeStatusSerial)
        co_return;
    // Either branch raises the serial again, so a second recovery holding the same serial gives
    // up.
    if (status)
        applyRouteStatus(*status, false);
    else
        applySdkState(before, false);
}

void GlobalProvider::applySdkState(SDKState state, bool sendNotification) {
    // Taken in at once, also within a burst: every press and guard reads the state last reported.
    // The views that show it refresh once per turn of the event loop.
    ++_routeStatusSerial;
    // Stored before the notification, whose text is built from _sdkState.
    _sdkState = state;
    if (sendNotification)
        dispatchSendNotification();
    // Both features are told before changed() goes out, so its listeners run after the features
    // have received the new state.
    InvisibleAccessProvider::instance().onStateChanged(_sdkState);
    InvisibleServiceProvider::instance().onStateChanged(_sdkState);
    emit changed();
}

void GlobalProvider::dispatchSendNotification() {
    // Route changes raise no notification unless the user is signed in.
    if (AuthProvider::instance().status() != AuthStatus::loggedIn)
        return;
    PushNotification().send(statusLine(_sdkState));
}

void GlobalProvider::setPrebootError(const QString& text, PreBootReason reason) {
    _preBootError = text;
    _preBootReason = reason;
    emit changed();
}

void GlobalProvider::setAppCrash() {
    // _sdkState keeps its last value; phase() still answers lostConnection, because it looks at
    // the reason first.
    _preBootError = msg::error::lost_connection_to_tarnwickd_service_maybe_it_crashed_p();
    _preBootReason = PreBootReason::lostConnection;
    // Told like any other change of the text: a loading screen already shown (the link dropped
    // while boot still waited) shows it at once; from any other screen the switch builds one.
    emit changed();
    AppRouterProvider::instance().navigateTo(AppRoute::loading, true);
}

void GlobalProvider::reset() {
    // Raised rather than set to zero, since a restarted count could match a serial that an old
    // recovery still holds.
    ++_routeStatusSerial; // a recovery still on its way belongs to the link that is gone
    _sdkState = SDKState::disconnected;
    _preBootError.reset();
    _preBootReason = PreBootReason::none;
    _closing = false; // a reboot starts a new life (the close ends the process before any reboot)
}

AppPhase GlobalProvider::phase() {
    switch (instance().preBootReason()) {
    case PreBootReason::unreachable:
    case PreBootReason::serviceError:
        return AppPhase::unreachable;
    case PreBootReason::lostConnection:
        return AppPhase::lostConnection;
    case PreBootReason::versionMismatch:
        return AppPhase::versionMismatch;
    case PreBootReason::none:
        break;
    }
    switch (AppRouterProvider::instance().currentRoute()) {
    case AppRoute::loading:
        return AppPhase::loading;
    case AppRoute::signin:
        // The sign-in status matters only on this screen; on the feature screens the phase is live
        // whatever it is.
        return AuthProvider::instance().status() == AuthStatus::mustUpgrade ? AppPhase::mustUpgrade
                                                                            : AppPhase::signedOut;
    case AppRoute::invisibleAccess:
    case AppRoute::invisibleServices:
        break;
    }
    return AppPhase::live;
}

QString GlobalProvider::phaseText(AppPhase phase) {
    switch (phase) {
    case AppPhase::loading:
        return msg::common::loading_2();
    case AppPhase::unreachable:
        return msg::error::cannot_connect_to_tarnwickd_service();
    case AppPhase::lostConnection:
        return msg::tray::lost_connection();
    case AppPhase::versionMismatch:
        return msg::tray::version_mismatch();
    case AppPhase::mustUpgrade:
        return msg::landing_page::new_version_available();
    case AppPhase::signedOut:
        return msg::tray::signed_out();
    case AppPhase::live:
        break;
    }
    // Only the live phase gets here, and its text follows the route state at the time of the call.
    return statusLine(instance().sdkState());
}
