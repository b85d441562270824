#include "app/screens/main_page/invisible_access/invisible_access_page.h"

#include "app/components/layouts.h"
#include "app/components/map/tw_map.h"
#include "app/components/tw_focus.h"
#include "app/core/app_timings.h"
#include "app/core/app_view.h"
#include "app/core/detached.h"
#include "app/providers/invisible_access_provider.h"
#include "app/screens/main_page/invisible_access/inv_access_left.h"
#include "app/screens/main_page/invisible_access/inv_access_right.h"
#include "app/ui/root_view.h"
#include "config/config.h"
#include "runtime/log_desktop.h"
#include "shared/exceptions.h"

#include <QApplication>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The left pane's width beside the map.
constexpr int kLeftColumnWidth = 380;
} // namespace

InvisibleAccessPage::InvisibleAccessPage(QWidget* parent) : TWView(parent) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _left = new InvAccessLeft(errorMessage);
    _layout->addWidget(_left);
    follow(InvisibleAccessProvider::instance());
    rebuild();

    // After the page is on screen, so that the spinner shows while the lists load.
    QPointer<InvisibleAccessPage> self(this);
    QTimer::singleShot(AppTimings::pageDelay, this, [self] {
        if (self)
            startDetached(self->load(), "InvisibleAccessPage.load");
    });
}

InvisibleAccessPage::~InvisibleAccessPage() {
    // The page is gone by then; the state holder outlives it and takes the timer.
    InvisibleAccessProvider* provider = &InvisibleAccessProvider::instance();
    QTimer::singleShot(AppTimings::pageDelay, provider, [provider] { provider->clearReadyState(); });
}

QCoro::Task<void> InvisibleAccessPage::load() {
    QPointer<InvisibleAccessPage> self(this);
    std::optional<QString> failure;
    try {
        co_await InvisibleAccessProvider::instance().fetchData();
    } catch (const TarnwickAPIException& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        logger().error(QStringLiteral("Cannot load the Invisible Access data"), errorText(e));
        // Fixed English in every language.
        failure = QStringLiteral("Application encountered an unknown error.");
    }
    if (!self)
        co_return;
    if (failure)
        self->errorMessage = failure;
    self->rebuild();
    if (!failure)
        self->schedulePrepare();
}

void InvisibleAccessPage::rebuild() {
    _left->setErrorMessage(errorMessage);
    applyLayout();
}

void InvisibleAccessPage::resizeEvent(QResizeEvent* event) {
    TWView::resizeEvent(event);
    // The map button resizes the window without any state changing: the width decides alone.
    applyLayout();
}

void InvisibleAccessPage::applyLayout() {
    const AppView* view = RootView::of(this);
    if (!view)
        view = AppView::current();
    const bool wide = view && InvisibleAccessProvider::instance().screenBigEnoughForMap(*view);
    if (wide == showsMap())
        return;
    // Moving the pane hides it for a moment, and the focus would leave for the next control
    // outside it: the control that had the focus in the pane (the map button just pressed by
    // keyboard) keeps it.
    QPointer<QWidget> focus = QApplication::focusWidget();
    if (focus && !_left->isAncestorOf(focus))
        focus = nullptr;
    if (wide) {
        _layout->removeWidget(_left);
        _right = _preparedRight ? _preparedRight.release() : new InvAccessRight;
        _columns = new Layout2Columns(_left, _right, kLeftColumnWidth);
        _layout->addWidget(_columns);
        // Now rather than on the layout's next turn, so that the focus can return into it.
        _columns->show();
    } else {
        Layout2Columns* columns = _columns;
        _columns = nullptr;
        _right = nullptr;
        _layout->removeWidget(columns);
        _left->setParent(this);
        _layout->addWidget(_left);
        columns->hide();
        columns->deleteLater();
        schedulePrepare();
    }
    _left->show();
    // The map button's text follows the window's width.
    _left->rebuild();
    if (focus && focus->isVisible() && !focus->hasFocus())
        tw::focusWidget(focus);
}

QSize InvisibleAccessPage::mapSizeWhenShown() const {
    // The page grows with the window, and the left pane keeps its width.
    const QSize growth = QSize(Config::WINDOW_MAP_WIDTH, Config::WINDOW_HEIGHT) - window()->size();
    return size() + growth - QSize(kLeftColumnWidth, 0);
}

void InvisibleAccessPage::schedulePrepare() {
    QTimer::singleShot(AppTimings::mapPrepareDelay, this, &InvisibleAccessPage::prepareMap);
}

void InvisibleAccessPage::prepareMap() {
    if (showsMap() || _preparedRight)
        return;
    const QSize size = mapSizeWhenShown();
    if (size.isEmpty())
        return;
    _preparedRight = std::make_unique<InvAccessRight>();
    _preparedRight->map()->prepareFirstPaint(size);
}

QWidget* createInvisibleAccessPage() {
    return new InvisibleAccessPage;
}
