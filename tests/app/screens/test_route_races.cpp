// Starts and stops of the route that race the service, in a real window against the substitute
// service, which (as the real one) sends no event for a stop that has nothing to stop:
// - a press that comes while the service's report of a new route state is on its way into the
//   window: the page still shows the old state, the state holders already hold the new one. Every
//   press and guard decides on what the service reported, and the window ends on that state,
//   never busy for good;
// - the link drops while a start or a stop waits for its answer: the loading screen tells the
//   user with its lost-connection text, and the request the drop cut off adds no alert over it.
#include "app/components/tw_button.h"
#include "app/components/tw_input.h"
#include "app/providers/app_router_provider.h"
#include "app/providers/global_provider.h"
#include "app/providers/invisible_access_provider.h"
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
#include "app/ui/modal_host.h"
#include "app/ui/root_view.h"
#include "app/ui/snack_bar.h"
#include "support/app_fixture.h"
#include "support/coro_test.h"
#include "support/window_session.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>

class TestRouteRaces : public QObject, WindowSession {
    Q_OBJECT

    std::unique_ptr<AppFixture> fx;

    static InvisibleAccessProvider& access() { return InvisibleAccessProvider::instance(); }
    static InvisibleServiceProvider& services() { return InvisibleServiceProvider::instance(); }

    InvAccessLeft* accessPane() {
        auto* access = page<InvisibleAccessPage>();
        return access ? access->left() : nullptr;
    }
    InvServLeft* servicesPane() {
        auto* services = page<InvisibleServicePage>();
        return services ? services->left() : nullptr;
    }
    void signInToAccess() {
        startService({QStringLiteral("route-delay 50"), QStringLiteral("quiet-stop on")});
        if (QTest::currentTestFailed())
            return;
        openWindow(QSize(600, 720));
        if (QTest::currentTestFailed())
            return;
        signIn();
        QVERIFY(
            spinUntil([&] { return accessPane() && accessPane()->body() == InvAccessLeft::Body::content; }));
    }

    // Connects the feature the page shows and waits until the page shows it connected.
    void connectAccess() {
        click(accessPane()->connectButton());
        QVERIFY(spinUntil(
            [&] { return accessPane()->statusLabel()->text() == QStringLiteral("Status: Connected"); }));
    }
    // Opens Invisible Services and chooses a service that may be connected.
    void openServices() {
        click(mainPage()->sidebar()->cell(1));
        QVERIFY(spinUntil([&] { return servicesPane() && !servicesPane()->showsLoading(); }));
        int active = -1;
        for (int i = 0; i < services().services().size() && active < 0; ++i)
            if (services().services().at(i).active)
                active = i;
        QVERIFY(active >= 0);
        services().setSelectedService(active);
        QTRY_VERIFY(!servicesPane()->connectButton()->isInactive());
    }
    void connectServices() {
        openServices();
        click(servicesPane()->connectButton());
        QVERIFY(spinUntil(
            [&] { return servicesPane()->statusLabel()->text() == QStringLiteral("Status: Connected"); }));
    }

    TWButton* connectButton(bool onServices) {
        return onServices ? servicesPane()->connectButton() : accessPane()->connectButton();
    }

    // Has the service lose the route (it then reports the route gone) and runs `press` at the
    // moment the report is taken in, before any page has drawn it.
    void pressWhenTheRouteEnds(const std::function<void()>& press) {
        bool pressed = false;
        const auto hook = connect(&GlobalProvider::instance(), &GlobalProvider::changed, this, [&] {
            if (pressed || GlobalProvider::instance().sdkState() != SDKState::disconnected)
                return;
            pressed = true;
            press();
        });
        QCOMPARE(sim->command(QStringLiteral("lose-route")), QStringLiteral("ok"));
        QVERIFY(spinUntil([&] { return pressed; }));
        disconnect(hook);
    }

private slots:
    void init() {
        fx = std::make_unique<AppFixture>();
        installScreens();
        MainPage::pageFactory = [](AppRoute route) -> QWidget* {
            return route == AppRoute::invisibleAccess ? createInvisibleAccessPage()
                                                      : createInvisibleServicePage();
        };
        RootView::urlOpener = [](const QUrl&) {};
    }
    void cleanup() {
        root.reset();
        QTest::qWait(50);
        fx.reset();
        close();
        MainPage::pageFactory = nullptr;
        RootView::urlOpener = nullptr;
    }

