/*
 * Sends a URL through the current AppView when there is one, and otherwise straight to Qt's
 * desktop services.
 */
#include "app/utils/open_url_in_browser.h"

#include "app/core/app_view.h"

#include <QDesktopServices>
#include <QUrl>

void openUrlInBrowser(const QString& url) {
    const QUrl parsed(url);
    if (AppView* view = AppView::current())
        view->openUrl(parsed);
    else
        QDesktopServices::openUrl(parsed);
}
