/*
 * Lays out a title, a text and a download button in a card, all created without words. rebuild()
 * fills them from the current upgrade notice, so the constructor calls it once the widgets exist.
 */
#include "app/screens/auth/need_to_upgrade_card.h"

#include "app/components/tw_button.h"
#include "app/components/tw_containers.h"
#include "app/core/upgrade_notice.h"
#include "app/providers/auth_provider.h"
#include "app/utils/open_url_in_browser.h"
#include "i18n/messages.h"

#include <QLabel>
#include <QVBoxLayout>

NeedToUpgradeCard::NeedToUpgradeCard(QWidget* parent) : TWView(parent) {
    auto* inside = new QWidget;
    auto* column = new QVBoxLayout(inside);
    column->setContentsMargins(45, 0, 45, 0);
    column->setSpacing(0);
    // This stretch and the equal one at the end keep the group centred vertically.
    column->addStretch(1);
    _title = twText(QString(), 18, QFont::Bold, Qt::AlignHCenter);
    column->addWidget(_title);
    column->addSpacing(30);
    _text = twText(QString(), 15, QFont::Normal, Qt::AlignHCenter);
    column->addWidget(_text);
    column->addSpacing(20);
    // The address is read at each press rather than captured, so it is the one in the notice
    // current at that moment.
    _download = new TWButton(QString(), TWButtonType::primary,
                             [] { openUrlInBrowser(UpgradeNotice::current().downloadUrl); });
    column->addWidget(_download);
    column->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new TWCard(inside));
    follow(AuthProvider::instance());
    rebuild();
}

void NeedToUpgradeCard::rebuild() {
    const UpgradeNotice notice = UpgradeNotice::current();
    _title->setText(notice.title);
    _text->setText(notice.text);
    _download->setLabel(msg::landing_page::go_to_download());
}
