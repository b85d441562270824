#include "app/screens/main_page/tw_topbar.h"

#include "app/components/accessibility.h"
#include "app/components/theme.h"
#include "app/components/tw_containers.h"
#include "app/components/tw_focus.h"
#include "app/components/tw_loading_icon.h"
#include "app/ui/modal_host.h"
#include "app/ui/root_view.h"
#include "config/config.h"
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
        : QWidget(parent), _resource(resource) {
        // Only the size is read here; the picture is decoded at the size it is drawn.
        const QSize natural = tw::imageSize(resource);
        tw::prefetchImage(resource);
        const int h = natural.isEmpty() ? 40 : qRound(width * qreal(natural.height()) / natural.width());
        setFixedSize(width, h);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Scaled once per size and device pixel ratio; the full-size picture is not kept.
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = (QSizeF(size()) * ratio).toSize();
        if (_scaled.size() != pixels || _scaled.devicePixelRatio() != ratio) {
            const QImage source = tw::readImage(_resource);
            if (source.isNull())
                return;
            _scaled = source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            _scaled.setDevicePixelRatio(ratio);
        }
        QPainter p(this);
        p.drawImage(QPointF(0, 0), _scaled);
    }

private:
    QString _resource;
    QImage _scaled;
};

// The account button: an outlined white pill with a person icon and the user's name. A press
// counts only when released on it, as on any button.
class AccountPill : public TWPressable {
public:
    explicit AccountPill(QWidget* parent = nullptr) : TWPressable(parent) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setMinimumHeight(50);
        tw::a11y::setRole(this, QAccessible::ButtonMenu);
        tw::a11y::setHasPopup(this, true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = qMin<qreal>(32, box.height() / 2);
        if (underMouse())
            p.setBrush(QColor(255, 255, 255, 24));
        else
            p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 1));
        p.drawRoundedRect(box, radius, radius);
        paintRing(p, box.adjusted(2, 2, -2, -2), radius - 2, tw::kFocusRingOnDark);
    }
};

// One entry of the account menu: 48 high, text centred, navy, bold 14.
class MenuEntry : public TWPressable {
public:
    MenuEntry(const QString& text, bool withAccountIcon, std::function<void()> onChoose,
              QWidget* parent = nullptr)
        : TWPressable(parent) {
        setFixedHeight(48);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setArrowNavigation(true);
        setText(text);
        tw::a11y::setRole(this, QAccessible::MenuItem);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(24, 0, 24, 0);
        row->setSpacing(5);
        row->addStretch(1);
        QLabel* label = twText(text, 14, QFont::Bold, Qt::AlignCenter);
        tw::a11y::setDecorative(label); // the entry carries it as its name
        row->addWidget(label);
        if (withAccountIcon) {
            auto* icon = new TWLabel;
            icon->setPixmap(TWIcon::tinted(QStringLiteral(":/assets/icons/icon_my_account.png"),
                                           QSizeF(13, 13), QColor(), 2));
            tw::a11y::setDecorative(icon);
            row->addWidget(icon);
        }
        row->addStretch(1);
        connect(this, &QAbstractButton::clicked, this, std::move(onChoose));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (underMouse())
            p.fillRect(rect(), QColor(0, 0, 0, 0x11));
        paintRing(p, QRectF(rect()).adjusted(4, 0, -4, 0), 8);
    }
};

class MenuFrame : public QWidget {
public:
    explicit MenuFrame(QWidget* parent = nullptr) : QWidget(parent) {
        tw::a11y::setRole(this, QAccessible::PopupMenu);
    }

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
    tw::a11y::install();
    _logo = new ImageBox(QStringLiteral(":/assets/tarnwick_logo_white_on_dark.png"), 139);
    // The product's name, as the logo shows it.
    tw::a11y::setRole(_logo, QAccessible::Graphic);
    _logo->setAccessibleName(QString::fromUtf8(Config::APP_DISPLAY_NAME));
    _logo->installEventFilter(this);
    row->addWidget(_logo, 0, Qt::AlignVCenter);
    row->addStretch(1);
    _plan = new TWLabelButton(new TWElidedLabel);
    _plan->setRingColor(tw::kFocusRingOnDark);
    _plan->label()->setFont(tw::font(14, QFont::DemiBold));
    QPalette white = _plan->label()->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    _plan->label()->setPalette(white);
    connect(_plan, &QAbstractButton::clicked, this, [this] {
        if (_onPlan)
            _onPlan();
    });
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
    tw::a11y::setDecorative(_accountText); // the button carries the name
    pill->addWidget(_accountText);
    connect(_account, &QAbstractButton::clicked, this, [this] { openMenu(); });
    row->addWidget(_account, 0, Qt::AlignVCenter);
    // Both may shrink below their text: it is cut with "…" rather than widening the window.
    _plan->setSizePolicy(QSizePolicy::Preferred, _plan->sizePolicy().verticalPolicy());
    _account->setSizePolicy(QSizePolicy::Preferred, _account->sizePolicy().verticalPolicy());
    retranslate();
}

TWElidedLabel* TWTopbar::planLabel() const {
    return static_cast<TWElidedLabel*>(_plan->label());
}

void TWTopbar::setAccountText(const QString& text) {
    _accountText->setFullText(text);
    _account->setText(text);
}

void TWTopbar::setPlanText(const QString& text) {
    _plan->setLabelText(text);
}

void TWTopbar::retranslate() {
    // The button shows only the name; the description says what it is.
    _account->setAccessibleDescription(msg::app::my_account());
}

void TWTopbar::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

bool TWTopbar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _logo && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && _onLogo)
        _onLogo();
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
    menu->setAccessibleName(_account->text());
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
    // Top edge 5 below the button, right edge 20 left of the button's right edge, wherever the
    // button is (it moves while the page is still being laid out or the window is resized).
    QPointer<QWidget> account = _account;
    QPointer<QWidget> window = root;
    layer->setAnchor(
        [account, window, last = QRect()](QSize size) mutable {
            if (account && window)
                last = QRect(account->mapTo(window, QPoint(0, 0)), account->size());
            return QPoint(last.right() + 1 - 20 - size.width(), last.bottom() + 1 + 5);
        },
        _account);
    // Orca speaks neither the showing of a popup menu nor its name as the context of the entry
    // that takes focus (Qt 6.4 tells the menu role as a popup menu): the opening is announced.
    tw::a11y::announce(menu, msg::app::name_menu(_account->text()));
    return menu;
}

void TWTopbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, QColor(0x1A, 0x2A, 0x63));
    g.setColorAt(1, QColor(0x10, 0x10, 0x2A));
    p.fillRect(rect(), g);
}
