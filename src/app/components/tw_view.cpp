#include "app/components/tw_view.h"

#include <QCoreApplication>

void rebuildAllChildren(QWidget* context) {
    if (!context)
        return;
    QEvent event(QEvent::LanguageChange);
    const auto children = context->findChildren<QWidget*>();
    QCoreApplication::sendEvent(context, &event);
    for (QWidget* child : children)
        QCoreApplication::sendEvent(child, &event);
}
