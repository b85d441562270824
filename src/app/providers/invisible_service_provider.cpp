/*
 * Loads the tenant's services, holds the choice made on the page (a listed service or a custom
 * one) and starts or stops the tunnel for it. A press goes through pressConnect, which checks it,
 * fills InvServiceConnectParams and hands them to connectOrDisconnect; that runs the request
 * through changeRoute. When the service later reports the route as connected, stateTaken opens
 * _serviceUrl in the browser. State changes emit changed() so that the page redraws from the
 * getters, except in reset, which is silent.
 */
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

// The public address is checked first, so when both texts are wrong only its error is told. On a
// refusal params stays empty. On success serviceId is empty, which later makes connectOrDisconnect
// start the tunnel by addresses instead of by service.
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
    // Cleared and announced before the wait, so the page shows loading and the tenant's list mode,
    // without an old error. The second changed() below announces the result, whichever way the
    // request ended.
    _isReady = false;
    _showCustomService = false;
    _loadError.reset();
    emit changed();
    try {
        // Taken into a local first: when the request throws, _services keeps its former list and
        // _isReady stays false.
        QList<TarnwickTenantAccess> list = co_await IPCClient::instance().getUserInvisibleServices();
        _services = std::move(list);
        _isReady = true;
    } catch (const TarnwickAPIException& e) {
        logger().error(QStringLiteral("Cannot load services"), e.toString());
        _loadError = e.message();
    } catch (const std::exception& e) {
        // Any failure ends the loading view: a spinner that never stops would tell nothing.
        logger().error(QStringLiteral("Cannot load services"), errorText(e));
        _loadError = errorMessage(e);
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

// changeRoute sets connecting without passing through here, so a start made in this client arrives
// with connecting as `before`. A return from reconnecting to connected opens nothing, so a short
// break does not bring up a second browser page.
void InvisibleServiceProvider::stateTaken(SDKState before, SDKState now) {
    // The service opens in the browser when its route comes up while its page is shown.
    if (AppRouterProvider::instance().currentRoute() == AppRoute::invisibleServices &&
        (before == SDKState::disconnected || before == SDKState::connecting) && now == SDKState::connected) {
        if (AppView* view = AppView::current())
            view->openUrl(QUrl(_serviceUrl));
    }
}

void InvisibleServiceProvider::setSelectedService(int index) {
    if (index < 0 || index >= _services.size())
        return;
    // A copy, not a reference into _services, so the selection outlives a reload that replaces the
    // list.
    _selectedService = _services.at(index);
    emit changed();
}

void InvisibleServiceProvider::toggleShowCustomService() {
    _showCustomService = !_showCustomService;
    emit changed();
}

QCoro::Task<void> InvisibleServiceProvider::connectOrDisconnect(AppView& context,
                                                                InvServiceConnectParams params) {
    // Unlike Invisible Access, this feature tells every refusal itself, also of a stop.
    if (sdkState() != SDKState::disconnected) {
        const Request stop = [] { return IPCClient::instance().stopUser(); };
        // Returning nullptr tells changeRoute that the refusal has been dealt with, so nothing is
        // thrown on to the caller.
        const RefusalHandler tell = [&context](std::exception_ptr refusal) -> std::exception_ptr {
            try {
                std::rethrow_exception(refusal);
            } catch (const std::exception& e) {
                logger().error(QStringLiteral("Cannot stop the tunnel"), errorText(e));
                context.showAlert(msg::error::error_message(errorMessage(e)));
            }
            return nullptr;
        };
        // sdkState() is read as an argument, before changeRoute sets disconnecting. It is
        // therefore the state from before the stop, to return to if the stop is refused and the
        // status cannot be read back.
        co_await changeRoute(SDKState::disconnecting, sdkState(), stop, tell);
        co_return;
    }
    // Set before the request runs: the connected state may be reported while the start is still
    // waiting, and stateTaken reads this URL then.
    _serviceUrl = serviceUrlFor(params.privateUrl, params.privateIp);
    const Request start = [params]() -> QCoro::Task<void> {
        IPCClient& ipc = IPCClient::instance();
        // One co_await per statement: GCC 12 miscompiles co_await inside a conditional expression.
        QList<std::pair<QString, QString>> info;
        if (params.serviceId.isEmpty())
            info = co_await ipc.startTunnelClient(params.publicIp, params.privateIp);
        else
            info = co_await ipc.startTunnelClientWithServiceId(params.serviceId);
        logger().debug(routeInfoText(info));
    };
    // The SDK's own message is shown to the user as it is. Other failures go to the log in detail,
    // and the user sees only the general text.
    const RefusalHandler tell = [&context](std::exception_ptr refusal) -> std::exception_ptr {
        try {
            std::rethrow_exception(refusal);
        } catch (const TarnwickSDKException& e) {
            context.showAlert(msg::error::error_message(e.message()));
        } catch (const std::exception& e) {
            logger().error(QStringLiteral("Cannot start the tunnel"), errorText(e));
            context.showAlert(msg::error::unknown_error_please_try_again());
        }
        return nullptr;
    };
    co_await changeRoute(SDKState::connecting, SDKState::disconnected, start, tell);
}

// Only the ready flag and the error go; the list, the selection and the custom mode stay.
void InvisibleServiceProvider::clearReadyState() {
    _isReady = false;
    _loadError.reset();
    emit changed();
}

void InvisibleServiceProvider::reset() {
    _isReady = false;
    // Sets the route state back to disconnected directly, so stateTaken does not run and no
    // browser page opens.
    resetState();
    _serviceUrl.clear();
    _services = {};
    _selectedService.reset();
    _showCustomService = false;
    _loadError.reset();
}

QString InvisibleServiceProvider::connectButtonLabel(SDKState state) {
    switch (state) {
    case SDKState::disconnected:
        return msg::common::connect();
    case SDKState::connecting:
        return msg::status::connecting();
    case SDKState::connected:
        return msg::common::disconnect();
    case SDKState::disconnecting:
        return msg::status::disconnecting();
    case SDKState::reconnecting:
        break;
    }
    // Reached for reconnecting. With no default in the switch, a compiler can warn when a state is
    // added without a label.
    return QStringLiteral("Unknown state");
}

bool InvisibleServiceProvider::connectEnabled(const CustomForm& form) const {
    // A route that is up can always be stopped here, also one started elsewhere (the command
    // line, another client) while no service is selected: the page may not be left meanwhile.
    if (sdkState() != SDKState::disconnected)
        return true;
    // Only the length of the untrimmed texts counts here: "10.0" leaves the button off, "10.0." is
    // long enough. Whether they are valid is decided by checkCustomService on the press.
    if (_showCustomService)
        return form.publicIp.size() > 4 && form.privateUrl.size() > 4;
    return _selectedService.has_value();
}

QCoro::Task<ActionOutcome> InvisibleServiceProvider::pressConnect(AppView& context, CustomForm form,
                                                                  std::optional<SDKState> shown,
                                                                  std::optional<RouteIntent> intent) {
    // The gate comes before the page's own checks, so a stale or busy press ends without an alert
    // about the form.
    if (const auto stop = pressGate(context, shown, intent))
        co_return *stop;
    // A button that is not enabled does nothing; asked for by name (the command line), the
    // custom form's checks say what is wrong with it.
    if (!connectEnabled(form) && (!intent || !_showCustomService))
        co_return ActionOutcome::unchanged;
    InvServiceConnectParams params;
    if (sdkState() != SDKState::disconnected) {
        // A stop needs neither a service nor the form.
    } else if (!_showCustomService) {
        // The selection is present here: without one, connectEnabled was false and the press has
        // already ended above, as this is not the custom mode.
        const TarnwickTenantAccess& service = *_selectedService;
        params = {service.id, QString(), QString(), service.localURI.toString()};
    } else {
        const CustomServiceCheck check = checkCustomService(form.publicIp, form.privateUrl);
        if (!check.error.isEmpty()) {
            context.showAlert(check.error);
            co_return ActionOutcome::refused;
        }
        params = check.params;
    }
    // connectOrDisconnect returns nothing and its handlers swallow the refusals, so the alerts
    // shown through this view are what tells a refusal from success. A lost link shows none here
    // and counts as acted.
    CountingView counted(context);
    co_await connectOrDisconnect(counted, params);
    co_return counted.alerts > 0 ? ActionOutcome::refused : ActionOutcome::acted;
}

bool InvisibleServiceProvider::chooseService(AppView& context, int index) {
    if (refusedWhileLocked(context))
        return false;
    // An index outside the list is turned down without an alert; only a locked route or an
    // inactive service is explained to the user.
    if (index < 0 || index >= _services.size())
        return false;
    if (!_services.at(index).active) {
        context.showAlert(inactiveServiceText());
        return false;
    }
    setSelectedService(index);
    return true;
}

bool InvisibleServiceProvider::toggleCustomMode(AppView& context) {
    if (refusedWhileLocked(context))
        return false;
    // The selected service is kept, so switching to the custom form and back finds the same
    // choice.
    toggleShowCustomService();
    return true;
}
