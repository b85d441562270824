/*
 * Holds the route on show and lets the screen being left refuse an unforced move before anything
 * is changed.
 */
#include "app/providers/app_router_provider.h"

#include "app/providers/invisible_access_provider.h"
#include "app/providers/invisible_service_provider.h"

AppRouterProvider* AppRouterProvider::_instance = nullptr;

AppRouterProvider& AppRouterProvider::instance() {
    if (!_instance)
        _instance = new AppRouterProvider();
    return *_instance;
}

void AppRouterProvider::navigateTo(AppRoute route, bool forced) {
    if (route == _currentRoute)
        return;
    if (!forced) {
        std::optional<QString> refusal;
        if (_currentRoute == AppRoute::invisibleAccess)
            refusal = InvisibleAccessProvider::instance().routeChangeRefusal();
        else if (_currentRoute == AppRoute::invisibleServices)
            refusal = InvisibleServiceProvider::instance().routeChangeRefusal();
        if (refusal)
            throw NavigateError(*refusal);
    }
    // Past the guard, so a refused move leaves the ready state alone. The route is stored before
    // changed(), so slots read the new one.
    if (route == AppRoute::invisibleAccess)
        InvisibleAccessProvider::instance().clearReadyState();
    _currentRoute = route;
    emit changed();
}

void AppRouterProvider::reset() {
    // Sets the route without asking the guards or emitting changed().
    _currentRoute = AppRoute::loading;
}
