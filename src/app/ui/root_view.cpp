#include "app/ui/root_view.h"
#include "app/ui/window_tiling.h"

#include "app/application.h"
#include "app/components/accessibility.h"
#include "app/components/layouts.h"
#include "app/components/tw_containers.h"
#include "app/components/tw_focus.h"
#include "app/components/tw_view.h"
#include "app/core/detached.h"
#include "app/providers/global_provider.h"
#include "app/providers/invisible_access_provider.h"
#include "app/ui/modal_host.h"
#include "app/ui/snack_bar.h"
#include "config/config.h"
#include "runtime/perf_probe.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QTimer>
#include <QVBoxLayout>

RootView::RootView(QWidget* parent) : QWidget(parent) {
    tw::a11y::install();
    setWindowTitle(QString::fromUtf8(Config::APP_DISPLAY_NAME));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    resize(Config::WINDOW_WIDTH, Config::WINDOW_HEIGHT);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _banner = new TWScreenBanner(this);
    layout->addWidget(_banner);
    _refresh.follow(AppRouterProvider::instance());
    _refresh.follow(GlobalProvider::instance());
    AppView::install(this);
    _showLimit.setSingleShot(true);
    _showLimit.setTimerType(Qt::PreciseTimer);
    connect(&_showLimit, &QTimer::timeout, this, &RootView::showFirst);
    refresh();
}

RootView::~RootView() {
    // A link loss after the window is gone must not reach it.
    if (AppView::current() == this)
        AppView::install(nullptr);
    TarnwickApplication::instance().forgetView(this);
}

RootView* RootView::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* root = qobject_cast<RootView*>(const_cast<QWidget*>(w)))
            return root;
    return nullptr;
}

QWidget* RootView::currentScreen() const {
    return _banner->screen();
}

void RootView::refresh() {
    const AppRoute route = AppRouterProvider::instance().currentRoute();
    if (_shownRoute == route)
        return; // the screen observes its own state holders
    // The two feature routes share the main page, which follows the router itself.
    const auto isMain = [](AppRoute r) {
        return r == AppRoute::invisibleAccess || r == AppRoute::invisibleServices;
    };
    const bool keep = _shownRoute && isMain(*_shownRoute) && isMain(route) && currentScreen();
    _shownRoute = route;
    if (!keep && screenFactory) {
        // Nobody sees the loading screen of a window that has not been shown yet: it is built
        // at the first show, and a first real screen that comes before that is built instead.
        _screenPending = route == AppRoute::loading && !_firstShown && !isVisible();
        if (!_screenPending)
            buildScreen(route);
    }
    // After the screen's own refreshes, which this turn of the loop has queued: the window shows
    // it complete.
    if (_showPending && route != AppRoute::loading)
        QTimer::singleShot(0, this, &RootView::showFirst);
}

void RootView::buildScreen(AppRoute route) {
    _screenPending = false;
    _banner->setScreen(screenFactory(route));
    // A screen built before the first show: its background pictures start decoding now, at the
    // size the window opens with, which the screens fill.
    if (!isVisible())
        for (CoverImage* cover : _banner->findChildren<CoverImage*>())
            cover->prepare(size(), devicePixelRatioF());
    PerfProbe::phase("screen");
    QTimer::singleShot(0, this, &RootView::focusNewScreen);
}

void RootView::setVisible(bool visible) {
    if (visible && _screenPending && _shownRoute)
        buildScreen(*_shownRoute);
    QWidget::setVisible(visible);
}

void RootView::startBoot() {
    if (_booted)
        return;
    _booted = true;
    startDetached(TarnwickApplication::instance().boot(this), "boot");
}

void RootView::showWhenReady(std::chrono::milliseconds limit) {
    if (_firstShown)
        return;
    _showPending = true;
    if (_shownRoute && *_shownRoute != AppRoute::loading) {
        QTimer::singleShot(0, this, &RootView::showFirst);
        return;
    }
    _showLimit.start(limit);
}

void RootView::showFirst() {
    _showPending = false;
    _showLimit.stop();
    if (_firstShown || _closing)
        return;
    _firstShown = true;
    // Normal, whatever state the window system left it in; shown, the layouts place the screen.
    setWindowState(Qt::WindowNoState);
    showNormal();
    raise();
    activateWindow();
    PerfProbe::phase("shown");
    QTimer::singleShot(0, this, &RootView::focusNewScreen);
}

