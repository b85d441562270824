/*
 * Follows the global provider and shows either a spinner or a card with the pre-boot error.
 * rebuild() replaces the body only when an error appears or goes away; one error following another
 * changes just the text.
 */
#include "app/screens/auth/loading_screen.h"

#include "app/components/tw_containers.h"
#include "app/components/tw_loading_icon.h"
#include "app/providers/global_provider.h"
#include "app/screens/auth/landing_page_layout.h"
#include "i18n/messages.h"

#include <QVBoxLayout>

LoadingScreen::LoadingScreen(QWidget* parent) : TWView(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _layout = new LandingPageLayout(new TWLoadingIcon(36));
    layout->addWidget(_layout);
    follow(GlobalProvider::instance());
    rebuild();
}

QString LoadingScreen::shownError() const {
    return _showsError && _error ? _error->text() : QString();
}

void LoadingScreen::rebuild() {
    const auto& error = GlobalProvider::instance().preBootError();
    if (!error) {
        if (_showsError) {
            _showsError = false;
            // The label belongs to the card that setBody() is about to schedule for deletion, so
            // the pointer is dropped with it and shownError() cannot reach a dead widget.
            _error = nullptr;
            _layout->setBody(new TWLoadingIcon(36));
        }
        return;
    }
    if (!_showsError) {
        _showsError = true;
        auto* inside = new QWidget;
        auto* column = new QVBoxLayout(inside);
        column->setContentsMargins(30, 20, 30, 20);
        _error = new TWErrorText;
        column->addWidget(_error, 1);
        _layout->setBody(new TWCard(inside));
    }
    _error->setMessage(msg::error::error_message(*error));
}
