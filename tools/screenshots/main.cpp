// Walks the client through every screen and dialog against tarnwickd-sim, headless, and saves
// one PNG per screen and locale. Usage: tarnwick-screenshots --sim PATH --out DIR [--locales en,de]
#include "app/application.h"
#include "app/components/layouts.h"
#include "app/components/theme.h"
#include "app/components/tw_button.h"
#include "app/components/tw_input.h"
#include "app/core/app_timings.h"
#include "app/ipc_client/ipc_client.h"
#include "app/providers/app_router_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/global_provider.h"
#include "app/providers/invisible_access_provider.h"
#include "app/providers/invisible_service_provider.h"
#include "app/screens/auth/auth_card.h"
#include "app/screens/auth/auth_screen.h"
#include "app/screens/auth/landing_page_layout.h"
#include "app/screens/main_page/dialogs.h"
#include "app/screens/main_page/main_page.h"
#include "app/screens/main_page/tw_topbar.h"
#include "app/screens/screens.h"
#include "app/ui/modal_host.h"
#include "app/ui/root_view.h"
#include "i18n/translations.h"
#include "runtime/log_desktop.h"
#include "runtime/preferences.h"
#include "shared/totp.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

// Runs the event loop until the condition holds or the time is up. Widgets and sockets make
// progress only through events, so a plain sleep would never see the condition change. The
// condition is tested before the deadline, so one that already holds succeeds even with 0 ms.
bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Always uses up the whole time, unlike waitFor. It is for what has no condition to test, such as
// a repaint after a dialog opens.
void settle(int ms = 250) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

// Runs the service inside a directory that belongs to the caller and must outlive this object.
// Each start uses the same state directory, so whatever one run stores there is still present for
// the next.
class Sim {
public:
    Sim(QString bin, QString dir) : _bin(std::move(bin)), _dir(std::move(dir)) {}
    ~Sim() { stop(); }
    QString socket() const { return _dir + QStringLiteral("/tarnwickd.sock"); }
    bool start(const QStringList& extra = {}) {
        stop();
        _proc = std::make_unique<QProcess>();
        // Errors go straight to the tool's own error output, while standard output stays readable
        // for the check in start.
        _proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{QStringLiteral("--socket"),    socket(),
                         QStringLiteral("--state-dir"), _dir + QStringLiteral("/state"),
                         QStringLiteral("--control"),   _dir + QStringLiteral("/control.sock"),
                         QStringLiteral("--quiet")};
        _proc->start(_bin, args + extra);
        // Either sign is enough: the printed text or the socket file. The second relies on stop
        // having removed the file of the run before.
        return waitFor([this] {
            return _proc->readAllStandardOutput().contains("listening on") || QFile::exists(socket());
        });
    }
    // Opens a new connection for each command, so nothing has to be restored after the service
    // restarts. The result is empty when the connection fails.
    QString command(const QString& line) {
        QLocalSocket s;
        s.connectToServer(_dir + QStringLiteral("/control.sock"));
        if (!s.waitForConnected(3000))
            return {};
        s.write(line.toUtf8() + '\n');
        s.flush();
        waitFor([&] { return s.canReadLine(); }, 3000);
        return QString::fromUtf8(s.readLine()).trimmed();
    }
    void stop() {
        if (!_proc)
            return;
        _proc->terminate();
        if (!_proc->waitForFinished(3000))
            _proc->kill();
        _proc.reset();
        // A leftover file would make the next start report a ready service before it listens.
        QFile::remove(socket());
    }

private:
    QString _bin;
    QString _dir;
    std::unique_ptr<QProcess> _proc;
};

// The application object, the link and the state holders are shared by the whole process, so
// without this a scene would boot on top of what the previous one left behind. It is called before
// newRoot, while the old window still exists.
void resetAll() {
    TarnwickApplication::instance().reset();
    IPCClient::instance().discardTransport();
    TarnwickApplication::resetStateHolders();
}

// Takes the pictures for one locale. Each scene resets the shared state, brings the service into
// the wanted condition, opens a window and boots; then it waits for a visible sign of the screen,
// lets it settle and saves it. check only counts and reports a miss, and main reads the totals
// after run.
class Tour {
public:
    Tour(QString simBin, QString out, QString locale)
        : _simBin(std::move(simBin)), _out(std::move(out)), _locale(std::move(locale)) {}

    int shots = 0;
    int failures = 0;

