#include "app/providers/route_feature.h"

#include "app/core/app_view.h"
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

std::optional<ActionOutcome> RouteFeatureProvider::pressGate(AppView& context, std::optional<SDKState> shown,
                                                             std::optional<RouteIntent> intent) const {
    if (GlobalProvider::instance().isClosing())
        return ActionOutcome::unchanged;
    if (shown && *shown != _sdkState)
        return ActionOutcome::unchanged; // the face redraws with the state that came meanwhile
    if (intent == RouteIntent::connect && refusedWhileLocked(context))
        return ActionOutcome::refused;
    if (intent == RouteIntent::disconnect) {
        // Asked for by name, a stop may also end a route still on its way up (one whose wait
        // timed out); there is nothing to stop while disconnected or already disconnecting.
        if (_sdkState == SDKState::disconnected || _sdkState == SDKState::disconnecting)
            return ActionOutcome::unchanged;
        return std::nullopt;
    }
    if (isBusy(_sdkState))
        return ActionOutcome::unchanged;
    return std::nullopt;
}

bool RouteFeatureProvider::refusedWhileLocked(AppView& context) const {
    if (const auto refusal = routeChangeRefusal()) {
        context.showAlert(*refusal);
        return true;
    }
    return false;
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
        // A closing client reads nothing more: its stop is its last word to the service.
        if (!global.isClosing())
            co_await global.recoverRouteStatus(serial, fallback);
    }
    emit changed();
    if (passOn)
        std::rethrow_exception(passOn);
}
