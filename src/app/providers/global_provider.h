#pragma once

#include "app/providers/sdk_state.h"
#include "models/sdk_model.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

// Desktop notifications through the desktop's notify-send.
class PushNotificationSingleton {
public:
    static PushNotificationSingleton& instance();
    // Starts notify-send without a shell and without waiting; never fails.
    void send(const QString& message);

private:
    PushNotificationSingleton() = default;
};
inline PushNotificationSingleton& PushNotification() {
    return PushNotificationSingleton::instance();
}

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
    static GlobalProvider* _instance;
};