    void run() {
        QTemporaryDir dir;
        Sim sim(_simBin, dir.path());
        // Set before the first boot, so that the client finds this service's socket. The path
        // stays the same through all the restarts below.
        qputenv("TARNWICKD_SOCKET", sim.socket().toUtf8());
        LocaleSettings::setLocaleRaw(_locale);

        // The loading spinner: a service that accepts the link but does not answer yet.
        resetAll();
        sim.start();
        // The freeze has to be in force before boot, or the answers could arrive and the spinner
        // would be gone before the picture.
        sim.command(QStringLiteral("freeze on"));
        newRoot();
        boot();
        settle(400);
        shot(QStringLiteral("loading"));
        sim.command(QStringLiteral("freeze off"));

        // The pre-boot error: no service at all.
        resetAll();
        sim.stop();
        newRoot();
        boot();
        check(waitFor([] { return GlobalProvider::instance().preBootError().has_value(); }), "pre-boot error");
        settle();
        shot(QStringLiteral("preboot_error"));

        // Sign-in, with an error.
        resetAll();
        sim.start();
        newRoot();
        boot();
        check(waitFor([this] { return card(); }), "sign-in");
        settle();
        shot(QStringLiteral("signin"));
        type(card()->emailField(), QStringLiteral("demo@tarnwick.example"));
        type(card()->passwordField(), QStringLiteral("not-the-password"));
        card()->loginButton()->click();
        check(waitFor([this] { return !card()->shownError().isEmpty(); }), "sign-in error");
        settle();
        shot(QStringLiteral("signin_error"));

        // The one-time-code step.
        type(card()->emailField(), QStringLiteral("mfa@tarnwick.example"));
        type(card()->passwordField(), QStringLiteral("orva-demo"));
        card()->loginButton()->click();
        check(waitFor([this] { return card()->showsCodeForm(); }), "code form");
        settle();
        shot(QStringLiteral("code_step"));
        // Worked out just before it is sent, because a time-based code is valid only for a short
        // period.
        type(card()->codeField(),
             totpCode("RIX7DCIXGJFDQNDSZO4Q46472KER3YOG", QDateTime::currentSecsSinceEpoch()));
        card()->okButton()->click();
        check(waitFor([this] { return mainPage(); }), "main page");
        settle(600);
        shot(QStringLiteral("main_page"));

        // The two feature pages, and Invisible Access with the map in a wide window.
        check(waitFor([] { return InvisibleAccessProvider::instance().isReady(); }), "access page");
        // Ready data does not mean a finished picture, so the page gets a moment to draw after the
        // provider reports it.
        settle(300);
        shot(QStringLiteral("access"));
        AppRouterProvider::instance().navigateTo(AppRoute::invisibleServices);
        check(waitFor([] { return InvisibleServiceProvider::instance().isReady(); }), "services page");
        settle(300);
        shot(QStringLiteral("services"));
        AppRouterProvider::instance().navigateTo(AppRoute::invisibleAccess);
        _root->resizeWindow(1200, 720);
        check(waitFor([] { return InvisibleAccessProvider::instance().isReady(); }), "access page again");
        settle(800);
        shot(QStringLiteral("access_map"));
        // Back to the size newRoot uses, so the dialogs that follow are pictured in the narrow
        // window.
        _root->resizeWindow(600, 720);
        settle(300);

        mainPage()->topbar()->openMenu();
        settle();
        shot(QStringLiteral("account_menu"));
        // Each dialog is closed before the next one opens, so it neither shows up in later
        // pictures nor remains the top one.
        _root->closeAllDialogs();

        showSettingsDialog(mainPage());
        settle(600);
        shot(QStringLiteral("settings"));
        // findChildren returns a list made before the click, so widgets that the click creates do
        // not disturb the loop.
        for (TWButton* b : _root->topModal()->findChildren<TWButton*>())
            if (b->text() == QStringLiteral("Change port"))
                b->click();
        settle();
        shot(QStringLiteral("port_select"));
        _root->closeAllDialogs();
        // The prompt is opened directly with a ready-made configuration, so its picture does not
        // depend on a choice in the port dialog.
        askRebootThenSaveConfig(mainPage(), SDKConfig(SDKLogLevel::Info, 443));
        settle();
        shot(QStringLiteral("restart_prompt"));
        _root->closeAllDialogs();

        showChangeLanguageDialog(mainPage());
        settle();
        shot(QStringLiteral("language"));
        _root->closeAllDialogs();

        showLogsDialog(mainPage());
        settle(700);
        shot(QStringLiteral("logs"));
        _root->closeAllDialogs();

        // The text is fetched by its key in the current locale, so the message can be shown
        // without provoking the situation it describes.
        _root->showAlert(
            LocaleSettings::currentTranslations().raw(QStringLiteral("error.please_firstly_disconnect")));
        settle(400);
        shot(QStringLiteral("alert"));

        // The lost connection, before the reboot puts the service back.
        sim.command(QStringLiteral("drop"));
        // The route going back to loading is the sign that the client has noticed the dropped
        // link.
        check(waitFor([] { return AppRouterProvider::instance().currentRoute() == AppRoute::loading; }),
              "lost link");
        settle(300);
        shot(QStringLiteral("lost_connection"));

        // Sign out, then a service that knows a newer client: the upgrade card.
        resetAll();
        // resetAll clears only the client's side; the sign-in is ended at the service, so that the
        // last scene gets the sign-in form again.
        runSignOut(sim);
        sim.start({QStringLiteral("--latest-version"), QStringLiteral("9.0.0")});
        newRoot();
        boot();
        check(waitFor([] { return AuthProvider::instance().status() == AuthStatus::mustUpgrade; }), "upgrade");
        settle();
        shot(QStringLiteral("upgrade"));

        // A wide window, as the map button leaves it.
        resetAll();
        sim.start();
        newRoot();
        // Resized before boot, so the sign-in screen is created in a window that is already wide.
        _root->resize(1200, 720);
        boot();
        check(waitFor([this] { return card(); }), "wide sign-in");
        settle();
        shot(QStringLiteral("signin_wide"));
        // The application was given a plain pointer to the window in boot, so it is reset before
        // the window is destroyed.
        resetAll();
        _root.reset();
    }

private:
    void check(bool ok, const char* what) {
        if (!ok) {
            ++failures;
            std::fprintf(stderr, "screenshots (%s): %s did not appear\n", qPrintable(_locale), what);
        }
    }

