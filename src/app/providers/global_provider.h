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

    SDKState sdkState = SDKState::disconnected;
    std::optional<QString> preBootError;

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
    void applyRouteStatus(UserRouteStatus status, bool sendNotification, bool fromEvent = false);
    void applySdkState(SDKState state, bool sendNotification, bool fromEvent = false);
    quint64 _routeStatusSerial = 0;
    static GlobalProvider* _instance;
};
