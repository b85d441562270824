#include "app/screens/main_page/invisible_access/inv_access_left.h"

#include "app/components/accessibility.h"
#include "app/components/theme.h"
#include "app/components/tw_button.h"
#include "app/components/tw_containers.h"
#include "app/components/tw_focus.h"
#include "app/components/tw_loading_icon.h"
#include "app/core/app_view.h"
#include "app/core/detached.h"
#include "app/providers/invisible_access_provider.h"
#include "app/screens/main_page/invisible_access/inv_access_advanced_customization.h"
#include "app/ui/root_view.h"
#include "app/utils/show_alert.h"
#include "i18n/messages.h"
#include "runtime/log_desktop.h"
#include "shared/exceptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

const QColor kConnectedDot{0x13, 0xBE, 0xE5};
const QColor kIdleDot{0xD9, 0xD9, 0xD9};
const QColor kMapButtonGrey{0xF3, 0xF4, 0xF6};
constexpr int kSideMargin = 40;
constexpr int kMapButtonInset = 20;

// The filled circle before the status text.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedSize(12, 12);
        setProperty("dotColor", kIdleDot);
        tw::a11y::setDecorative(this); // the status text beside it says the same
    }
    void setColor(const QColor& color) {
        if (property("dotColor").value<QColor>() == color)
            return;
        setProperty("dotColor", color);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(property("dotColor").value<QColor>());
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// A check box with its wrapping text beside it. The row draws the focus ring around both, as
// the box alone is too small to hold one.
class CheckRow : public QWidget {
public:
    QCheckBox* box = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        if (box && tw::showsFocusRing(box)) {
            QPainter p(this);
            tw::paintFocusRing(p, QRectF(rect()), 4, tw::kFocusRing);
        }
    }
};

QWidget* whiteBox() {
    auto* box = new QWidget;
    box->setAutoFillBackground(true);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Window, Qt::white);
    box->setPalette(pal);
    return box;
}

} // namespace

InvAccessLeft::InvAccessLeft(std::optional<QString> errorMessage, QWidget* parent)
    : TWView(parent), _errorMessage(std::move(errorMessage)) {
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    _errorView = renderErrorMessage();
    _loadingView = renderLoading();
    _stack->addWidget(_errorView);
    _stack->addWidget(_loadingView);
    // The content waits, hidden, until the pane first shows it: laying out its texts is most of
    // the page's start, and a page that opens on its spinner or an error needs none of it yet.
    _content = renderContent();
    _content->setParent(this);
    _content->hide();
    _stack->addWidget(_scroll);
    renderOpenMapButton();
    follow(InvisibleAccessProvider::instance());
    rebuild();
}

void InvAccessLeft::setErrorMessage(std::optional<QString> errorMessage) {
    // State changes reach the pane directly; only a new message needs a redraw here.
    if (errorMessage == _errorMessage)
        return;
    _errorMessage = std::move(errorMessage);
    rebuild();
}

QString InvAccessLeft::getCurrentStatusText(SDKState state) {
    return sdkStateText(state);
}

QString InvAccessLeft::getButtonLabel(SDKState state) {
    return InvisibleAccessProvider::connectButtonLabel(state);
}

QWidget* InvAccessLeft::renderErrorMessage() {
    auto* view = whiteBox();
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    _errorText = twText(QString(), 15, QFont::DemiBold, Qt::AlignCenter);
    column->addStretch(1);
    column->addWidget(_errorText);
    column->addStretch(1);
    return view;
}

QWidget* InvAccessLeft::renderLoading() {
    auto* view = whiteBox();
    auto* column = new QVBoxLayout(view);
    _spinner = new TWLoadingIcon(50);
    column->addStretch(1);
    column->addWidget(_spinner, 0, Qt::AlignCenter);
    column->addStretch(1);
    return view;
}

