#pragma once

#include "app/providers/route_feature.h"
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
class InvisibleServiceProvider : public RouteFeatureProvider {
    Q_OBJECT
public:
    static InvisibleServiceProvider& instance();

    bool isReady() const { return _isReady; }
    // The URL of the last connect's service, opened in the browser.
    const QString& serviceUrl() const { return _serviceUrl; }
    const QList<TarnwickTenantAccess>& services() const { return _services; }
    const std::optional<TarnwickTenantAccess>& selectedService() const { return _selectedService; }
    bool showCustomService() const { return _showCustomService; }
    // Why the last list request failed, shown in place of the list until the page reopens.
    const std::optional<QString>& loadError() const { return _loadError; }

    QCoro::Task<void> fetchData();
    void setSelectedService(int index);
    void toggleShowCustomService();
    QCoro::Task<void> connectOrDisconnect(AppView& context, InvServiceConnectParams params);
    void clearReadyState();
    void reset();

    // ---- the user's actions: every face runs these, and each runs every check of its rule in the
    // rule's order, then acts or shows the refusal in `context`.

    // The custom form as typed (used in the custom mode only).
    struct CustomForm {
        QString publicIp;
        QString privateUrl;
    };
    // "Connect", "Connecting...", "Disconnect", "Disconnecting...".
    static QString connectButtonLabel(SDKState state);
    // Whether the connect button can be pressed: to connect, with what the page holds (a chosen
    // service, or both custom texts longer than four characters); to disconnect, always.
    bool connectEnabled(const CustomForm& form) const;
    // The connect button: connects the chosen service (or the custom one typed in `form`) while
    // disconnected, otherwise disconnects. `shown` and `intent` as for Invisible Access.
    QCoro::Task<ActionOutcome> pressConnect(AppView& context, CustomForm form,
                                            std::optional<SDKState> shown = std::nullopt,
                                            std::optional<RouteIntent> intent = std::nullopt);
    // A service of the list: refused while the route is not disconnected, and for an inactive one.
    bool chooseService(AppView& context, int index);
    // The link between the tenant's services and a custom one: only while disconnected.
    bool toggleCustomMode(AppView& context);

    // The URL opened in the browser: the private URL, with the private address as host when
    // it names none. Typed without a scheme ("10.0.0.5:8080/wiki"), it is an http:// URL.
    static QString serviceUrlFor(const QString& privateUrl, const QString& privateIp);
    // The private URL as typed, with "http://" put before it when it has no scheme.
    static QString withDefaultScheme(const QString& privateUrl);
    // Why an inactive service cannot be chosen: fixed English, the same in every language.
    static QString inactiveServiceText() { return QStringLiteral("The selected service is inactive"); }

protected:
    void stateTaken(SDKState before, SDKState now) override;

private:
    InvisibleServiceProvider() = default;

    bool _isReady = false;
    QString _serviceUrl;
    QList<TarnwickTenantAccess> _services;
    std::optional<TarnwickTenantAccess> _selectedService;
    bool _showCustomService = false;
    std::optional<QString> _loadError;
    static InvisibleServiceProvider* _instance;
};
