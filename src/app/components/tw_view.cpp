#include "app/components/tw_view.h"

#include <QCoreApplication>

void rebuildAllChildren(QWidget* context) {
    if (!context)
        return;
    // A widget hands a language change on to all of its children.
    QEvent event(QEvent::LanguageChange);
    QCoreApplication::sendEvent(context, &event);
}
