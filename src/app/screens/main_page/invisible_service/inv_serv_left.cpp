/*
 * Draws the services pane from the state of one shared provider and sends the user's presses back
 * to it. The constructor builds the widgets once, and rebuild then fills in their texts,
 * visibility and enabled state from the provider. It also runs on each edit of the two custom
 * fields. The first showing of the pane starts a delayed load, and a stack of three views shows
 * loading, content or error according to what the provider reports. Presses go to the provider
 * together with what the user saw, and the drawing follows from its new state.
 */
#include "app/screens/main_page/invisible_service/inv_serv_left.h"

#include "app/components/accessibility.h"
#include "app/components/theme.h"
#include "app/components/tw_button.h"
#include "app/components/tw_containers.h"
#include "app/components/tw_focus.h"
#include "app/components/tw_input.h"
#include "app/components/tw_loading_icon.h"
#include "app/core/app_timings.h"
#include "app/core/app_view.h"
#include "app/core/detached.h"
#include "app/providers/invisible_service_provider.h"
#include "app/screens/main_page/invisible_service/select_service_dialog.h"
#include "app/utils/open_url_in_browser.h"
#include "app/utils/show_alert.h"
#include "i18n/messages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kSideMargin = 40;
constexpr int kCornerInset = 20;

InvisibleServiceProvider& provider() {
    return InvisibleServiceProvider::instance();
}

// The provider keeps a copy of the chosen entry. A copy shares its strings' storage with the
// entry it came from, and a reloaded list never does: so only the very entry of the list on
// show matches, not an equal one of a later load.
bool isSameEntry(const TarnwickTenantAccess& a, const TarnwickTenantAccess& b) {
    // The emptiness test is needed because null strings share one static storage in Qt, so two
    // unrelated entries without an id would otherwise match by address.
    return !a.id.isEmpty() && a.id.constData() == b.id.constData();
}

// Gives -1 both when nothing is selected and when the selection comes from an earlier load. With
// services A and B and a copy of B selected, the result is 1. After a reload that brings an equal
// B in new storage, it is -1.
int indexOfSelected() {
    const auto& p = provider();
    if (!p.selectedService())
        return -1;
    for (int i = 0; i < p.services().size(); ++i)
        if (isSameEntry(p.services().at(i), *p.selectedService()))
            return i;
    return -1;
}

} // namespace

// Most widgets are made without a parent and get one when they are put into a layout. Texts are
// passed as empty strings because rebuild sets them, which leaves one place where each is chosen.
InvServLeft::InvServLeft(QWidget* parent) : TWView(parent) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);

    auto* loading = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loading);
    _loadingIcon = new TWLoadingIcon(50);
    loadingLayout->addWidget(_loadingIcon, 0, Qt::AlignCenter);
    // The order in which views join the stack matters: 0 is loading, 1 the scroll area, 2 the
    // error. rebuild, showsLoading and showsError use these numbers directly.
    _stack->addWidget(loading);

    // A failed list: why, in place of the list, until the page is opened again.
    auto* failed = new QWidget;
    auto* failedLayout = new QVBoxLayout(failed);
    failedLayout->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    _errorText = twText(QString(), 15, QFont::DemiBold, Qt::AlignCenter);
    failedLayout->addStretch(1);
    failedLayout->addWidget(_errorText);
    failedLayout->addStretch(1);

    _scroll = new QScrollArea;
    _scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's size, so the stretch at the end of the column takes up
    // spare height and the rows stay at the top.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    column->setSpacing(0);

    column->addSpacing(40);
    // Title and status row as on the Invisible Access page, so switching pages keeps them still.
    _title = twText(QString(), 28, QFont::ExtraBold);
    tw::a11y::setRole(_title, QAccessible::Heading);
    column->addWidget(_title);
    column->addSpacing(20);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    _dot = new StateDot(kServiceDotOff, 12);
    _status = twText(QString(), 16, QFont::Bold);
    // Spoken at each change of the status shown (setLabelText tells only a change).
    tw::a11y::setLive(_status);
    statusRow->addWidget(_dot, 0, Qt::AlignVCenter);
    statusRow->addWidget(_status, 1);
    column->addLayout(statusRow);
    column->addSpacing(25);

    _predefined = new QWidget;
    auto* predefined = new QVBoxLayout(_predefined);
    predefined->setContentsMargins(0, 0, 0, 0);
    predefined->setSpacing(0);
    _empty = twText(QString(), 13);
    _caption = twText(QString(), 15, QFont::DemiBold);
    _selector = new TWButton(QString(), TWButtonType::select, [this] { openSelectServiceDialog(); });
    // A choice from a list, named by the caption above it; its text is the value chosen.
    tw::a11y::setRole(_selector, QAccessible::ComboBox);
    _caption->setBuddy(_selector);
    predefined->addWidget(_empty);
    predefined->addWidget(_caption);
    predefined->addSpacing(10);
    predefined->addWidget(_selector);
    column->addWidget(_predefined);

    _custom = new QWidget;
    auto* custom = new QVBoxLayout(_custom);
    custom->setContentsMargins(0, 0, 0, 0);
    custom->setSpacing(20);
    _publicIp = new TWInput(TWInputType::text, QString());
    _privateUrl = new TWInput(TWInputType::text, QString());
    custom->addWidget(_publicIp);
    custom->addWidget(_privateUrl);
    column->addWidget(_custom);

    _connectRow = new QWidget;
    auto* connectRow = new QVBoxLayout(_connectRow);
    connectRow->setContentsMargins(0, 20, 0, 0);
    connectRow->setSpacing(0);
    // One button per look: the type is fixed when a button is made, and the pressed button
    // must survive the rebuild that its own press sets off.
    // Each button names one action: Connect while disconnected, Disconnect (or the wait) otherwise.
    _connectPrimary = new TWButton(QString(), TWButtonType::primary, [this] { onConnectPressed(); });
    _connectSecondary = new TWButton(QString(), TWButtonType::secondary, [this] { onConnectPressed(); });
    connectRow->addWidget(_connectPrimary);
    connectRow->addWidget(_connectSecondary);
    column->addWidget(_connectRow);

    column->addSpacing(15);
    _modeLink =
        new TWButton(QString(), TWButtonType::link, [] { provider().toggleCustomMode(AppView::live()); });
    _modeLink->setTextAlignment(Qt::AlignLeft);
    column->addWidget(_modeLink);
    column->addSpacing(50);
    column->addStretch(1);

    _scroll->setWidget(content);
    _scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns on the background fill of the widget it is given, so this has
    // to come after that call. With both fills off, the pane's own white shows through.
    content->setAutoFillBackground(false);
    _stack->addWidget(_scroll);
    _stack->addWidget(failed);

    // A child of the pane that joins no layout, so it can float over the corner while the content
    // scrolls beneath it; placeOpenInBrowser gives it its geometry. The address is read at the
    // press, not when the button is made.
    _openInBrowser = new TWButton(
        QString(), TWButtonType::secondary, [] { openUrlInBrowser(provider().serviceUrl()); }, this);
    _openInBrowser->setButtonHeight(25);
    _openInBrowser->setTextStyle(TWTextStyle{12, {}, {}});
    _openInBrowser->setBackgroundColor(Qt::white);
    _openInBrowser->setIconResource(QStringLiteral(":/assets/icons/icon_open_in_new.svg"));

    follow(provider());
    // Whether the connect button is enabled depends on the texts of both fields, so each edit has
    // to redraw it.
    connect(_publicIp->lineEdit(), &QLineEdit::textChanged, this, &InvServLeft::rebuild);
    connect(_privateUrl->lineEdit(), &QLineEdit::textChanged, this, &InvServLeft::rebuild);
    // Has to come last: it writes to widgets from every part of the constructor, and their
    // pointers have no value before that.
    rebuild();
}

