#include "app/providers/app_router_provider.h"

#include "app/providers/invisible_access_provider.h"
#include "app/providers/invisible_service_provider.h"
#include "i18n/messages.h"

AppRouterProvider* AppRouterProvider::_instance = nullptr;

AppRouterProvider& AppRouterProvider::instance() {
    if (!_instance)
        _instance = new AppRouterProvider();
    return *_instance;
}

void AppRouterProvider::navigateTo(AppRoute route, bool forced) {
    if (route == currentRoute)
        return;
    if (!forced) {
        if (currentRoute == AppRoute::invisibleAccess &&
            InvisibleAccessProvider::instance().sdkState != SDKState::disconnected)
            throw NavigateError(msg::error::please_firstly_disconnect());
        if (currentRoute == AppRoute::invisibleServices &&
            InvisibleServiceProvider::instance().sdkState != SDKState::disconnected)
            throw NavigateError(msg::error::please_firstly_disconnect());
    }
    if (route == AppRoute::invisibleAccess)
        InvisibleAccessProvider::instance().clearReadyState();
    currentRoute = route;
    emit changed();
}

void AppRouterProvider::reset() {
    currentRoute = AppRoute::loading;
}