void RootView::focusNewScreen() {
    // The control that had focus went with the old screen: the user starts in the new screen's
    // first empty field (a pointer user sees no change: the field's label floats only once
    // typing starts), or, moving by keyboard, at its top.
    if (!isVisible())
        return; // the first show places the focus, once the screen is laid out
    QWidget* focus = focusWidget();
    if (topModal() || (focus && focus != this && focus->isVisible()))
        return;
    if (tw::focusFirstEmptyField(_banner) || !tw::keyboardNavigation())
        return;
    if (QWidget* first = tw::firstFocusable(_banner))
        tw::focusWidget(first);
}

bool RootView::focusNextPrevChild(bool next) {
    ModalLayer* modal = topModal();
    QWidgetList chain = tw::focusChain(modal ? modal->frame() : _banner);
    // The message bar's action is reachable while the bar shows.
    if (_snackBar && _snackBar->isVisible())
        chain += tw::focusChain(_snackBar);
    if (chain.isEmpty())
        return true; // focus stays where it is, also on a dialog without controls
    const qsizetype at = chain.indexOf(QApplication::focusWidget());
    qsizetype target;
    if (at < 0)
        target = next ? 0 : chain.size() - 1;
    else
        target = (at + (next ? 1 : -1) + chain.size()) % chain.size();
    tw::focusWidget(chain.at(target), next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

ModalLayer* RootView::openModal(QWidget* frame, bool dim) {
    auto* layer = new ModalLayer(frame, this, dim);
    _modals.append(layer);
    connect(layer, &ModalLayer::closed, this, [this, layer] { _modals.removeAll(layer); });
    if (_snackBar)
        _snackBar->raise();
    return layer;
}

int RootView::modalCount() const {
    int n = 0;
    for (const auto& m : _modals)
        if (m && m->isVisible())
            ++n;
    return n;
}

ModalLayer* RootView::topModal() const {
    for (auto it = _modals.crbegin(); it != _modals.crend(); ++it)
        if (*it && (*it)->isVisible())
            return *it;
    return nullptr;
}

SnackBar* RootView::snackBar() const {
    // Made at its first message: most runs show none, and its button's style sheet and texts
    // would be laid out for nothing at every start.
    if (!_snackBar)
        _snackBar = new SnackBar(const_cast<RootView*>(this));
    return _snackBar;
}

void RootView::showAlert(const QString& text) {
    // Put up after the current frame: two alerts in one frame leave only the second.
    QPointer<SnackBar> bar = snackBar();
    QTimer::singleShot(0, this, [bar, text] {
        if (bar)
            bar->showMessage(text);
    });
}

void RootView::openUrl(const QUrl& url) {
    if (urlOpener)
        urlOpener(url);
    else
        QDesktopServices::openUrl(url);
}

void RootView::resizeWindow(int w, int h) {
    if (isMaximized() || isFullScreen())
        showNormal();
    resize(w, h);
}

void RootView::closeAllDialogs() {
    // Topmost first, until only the root is left.
    while (ModalLayer* layer = topModal())
        layer->close();
    // The message bar goes too: its message is about the page or dialog that has gone.
    if (_snackBar)
        _snackBar->hide();
}

void RootView::destroyWindow() {
    hide();
    deleteLater();
}

void RootView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Shown by someone else (a view test, a hand-over): nothing is pending any more.
    _firstShown = true;
    _showPending = false;
    _showLimit.stop();
    if (_bootOnShow)
        startBoot();
}

void RootView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // A compositor tiles or untiles a window with a new size.
    updateMapToggle();
}

void RootView::updateMapToggle() {
    // Minimising keeps whatever held before.
    const Qt::WindowStates state = windowState();
    if (state & Qt::WindowMinimized)
        return;
    const bool tiled = tiledProbe ? tiledProbe(this) : window_tiling::isTiled(this);
    const bool canToggle = !(state & (Qt::WindowMaximized | Qt::WindowFullScreen)) && !tiled;
    InvisibleAccessProvider& access = InvisibleAccessProvider::instance();
    if (access.canToggleMap() != canToggle)
        access.setCanToggleMap(canToggle);
}

void RootView::closeEvent(QCloseEvent* e) {
    // The close button only reports the request; the close sequence decides.
    e->ignore();
    if (_closing)
        return;
    _closing = true;
    startDetached(TarnwickApplication::instance().closeWindow(), "close");
}

void RootView::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) {
        updateMapToggle();
    } else if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (auto* view = qobject_cast<TWView*>(currentScreen()))
            view->rebuild();
    }
}