QWidget* InvAccessLeft::renderCheckbox(QCheckBox** box, QLabel** text, void (InvAccessLeft::*onClick)(bool)) {
    auto* row = new CheckRow;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* check = new TWCheckBox(0);
    row->box = check;
    // The text wraps (QCheckBox's own text cannot), so it is a label beside the box; the box
    // carries it as its name.
    auto* label = twText(QString(), 14, QFont::DemiBold, Qt::AlignLeft | Qt::AlignVCenter);
    tw::a11y::setDecorative(label);
    label->setCursor(Qt::PointingHandCursor);
    label->installEventFilter(this);
    label->setProperty("twCheckbox", QVariant::fromValue<QObject*>(check));
    layout->addWidget(check, 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    // The click only asks for the new value; the box shows what the state holder then holds.
    connect(check, &QCheckBox::clicked, this, [this, onClick](bool value) {
        (this->*onClick)(value);
        rebuild();
    });
    *box = check;
    *text = label;
    return row;
}

QWidget* InvAccessLeft::renderContent() {
    _scroll = new QScrollArea;
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = whiteBox();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    column->setSpacing(0);

    column->addWidget(new Spacing(0, 40));
    // A product name: the same in every language.
    _title = twText(QStringLiteral("Invisible Access"), 28, QFont::ExtraBold);
    tw::a11y::setRole(_title, QAccessible::Heading);
    column->addWidget(_title);
    column->addWidget(new Spacing(0, 20));

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    _dot = new StatusDot;
    _status = twText(QString(), 16, QFont::Bold);
    // Spoken at each change of the status shown (setLabelText tells only a change).
    tw::a11y::setLive(_status);
    statusRow->addWidget(_dot, 0, Qt::AlignVCenter);
    statusRow->addWidget(_status, 1);
    column->addLayout(statusRow);

    column->addWidget(new Spacing(0, 15));
    _holoTitle = twText(QString(), 15);
    _holoDetails = twText(QString(), 15);
    _holoDetails->setTextFormat(Qt::RichText);
    column->addWidget(_holoTitle);
    column->addWidget(new Spacing(0, 4));
    column->addWidget(_holoDetails);

    _country = new TWButton(QString(), TWButtonType::link, [this] { onCountryPressed(); });
    _country->setTextAlignment(Qt::AlignLeft);
    column->addWidget(_country);

    column->addWidget(new Spacing(0, 20));
    // Each button names one action: Connect while disconnected, Disconnect (or the wait) otherwise.
    _connectPrimary = new TWButton(QString(), TWButtonType::primary, [this] { onConnectPressed(); });
    _connectSecondary = new TWButton(QString(), TWButtonType::secondary, [this] { onConnectPressed(); });
    for (TWButton* button : {_connectPrimary, _connectSecondary}) {
        button->setButtonHeight(44);
        column->addWidget(button);
    }

    column->addWidget(new Spacing(0, 20));
    column->addWidget(renderCheckbox(&_autoRetry, &_autoRetryText, &InvAccessLeft::onAutoRetryClicked));
    column->addWidget(new Spacing(0, 6));
    column->addWidget(renderCheckbox(&_killSwitch, &_killSwitchText, &InvAccessLeft::onKillSwitchClicked));

    column->addWidget(new Spacing(0, 15));
    _custom = new InvAccessAdvancedCustomization;
    column->addWidget(_custom);
    _customize = new TWButton(QString(), TWButtonType::link,
                              [] { InvisibleAccessProvider::instance().toggleCustomNodes(); });
    _customize->setTextAlignment(Qt::AlignLeft);
    column->addWidget(_customize);
    column->addWidget(new Spacing(0, 50));
    column->addStretch(1);

    return content;
}

void InvAccessLeft::renderOpenMapButton() {
    _mapButton = new TWButton(
        QString(), TWButtonType::secondary,
        [this] {
            if (AppView* view = context())
                InvisibleAccessProvider::instance().toggleMap(*view);
        },
        this);
    _mapButton->setButtonHeight(25);
    _mapButton->setTextStyle(TWTextStyle{12, {}, {}});
    _mapButton->setBackgroundColor(kMapButtonGrey);
    _mapButton->setBorder(Qt::NoPen);
    _mapButton->hide();
}

void InvAccessLeft::placeMapButton() {
    // Sized to its text: it floats over the column, outside any layout.
    _mapButton->setButtonWidth(std::nullopt);
    _mapButton->setButtonWidth(_mapButton->sizeHint().width() + 12);
    _mapButton->move(width() - kMapButtonInset - _mapButton->width(),
                     height() - kMapButtonInset - _mapButton->height());
    _mapButton->raise();
}

void InvAccessLeft::resizeEvent(QResizeEvent* event) {
    TWView::resizeEvent(event);
    placeMapButton();
}

bool InvAccessLeft::eventFilter(QObject* watched, QEvent* event) {
    // A click on a checkbox's text counts as a click on its box.
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* label = qobject_cast<QLabel*>(watched);
        auto* release = static_cast<QMouseEvent*>(event);
        if (label && release->button() == Qt::LeftButton &&
            label->rect().contains(release->position().toPoint()))
            if (auto* box = qobject_cast<QCheckBox*>(label->property("twCheckbox").value<QObject*>())) {
                box->click();
                return true;
            }
    }
    return TWView::eventFilter(watched, event);
}

