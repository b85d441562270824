#include "app/providers/invisible_service_provider.h"

#include "app/core/app_view.h"
#include "app/ipc_client/ipc_client.h"
#include "app/providers/app_router_provider.h"
#include "i18n/messages.h"
#include "runtime/log_desktop.h"
#include "shared/exceptions.h"

InvisibleServiceProvider* InvisibleServiceProvider::_instance = nullptr;

InvisibleServiceProvider& InvisibleServiceProvider::instance() {
    if (!_instance)
        _instance = new InvisibleServiceProvider();
    return *_instance;
}

QCoro::Task<void> InvisibleServiceProvider::fetchData() {
    isReady = false;
    showCustomService = false;
    emit changed();
    try {
        QList<TarnwickTenantAccess> list = co_await IPCClient::instance().getUserInvisibleServices();
        services = std::move(list);
        isReady = true;
        emit changed();
    } catch (const TarnwickAPIException& e) {
        logger().error(QStringLiteral("Cannot load services"), e.toString());
    }
}

QString InvisibleServiceProvider::serviceUrlFor(const QString& privateUrl, const QString& privateIp) {
    QUrl url(privateUrl);
    if (url.host().isEmpty()) {
        // With a host, the path must be absolute ("admin" becomes "/admin").
        if (!url.path().isEmpty() && !url.path().startsWith(QLatin1Char('/')))
            url.setPath(QLatin1Char('/') + url.path());
        url.setHost(privateIp);
    }
    return url.toString();
}

void InvisibleServiceProvider::onStateChanged(SDKState state) {
    const SDKState old = sdkState;
    sdkState = state;
    if (AppRouterProvider::instance().currentRoute == AppRoute::invisibleServices &&
        (old == SDKState::disconnected || old == SDKState::connecting) && state == SDKState::connected) {
        if (AppView* view = AppView::current())
            view->openUrl(QUrl(serviceUrl));
    }
    emit changed();
}

void InvisibleServiceProvider::setSelectedService(int index) {
    if (index < 0 || index >= services.size())
        return;
    selectedService = services.at(index);
    emit changed();
}

void InvisibleServiceProvider::toggleShowCustomService() {
    showCustomService = !showCustomService;
    emit changed();
}

QCoro::Task<void> InvisibleServiceProvider::connectOrDisconnect(AppView& context,
                                                                InvServiceConnectParams params) {
    if (sdkState == SDKState::disconnected) {
        sdkState = SDKState::connecting;
        serviceUrl = serviceUrlFor(params.privateUrl, params.privateIp);
        IPCClient& ipc = IPCClient::instance();
        auto request = params.serviceId.isEmpty() ? ipc.startTunnelClient(params.publicIp, params.privateIp)
                                                  : ipc.startTunnelClientWithServiceId(params.serviceId);
        emit changed();
        try {
            const auto info = co_await std::move(request);
            logger().debug(routeInfoText(info));
        } catch (const TarnwickSDKException& e) {
            context.showAlert(msg::error::error_message(e.message()));
        } catch (const std::exception& e) {
            logger().error(QStringLiteral("Cannot start the tunnel"), errorText(e));
            context.showAlert(msg::error::unknown_error_please_try_again());
        }
    } else {
        sdkState = SDKState::disconnecting;
        emit changed();
        co_await IPCClient::instance().stopUser();
    }
    emit changed();
}

void InvisibleServiceProvider::clearReadyState() {
    isReady = false;
    emit changed();
}

void InvisibleServiceProvider::reset() {
    isReady = false;
    sdkState = SDKState::disconnected;
    serviceUrl.clear();
    services = {};
    selectedService.reset();
    showCustomService = false;
}
