/*
 * Runs the services page in a real window and checks it from the outside: clicks and typing go in,
 * and the widgets, the provider's state, the recorded browser URLs and the logged route request
 * are compared. Most tests sign in, reach the page through the sidebar and then work on its left
 * pane; a few of the first ones call the text functions directly. Data flows from the substitute
 * service through the provider singleton to the pane, so a step that depends on a reply waits with
 * spinUntil, while a purely local change is checked right after the click. The init and cleanup
 * slots put recording hooks around each run and remove them again, which keeps one test's URLs and
 * log lines out of the next.
 */
#include "app/components/tw_button.h"
#include "app/components/tw_input.h"
#include "app/components/tw_loading_icon.h"
#include "app/providers/app_router_provider.h"
#include "app/providers/invisible_service_provider.h"
#include "app/screens/auth/auth_card.h"
#include "app/screens/auth/auth_screen.h"
#include "app/screens/main_page/invisible_service/inv_serv_left.h"
#include "app/screens/main_page/invisible_service/invisible_service_page.h"
#include "app/screens/main_page/invisible_service/select_service_dialog.h"
#include "app/screens/main_page/main_page.h"
#include "app/screens/main_page/tw_sidebar.h"
#include "app/screens/main_page/tw_topbar.h"
#include "app/screens/screens.h"
#include "app/ui/modal_host.h"
#include "app/ui/root_view.h"
#include "app/ui/snack_bar.h"
#include "runtime/log_desktop.h"
#include "support/accessibility_on.h"
#include "support/app_fixture.h"
#include "support/coro_test.h"
#include "support/window_session.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

// The services page in the window, against the substitute service. The demo account's
// tenant grants five services; "Build dashboard" is the inactive one.
class TestInvisibleServicePage : public QObject, WindowSession {
    Q_OBJECT

    std::unique_ptr<AppFixture> fx;
    // Filled by the RootView::urlOpener hook set in init, in the order of the calls, so its size
    // counts how often the app wanted a browser.
    QList<QUrl> opened;
    // Filled by the logger sink set in init, one entry per line. The tests read it through
    // routeInfoLine to learn what a connect asked for.
    QStringList log;

    // Null while another page is shown, which openServices and openAccess use as their signal. The
    // pointer belongs to one opening of the page: fetch it again after leaving and coming back.
    InvServLeft* pane() {
        auto* services = page<InvisibleServicePage>();
        return services ? services->left() : nullptr;
    }
    InvisibleServiceProvider& provider() { return InvisibleServiceProvider::instance(); }

    // A click, and the page as the user sees it next: drawn anew from the state the click changed.
    static void click(QWidget* w) {
        // The qualified name is needed: this function hides the base one, so a plain click(w)
        // would call itself without end.
        WindowSession::click(w);
        settle();
    }

    // Signs in and stays on Invisible Access (whose page is not part of this test).
    void signIn(const QString& email) {
        // A failed QVERIFY returns only from the function it stands in, so a failure inside
        // startService would not stop this helper. Asking currentTestFailed after each step keeps
        // it from opening a window or signing in on top of a broken setup.
        startService();
        if (QTest::currentTestFailed())
            return;
        openWindow(QSize(600, 720));
        if (QTest::currentTestFailed())
            return;
        // Qualified for the same reason as in click: the helper has the name and the argument of
        // the base function it wraps.
        WindowSession::signIn(email);
        settle();
        QVERIFY(spinUntil([&] { return mainPage() != nullptr; }));
    }

