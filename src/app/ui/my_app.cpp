#include "app/ui/my_app.h"
#include "app/components/theme.h"
#include "app/providers/app_router_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/global_provider.h"
#include "app/providers/invisible_access_provider.h"
#include "app/providers/invisible_service_provider.h"
#include "app/screens/screens.h"
#include "app/ui/root_view.h"
#include "app/ui/status_icon.h"
#include "app/ui/window_activation.h"
#include "config/config.h"
#include "i18n/translations.h"
#include "runtime/perf_probe.h"
#include "runtime/preferences.h"
#include "runtime/run_on_boot_desktop.h"
#include "runtime/single_instance.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QPixmap>
#include <QPointer>
#include <QSessionManager>
#include <QTimer>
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

// The application icon, from the same files the installation puts into the icon theme.
QIcon appIcon() {
    QIcon icon;
    // The sizes a window manager shows a window by; larger ones (launchers, the task switcher
    // of some desktops) come from the installed icon theme through the desktop entry. Each
    // size is decoded here and sent to the window system with the window.
    for (int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(QPixmap::fromImage(tw::appIconImage(size)));
    return icon;
}

// Runs `action` once the event loop is free after the window's first paint.
void afterFirstPaint(QWidget* window, std::function<void()> action) {
    class Filter : public QObject {
    public:
        Filter(QWidget* window, std::function<void()> action) : QObject(window), _action(std::move(action)) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                watched->removeEventFilter(this);
                QTimer::singleShot(0, this, [this] {
                    _action();
                    deleteLater();
                });
            }
            return false;
        }

    private:
        std::function<void()> _action;
    };
    window->installEventFilter(new Filter(window, std::move(action)));
}
} // namespace

int runMyApp(QApplication& app, SingleInstance* instance) {
    // The stored preferences, then the saved language (or the desktop's).
    TarnwickPreferences::initSync();
    applyToolkitLocale(app, LocaleSettings::setLocaleRaw(TarnwickPreferences::startLanguage()));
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

    // On the heap: the close sequence destroys the window itself.
    auto* root = new RootView;
    root->resize(Config::WINDOW_WIDTH, Config::WINDOW_HEIGHT);
    PerfProbe::phase("root-view");
    if (PerfProbe* probe = PerfProbe::fromEnvironment(&app))
        probe->watch(root, [root] {
            const auto route = root->shownRoute();
            return route == AppRoute::signin || route == AppRoute::invisibleAccess;
        });
    // Shown normal, whatever state the window system left it in.
    root->setWindowState(Qt::WindowNoState);
    root->showNormal();
    root->raise();
    root->activateWindow();
    PerfProbe::phase("shown");
    // The status icon in the panel, once the first frame is on screen.
    auto* statusIcon = new StatusIcon(root);
    // The icon is not part of the first frame: decoding it waits until that is on screen.
    afterFirstPaint(root, [statusIcon] {
        QApplication::setWindowIcon(appIcon());
        statusIcon->windowShown();
    });

    if (instance) {
        QPointer<RootView> window = root;
        instance->activate = [window](const ActivationRequest& request) {
            if (!window || window->isClosing())
                return false;
            bringToFront(window, request);
            return true;
        };
    }
    // The autostart entry starts the client at login; the session manager need not restart it
    // (it would pass options the client does not take).
    QObject::connect(&app, &QGuiApplication::saveStateRequest, &app,
                     [](QSessionManager& manager) { manager.setRestartHint(QSessionManager::RestartNever); });
    return app.exec();
}
