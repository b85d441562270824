/*
 * Chooses which feature's state the status icon shows from the current route, and ties one
 * callback to the five state holders observed here. The callback carries no value, so a receiver
 * calls routeState() again to learn what holds now.
 */
#include "app/ui/status_icon_state.h"

#include "app/providers/app_router_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/global_provider.h"
#include "app/providers/invisible_access_provider.h"
#include "app/providers/invisible_service_provider.h"

namespace status_icon_state {

SDKState routeState() {
    // Every route other than invisibleServices falls through to the access provider's state.
    if (AppRouterProvider::instance().currentRoute() == AppRoute::invisibleServices)
        return InvisibleServiceProvider::instance().sdkState();
    return InvisibleAccessProvider::instance().sdkState();
}

void observe(QObject* receiver, const std::function<void()>& changed) {
    QObject::connect(&GlobalProvider::instance(), &GlobalProvider::changed, receiver, changed);
    QObject::connect(&AppRouterProvider::instance(), &AppRouterProvider::changed, receiver, changed);
    QObject::connect(&InvisibleAccessProvider::instance(), &InvisibleAccessProvider::changed, receiver,
                     changed);
    QObject::connect(&InvisibleServiceProvider::instance(), &InvisibleServiceProvider::changed, receiver,
                     changed);
    QObject::connect(&AuthProvider::instance(), &AuthProvider::changed, receiver, changed);
}

} // namespace status_icon_state