    // Opens the services page through the sidebar and waits for its list.
    void openServices() {
        // Cell 1 is the services page and cell 0 is Invisible Access. The two waits must stay in
        // this order, because the second one dereferences pane(), which is null until the page
        // exists. The end of loading does not prove success: a failed list ends it too, so a test
        // that cares must also check isReady or showsError.
        click(mainPage()->sidebar()->cell(1));
        QVERIFY(spinUntil([&] { return pane() != nullptr; }));
        QVERIFY(spinUntil([&] { return !pane()->showsLoading(); }));
    }
    void openAccess() {
        click(mainPage()->sidebar()->cell(0));
        // The pane has to be out of the window first; only then is there an old page whose
        // deferred deletion can be carried out by the call below.
        QVERIFY(spinUntil([&] { return pane() == nullptr; }));
        // The old page goes at the next pass of an event loop; the test runs outside one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The row of the open dialog that shows this nickname.
    QWidget* dialogRow(const QString& nickname) {
        // Finds the row by climbing two parents from the nickname label, so it depends on how the
        // dialog nests its widgets: one more layout widget around the label would make it return
        // the wrong one. Null when no label shows the nickname.
        QLabel* label = dialogLabel(nickname);
        return label ? label->parentWidget()->parentWidget() : nullptr; // the HoverContainer
    }
    // Picks an entry as a user does: open the list, click the row, see the dialog close. The
    // dialog also closes when an inactive entry is refused, so this helper does not prove that the
    // choice was taken; the selector's text or the connect button shows that.
    void choose(const QString& nickname) {
        click(pane()->serviceSelector());
        QCOMPARE(root->modalCount(), 1);
        QWidget* row = dialogRow(nickname);
        // Names the entry in the failure message, and stops here before a null row could be
        // clicked.
        QVERIFY2(row, qPrintable(nickname));
        click(row);
        QCOMPARE(root->modalCount(), 0);
    }
    // Waits for the message, since an alert may come later than the click that caused it. Both
    // conditions count: the bar must be showing, and its text must match exactly.
    bool alertShows(const QString& text) {
        return spinUntil(
            [&] { return root->snackBar()->isShowing() && root->snackBar()->message() == text; });
    }
    // Gives the first route request logged since init, or an empty string if there was none. The
    // empty result is how tests prove that a refused connect never went out. After two connects in
    // one test it would still return the first.
    QString routeInfoLine() const {
        for (const QString& line : log)
            if (line.contains(QLatin1String("routeInfo = ")))
                return line;
        return QString();
    }

private slots:
    // Qt Test calls this before each test function and again for each data row, so every row of a
    // table starts with a new fixture and empty records. The hooks are in place before signIn
    // opens the window.
    void init() {
        fx = std::make_unique<AppFixture>();
        installScreens();
        // Only the services route gets a real page. For the other routes the factory returns null,
        // which is why leaving for Invisible Access makes pane() null without bringing in that
        // page's own behaviour.
        MainPage::pageFactory = [](AppRoute route) -> QWidget* {
            return route == AppRoute::invisibleServices ? createInvisibleServicePage() : nullptr;
        };
        opened.clear();
        log.clear();
        // Records the URL in place of a browser launch. This lambda and the log sink capture this,
        // so cleanup has to take both out again.
        RootView::urlOpener = [this](const QUrl& url) { opened << url; };
        logger().setSink([this](const QByteArray& line) { log << QString::fromUtf8(line); });
    }
    // Also runs after a test that failed and returned early, so the hooks never leak into the next
    // one. The window goes before the fixture, and the hooks go last, so that lines logged during
    // the teardown still find a sink.
    void cleanup() {
        root.reset();
        fx.reset();
        close();
        logger().setSink({});
        MainPage::pageFactory = nullptr;
        RootView::urlOpener = nullptr;
    }

    // Needs no window or service. The text is the nickname with the tenant's name in brackets; the
    // two addresses and the active flag in the JSON leave no trace in it.
    void convertsAServiceToText() {
        const Json json = {{"_id", "1"},
                           {"nickname", "Wiki"},
                           {"publicIP", "1.2.3.4"},
                           {"status", {{"active", true}}},
                           {"tenant", {{"_id", "t"}, {"name", "Acme"}}},
                           {"localIP", "http://10.0.0.1/"}};
        QCOMPARE(convertServiceToString(TarnwickTenantAccess(json)), QStringLiteral("Wiki (Acme)"));
    }

    // One row per state: the text for the status line, then the text for the button. They differ
    // only at rest, where the status names the state and the button names the next action, as in
    // "Connected" and "Disconnect".
    void statusTexts_data() {
        QTest::addColumn<SDKState>("state");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("button");
        QTest::newRow("disconnected") << SDKState::disconnected << "Disconnected"
                                      << "Connect";
        QTest::newRow("connecting") << SDKState::connecting << "Connecting..."
                                    << "Connecting...";
        QTest::newRow("connected") << SDKState::connected << "Connected"
                                   << "Disconnect";
        QTest::newRow("disconnecting") << SDKState::disconnecting << "Disconnecting..."
                                       << "Disconnecting...";
        // This state has no wording of its own; both texts fall back to "Unknown state".
        QTest::newRow("reconnecting") << SDKState::reconnecting << "Unknown state"
                                      << "Unknown state";
    }
    // The second argument of getCurrentStatusText picks the wording: false gives the status, true
    // gives the button's text. The "Status: " prefix seen on the page is not part of the result.
    void statusTexts() {
        QFETCH(SDKState, state);
        QFETCH(QString, status);
        QFETCH(QString, button);
        QCOMPARE(InvServLeft::getCurrentStatusText(state, false), status);
        QCOMPARE(InvServLeft::getCurrentStatusText(state, true), button);
    }

    void theListLoadsWhenThePageOpens() {
        signIn(QStringLiteral("demo@tarnwick.example"));
        // Goes through the sidebar by hand, because openServices would wait until loading is over
        // and the loading view checked below would be missed.
        click(mainPage()->sidebar()->cell(1));
        QVERIFY(spinUntil([&] { return pane() != nullptr; }));
        QVERIFY(pane()->showsLoading());
        QVERIFY(spinUntil([&] { return !pane()->showsLoading(); }));
        // Safe to keep for the rest of this test, as the page is not left again.
        InvServLeft* p = pane();
        QCOMPARE(provider().services().size(), 5);
        QCOMPARE(p->titleLabel()->text(), QStringLiteral("Invisible Services"));
        QCOMPARE(p->statusLabel()->text(), QStringLiteral("Status: Disconnected"));
        QCOMPARE(p->selectCaption()->text(), QStringLiteral("Please select a service:"));
        QVERIFY(p->selectCaption()->isVisible());
        QVERIFY(!p->emptyText()->isVisible());
        QCOMPARE(p->serviceSelector()->text(), QStringLiteral("(Please select one)"));
        QVERIFY(!p->serviceSelector()->isInactive());
        QCOMPARE(p->connectButton()->text(), QStringLiteral("Connect"));
        QCOMPARE(p->connectButton()->type(), TWButtonType::primary);
        QVERIFY(p->connectButton()->isVisible());
        QVERIFY(p->connectButton()->isInactive()); // nothing selected yet
        QCOMPARE(p->modeLink()->text(), QStringLiteral("Access custom service"));
        QVERIFY(!p->modeLink()->isInactive());
        QVERIFY(!p->publicIpField()->isVisible());
        QVERIFY(!p->openInBrowserButton()->isVisible());
    }

    // The label colours carry the meaning here: 0x142255 is an entry that can be chosen, 0x828AA5
    // an inactive one and 0x297DC8 the one chosen at present. Picking Grafana at the end shows
    // that a second choice replaces the first.
    void aServiceIsPickedThroughTheDialog() {
        signIn(QStringLiteral("demo@tarnwick.example"));
        openServices();
        click(pane()->serviceSelector());
        QCOMPARE(root->modalCount(), 1);
        // Every service with its tenant; no entry marked before a choice.
        for (const char* name : {"Git forge", "Build dashboard", "Grafana"}) {
            QLabel* label = dialogLabel(QString::fromUtf8(name));
            QVERIFY2(label, name);
            QVERIFY(label->palette().color(QPalette::WindowText) != QColor(0x29, 0x7D, 0xC8));
        }
        QCOMPARE(dialogLabel(QStringLiteral("Git forge"))->palette().color(QPalette::WindowText),
                 QColor(0x14, 0x22, 0x55));
        QCOMPARE(dialogLabel(QStringLiteral("Build dashboard"))->palette().color(QPalette::WindowText),
                 QColor(0x82, 0x8A, 0xA5));
        click(dialogRow(QStringLiteral("Git forge")));
        QCOMPARE(root->modalCount(), 0);
        QCOMPARE(pane()->serviceSelector()->text(), QStringLiteral("Git forge (Halvard Works)"));
        QVERIFY(!pane()->connectButton()->isInactive());

        // Opened again, the chosen entry is the marked one.
        click(pane()->serviceSelector());
        QCOMPARE(dialogLabel(QStringLiteral("Git forge"))->palette().color(QPalette::WindowText),
                 QColor(0x29, 0x7D, 0xC8));
        QCOMPARE(dialogLabel(QStringLiteral("Grafana"))->palette().color(QPalette::WindowText),
                 QColor(0x14, 0x22, 0x55));
        click(dialogRow(QStringLiteral("Grafana")));
        QCOMPARE(pane()->serviceSelector()->text(), QStringLiteral("Grafana (Halvard Works)"));
    }

    // Follows one route through its whole life: connecting, connected, disconnecting,
    // disconnected. At each stage it checks the button's text, look and spinner, and counts the
    // opened URLs, so that an extra or a missing browser call shows up.
    void aPredefinedServiceConnectsAndOpensInTheBrowser() {
        signIn(QStringLiteral("demo@tarnwick.example"));
        openServices();
        choose(QStringLiteral("Git forge"));
        click(pane()->connectButton());
        // Busy at once, until the service reports the route.
        QCOMPARE(provider().sdkState(), SDKState::connecting);
        QCOMPARE(pane()->connectButton()->type(), TWButtonType::secondary);
        QVERIFY(pane()->connectButton()->isLoading());
        QCOMPARE(pane()->connectButton()->text(), QStringLiteral("Connecting..."));
        QVERIFY(pane()->serviceSelector()->isInactive());
        QVERIFY(pane()->modeLink()->isInactive());

        // From here on the test depends on the service's report; the click alone only brought the
        // page to connecting.
        QVERIFY(spinUntil([&] { return provider().sdkState() == SDKState::connected; }));
        QCOMPARE(pane()->statusLabel()->text(), QStringLiteral("Status: Connected"));
        QCOMPARE(pane()->connectButton()->text(), QStringLiteral("Disconnect"));
        QVERIFY(!pane()->connectButton()->isLoading());
        QVERIFY(!pane()->connectButton()->isInactive());
        // The connect itself opened the service once, without a press on the button that is tested
        // further down.
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0], QUrl(QStringLiteral("http://10.20.0.12:3000/explore")));
        // Only the service id went out: the substitute echoes what it was asked for.
        QVERIFY2(routeInfoLine().contains(QLatin1String("serviceId: 65a1c0de0000000000000102")),
                 qPrintable(routeInfoLine()));
        // A predefined service is requested by its id alone. The custom form does the reverse: it
        // sends the server address and no serviceId.
        QVERIFY(!routeInfoLine().contains(QLatin1String("ipTunnelServer")));