    void pressDuringTheReportEndsOnTheReportedState_data() {
        QTest::addColumn<QString>("press");
        QTest::newRow("Invisible Access: Disconnect") << QStringLiteral("access button");
        QTest::newRow("Invisible Services: Disconnect") << QStringLiteral("services button");
        QTest::newRow("sidebar: leave Invisible Access") << QStringLiteral("sidebar");
        QTest::newRow("auto retry check box") << QStringLiteral("auto retry");
    }

    void pressDuringTheReportEndsOnTheReportedState() {
        QFETCH(QString, press);
        signInToAccess();
        const bool onServices = press == QLatin1String("services button");
        if (onServices)
            connectServices();
        else
            connectAccess();

        pressWhenTheRouteEnds([&] {
            if (press == QLatin1String("access button")) {
                // What the user sees and presses: the button that stops the route.
                QCOMPARE(accessPane()->connectButton()->type(), TWButtonType::secondary);
                click(accessPane()->connectButton());
            } else if (onServices) {
                QCOMPARE(servicesPane()->connectButton()->type(), TWButtonType::secondary);
                click(servicesPane()->connectButton());
            } else if (press == QLatin1String("sidebar")) {
                click(mainPage()->sidebar()->cell(1));
            } else {
                click(accessPane()->autoRetryBox());
            }
        });

        // The state the service reported stands, and every page shows it, idle.
        QVERIFY(QTest::qWaitFor([&] {
            return access().sdkState() == SDKState::disconnected &&
                   services().sdkState() == SDKState::disconnected;
        }));
        QTest::qWait(300); // a stop sent on the stale state would show here
        QCOMPARE(access().sdkState(), SDKState::disconnected);
        QCOMPARE(services().sdkState(), SDKState::disconnected);
        QCOMPARE(alertShown(), QString());

        if (press == QLatin1String("access button") || press == QLatin1String("auto retry")) {
            InvAccessLeft* pane = accessPane();
            QVERIFY(pane);
            QCOMPARE(pane->statusLabel()->text(), QStringLiteral("Status: Disconnected"));
            QCOMPARE(pane->connectButton()->text(), QStringLiteral("Connect"));
            QVERIFY(!pane->connectButton()->isLoading());
            if (press == QLatin1String("auto retry")) {
                QVERIFY(access().autoRetry()); // the press was taken: the route had ended
                QVERIFY(pane->autoRetryBox()->isChecked());
            }
        } else if (press == QLatin1String("sidebar")) {
            QCOMPARE(AppRouterProvider::instance().currentRoute(), AppRoute::invisibleServices);
        } else {
            InvServLeft* pane = servicesPane();
            QVERIFY(pane);
            QCOMPARE(pane->statusLabel()->text(), QStringLiteral("Status: Disconnected"));
            QCOMPARE(pane->connectButton()->text(), QStringLiteral("Connect"));
            QVERIFY(!pane->connectButton()->isLoading());
        }
    }

    void noAlertOverTheLostConnection_data() {
        QTest::addColumn<bool>("onServices");
        QTest::addColumn<bool>("stop");
        QTest::newRow("Invisible Access, start") << false << false;
        QTest::newRow("Invisible Access, stop") << false << true;
        QTest::newRow("Invisible Services, start") << true << false;
        QTest::newRow("Invisible Services, stop") << true << true;
    }

    void noAlertOverTheLostConnection() {
        QFETCH(bool, onServices);
        QFETCH(bool, stop);
        signInToAccess();
        if (onServices)
            openServices();
        if (stop) {
            if (onServices)
                connectServices();
            else
                connectAccess();
        }

        // The press waits for an answer that never comes; then the link drops.
        QCOMPARE(sim->command(QStringLiteral("freeze on")), QStringLiteral("ok"));
        click(connectButton(onServices));
        settle();
        QVERIFY(connectButton(onServices)->isLoading());
        QTest::qWait(100);
        // A message about the page that is about to go: the crash path takes it away too.
        root->showAlert(QStringLiteral("Please firstly disconnect"));
        QCOMPARE(sim->command(QStringLiteral("drop")), QStringLiteral("ok"));

        QVERIFY(spinUntil([&] {
            auto* loading = qobject_cast<LoadingScreen*>(root->currentScreen());
            return loading &&
                   loading->shownError().contains(QStringLiteral("Lost connection to tarnwickd service"));
        }));
        QTest::qWait(200); // the cut-off request resumes after the crash path began
        QVERIFY2(!root->snackBar()->isShowing(), qPrintable(root->snackBar()->message()));
        QVERIFY(qobject_cast<LoadingScreen*>(root->currentScreen()));
    }
};

QTEST_MAIN(TestRouteRaces)
#include "test_route_races.moc"
