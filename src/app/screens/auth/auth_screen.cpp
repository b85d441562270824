/*
 * Turns the sign-in status into one of three bodies inside a single landing layout. The
 * constructor builds that layout empty, subscribes to the auth provider and calls rebuild(), which
 * replaces the body only when the wanted kind differs from _body.
 */
#include "app/screens/auth/auth_screen.h"

#include "app/components/tw_loading_icon.h"
#include "app/providers/auth_provider.h"
#include "app/screens/auth/auth_card.h"
#include "app/screens/auth/landing_page_layout.h"
#include "app/screens/auth/need_to_upgrade_card.h"

#include <QVBoxLayout>

AuthScreen::AuthScreen(QWidget* parent) : TWView(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _layout = new LandingPageLayout(nullptr);
    layout->addWidget(_layout);
    follow(AuthProvider::instance());
    rebuild();
}

AuthCard* AuthScreen::card() const {
    // Null while the spinner or the upgrade card is the body, so callers must check the result.
    return qobject_cast<AuthCard*>(_layout->body());
}

void AuthScreen::rebuild() {
    Body wanted = Body::card;
    switch (AuthProvider::instance().status()) {
    case AuthStatus::notReady:
        wanted = Body::spinner;
        break;
    case AuthStatus::mustUpgrade:
        wanted = Body::upgrade;
        break;
    // Both states want the card, so signing in leaves the same card object in place.
    case AuthStatus::loggedOut:
    case AuthStatus::loggedIn:
        wanted = Body::card;
        break;
    }
    if (wanted == _body)
        return; // the card keeps its fields across notifications
    _body = wanted;
    switch (wanted) {
    case Body::spinner:
        _layout->setBody(new TWLoadingIcon(36));
        break;
    case Body::upgrade:
        _layout->setBody(new NeedToUpgradeCard);
        break;
    default:
        _layout->setBody(new AuthCard);
        break;
    }
}
