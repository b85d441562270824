/*
 * Fills two static factories that turn a route into a new widget, one for whole screens and one
 * for the pages of the main screen; runMyApp calls it before it creates the RootView.
 */
#include "app/screens/screens.h"

#include "app/screens/auth/auth_screen.h"
#include "app/screens/auth/loading_screen.h"
#include "app/screens/main_page/invisible_access/invisible_access_page.h"
#include "app/screens/main_page/invisible_service/invisible_service_page.h"
#include "app/screens/main_page/main_page.h"
#include "app/ui/root_view.h"

void installScreens() {
    MainPage::pageFactory = [](AppRoute route) -> QWidget* {
        // Any route other than invisibleServices gets the access page.
        return route == AppRoute::invisibleServices ? createInvisibleServicePage()
                                                    : createInvisibleAccessPage();
    };
    RootView::screenFactory = [](AppRoute route) -> QWidget* {
        switch (route) {
        case AppRoute::loading:
            return new LoadingScreen;
        case AppRoute::signin:
            return new AuthScreen;
        // Both routes build the same screen; pageFactory above tells their pages apart.
        case AppRoute::invisibleAccess:
        case AppRoute::invisibleServices:
            return new MainPage;
        }
        // A route without a case above still yields a widget, not null.
        return new LoadingScreen;
    };
}
