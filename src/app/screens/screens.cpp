#include "app/screens/screens.h"

#include "app/screens/auth/auth_screen.h"
#include "app/screens/auth/loading_screen.h"
#include "app/screens/main_page/main_page.h"
#include "app/ui/root_view.h"

void installScreens() {
    RootView::screenFactory = [](AppRoute route) -> QWidget* {
        switch (route) {
        case AppRoute::loading:
            return new LoadingScreen;
        case AppRoute::signin:
            return new AuthScreen;
        case AppRoute::invisibleAccess:
        case AppRoute::invisibleServices:
            return new MainPage;
        }
        return new LoadingScreen;
    };
}
