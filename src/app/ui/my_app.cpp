#include "app/ui/my_app.h"
#include "app/components/map/tw_map.h"
#include "app/components/tw_button.h"
#include "app/components/theme.h"
#include "app/core/app_timings.h"
#include "app/providers/app_router_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/global_provider.h"
#include "app/providers/invisible_access_provider.h"
#include "app/providers/invisible_service_provider.h"
#include "app/screens/main_page/invisible_access/inv_access_left.h"
#include "app/screens/screens.h"
#include "app/ui/desktop_seam.h"
#include "app/ui/root_view.h"
#include "config/config.h"
#include "i18n/translations.h"
#include "runtime/perf_probe.h"
#include "runtime/preferences.h"
#include "runtime/run_on_boot_desktop.h"
#include "runtime/single_instance.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <functional>

namespace {
// The toolkit's own texts (text-field menus and the like) in the current language.
void applyToolkitLocale(QApplication& app, AppLocale locale) {
    static QTranslator* translator = nullptr;
    if (translator) {
        QApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    QLocale::setDefault(QLocale(languageCode(locale)));
    auto* next = new QTranslator(&app);
    if (next->load(QLocale(languageCode(locale)), QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(next);
        translator = next;
    } else {
        delete next;
    }
}

// What the start-up benchmark watches: the first screen painted and taking input; asked for,
// the map button pressed once the page has settled, and the wide page with its map painted.
void watchForBenchmark(PerfProbe& probe, RootView* root) {
    probe.watch(root, [root] {
        const auto route = root->shownRoute();
        return route == AppRoute::signin || route == AppRoute::invisibleAccess;
    });
    if (qgetenv("TARNWICK_PROBE_ACTION") != "show-map")
        return;
    probe.act(
        [root] {
            const auto lefts = root->findChildren<InvAccessLeft*>();
            if (lefts.isEmpty() || !lefts.first()->mapButton()->isVisible())
                return false;
            lefts.first()->mapButton()->click();
            return true;
        },
        [root] {
            const auto maps = root->findChildren<TWMap*>();
            return root->width() >= Config::WINDOW_MAP_WIDTH && !maps.isEmpty() && maps.first()->isVisible() &&
                   maps.first()->width() > 0;
        });
}

} // namespace

int runMyApp(QApplication& app, SingleInstance* instance) {
    // The stored preferences, then the saved language (or the desktop's).
    TarnwickPreferences::initSync();
    const AppLocale locale = LocaleSettings::setLocaleRaw(TarnwickPreferences::startLanguage());
    applyToolkitLocale(app, locale);
    QObject::connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, &app,
                     [&app](AppLocale locale) { applyToolkitLocale(app, locale); });
    PerfProbe::phase("locale");

    // Start at sign-in: the name and the program the autostart entry names.
    RunOnBoot::setIdentity(QString::fromUtf8(Config::APP_NAME), QApplication::applicationFilePath());

    // The look, then the state holders in their order, then the root view.
    tw::installTheme();
    PerfProbe::phase("theme");
    GlobalProvider::instance();
    AppRouterProvider::instance();
    AuthProvider::instance();
    InvisibleAccessProvider::instance();
    InvisibleServiceProvider::instance();
    installScreens();
    PerfProbe::phase("state");

    // On the heap: the close sequence destroys the window itself. Boot starts at once; the
    // window shows its first real screen, or the loading screen to a user who waits.
    auto* root = new RootView;
    root->resize(Config::WINDOW_WIDTH, Config::WINDOW_HEIGHT);
    root->startBoot();
    PerfProbe::phase("root-view");
    if (PerfProbe* probe = PerfProbe::fromEnvironment(&app))
        watchForBenchmark(*probe, root);
    root->showWhenReady(AppTimings::firstShowLimit);
    // The desktop around the window: the panel's icon, the application icon, hand-overs from a
    // second start, the session manager.
    new DesktopSeam(root, instance);
    return app.exec();
}
