#pragma once

#include "app/providers/sdk_state.h"
#include "models/sdk_model.h"
#include "runtime/notification_desktop.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <optional>

// Whether the service may be used at all, and the state of the user's route.
class GlobalProvider : public QObject {
    Q_OBJECT
public:
    static GlobalProvider& instance();

    // The state derived from the last route status the service reported.
    SDKState sdkState() const { return _sdkState; }
    // When set, the service may not be used and the loading screen shows why.
    const std::optional<QString>& preBootError() const { return _preBootError; }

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
    void setPrebootError(const QString& text);
    void setAppCrash();
    void reset();

    static QString buildMismatchText(const QString& serviceSha);

signals:
    void changed();

private:
    GlobalProvider() = default;
    // Applies a status right away: events reach the features in the order they came.
    void applyRouteStatus(UserRouteStatus status, bool sendNotification);
    void applySdkState(SDKState state, bool sendNotification);
    SDKState _sdkState = SDKState::disconnected;
    std::optional<QString> _preBootError;
    quint64 _routeStatusSerial = 0;
    static GlobalProvider* _instance;
};
