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

// A custom service as the user typed it, checked in the services page's order. `error` is the
// alert text when it is refused; otherwise `params` is what to connect with.
struct CustomServiceCheck {
    InvServiceConnectParams params;
    QString error;
};
CustomServiceCheck checkCustomService(const QString& publicIpText, const QString& privateUrlText);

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
    // Why the last list request failed, shown in place of the list until the page reopens.
    std::optional<QString> loadError;

    QCoro::Task<void> fetchData();
    void onStateChanged(SDKState state);
    void setSelectedService(int index);
    void toggleShowCustomService();
    QCoro::Task<void> connectOrDisconnect(AppView& context, InvServiceConnectParams params);
    void clearReadyState();
    void reset();

    // The URL opened in the browser: the private URL, with the private address as host when
    // it names none. Typed without a scheme ("10.0.0.5:8080/wiki"), it is an http:// URL.
    static QString serviceUrlFor(const QString& privateUrl, const QString& privateIp);
    // The private URL as typed, with "http://" put before it when it has no scheme.
    static QString withDefaultScheme(const QString& privateUrl);

signals:
    void changed();

private:
    InvisibleServiceProvider() = default;
    static InvisibleServiceProvider* _instance;
};
