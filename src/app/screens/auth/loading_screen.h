#pragma once

#include "app/components/tw_view.h"

class LandingPageLayout;
class TWErrorText;

// A spinner while the client reaches the service, or the error that stops it.
class LoadingScreen : public TWView {
    Q_OBJECT
public:
    explicit LoadingScreen(QWidget* parent = nullptr);
    void rebuild() override;
    QString shownError() const;

private:
    LandingPageLayout* _layout;
    TWErrorText* _error = nullptr;
    bool _showsError = false;
};
