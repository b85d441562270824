// The link to the service drops while a start or a stop of a route waits for its answer. The
// loading screen tells the user with its lost-connection text; the request that the drop cut
// off adds no alert of its own over it.
#include "app/components/tw_button.h"
#include "app/components/tw_input.h"
#include "app/providers/invisible_service_provider.h"
#include "app/screens/auth/auth_card.h"
#include "app/screens/auth/auth_screen.h"
#include "app/screens/auth/loading_screen.h"
#include "app/screens/main_page/invisible_access/inv_access_left.h"
#include "app/screens/main_page/invisible_access/invisible_access_page.h"
#include "app/screens/main_page/invisible_service/inv_serv_left.h"
#include "app/screens/main_page/invisible_service/invisible_service_page.h"
#include "app/screens/main_page/main_page.h"
#include "app/screens/main_page/tw_sidebar.h"
#include "app/screens/screens.h"
#include "app/ui/root_view.h"
#include "app/ui/snack_bar.h"
#include "support/app_fixture.h"
#include "support/coro_test.h"
#include "support/sim_process.h"

#include <QLabel>
#include <QTest>

// Each data row drives the real root view against a simulated service: it logs in, brings one of
// the two pages to the wanted state, presses the connect button while the simulator is frozen,
// then drops the link. The helpers look up the current screen and pane afresh on each call,
// because login, navigation and the drop all replace what the root view shows. The final checks
// need both the loading screen with its error and a hidden snack bar, after a pause that gives a
// late alert time to appear.
class TestLinkLostWhileBusy : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> fx;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<RootView> root;

    // Returns null whenever another screen is current, so a wait can poll it before the login form
    // exists.
    AuthCard* card() {
        auto* screen = qobject_cast<AuthScreen*>(root->currentScreen());
        return screen ? screen->card() : nullptr;
    }
    MainPage* mainPage() { return qobject_cast<MainPage*>(root->currentScreen()); }
    // Null at either step, no main page or a different page in its area, gives null. The login
    // wait relies on this, since it polls from the moment the login button is clicked.
    InvAccessLeft* accessPane() {
        MainPage* main = mainPage();
        auto* page = main ? qobject_cast<InvisibleAccessPage*>(main->pageArea()) : nullptr;
        return page ? page->left() : nullptr;
    }
    InvServLeft* servicesPane() {
        MainPage* main = mainPage();
        auto* page = main ? qobject_cast<InvisibleServicePage*>(main->pageArea()) : nullptr;
        return page ? page->left() : nullptr;
    }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    // Selecting all first makes the typed keys replace earlier text instead of adding to it.
    static void type(TWInput* field, const QString& text) {
        field->lineEdit()->setFocus();
        field->lineEdit()->selectAll();
        QTest::keyClicks(field->lineEdit(), text);
    }
    // Dereferences the pane without a null check, so call it only after a wait has shown that the
    // matching page is open.
    TWButton* connectButton(bool services) {
        return services ? servicesPane()->connectButton() : accessPane()->connectButton();
    }
    QString statusText(bool services) {
        return services ? servicesPane()->statusLabel()->text() : accessPane()->statusLabel()->text();
    }

private slots:
    void init() {
        fx = std::make_unique<AppFixture>();
        installScreens();
        // Any route other than invisibleAccess gets the services page.
        MainPage::pageFactory = [](AppRoute route) -> QWidget* {
            return route == AppRoute::invisibleAccess ? createInvisibleAccessPage()
                                                      : createInvisibleServicePage();
        };
        RootView::urlOpener = [](const QUrl&) {};
    }
    // Qt Test runs this after each row, even when a failed check returned early. The view goes
    // first, and the 50 ms wait lets the event loop handle leftover work while the fixture and
    // simulator still exist.
    void cleanup() {
        root.reset();
        QTest::qWait(50);
        fx.reset();
        sim.reset();
        MainPage::pageFactory = nullptr;
        RootView::urlOpener = nullptr;
        // Environment variables outlive the row, so the socket path must not carry over to the
        // next one.
        qunsetenv("TARNWICKD_SOCKET");
    }

    void noAlertOverTheLostConnection_data() {
        QTest::addColumn<bool>("services");
        QTest::addColumn<bool>("stop");
        QTest::newRow("Invisible Access, start") << false << false;
        QTest::newRow("Invisible Access, stop") << false << true;
        QTest::newRow("Invisible Services, start") << true << false;
        QTest::newRow("Invisible Services, stop") << true << true;
    }

    void noAlertOverTheLostConnection() {
        QFETCH(bool, services);
        QFETCH(bool, stop);
        sim = std::make_unique<SimProcess>();
        QVERIFY(sim->start());
        // Done before the root view is created, so the path is already in place when the app
        // starts up.
        sim->exportSocketPath();
        QCOMPARE(sim->command(QStringLiteral("route-delay 50")), QStringLiteral("ok"));
        root = std::make_unique<RootView>();
        root->resize(600, 720);
        root->show();
        QVERIFY(spinUntil([&] { return card() != nullptr; }));
        type(card()->emailField(), QStringLiteral("demo@tarnwick.example"));
        type(card()->passwordField(), QStringLiteral("orva-demo"));
        click(card()->loginButton());
        QVERIFY(
            spinUntil([&] { return accessPane() && accessPane()->body() == InvAccessLeft::Body::content; }));
        if (services) {
            click(mainPage()->sidebar()->cell(1));
            QVERIFY(spinUntil([&] { return servicesPane() && !servicesPane()->showsLoading(); }));
            auto& provider = InvisibleServiceProvider::instance();
            // Selects the first active service. With none active the selection stays as it was,
            // and the wait below decides whether the button becomes usable.
            for (int i = 0; i < provider.services().size(); ++i)
                if (provider.services().at(i).active) {
                    provider.setSelectedService(i);
                    break;
                }
            QTRY_VERIFY(!connectButton(true)->isInactive());
        }
        // The same button starts and stops a route. A stop row therefore presses it once and waits
        // for the connected status, so that the later press is the stop; a start row skips this
        // and its only press is the start.
        if (stop) {
            click(connectButton(services));
            QVERIFY(spinUntil([&] { return statusText(services) == QStringLiteral("Status: Connected"); }));
        }

        // The press waits for an answer that never comes; then the link drops.
        QCOMPARE(sim->command(QStringLiteral("freeze on")), QStringLiteral("ok"));
        click(connectButton(services));
        // Proves that the request is still pending; otherwise the drop would cut nothing off and
        // the test would pass without testing anything.
        QVERIFY(connectButton(services)->isLoading());
        // Keeps the event loop running so the request can get under way before the link goes.
        QTest::qWait(100);
        QCOMPARE(sim->command(QStringLiteral("drop")), QStringLiteral("ok"));

        // The cast gives null until the loading screen is current, so the wait covers both the
        // screen change and the arrival of its text.
        QVERIFY(spinUntil([&] {
            auto* loading = qobject_cast<LoadingScreen*>(root->currentScreen());
            return loading &&
                   loading->shownError().contains(QStringLiteral("Lost connection to tarnwickd service"));
        }));
        QTest::qWait(200); // the cut-off request resumes after the crash path began
        // On failure the output includes the text of the unwanted alert, which helps to tell which
        // request raised it.
        QVERIFY2(!root->snackBar()->isShowing(), qPrintable(root->snackBar()->message()));
        // Checked again after the pause, since the resumed request must not move the user off the
        // loading screen either.
        QVERIFY(qobject_cast<LoadingScreen*>(root->currentScreen()));
    }
};

QTEST_MAIN(TestLinkLostWhileBusy)
#include "test_link_lost_while_busy.moc"