    // Signs out without the client, by writing the request line straight to the service's socket.
    // It waits for the answer before stopping, so the request is not cut off, and leaves the
    // service stopped, ready for a start with other switches.
    void runSignOut(Sim& sim) {
        sim.start();
        QLocalSocket s;
        s.connectToServer(sim.socket());
        if (s.waitForConnected(3000)) {
            s.write("{\"reqId\":\"x\",\"type\":\"procedure\",\"procedure\":\"do_platform_user_logout\","
                    "\"data\":{}}\n");
            s.flush();
            waitFor([&] { return s.canReadLine(); }, 3000);
        }
        sim.stop();
    }

    void newRoot() {
        // Destroys the old window before the new one is built; assigning alone would create the
        // second while the first still exists.
        _root.reset();
        _root = std::make_unique<RootView>();
        // Showing and booting are kept apart, so that a scene can change the window, such as its
        // size, before it calls boot.
        _root->setBootOnShow(false);
        _root->resize(600, 720);
        _root->show();
    }

    // Does not wait for the boot to finish: the task handle is dropped on return, and the scenes
    // follow the progress through the current screen and the providers' state.
    void boot() {
        auto task = TarnwickApplication::instance().boot(_root.get());
        Q_UNUSED(task);
    }

    // Null until the sign-in screen is the current one, which is what lets waitFor use it as a
    // condition.
    AuthCard* card() const {
        auto* s = _root ? qobject_cast<AuthScreen*>(_root->currentScreen()) : nullptr;
        return s ? s->card() : nullptr;
    }
    MainPage* mainPage() const { return _root ? qobject_cast<MainPage*>(_root->currentScreen()) : nullptr; }

    static void type(TWInput* field, const QString& text) { field->setText(text); }

    // Saves the window as it looks now: "signin" in locale "de" becomes signin_de.png in the
    // output folder. A picture that cannot be written counts as a failure.
    void shot(const QString& name) {
        const QString file = QStringLiteral("%1/%2_%3.png").arg(_out, name, _locale);
        QPixmap pm = _root->grab();
        if (pm.save(file)) {
            ++shots;
            std::printf("%s\n", qPrintable(file));
        } else {
            ++failures;
        }
    }

    QString _simBin;
    QString _out;
    QString _locale;
    std::unique_ptr<RootView> _root;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Saves a picture of every screen of the client."));
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("sim"), QStringLiteral("Path of tarnwickd-sim."), QStringLiteral("PATH")});
    parser.addOption(
        {QStringLiteral("out"), QStringLiteral("Folder for the pictures."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("locales"), QStringLiteral("Comma-separated locales (default en,de)."),
                      QStringLiteral("LIST"), QStringLiteral("en,de")});
    parser.process(app);

    QTemporaryDir home;
    // Must come before the preferences are initialised. XDG_DATA_HOME is removed because it would
    // take precedence over a data folder derived from HOME.
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_DATA_HOME");
    TarnwickPreferences::initSync();
    tw::installTheme();
    installScreens();
    // An empty sink drops the log lines, so the output keeps to file names and problems.
    logger().setSink([](const QByteArray&) {});

    const QString out = parser.value(QStringLiteral("out"));
    // Saving a picture does not create folders, so the output folder is made first; one that
    // already exists is fine.
    QDir().mkpath(out);
    int failures = 0;
    int shots = 0;
    // Each locale gets a complete tour with its own temporary directory and service, so no sign-in
    // carries over: "en,de" makes two tours whose totals are added up.
    for (const QString& locale :
         parser.value(QStringLiteral("locales")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        Tour tour(parser.value(QStringLiteral("sim")), out, locale);
        tour.run();
        failures += tour.failures;
        shots += tour.shots;
    }
    std::printf("%d pictures in %s, %d problems\n", shots, qPrintable(out), failures);
    // One missing screen or unsaved picture in any locale is enough for status 1.
    return failures == 0 ? 0 : 1;
}
