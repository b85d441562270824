/*
 * Holds the frame of the signed-in window and swaps the page inside it when the route changes. A
 * sidebar choice only asks the router to navigate; the router's change then leads to rebuild,
 * which marks the entry, refreshes the top bar and makes the new page. Each new page also leaves a
 * text in _arrival, which is spoken once the window is visible.
 */
#include "app/screens/main_page/main_page.h"

#include "app/components/accessibility.h"
#include "app/components/layouts.h"
#include "app/core/app_view.h"
#include "app/core/detached.h"
#include "app/providers/auth_provider.h"
#include "app/providers/invisible_access_provider.h"
#include "app/providers/invisible_service_provider.h"
#include "app/screens/main_page/dialogs.h"
#include "app/screens/main_page/tw_sidebar.h"
#include "app/screens/main_page/tw_topbar.h"
#include "app/utils/open_url_in_browser.h"
#include "app/utils/show_alert.h"
#include "config/config.h"
#include "i18n/messages.h"
#include "runtime/log_desktop.h"

#include <QTimer>
#include <QVBoxLayout>

namespace {
// The labels double as keys: rebuild hands one to the sidebar, which finds its entry by it, so
// they have to differ from each other.
QList<NavItem> navItems() {
    // Fixed labels, the same in every locale.
    return {
        {AppRoute::invisibleAccess, QStringLiteral("Access"), QStringLiteral(":/assets/icons/icon_bulb.png")},
        {AppRoute::invisibleServices, QStringLiteral("Services"),
         QStringLiteral(":/assets/icons/icon_ghost.png")}};
}

QWidget* whiteArea() {
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, Qt::white);
    page->setPalette(pal);
    return page;
}
} // namespace

MainPage::MainPage(QWidget* parent) : TWView(parent) {
    _topbar = new TWTopbar;
    _sidebar = new TWSidebar(navItems());
    _layout = new LayoutMain(_topbar, _sidebar, whiteArea());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_layout);

    // Captured by value below, since the callbacks run long after this local is gone.
    const QString account = QString::fromUtf8(Config::ACCOUNT_HOST);
    _topbar->setOnPlan([account] { openUrlInBrowser(account + QStringLiteral("/dashboard/plan/")); });
    _topbar->setOnItem([this, account](TWTopbarItem item) {
        switch (item) {
        case TWTopbarItem::myAccount:
            openUrlInBrowser(account + QStringLiteral("/dashboard/profile/"));
            break;
        case TWTopbarItem::settings:
            showSettingsDialog(this);
            break;
        case TWTopbarItem::changeLanguage:
            showChangeLanguageDialog(this);
            break;
        case TWTopbarItem::reportBug:
            showLogsDialog(this);
            break;
        case TWTopbarItem::signOut:
            startDetached(signOut(), "signOut");
            break;
        }
    });
    _sidebar->setOnSelect([this](const NavItem& item) {
        const AppRoute current = AppRouterProvider::instance().currentRoute();
        for (const NavItem& selected : navItems())
            if (selected.route == current && selected.label == item.label)
                return; // the page already shown
        // navigateTo reports a refusal by throwing. It is caught here and shown as an alert,
        // because an exception must not travel on through Qt's event handling.
        try {
            AppRouterProvider::instance().navigateTo(item.route);
        } catch (const NavigateError& e) {
            showAlert(this, e.message());
        }
    });

    follow(AppRouterProvider::instance());
    follow(AuthProvider::instance());
    follow(InvisibleAccessProvider::instance());
    follow(InvisibleServiceProvider::instance());
    // Fills the frame for the current route at once. The window is not visible yet, so the arrival
    // text waits for showEvent.
    rebuild();
}

QWidget* MainPage::pageArea() const {
    return _layout->page();
}

// Runs for changes of any followed provider, so most of it must bear repetition. Only the part
// guarded by _pageRoute creates something new.
void MainPage::rebuild() {
    const AppRoute route = AppRouterProvider::instance().currentRoute();
    QString selected;
    for (const NavItem& item : navItems())
        if (item.route == route)
            selected = item.label;
    // A route outside the sidebar leaves the last entry marked.
    if (!selected.isEmpty())
        _sidebar->setSelected(selected);
    const auto& user = AuthProvider::instance().user();
    _topbar->setAccountText(user ? user->name : QStringLiteral("User"));
    _topbar->setPlanText(msg::app::plan_plan(user ? user->getPlanDisplayName() : QStringLiteral("Unknown")));
    // _pageRoute keeps the page alive across unrelated notifications; without it each one would
    // replace the page and lose what was typed there. At the first feature route it is empty, so a
    // page is made. A second pass with the same route skips this block, and a switch to the other
    // feature enters it again.
    if ((route == AppRoute::invisibleAccess || route == AppRoute::invisibleServices) && _pageRoute != route) {
        _pageRoute = route;
        // Without a factory, or when it returns null, the area stays white.
        QWidget* page = pageFactory ? pageFactory(route) : nullptr;
        _layout->setPage(page ? page : whiteArea());
        // Where the user arrived: the page's heading (its status line speaks for itself as
        // it appears). Focus stays where it is, on the sidebar's entry after a choice there.
        const QString heading = route == AppRoute::invisibleAccess ? QStringLiteral("Invisible Access")
                                                                   : QStringLiteral("Invisible Services");
        _arrival = heading;
        // An entry chosen by keyboard keeps the focus and is now selected. Orca tells a change
        // of the focused object's selected state only when Space made it, so after Enter the
        // announcement says it first.
        if (QWidget* entry = _sidebar->selectedCell(); entry && entry->hasFocus())
            _arrival = msg::app::name_selected(selected) + QStringLiteral(". ") + heading;
        // Put off to the next turn of the event loop, after the current redraw is done. The
        // context drops the call if the window is destroyed first.
        QTimer::singleShot(0, this, &MainPage::announceArrival);
    }
}

void MainPage::showEvent(QShowEvent* e) {
    TWView::showEvent(e);
    announceArrival();
}

// Reached from both the timer and showEvent. While hidden it keeps the text for the later showing;
// once spoken the text is cleared, so the second caller finds nothing to say.
void MainPage::announceArrival() {
    if (!isVisible() || _arrival.isEmpty())
        return;
    tw::a11y::announce(this, _arrival);
    _arrival.clear();
}

// Nothing after the await touches this object, so the window may be destroyed while the sign-out
// is still under way.
QCoro::Task<void> MainPage::signOut() {
    // The page goes with the sign-out: a refused stop is told to the window itself.
    co_await AuthProvider::instance().signOut(AppView::live());
}