// The timer's context is the provider and the lambda captures nothing of the pane, so the call
// still runs after this widget is gone. With the pane as context it would be dropped along with
// it.
InvServLeft::~InvServLeft() {
    // The next opening starts from the loading view again.
    QTimer::singleShot(AppTimings::pageDelay, &provider(), [] { provider().clearReadyState(); });
}

QLineEdit* InvServLeft::publicIpController() const {
    return _publicIp->lineEdit();
}

QLineEdit* InvServLeft::privateUrlController() const {
    return _privateUrl->lineEdit();
}

// Reconnecting is the one state whose status row borrows the button's label. For the other states
// the row takes its words from sdkStateText.
QString InvServLeft::getCurrentStatusText(SDKState state, bool forButton) {
    // A state this page has no words for reads "Unknown state" on both.
    if (forButton || state == SDKState::reconnecting)
        return InvisibleServiceProvider::connectButtonLabel(state);
    return sdkStateText(state);
}

bool InvServLeft::showsLoading() const {
    return _stack->currentIndex() == 0;
}

bool InvServLeft::showsError() const {
    return _stack->currentIndex() == 2;
}

// isHidden reads the button's own flag. isVisible would be false for both buttons whenever the
// pane itself is off screen.
TWButton* InvServLeft::connectButton() const {
    // The one on show: it names the state the page last drew.
    return _connectSecondary->isHidden() ? _connectPrimary : _connectSecondary;
}

void InvServLeft::rebuild() {
    const auto& p = provider();
    // Ready wins over an error: the content shows even if loadError is still set. With neither,
    // the loading view stays.
    _stack->setCurrentIndex(p.isReady() ? 1 : p.loadError() ? 2 : 0);
    _errorText->setText(p.loadError() ? msg::error::error_message(*p.loadError()) : QString());
    // Read once and handed down, so the dot, the status text and the button of one pass describe
    // the same state.
    const SDKState state = p.sdkState();

    _title->setText(QStringLiteral("Invisible Services"));
    _dot->setColor(state == SDKState::connected ? kServiceDotOn : kServiceDotOff);
    tw::a11y::setLabelText(_status, msg::status::status_status(getCurrentStatusText(state, false)));

    _predefined->setVisible(!p.showCustomService());
    _custom->setVisible(p.showCustomService());
    // Only the form on show is refreshed; the other is brought up to date by the rebuild that
    // reveals it. Both paths end in renderConnectButton, so the shared button is redrawn in either
    // mode.
    if (p.showCustomService())
        renderCustomService(state);
    else
        renderPredefinedServices(state);

    _modeLink->setLabel(p.showCustomService() ? msg::invisible_services::go_back_to_my_services()
                                              : msg::invisible_services::access_custom_service());
    // The same lock disables the selector and the custom fields, so neither the mode nor the
    // target can be changed from the pane while it holds.
    _modeLink->setDisabledState(p.routeLocked());

    _openInBrowser->setLabel(msg::invisible_services::open_service_in_browser());
    _openInBrowser->setVisible(p.isReady() && state == SDKState::connected);
    placeOpenInBrowser();
}

