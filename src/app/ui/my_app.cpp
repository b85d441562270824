#include "app/ui/my_app.h"
#include "app/components/theme.h"
#include "app/providers/app_router_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/global_provider.h"
#include "app/providers/invisible_access_provider.h"
#include "app/providers/invisible_service_provider.h"
#include "app/screens/screens.h"
#include "app/ui/root_view.h"
#include "config/config.h"
#include "i18n/translations.h"
#include "runtime/log_desktop.h"
#include "runtime/preferences.h"
#include "runtime/run_on_boot_desktop.h"
#include "shared/exceptions.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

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
} // namespace

int runMyApp(QApplication& app) {
    // 2. Preferences, 3. the saved (or the desktop's) language.
    TarnwickPreferences::initSync();
    QString language;
    try {
        language = TarnwickPreferences::getLanguage();
    } catch (const TypeError& e) {
        logger().error(QStringLiteral("Cannot read the language preference"), e.message());
        language = languageCode(AppLocaleUtils::findDeviceLocale());
    }
    applyToolkitLocale(app, LocaleSettings::setLocaleRaw(language));
    QObject::connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, &app,
                     [&app](AppLocale locale) { applyToolkitLocale(app, locale); });

    // 5. Autostart facility.
    RunOnBoot::setIdentity(QString::fromUtf8(Config::APP_NAME), QApplication::applicationFilePath());

    // The look, then the state holders in their order, then the root view.
    tw::installTheme();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/icons/tarnwick-orva.png")));
    GlobalProvider::instance();
    AppRouterProvider::instance();
    AuthProvider::instance();
    InvisibleAccessProvider::instance();
    InvisibleServiceProvider::instance();
    installScreens();

    // On the heap: the close sequence destroys the window itself.
    auto* root = new RootView;
    root->resize(600, 720);
    // Shown normal, whatever state the window system left it in.
    root->setWindowState(Qt::WindowNoState);
    root->showNormal();
    root->raise();
    root->activateWindow();
    return app.exec();
}