TWButton* InvAccessLeft::connectButton() const {
    // The one on show: it names the state the page last drew.
    return _connectSecondary->isHidden() ? _connectPrimary : _connectSecondary;
}

TWButton* InvAccessLeft::mapButton() const {
    return _mapButton->isVisibleTo(this) ? _mapButton : nullptr;
}

AppView* InvAccessLeft::context() const {
    if (RootView* root = RootView::of(this))
        return root;
    return AppView::current();
}

void InvAccessLeft::rebuild() {
    const InvisibleAccessProvider& p = InvisibleAccessProvider::instance();
    if (_errorMessage)
        _body = Body::error;
    else if (!p.isReady())
        _body = Body::loading;
    else
        _body = Body::content;

    switch (_body) {
    case Body::error:
        // The closing line is fixed English, as is the fallback error text above it.
        tw::a11y::setLabelText(_errorText,
                               *_errorMessage + QStringLiteral("\n\n") +
                                   QStringLiteral("Please contact Tarnwick if the error still persists."));
        _stack->setCurrentWidget(_errorView);
        break;
    case Body::loading:
        _stack->setCurrentWidget(_loadingView);
        break;
    case Body::content: {
        const bool locked = p.routeLocked();
        const bool connected = p.sdkState() == SDKState::connected;
        static_cast<StatusDot*>(_dot)->setColor(connected ? kConnectedDot : kIdleDot);

        const auto holo = p.selectedNode(NodeRole::holo);
        const QString address = holo ? holo->address : QString();
        const QString country = holo ? holo->country : QString();
        const QString boldCountry = QStringLiteral(" <b>") + country.toHtmlEscaped() + QStringLiteral("</b>");
        // A route this client did not start may use any exit: name none.
        const bool known = p.selectionIsTheRoute();
        _holoTitle->setVisible(known);
        _holoDetails->setVisible(known);
        QString holoLines; // the two lines as read
        if (!known) {
            _holoTitle->clear();
            _holoDetails->clear();
        } else {
            const QString title = connected
                                      ? msg::invisible_access::your_public_ip_is_publicvisibleip(address)
                                      : msg::invisible_access::selected_target_holonode();
            const QString details = connected ? msg::invisible_access::country()
                                              : msg::invisible_access::ip_publicvisibleip__country(address);
            tw::a11y::setLabelText(_holoTitle, title);
            _holoDetails->setText(details.toHtmlEscaped() + boldCountry);
            holoLines = title + QLatin1Char('\n') + details + QLatin1Char(' ') + country;
        }

        _country->setLabel(msg::invisible_access::select_target_country());
        _country->setDisabledState(locked);

        const bool idle = p.sdkState() == SDKState::disconnected;
        const bool busy = InvisibleAccessProvider::isBusy(p.sdkState());
        _shownState = p.sdkState();
        TWButton* shown = idle ? _connectPrimary : _connectSecondary;
        TWButton* other = idle ? _connectSecondary : _connectPrimary;
        shown->setLabel(getButtonLabel(p.sdkState()));
        shown->setLoading(busy);
        tw::swapVisible(shown, other);
        other->setLoading(false);

        // The lines under the status are what the status means for the user's address: they are
        // its description, which a screen reader speaks with the status each time that changes.
        // Told after the connect button's new text: a screen reader cuts off what it is saying
        // for the next text, and this one says more.
        if (_status->accessibleDescription() != holoLines)
            _status->setAccessibleDescription(holoLines);
        tw::a11y::setLabelText(_status, statusLine(p.sdkState()));

        _autoRetry->setChecked(p.autoRetry());
        _autoRetryText->setText(msg::invisible_access::auto_retry_on_connection_lost_preserve_connectivity());
        _killSwitch->setChecked(p.killSwitch());
        _killSwitchText->setText(msg::invisible_access::kill_switch_mode_preserve_anonymity());
        for (QCheckBox* box : {_autoRetry, _killSwitch}) {
            const QString name = (box == _autoRetry ? _autoRetryText : _killSwitchText)->text();
            if (box->accessibleName() != name)
                box->setAccessibleName(name);
        }

        _customize->setLabel(msg::invisible_access::advanced::customize_nodes());
        // The link that opens the panel and the panel (which has the link that closes it) take
        // each other's place: a keyboard user who pressed one goes on in the other, rather than
        // wherever the focus lands when the pressed control hides.
        const QWidget* focus = QApplication::focusWidget();
        const bool opening = focus == _customize && p.showCustomNodes();
        const bool closing = focus && _custom->isAncestorOf(focus) && !p.showCustomNodes();
        _custom->setVisible(p.showCustomNodes());
        _customize->setVisible(!p.showCustomNodes());
        if (opening)
            tw::focusWidget(tw::focusChain(_custom).value(0));
        else if (closing)
            tw::focusWidget(_customize);
        // Measured once, as it is first shown: with its texts, and without the parts it hides.
        if (_scroll->widget() != _content)
            _scroll->setWidget(_content);
        _stack->setCurrentWidget(_scroll);
        break;
    }
    }

    // The map button floats over the content only, and only while the window may be resized.
    const AppView* view = context();
    if (_body == Body::content && p.canToggleMap()) {
        if (view && p.screenBigEnoughForMap(*view)) {
            _mapButton->setLabel(QStringLiteral("Hide map"));
            _mapButton->setIconResource(QString());
        } else {
            _mapButton->setLabel(QStringLiteral("Show map"));
            _mapButton->setIconResource(QStringLiteral(":/assets/icons/icon_map.svg"));
        }
        placeMapButton();
        _mapButton->show();
    } else {
        _mapButton->hide();
    }
}

void InvAccessLeft::onAutoRetryClicked(bool value) {
    if (AppView* view = context())
        InvisibleAccessProvider::instance().chooseAutoRetry(*view, value);
}

void InvAccessLeft::onKillSwitchClicked(bool value) {
    if (AppView* view = context())
        InvisibleAccessProvider::instance().chooseKillSwitch(*view, value);
}

void InvAccessLeft::onCountryPressed() {
    const InvisibleAccessProvider& p = InvisibleAccessProvider::instance();
    const auto holo = p.selectedNode(NodeRole::holo);
    const int preselected = holo ? int(p.countries().indexOf(holo->country)) : -1;
    showSelectDialog(
        this,
        [](int index) {
            // Refused when the route came up while the list was open.
            startDetached(InvisibleAccessProvider::instance().chooseCountry(AppView::live(), index),
                          "chooseCountry");
        },
        p.countries(), preselected, msg::invisible_access::select_target_country());
}

void InvAccessLeft::onConnectPressed() {
    // The window may be gone when a refusal comes back: it is told to the window there is then.
    startDetached(InvisibleAccessProvider::instance().pressConnect(AppView::live(), _shownState),
                  "connectOrDisconnect");
    refreshNow();
}