        TWButton* again = pane()->openInBrowserButton();
        QVERIFY(again->isVisible());
        QCOMPARE(again->text(), QStringLiteral("Open service in browser"));
        QCOMPARE(again->height(), 25);
        // In the pane's bottom-right corner.
        QVERIFY(again->geometry().right() > pane()->width() - 40);
        // The bottom edge must lie within 40 pixels of the pane's own. As geometry() counts in the
        // parent's coordinates, the comparison holds only while the button's parent shares the
        // pane's origin.
        QVERIFY(again->geometry().bottom() > pane()->height() - 40);
        click(again);
        QCOMPARE(opened.size(), 2);
        // The button repeats the URL of the connect, with port and path intact.
        QCOMPARE(opened[1], opened[0]);

        // The same button now stops the route. It is fetched anew through pane(), and its effect
        // follows the provider's state, not a separate widget.
        click(pane()->connectButton());
        QCOMPARE(provider().sdkState(), SDKState::disconnecting);
        QVERIFY(pane()->connectButton()->isLoading());
        QCOMPARE(pane()->connectButton()->text(), QStringLiteral("Disconnecting..."));
        // Hidden as soon as the stop begins, not when it is confirmed, so a service whose route is
        // going away can't be opened.
        QVERIFY(!pane()->openInBrowserButton()->isVisible());
        QVERIFY(spinUntil([&] { return provider().sdkState() == SDKState::disconnected; }));
        QCOMPARE(pane()->connectButton()->type(), TWButtonType::primary);
        QCOMPARE(pane()->connectButton()->text(), QStringLiteral("Connect"));
        // Still two: going down opens nothing.
        QCOMPARE(opened.size(), 2);
    }

    // Refusal has two sides: the alert appears, and the selection stays as it was, whether that
    // was nothing or an earlier service. The dialog closes in both cases.
    void anInactiveServiceIsRefused() {
        signIn(QStringLiteral("demo@tarnwick.example"));
        openServices();
        click(pane()->serviceSelector());
        QWidget* row = dialogRow(QStringLiteral("Build dashboard"));
        QVERIFY(row);
        // The dot tells the state before any click: grey 0xD9D9D9 for the inactive service, blue
        // 0x13BEE5 for an active one. The page's own status dot uses the same two colours.
        QCOMPARE(row->findChild<StateDot*>()->color(), QColor(0xD9, 0xD9, 0xD9));
        QCOMPARE(dialogRow(QStringLiteral("Git forge"))->findChild<StateDot*>()->color(),
                 QColor(0x13, 0xBE, 0xE5));
        QCOMPARE(dialogLabel(QStringLiteral("Halvard Works")) != nullptr, true);
        click(row);
        QCOMPARE(root->modalCount(), 0);
        QVERIFY(alertShows(QStringLiteral("The selected service is inactive")));
        QVERIFY(!provider().selectedService());
        QCOMPARE(pane()->serviceSelector()->text(), QStringLiteral("(Please select one)"));
        QVERIFY(pane()->connectButton()->isInactive());
        // A click on an inactive button must do nothing, so the state stays disconnected.
        click(pane()->connectButton());
        QCOMPARE(provider().sdkState(), SDKState::disconnected);

        // An earlier choice stays.
        choose(QStringLiteral("Printer – 3rd floor"));
        click(pane()->serviceSelector());
        click(dialogRow(QStringLiteral("Build dashboard")));
        QCOMPARE(pane()->serviceSelector()->text(), QStringLiteral("Printer – 3rd floor (Halvard Works)"));
        QCOMPARE(provider().sdkState(), SDKState::disconnected);
        // Covers the whole test: neither the refused entry nor the choice of the printer sent a
        // route request. Choosing alone does not connect.
        QVERIFY(routeInfoLine().isEmpty());
    }

    // Each row gives the two inputs and the one alert expected. The rows for a bad public address
    // pair it with a valid private URL, except the one that fixes the order of the checks.
    void customFormChecksBothAddresses_data() {
        QTest::addColumn<QString>("publicIp");
        QTest::addColumn<QString>("privateUrl");
        QTest::addColumn<QString>("alert");
        const QString badPublic = QStringLiteral("Error: Public IP is invalid (requires an IPv4)");
        const QString badPrivate = QStringLiteral("Error: Private URL is invalid");
        QTest::newRow("three parts") << "10.0.0"
                                     << "http://192.168.1.20/" << badPublic;
        QTest::newRow("out of range") << "10.0.0.300"
                                      << "http://192.168.1.20/" << badPublic;
        QTest::newRow("host name as public") << "server.example"
                                             << "http://192.168.1.20/" << badPublic;
        // With both fields wrong only the public address is reported, so it is checked first.
        QTest::newRow("both wrong: public first") << "10.0.0"
                                                  << "https://wiki.internal/" << badPublic;
        QTest::newRow("host name") << " 10.0.0.1 "
                                   << "https://wiki.internal/" << badPrivate;
        // 256 is one above the largest value a part of an IPv4 address can have.
        QTest::newRow("no valid address") << "10.0.0.1"
                                          << "http://192.168.1.256/" << badPrivate;
        // The port "80x" is not a number, so the text can't be parsed as a URL.
        QTest::newRow("not a URI") << "10.0.0.1"
                                   << "http://192.168.1.20:80x/" << badPrivate;
        QTest::newRow("space in path") << "10.0.0.1"
                                       << "http://192.168.1.20/a b" << badPrivate;
    }
    void customFormChecksBothAddresses() {
        QFETCH(QString, publicIp);
        QFETCH(QString, privateUrl);
        QFETCH(QString, alert);
        signIn(QStringLiteral("demo@tarnwick.example"));
        openServices();
        click(pane()->modeLink());
        QVERIFY(provider().showCustomService());
        type(pane()->publicIpField(), publicIp);
        type(pane()->privateUrlField(), privateUrl);
        // The button is active although an address is wrong, because it only looks at the length
        // of the two texts: "10.0.0" has six characters, which is enough. The real check comes
        // with the click.
        QVERIFY(!pane()->connectButton()->isInactive());
        click(pane()->connectButton());
        QVERIFY(alertShows(alert));
        QCOMPARE(provider().sdkState(), SDKState::disconnected);
        // The bad input was stopped in the page; no request reached the log.
        QVERIFY(routeInfoLine().isEmpty());
    }

    // Covers the custom form from the switch of mode to the disconnect: when the button becomes
    // active, what is trimmed, what is locked while busy and what goes out in the request.
    void aCustomServiceConnectsWithTheTwoAddresses() {
        signIn(QStringLiteral("demo@tarnwick.example"));
        openServices();
        InvServLeft* p = pane();
        click(p->modeLink());
        QCOMPARE(p->modeLink()->text(), QStringLiteral("Go back to my services"));
        QVERIFY(p->publicIpField()->isVisible());
        QVERIFY(!p->serviceSelector()->isVisible());
        QCOMPARE(p->publicIpField()->label(), QStringLiteral("Public IP of the server"));
        QCOMPARE(p->privateUrlField()->label(), QStringLiteral("Private URL of the service"));
        QCOMPARE(p->connectButton()->text(), QStringLiteral("Connect"));
        QVERIFY(p->connectButton()->isInactive());

        // More than four characters in both fields, before any check.
        type(p->publicIpField(), QStringLiteral("1.1."));
        type(p->privateUrlField(), QStringLiteral("http://192.168.1.20:8080/app"));
        QVERIFY(p->connectButton()->isInactive());
        // "1.1." has four characters and is too short; this key makes it "1.1.1" with five, and
        // the button wakes. No valid address is needed for that. Below, the four characters of
        // "a.b." in the other field put it back to sleep.
        QTest::keyClicks(p->publicIpField()->lineEdit(), QStringLiteral("1"));
        QVERIFY(!p->connectButton()->isInactive());
        type(p->privateUrlField(), QStringLiteral("a.b."));
        QVERIFY(p->connectButton()->isInactive());

        // Both inputs carry outer spaces on purpose. The URL opened and the addresses in the
        // request are compared without them, so trimming is part of the contract.
        type(p->publicIpField(), QStringLiteral("  185.71.66.12 "));
        type(p->privateUrlField(), QStringLiteral(" http://192.168.1.20:8080/app "));
        click(p->connectButton());
        QCOMPARE(provider().sdkState(), SDKState::connecting);
        QVERIFY(p->connectButton()->isLoading());
        QVERIFY(!p->publicIpField()->lineEdit()->isEnabled());
        QVERIFY(!p->privateUrlField()->lineEdit()->isEnabled());
        QVERIFY(p->modeLink()->isInactive());
        QVERIFY(spinUntil([&] { return provider().sdkState() == SDKState::connected; }));
        // The browser gets the full private URL with port and path, whereas the request below
        // carries just the host, 192.168.1.20.
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("http://192.168.1.20:8080/app"))});
        // The server and the service address, nothing else.
        const QString info = routeInfoLine();
        QVERIFY2(info.contains(QLatin1String("ipTunnelServer: 185.71.66.12")), qPrintable(info));
        QVERIFY2(info.contains(QLatin1String("hiddenServiceIP: 192.168.1.20")), qPrintable(info));
        QVERIFY(!info.contains(QLatin1String("serviceId")));
        QVERIFY(!info.contains(QLatin1String("hiddenServiceResolvName")));
        QVERIFY(p->openInBrowserButton()->isVisible());
        QCOMPARE(p->connectButton()->text(), QStringLiteral("Disconnect"));

        click(p->connectButton());
        QVERIFY(spinUntil([&] { return provider().sdkState() == SDKState::disconnected; }));
        // The fields locked during the connect can be edited again once the route is down.
        QVERIFY(p->publicIpField()->lineEdit()->isEnabled());
    }

    // A route started elsewhere (the command line, another client) while this page holds no
    // service to connect: the page cannot be left while the route is up, so its button must stop it.
    void aRouteStartedElsewhereStopsFromHere_data() {
        // The flag chooses the form the page shows. In both forms the page has nothing it could
        // connect to, which is the condition this test needs.
        QTest::addColumn<bool>("customMode");
        QTest::addColumn<QString>("press"); // how the user presses Disconnect
        QTest::newRow("no service selected, mouse") << false << QStringLiteral("mouse");
        QTest::newRow("no service selected, Space") << false << QStringLiteral("space");
        QTest::newRow("custom form empty, accessibility action") << true << QStringLiteral("action");
    }
    void aRouteStartedElsewhereStopsFromHere() {
        QFETCH(bool, customMode);
        QFETCH(QString, press);
        signIn(QStringLiteral("demo@tarnwick.example"));
        openServices();
        if (customMode)
            click(pane()->modeLink());
        // The starting point matters: with no route up, the same button is inactive for lack of a
        // service.
        QVERIFY(pane()->connectButton()->isInactive());

        // The command line client talks to the same substitute service through its socket, so the
        // app learns of the route only from the service's report and never from a click of its
        // own.
        QProcess cli;
        cli.start(qEnvironmentVariable("TW_CLI_BIN"), {QStringLiteral("connect"), QStringLiteral("--wait"),
                                                       QStringLiteral("--socket"), sim->socketPath()});
        // This blocks without running the app's event loop, so the page sees the new state only in
        // the spinUntil that follows. If TW_CLI_BIN is unset the program can't start and the check
        // fails here.
        QVERIFY(cli.waitForFinished(30000));
        QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
        QVERIFY(spinUntil([&] { return provider().sdkState() == SDKState::connected; }));
        settle();
        QCOMPARE(pane()->connectButton()->text(), QStringLiteral("Disconnect"));
        QVERIFY(!pane()->connectButton()->isInactive());

        // Three ways to press, one expected result: mouse, keyboard and accessibility must all
        // reach the same stop.
        TWButton* button = pane()->connectButton();
        if (press == QLatin1String("space")) {
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Space);
        } else if (press == QLatin1String("action")) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
            QVERIFY(iface && iface->actionInterface());
            iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        } else {
            click(button);
        }
        QVERIFY(spinUntil([&] { return provider().sdkState() == SDKState::disconnected; }));
        // Stopping must not run the checks made before a connect; with an empty custom form those
        // would have raised an alert.
        QVERIFY(!root->snackBar()->isShowing());
        QVERIFY(pane()->connectButton()->isInactive()); // again nothing to connect
    }

    void anAddressAloneIsAPrivateUrl() {
        signIn(QStringLiteral("demo@tarnwick.example"));
        openServices();
        click(pane()->modeLink());
        type(pane()->publicIpField(), QStringLiteral("185.71.66.12"));
        type(pane()->privateUrlField(), QStringLiteral("192.168.1.20"));
        click(pane()->connectButton());
        QVERIFY(spinUntil([&] { return provider().sdkState() == SDKState::connected; }));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].host(), QStringLiteral("192.168.1.20"));
        QVERIFY(routeInfoLine().contains(QLatin1String("hiddenServiceIP: 192.168.1.20")));
    }

    // Leaves behind a chosen service, the custom mode and a half-filled form, then checks which of
    // them survive a visit to another page. Mode and fields are reset; the chosen service is kept.
    void reopeningThePageStartsAfresh() {
        signIn(QStringLiteral("demo@tarnwick.example"));
        openServices();
        choose(QStringLiteral("Git forge"));
        click(pane()->modeLink());
        type(pane()->publicIpField(), QStringLiteral("185.71.66.12"));
        QVERIFY(provider().showCustomService());

        openAccess();
        QVERIFY(spinUntil([&] { return !provider().isReady(); })); // cleared after the page closed
        openServices();
        InvServLeft* p = pane();
        QVERIFY(!provider().showCustomService());
        QCOMPARE(p->modeLink()->text(), QStringLiteral("Access custom service"));
        QVERIFY(p->serviceSelector()->isVisible());
        QCOMPARE(p->publicIpController()->text(), QString());
        QCOMPARE(p->privateUrlController()->text(), QString());
        // The choice stays, by its text; the reloaded list holds other entries, so none is marked.
        QCOMPARE(p->serviceSelector()->text(), QStringLiteral("Git forge (Halvard Works)"));
        // The kept choice is enough to connect, even though the list it came from has been
        // replaced.
        QVERIFY(!p->connectButton()->isInactive());
        click(p->serviceSelector());
        // The plain colour of an active entry, not the mark of a chosen one.
        QCOMPARE(dialogLabel(QStringLiteral("Git forge"))->palette().color(QPalette::WindowText),
                 QColor(0x14, 0x22, 0x55));
    }

    // The empty list replaces the caption, the selector and the connect button with the contact
    // text. The connect button comes back in custom mode, since that form does not need a granted
    // service.
    void anAccountWithoutServicesSeesTheContactText() {
        signIn(QStringLiteral("free@tarnwick.example"));
        openServices();
        InvServLeft* p = pane();
        QVERIFY(provider().services().isEmpty());
        QVERIFY(p->emptyText()->isVisible());
        QCOMPARE(p->emptyText()->text(),
                 QStringLiteral("You don't yet have any service. If you want to access "
                                "services, please contact the Tarnwick admin."));
        QVERIFY(!p->selectCaption()->isVisible());
        QVERIFY(!p->serviceSelector()->isVisible());
        QVERIFY(!p->connectButton()->isVisible());
        // The custom form is still there.
        QVERIFY(!p->modeLink()->isInactive());
        click(p->modeLink());
        QVERIFY(p->publicIpField()->isVisible());
        QVERIFY(p->connectButton()->isVisible());
    }

    // A failed list ends the loading view with the reason; opening the page again asks again.
    void aFailedListSaysWhy_data() {
        // The rows make the same request fail at three different layers, and the page must show a
        // reason for each of them.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("shown");
        QTest::newRow("account platform") << "fail get_user_services_accesses platform ERR_UNKNOWN"
                                          << "Error: *";
        QTest::newRow("network layer") << "fail get_user_services_accesses sdk 1000"
                                       << "Error: *";
        QTest::newRow("service") << "fail get_user_services_accesses service"
                                 << "Error: *";
    }

    void aFailedListSaysWhy() {
        QFETCH(QString, fault);
        QFETCH(QString, shown);
        signIn(QStringLiteral("demo@tarnwick.example"));
        // Set after the sign-in and before the click, because the page asks for its list as it
        // opens.
        QCOMPARE(sim->command(fault), QStringLiteral("ok"));
        click(mainPage()->sidebar()->cell(1));
        QVERIFY(spinUntil([&] { return pane() != nullptr; }));
        QVERIFY(spinUntil([&] { return pane()->showsError(); }));
        QVERIFY(!pane()->loadingIcon()->isVisible());
        QVERIFY(pane()->errorText()->isVisible());
        // Unanchored means the pattern may match any part of the text, so this asks only that
        // "Error: " occurs in it; the size check below asks for more than that.
        QVERIFY2(QRegularExpression::fromWildcard(shown, Qt::CaseSensitive,
                                                  QRegularExpression::UnanchoredWildcardConversion)
                     .match(pane()->errorText()->text())
                     .hasMatch(),
                 qPrintable(pane()->errorText()->text()));
        QVERIFY(pane()->errorText()->text().size() > 7); // the message itself, not just the prefix
        QVERIFY(!provider().isReady());

        QCOMPARE(sim->command(QStringLiteral("unfail get_user_services_accesses")), QStringLiteral("ok"));
        openAccess();
        openServices();
        // openServices returns once loading ends, which an error would also bring about. This
        // waits for the list itself, with the old error gone.
        QVERIFY(spinUntil([&] { return provider().isReady() && !pane()->showsError(); }));
        QCOMPARE(provider().services().size(), 5);
    }

    // Signing out with a tunnel up ends on the sign-in screen at once: neither the sign-out
    // reply nor the tunnel's stop event holds the user on a page they may no longer use.
    void signingOutWithATunnelUpEndsOnSignIn() {
        signIn(QStringLiteral("demo@tarnwick.example"));
        openServices();
        choose(QStringLiteral("Git forge"));
        click(pane()->connectButton());
        QVERIFY(spinUntil([&] { return provider().sdkState() == SDKState::connected; }));
        // Set only after the route is up, so it slows the report of the stop and not the connect
        // before it.
        QCOMPARE(sim->command(QStringLiteral("route-delay 5000")), QStringLiteral("ok"));
        click(mainPage()->topbar()->accountButton());
        QLabel* signOut = nullptr;
        // The menu entry is found by its visible text. The label is only a child, so the click
        // goes to its parent.
        for (QLabel* label : root->topModal()->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Sign out"))
                signOut = label;
        QVERIFY(signOut);
        click(signOut->parentWidget());
        QVERIFY(spinUntil([&] { return card() != nullptr; }));
        QCOMPARE(AppRouterProvider::instance().currentRoute(), AppRoute::signin);
        QVERIFY(provider().sdkState() != SDKState::disconnected); // the stop event is still to come
        QVERIFY(!root->snackBar()->isShowing());
    }

    // A sign-out whose stop is cut off by the link's end: the loading screen tells why, and no
    // message about the sign-out lies over it.
    void aSignOutWhoseStopLosesTheLinkLeavesTheTellingToTheLoadingScreen() {
        signIn(QStringLiteral("demo@tarnwick.example"));
        openServices();
        // Frozen before the sign-out is clicked, so that its stop request is already waiting when
        // the link is dropped.
        QCOMPARE(sim->command(QStringLiteral("freeze on")), QStringLiteral("ok"));
        click(mainPage()->topbar()->accountButton());
        QLabel* signOut = nullptr;
        for (QLabel* label : root->topModal()->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Sign out"))
                signOut = label;
        QVERIFY(signOut);
        click(signOut->parentWidget());
        QTest::qWait(100); // the stop waits for an answer that never comes
        QCOMPARE(sim->command(QStringLiteral("drop")), QStringLiteral("ok"));
        QVERIFY(spinUntil([&] { return AppRouterProvider::instance().currentRoute() == AppRoute::loading; }));
        // Leaves time for a late alert to appear; checked at once, its absence would prove little.
        QTest::qWait(200);
        QVERIFY2(!root->snackBar()->isShowing(), qPrintable(root->snackBar()->message()));
        QCOMPARE(sim->command(QStringLiteral("freeze off")), QStringLiteral("ok"));
    }

    // The accessibility actions of the page's controls are their clicks: the same flows, the
    // same checks. The service picker and a row of its list, then the connect button.
    void accessibilityActionsRunThePagesFlows() {
        QVERIFY(switchAccessibilityOn());
        signIn(QStringLiteral("demo@tarnwick.example"));
        openServices();
        const QString press = QAccessibleActionInterface::pressAction();
        // Asks through the interface that assistive tools use. The waits after doAction leave room
        // for an action that takes effect later than the call returns.
        QAccessibleInterface* picker = QAccessible::queryAccessibleInterface(pane()->serviceSelector());
        QVERIFY(picker && picker->actionInterface());
        QCOMPARE(picker->role(), QAccessible::ComboBox);
        QVERIFY(picker->actionInterface()->actionNames().contains(press));
        picker->actionInterface()->doAction(press);
        QVERIFY(spinUntil([&] { return root->modalCount() == 1 && dialogRow(QStringLiteral("Git forge")); }));
        QAccessibleInterface* row =
            QAccessible::queryAccessibleInterface(dialogRow(QStringLiteral("Git forge")));
        QVERIFY(row && row->actionInterface());
        QCOMPARE(row->role(), QAccessible::ListItem);
        row->actionInterface()->doAction(press);
        QVERIFY(spinUntil([&] { return root->modalCount() == 0; }));
        QCOMPARE(pane()->serviceSelector()->text(), QStringLiteral("Git forge (Halvard Works)"));

        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(pane()->connectButton());
        QVERIFY(iface && iface->actionInterface());
        QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(spinUntil([&] { return provider().sdkState() == SDKState::connected; }));
        // While up, the mode link's action is refused as its click is.
        QAccessibleInterface* link = QAccessible::queryAccessibleInterface(pane()->modeLink());
        QVERIFY(link && link->actionInterface());
        link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        settle();
        QVERIFY(!provider().showCustomService());
        // The picker offers nothing while up, and a Press asked all the same opens no list.
        picker = QAccessible::queryAccessibleInterface(pane()->serviceSelector());
        // Two separate guards are checked: the action is no longer listed, and calling it by name
        // anyway has no effect.
        QVERIFY(!picker->actionInterface()->actionNames().contains(press));
        picker->actionInterface()->doAction(press);
        settle();
        QCOMPARE(root->modalCount(), 0);
    }

    // A route that comes up and goes down again within one burst of events is shown only in its
    // last state, yet its service still opens in the browser.
    void aRouteUpWithinABurstStillOpensTheService() {
        signIn(QStringLiteral("demo@tarnwick.example"));
        openServices();
        // A connect whose route the service is slow to report.
        QCOMPARE(sim->command(QStringLiteral("route-delay 60000")), QStringLiteral("ok"));
        choose(QStringLiteral("Git forge"));
        click(pane()->connectButton());
        // Read while connecting, to have the expected value before the states run through to
        // disconnected.
        const QString url = provider().serviceUrl();
        QVERIFY(!url.isEmpty());
        // The four calls follow each other with no event processing in between, which is what
        // makes them one burst. The page gets its turn only in settle and then finds the last
        // state, so the connected step must be remembered for the browser to open.
        for (SDKState s :
             {SDKState::connecting, SDKState::connected, SDKState::disconnecting, SDKState::disconnected})
            provider().onStateChanged(s);
        settle();
        QCOMPARE(opened, QList<QUrl>{QUrl(url)});
        QTRY_COMPARE(pane()->statusLabel()->text(), QStringLiteral("Status: Disconnected"));
        QCOMPARE(provider().sdkState(), SDKState::disconnected);
        QCOMPARE(pane()->connectButton()->text(), QStringLiteral("Connect"));
        // Counted again after the wait, to catch a second opening that comes late.
        QCOMPARE(opened.size(), 1);
    }

    // The states are handed straight to the provider, so no route exists on the substitute. That
    // isolates the question of how a page built after the event takes up a state it did not see
    // change.
    void openingWhileTheRouteIsUpLocksThePage() {
        signIn(QStringLiteral("demo@tarnwick.example"));
        // A route reported while another page is shown: no browser, but the page opens locked.
        provider().onStateChanged(SDKState::connected);
        settle();
        openServices();
        InvServLeft* p = pane();
        QCOMPARE(p->statusLabel()->text(), QStringLiteral("Status: Connected"));
        QCOMPARE(p->statusDot()->color(), QColor(0x13, 0xBE, 0xE5));
        QCOMPARE(p->connectButton()->text(), QStringLiteral("Disconnect"));
        QCOMPARE(p->connectButton()->type(), TWButtonType::secondary);
        // Nothing is selected here, but the page cannot be left: its button stops the route.
        QVERIFY(!p->connectButton()->isInactive());
        QVERIFY(p->serviceSelector()->isInactive());
        QVERIFY(p->modeLink()->isInactive());
        QVERIFY(p->openInBrowserButton()->isVisible());
        // The page offers the button but opens nothing by itself: only a route that comes up while
        // the page is there leads to the browser.
        QVERIFY(opened.isEmpty());
        // The same pane must now unlock in place, without being opened again.
        provider().onStateChanged(SDKState::disconnected);
        settle();
        QCOMPARE(p->statusDot()->color(), QColor(0xD9, 0xD9, 0xD9));
        QCOMPARE(p->statusLabel()->text(), QStringLiteral("Status: Disconnected"));
        QVERIFY(!p->modeLink()->isInactive());
        QVERIFY(!p->openInBrowserButton()->isVisible());
    }
};

// Supplies main with the application object and runs the private slots. The moc file is included
// below because a class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TestInvisibleServicePage)
#include "test_invisible_service_page.moc"
