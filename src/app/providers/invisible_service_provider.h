#pragma once

#include "app/providers/sdk_state.h"
#include "models/tenant_access_model.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

class AppView;

// One connect request from the services page. A field that does not apply is empty.
struct InvServiceConnectParams {
    QString serviceId;
    QString publicIp;
    QString privateIp;
    QString privateUrl;
};

// The tenant's services, the choice on the page, and the tunnel of Invisible Services.
class InvisibleServiceProvider : public QObject {
    Q_OBJECT
public:
    static InvisibleServiceProvider& instance();

    bool isReady = false;
    SDKState sdkState = SDKState::disconnected;
    QString serviceUrl;
    QList<TarnwickTenantAccess> services;
    std::optional<TarnwickTenantAccess> selectedService;
    bool showCustomService = false;

    QCoro::Task<void> fetchData();
    void onStateChanged(SDKState state);
    void setSelectedService(int index);
    void toggleShowCustomService();
    QCoro::Task<void> connectOrDisconnect(AppView& context, InvServiceConnectParams params);
    void clearReadyState();
    void reset();

    // The URL opened in the browser: the private URL, with the private address as host when
    // it names none.
    static QString serviceUrlFor(const QString& privateUrl, const QString& privateIp);

signals:
    void changed();

private:
    InvisibleServiceProvider() = default;
    static InvisibleServiceProvider* _instance;
};
