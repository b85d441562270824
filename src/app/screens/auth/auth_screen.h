#pragma once

#include "app/components/tw_view.h"

class AuthCard;
class LandingPageLayout;

// The sign-in screen: a spinner, the upgrade card or the sign-in card, by sign-in state.
class AuthScreen : public TWView {
    Q_OBJECT
public:
    explicit AuthScreen(QWidget* parent = nullptr);
    void rebuild() override;
    AuthCard* card() const;
    LandingPageLayout* landing() const { return _layout; }

private:
    enum class Body { none, spinner, upgrade, card };
    LandingPageLayout* _layout;
    Body _body = Body::none;
};
