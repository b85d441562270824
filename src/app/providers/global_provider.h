#pragma once

#include "app/providers/sdk_state.h"
#include "models/sdk_model.h"
#include "runtime/notification_desktop.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <optional>

// Why the service may not be used, when it may not.
enum class PreBootReason { none, unreachable, lostConnection, versionMismatch, serviceError };

// Where the application stands as a whole, as every face tells it: the window by its screen, the
// status icon by its status line.
enum class AppPhase { loading, unreachable, lostConnection, versionMismatch, mustUpgrade, signedOut, live };

// Whether the service may be used at all, and the state of the user's route.
class GlobalProvider : public QObject {
    Q_OBJECT
public:
    static GlobalProvider& instance();

    // The state derived from the last route status the service reported.
    SDKState sdkState() const { return _sdkState; }
    // When set, the service may not be used and the loading screen shows why.
    const std::optional<QString>& preBootError() const { return _preBootError; }
    PreBootReason preBootReason() const { return _preBootError ? _preBootReason : PreBootReason::none; }
    // The user closed the window (or quit): from now on no route is started, and the last route
    // request of the client is the close's stop. Only a reset (tests) undoes it: the process is ending.
    bool isClosing() const { return _closing; }
    void setClosing() { _closing = true; }

    QCoro::Task<void> init(ServiceInfo info);
    QCoro::Task<void> dispatchRouteStatusChanged(std::optional<UserRouteStatus> status,
                                                 bool sendNotification = false);
    void dispatchSendNotification();
    // Counts route-status changes taken in (and reboots), so a caller can tell whether one
    // came since it changed the state itself.
    quint64 routeStatusSerial() const { return _routeStatusSerial; }
    // After the service refused a start or stop it may send no event at all (it changed
    // nothing): unless a status came since `serial`, read the status from the service and hand
    // it to both features, without a notification; if that read fails too, `before` stands.
    QCoro::Task<void> recoverRouteStatus(quint64 serial, SDKState before);
    void setPrebootError(const QString& text, PreBootReason reason = PreBootReason::unreachable);
    void setAppCrash();
    void reset();

    static QString buildMismatchText(const QString& serviceSha);

    // The application's phase, read from the global, router and sign-in states.
    static AppPhase phase();
    // One line for it: the route's "Status: Connected" while the main page is live, otherwise what
    // keeps the user from it ("Loading...", "Not signed in", ...), in the current language.
    static QString phaseText(AppPhase phase);

signals:
    void changed();

private:
    GlobalProvider() = default;
    // Applies a status right away: events reach the features in the order they came.
    void applyRouteStatus(UserRouteStatus status, bool sendNotification);
    void applySdkState(SDKState state, bool sendNotification);
    SDKState _sdkState = SDKState::disconnected;
    std::optional<QString> _preBootError;
    PreBootReason _preBootReason = PreBootReason::none;
    bool _closing = false;
    quint64 _routeStatusSerial = 0;
    static GlobalProvider* _instance;
};
