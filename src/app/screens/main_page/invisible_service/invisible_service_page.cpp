/*
 * One layout without margins gives the services pane the whole area, and the page becomes the
 * pane's parent and owner.
 */
#include "app/screens/main_page/invisible_service/invisible_service_page.h"

#include "app/screens/main_page/invisible_service/inv_serv_left.h"

#include <QVBoxLayout>

InvisibleServicePage::InvisibleServicePage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _left = new InvServLeft;
    layout->addWidget(_left);
}

QWidget* createInvisibleServicePage() {
    return new InvisibleServicePage;
}
