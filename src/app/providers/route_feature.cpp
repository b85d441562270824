#include "app/providers/route_feature.h"

#include "app/providers/global_provider.h"
#include "i18n/messages.h"
#include "shared/exceptions.h"

void RouteFeatureProvider::onStateChanged(SDKState state) {
    const SDKState before = _sdkState;
    _sdkState = state;
    stateTaken(before, state);
    emit changed();
}

std::optional<QString> RouteFeatureProvider::routeChangeRefusal() const {
    if (_sdkState == SDKState::disconnected)
        return std::nullopt;
    return msg::error::please_firstly_disconnect();
}

QCoro::Task<void> RouteFeatureProvider::changeRoute(SDKState busy, SDKState fallback, const Request& request,
                                                    const RefusalHandler& onRefused) {
    GlobalProvider& global = GlobalProvider::instance();
    _sdkState = busy;
    const quint64 serial = global.routeStatusSerial();
    emit changed();
    std::exception_ptr refusal;
    try {
        co_await request();
    } catch (const LinkLostError&) {
        co_return;
    } catch (...) {
        refusal = std::current_exception();
    }
    std::exception_ptr passOn;
    if (refusal) {
        passOn = onRefused(refusal);
        co_await global.recoverRouteStatus(serial, fallback);
    }
    emit changed();
    if (passOn)
        std::rethrow_exception(passOn);
}
