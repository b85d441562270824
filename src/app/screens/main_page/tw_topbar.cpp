#include "app/screens/main_page/tw_topbar.h"

#include "app/components/theme.h"
#include "app/components/tw_containers.h"
#include "app/components/tw_loading_icon.h"
#include "app/ui/modal_host.h"
#include "app/ui/root_view.h"
#include "i18n/messages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {
class ImageBox : public QWidget {
public:
    ImageBox(const QString& resource, int width, QWidget* parent = nullptr)
        : QWidget(parent), _image(resource) {
        const int h = _image.isNull() ? 40 : qRound(width * qreal(_image.height()) / _image.width());
        setFixedSize(width, h);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(rect()), _image);
    }

private:
    QImage _image;
};

// The account button: an outlined white pill with a person icon and the user's name.
class AccountPill : public QWidget {
public:
    explicit AccountPill(QWidget* parent = nullptr) : QWidget(parent) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setMinimumHeight(50);
    }
    bool hovered = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (underMouse())
            p.setBrush(QColor(255, 255, 255, 24));
        else
            p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 1));
        p.drawRoundedRect(box, qMin<qreal>(32, box.height() / 2), qMin<qreal>(32, box.height() / 2));
    }
};

// One entry of the account menu: 48 high, text centred, navy, bold 14.
class MenuEntry : public QWidget {
public:
    MenuEntry(const QString& text, bool withAccountIcon, std::function<void()> onChoose,
              QWidget* parent = nullptr)
        : QWidget(parent), _onChoose(std::move(onChoose)) {
        setFixedHeight(48);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(24, 0, 24, 0);
        row->setSpacing(5);
        row->addStretch(1);
        row->addWidget(twText(text, 14, QFont::Bold, Qt::AlignCenter));
        if (withAccountIcon) {
            auto* icon = new TWLabel;
            icon->setPixmap(TWIcon::tinted(QStringLiteral(":/assets/icons/icon_my_account.png"),
                                           QSizeF(13, 13), QColor(), 2));
            row->addWidget(icon);
        }
        row->addStretch(1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && _onChoose)
            _onChoose();
    }
    void paintEvent(QPaintEvent*) override {
        if (!underMouse())
            return;
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 0x11));
    }

private:
    std::function<void()> _onChoose;
};

class MenuFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::white);
        p.setPen(QPen(QColor(0x37, 0x41, 0x64, 0x3F), 2));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 16, 16);
    }
};
} // namespace

TWTopbar::TWTopbar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(80);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(25, 0, 25, 0);
    row->setSpacing(0);
    _logo = new ImageBox(QStringLiteral(":/assets/tarnwick_logo_white_on_dark.png"), 139);
    _logo->installEventFilter(this);
    row->addWidget(_logo, 0, Qt::AlignVCenter);
    row->addStretch(1);
    _plan = new TWElidedLabel;
    _plan->setFont(tw::font(14, QFont::DemiBold));
    QPalette white = _plan->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    _plan->setPalette(white);
    _plan->setCursor(Qt::PointingHandCursor);
    _plan->installEventFilter(this);
    row->addWidget(_plan, 0, Qt::AlignVCenter);
    row->addSpacing(20);
    _account = new AccountPill;
    auto* pill = new QHBoxLayout(_account);
    pill->setContentsMargins(18, 0, 20, 0);
    pill->setSpacing(8);
    pill->addWidget(new TWIcon(QStringLiteral(":/assets/icons/icon_person.svg"), 22, Qt::white));
    _accountText = new TWElidedLabel;
    _accountText->setFont(tw::font(15, QFont::Bold));
    _accountText->setPalette(white);
    pill->addWidget(_accountText);
    _account->installEventFilter(this);
    row->addWidget(_account, 0, Qt::AlignVCenter);
}

void TWTopbar::setAccountText(const QString& text) {
    _accountText->setFullText(text);
}
void TWTopbar::setPlanText(const QString& text) {
    _plan->setFullText(text);
}

bool TWTopbar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == _account)
            openMenu();
        else if (watched == _plan && _onPlan)
            _onPlan();
        else if (watched == _logo && _onLogo)
            _onLogo();
    }
    if (watched == _account && (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave))
        _account->update();
    return QWidget::eventFilter(watched, event);
}

QWidget* TWTopbar::openMenu() {
    RootView* root = RootView::of(this);
    if (!root)
        return nullptr;
    auto* menu = new MenuFrame;
    auto* column = new QVBoxLayout(menu);
    column->setContentsMargins(2, 8, 2, 8);
    column->setSpacing(0);
    const std::pair<TWTopbarItem, QString> entries[] = {
        {TWTopbarItem::myAccount, msg::app::my_account()},
        {TWTopbarItem::settings, msg::app::settings()},
        {TWTopbarItem::changeLanguage, msg::common::change_language()},
        {TWTopbarItem::reportBug, msg::app::report_a_bug()},
        {TWTopbarItem::signOut, msg::app::sign_out()},
    };
    ModalLayer* layer = root->openModal(menu, false);
    QPointer<ModalLayer> guard(layer);
    QPointer<TWTopbar> self(this);
    for (const auto& [item, text] : entries) {
        const TWTopbarItem chosen = item;
        column->addWidget(new MenuEntry(text, item == TWTopbarItem::myAccount, [guard, self, chosen] {
            if (guard)
                guard->close();
            if (self && self->_onItem)
                self->_onItem(chosen);
        }));
    }
    menu->setMinimumWidth(220);
    // Top edge 5 below the button, right edge 20 left of the button's right edge.
    const QRect button(_account->mapTo(root, QPoint(0, 0)), _account->size());
    layer->setAnchor([button](QSize size) {
        return QPoint(button.right() + 1 - 20 - size.width(), button.bottom() + 1 + 5);
    });
    return menu;
}

void TWTopbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, QColor(0x1A, 0x2A, 0x63));
    g.setColorAt(1, QColor(0x10, 0x10, 0x2A));
    p.fillRect(rect(), g);
}