// With an empty list, one line of text replaces the caption, the selector and the connect row.
// Otherwise that line is hidden and the other three show.
void InvServLeft::renderPredefinedServices(SDKState state) {
    const auto& p = provider();
    const bool empty = p.services().isEmpty();
    _empty->setText(msg::invisible_services::you_dont_yet_have_any_service_if_you_want_to_access_ser());
    _empty->setVisible(empty);
    _caption->setText(msg::invisible_services::please_select_a_service());
    // rebuild runs often, and Qt reports a new accessible name to screen readers, so the name is
    // set only when it differs.
    if (_selector->accessibleName() != _caption->text())
        _selector->setAccessibleName(_caption->text());
    _caption->setVisible(!empty);
    _selector->setLabel(p.selectedService() ? convertServiceToString(*p.selectedService())
                                            : msg::invisible_services::please_select_one());
    _selector->setDisabledState(p.routeLocked());
    _selector->setVisible(!empty);
    renderConnectButton(state, !empty);
}

void InvServLeft::renderCustomService(SDKState state) {
    const bool locked = provider().routeLocked();
    _publicIp->setLabel(msg::invisible_services::public_ip_of_the_server());
    _publicIp->setDisabledState(locked);
    _privateUrl->setLabel(msg::invisible_services::private_url_of_the_service());
    _privateUrl->setDisabledState(locked);
    renderConnectButton(state, true);
}

// Both buttons get the same label, enabled and loading state, and then one of them is put on show.
// When connected, for example, current is the secondary button and the primary one is hidden. The
// state drawn is stored at the end for onConnectPressed.
void InvServLeft::renderConnectButton(SDKState state, bool shown) {
    const bool enabled = provider().connectEnabled(form());
    const bool busy = InvisibleServiceProvider::isBusy(state);
    const QString label = getCurrentStatusText(state, true);
    TWButton* current = state == SDKState::disconnected ? _connectPrimary : _connectSecondary;
    for (TWButton* button : {_connectPrimary, _connectSecondary}) {
        button->setLabel(label);
        button->setDisabledState(!enabled);
        button->setLoading(busy);
    }
    tw::swapVisible(current, current == _connectPrimary ? _connectSecondary : _connectPrimary);
    _connectRow->setVisible(shown);
    _shownState = state;
}

InvisibleServiceProvider::CustomForm InvServLeft::form() const {
    return {_publicIp->text(), _privateUrl->text()};
}

void InvServLeft::openSelectServiceDialog() {
    const auto& p = provider();
    // The callback holds no pointer to the pane and looks up the window at the moment of the
    // choice, so it does not depend on the pane still being there.
    showSelectServiceDialog(
        this, [](int index) { provider().chooseService(AppView::live(), index); }, p.services(),
        indexOfSelected(), msg::invisible_services::select_a_service());
}

// Passes the stored _shownState rather than the provider's state at this moment, so the provider
// learns which label the user pressed even if the state has moved on since the last drawing. The
// redraw may overwrite that value and therefore comes afterwards.
void InvServLeft::onConnectPressed() {
    // The window may be gone when a refusal comes back: it is told to the window there is then.
    startDetached(provider().pressConnect(AppView::live(), form(), _shownState), "connect to service");
    refreshNow();
}

// The browser button is placed at every showing, but the load is started only at the first. The
// timer's context is the pane, so destroying the pane within the delay cancels the load; once
// started, the task no longer depends on it.
void InvServLeft::showEvent(QShowEvent* e) {
    TWView::showEvent(e);
    placeOpenInBrowser();
    if (_opened)
        return;
    _opened = true;
    QTimer::singleShot(AppTimings::pageDelay, this,
                       [] { startDetached(provider().fetchData(), "load the services"); });
}

void InvServLeft::resizeEvent(QResizeEvent* e) {
    TWView::resizeEvent(e);
    placeOpenInBrowser();
}

// The size hint can change with the label, so rebuild calls this as well as the show and resize
// handlers. In a pane of 800 by 600 with a hint of 160 by 25, x is 800 - 20 - 160 = 620 and y is
// 600 - 20 - 25 = 555. raise keeps the button above the stack's views, which are its siblings.
void InvServLeft::placeOpenInBrowser() {
    const QSize size = _openInBrowser->sizeHint();
    _openInBrowser->setGeometry(width() - kCornerInset - size.width(),
                                height() - kCornerInset - size.height(), size.width(), size.height());
    _openInBrowser->raise();
}
