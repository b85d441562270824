#include "app/providers/invisible_service_provider.h"

#include "app/core/app_view.h"
#include "app/ipc_client/ipc_client.h"
#include "app/providers/app_router_provider.h"
#include "app/providers/global_provider.h"
#include "app/utils/small_functions.h"
#include "i18n/messages.h"
#include "runtime/log_desktop.h"
#include "shared/exceptions.h"

#include <QRegularExpression>

InvisibleServiceProvider* InvisibleServiceProvider::_instance = nullptr;

CustomServiceCheck checkCustomService(const QString& publicIpText, const QString& privateUrlText) {
    CustomServiceCheck check;
    const QString publicIp = publicIpText.trimmed();
    const QString privateUrl = privateUrlText.trimmed();
    const QString privateIp = getIPv4FromString(privateUrl);
    if (!isValidIPv4(publicIp))
        check.error = msg::error::error_public_ip_is_invalid_requires_an_ipv4();
    else if (!QUrl(InvisibleServiceProvider::withDefaultScheme(privateUrl), QUrl::StrictMode).isValid() ||
             privateIp.isEmpty())
        check.error = msg::error::error_private_url_is_invalid();
    else
        check.params = {QString(), publicIp, privateIp, privateUrl};
    return check;
}

InvisibleServiceProvider& InvisibleServiceProvider::instance() {
    if (!_instance)
        _instance = new InvisibleServiceProvider();
    return *_instance;
}

QCoro::Task<void> InvisibleServiceProvider::fetchData() {
    isReady = false;
    showCustomService = false;
    loadError.reset();
    emit changed();
    try {
        QList<TarnwickTenantAccess> list = co_await IPCClient::instance().getUserInvisibleServices();
        services = std::move(list);
        isReady = true;
    } catch (const TarnwickAPIException& e) {
        logger().error(QStringLiteral("Cannot load services"), e.toString());
        loadError = e.message();
    } catch (const std::exception& e) {
        // Any failure ends the loading view: a spinner that never stops would tell nothing.
        logger().error(QStringLiteral("Cannot load services"), errorText(e));
        loadError = errorMessage(e);
    }
    emit changed();
}

QString InvisibleServiceProvider::withDefaultScheme(const QString& privateUrl) {
    // A scheme is letters first, then a colon; "10.0.0.5:8080" or "intranet:8080/x" is a host
    // and port.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(?!\\d+(/|\\?|#|$))"));
    if (privateUrl.isEmpty() || scheme.match(privateUrl).hasMatch() ||
        privateUrl.startsWith(QLatin1Char('/')))
        return privateUrl;
    return QStringLiteral("http://") + privateUrl;
}

QString InvisibleServiceProvider::serviceUrlFor(const QString& privateUrl, const QString& privateIp) {
    QUrl url(withDefaultScheme(privateUrl));
    if (url.host().isEmpty()) {
        // With a host, the path must be absolute ("admin" becomes "/admin").
        if (!url.path().isEmpty() && !url.path().startsWith(QLatin1Char('/')))
            url.setPath(QLatin1Char('/') + url.path());
        url.setHost(privateIp);
    }
    if (url.scheme().isEmpty())
        url.setScheme(QStringLiteral("http")); // "//10.0.0.5/x" is no address a browser opens
    return url.toString();
}

void InvisibleServiceProvider::onStateChanged(SDKState state) {
    // The service opens in the browser when its route comes up.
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
    GlobalProvider& global = GlobalProvider::instance();
    const SDKState before = sdkState;
    bool failed = false;
    if (sdkState == SDKState::disconnected) {
        sdkState = SDKState::connecting;
        const quint64 serial = global.routeStatusSerial();
        serviceUrl = serviceUrlFor(params.privateUrl, params.privateIp);
        IPCClient& ipc = IPCClient::instance();
        auto request = params.serviceId.isEmpty() ? ipc.startTunnelClient(params.publicIp, params.privateIp)
                                                  : ipc.startTunnelClientWithServiceId(params.serviceId);
        emit changed();
        try {
            const auto info = co_await std::move(request);
            logger().debug(routeInfoText(info));
        } catch (const LinkLostError&) {
            co_return; // the crash path tells the user and starts again from the service's state
        } catch (const TarnwickSDKException& e) {
            context.showAlert(msg::error::error_message(e.message()));
            failed = true;
        } catch (const std::exception& e) {
            logger().error(QStringLiteral("Cannot start the tunnel"), errorText(e));
            context.showAlert(msg::error::unknown_error_please_try_again());
            failed = true;
        }
        // A refusal may come without any event: never stay "connecting" for good.
        if (failed)
            co_await global.recoverRouteStatus(serial, before);
    } else {
        sdkState = SDKState::disconnecting;
        const quint64 serial = global.routeStatusSerial();
        emit changed();
        try {
            co_await IPCClient::instance().stopUser();
        } catch (const LinkLostError&) {
            co_return;
        } catch (const std::exception& e) {
            logger().error(QStringLiteral("Cannot stop the tunnel"), errorText(e));
            context.showAlert(msg::error::error_message(errorMessage(e)));
            failed = true;
        }
        if (failed)
            co_await global.recoverRouteStatus(serial, before);
    }
    emit changed();
}

void InvisibleServiceProvider::clearReadyState() {
    isReady = false;
    loadError.reset();
    emit changed();
}

void InvisibleServiceProvider::reset() {
    isReady = false;
    sdkState = SDKState::disconnected;
    serviceUrl.clear();
    services = {};
    selectedService.reset();
    showCustomService = false;
    loadError.reset();
}
