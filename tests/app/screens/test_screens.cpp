/*
 * Drives the real window with mouse and keys against a substitute service in its own process, from
 * sign-in through dialogs, settings and the route to a lost link. A test usually calls startApp(),
 * then signIn(), waits with spinUntil for the screen to change, and checks the widgets, the
 * providers or the service's own answers. Commands to the SimProcess delay, refuse or freeze
 * replies, or drop the link. The service must listen and its socket path be exported before the
 * window is shown, because showing it starts the boot; cleanup takes the window down first.
 */
#include "app/components/layouts.h"
#include "app/components/tw_button.h"
#include "app/components/tw_containers.h"
#include "app/components/tw_input.h"
#include "app/ipc_client/ipc_client.h"
#include "app/providers/app_router_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/invisible_access_provider.h"
#include "app/screens/auth/auth_card.h"
#include "app/screens/auth/auth_screen.h"
#include "app/screens/auth/landing_page_layout.h"
#include "app/screens/auth/loading_screen.h"
#include "app/screens/auth/need_to_upgrade_card.h"
#include "app/screens/main_page/dialogs.h"
#include "app/screens/main_page/main_page.h"
#include "app/screens/main_page/tw_topbar.h"
#include "app/screens/screens.h"
#include "app/ui/desktop_seam.h"
#include "app/ui/modal_host.h"
#include "app/ui/root_view.h"
#include "app/ui/snack_bar.h"
#include "app/ui/status_icon.h"
#include "app/ui/window_activation.h"
#include "config/config.h"
#include "i18n/translations.h"
#include "runtime/log_desktop.h"
#include "runtime/preferences.h"
#include "runtime/run_on_boot_desktop.h"
#include "shared/totp.h"
#include "support/app_fixture.h"
#include "support/coro_test.h"
#include "support/sim_process.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QLabel>
#include <QSet>
#include <QTest>

// Counts the times the window is brought to the front.
class CountingActivation : public WindowActivationBackend {
public:
    // Set back to 0 by the test just before the step it measures, so that earlier activations do
    // not count.
    int raised = 0;
    QString platform() const override { return QStringLiteral("offscreen"); }
    void requestActivate(QWidget*) override { ++raised; }
    bool activateWithOwnToken(QWidget*) override { return false; }
    void sendActiveWindow(QWidget*, quint32) override {}
    void sendStartupRemove(QWidget*, const QString&) override {}
    void alertUnlessActivated(QWidget*) override {}
};

// The window against the substitute service, driven as a user would.
class TestScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> fx;
    // Declared before the window, so it is also destroyed after it if cleanup() did not run.
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<RootView> root;
    // The addresses the app asked to open. init() routes them here, so no browser starts.
    QList<QUrl> opened;

    // Null while another screen is up, which makes it a wait condition as well. It is looked up
    // anew on each use, because the window replaces its screens and a kept pointer would outlive
    // its card.
    AuthCard* card() {
        auto* screen = qobject_cast<AuthScreen*>(root->currentScreen());
        return screen ? screen->card() : nullptr;
    }
    MainPage* mainPage() { return qobject_cast<MainPage*>(root->currentScreen()); }

    void startApp() {
        // The window looks for the service as soon as it is shown, so the service must be running
        // and its path set by then. Ends when the sign-in card is up.
        sim = std::make_unique<SimProcess>();
        QVERIFY(sim->start());
        sim->exportSocketPath();
        root = std::make_unique<RootView>();
        root->show();
        QVERIFY(spinUntil([&] { return card() != nullptr; }));
    }

    // Sends real key presses, so the field reacts as it does to a user. Selecting first lets the
    // new text replace the old: "orva-demo" typed over "wrong" leaves just "orva-demo". An empty
    // text sends no key and leaves the field as it was.
    static void type(TWInput* field, const QString& text) {
        field->lineEdit()->setFocus();
        field->lineEdit()->selectAll();
        QTest::keyClicks(field->lineEdit(), text);
    }

    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

    // Only starts the attempt; the caller waits for the main page, the code form or an error. The
    // sign-in card must be up.
    void signIn(const QString& email) {
        type(card()->emailField(), email);
        type(card()->passwordField(), QStringLiteral("orva-demo"));
        click(card()->loginButton());
    }

    // Every text the user can see below a widget: labels, buttons and field labels.
    static QStringList visibleTexts(QWidget* top) {
        QStringList out;
        for (QWidget* w : top->findChildren<QWidget*>()) {
            // Asks about visibility relative to the top widget, so texts on hidden parts are left
            // out even though they exist in the tree.
            if (!w->isVisibleTo(top))
                continue;
            // Label texts are trimmed to match the trimmed translations that the language tests
            // compare them with.
            if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty())
                out << l->text().trimmed();
            else if (auto* b = qobject_cast<TWButton*>(w); b && !b->text().isEmpty())
                out << b->text();
            else if (auto* i = qobject_cast<TWInput*>(w))
                out << i->label();
        }
        return out;
    }

    // A row of the top dialog, found by its text.
    QWidget* dialogRow(const QString& text) {
        // Only the topmost dialog is searched, and the text must match exactly in the current
        // language. The label's parent is returned because that is the widget that takes the
        // click. Null when there is no such row, so a wait can poll it.
        ModalLayer* layer = root->topModal();
        if (!layer)
            return nullptr;
        for (QLabel* label : layer->findChildren<QLabel*>())
            if (label->text() == text)
                return label->parentWidget();
        return nullptr;
    }

    // A button of the top dialog, found by its text.
    TWButton* dialogButton(const QString& text) {
        // Searches the top dialog alone: with the restart prompt over the settings, "Cancel" is
        // the prompt's button.
        ModalLayer* layer = root->topModal();
        if (!layer)
            return nullptr;
        for (TWButton* b : layer->findChildren<TWButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

    QCheckBox* dialogCheckBox(const QString& text) {
        ModalLayer* layer = root->topModal();
        if (!layer)
            return nullptr;
        for (QCheckBox* box : layer->findChildren<QCheckBox*>())
            if (box->text() == text)
                return box;
        return nullptr;
    }

    // Needs the main page, and a service without a chosen port. Until the configuration has been
    // read the row says "Connection port: ...", so waiting for "Automatic" means that the values
    // in the dialog are real and can be changed.
    void openSettings() {
        click(mainPage()->topbar()->accountButton());
        click(dialogRow(QStringLiteral("Settings")));
        QVERIFY(
            spinUntil([&] { return dialogRow(QStringLiteral("Connection port: Automatic")) != nullptr; }));
    }

private slots:
    void init() {
        fx = std::make_unique<AppFixture>();
        installScreens();
        opened.clear();
        // Must be in place before a test clicks anything that opens a page.
        RootView::urlOpener = [this](const QUrl& url) { opened << url; };
    }
    void cleanup() {
        // The window goes while the service still runs. The other way round it would see a lost
        // link and start its crash path in the middle of the teardown.
        root.reset();
        fx.reset();
        sim.reset();
        // The opener holds a pointer to this object and must not stay behind in the static member.
        RootView::urlOpener = nullptr;
        qunsetenv("TARNWICKD_SOCKET");
    }

    void wrongPasswordThenTypingThenSuccess() {
        startApp();
        // The spaces are never corrected. The second attempt retypes only the password, so its
        // success shows that the address is accepted with spaces around it.
        type(card()->emailField(), QStringLiteral("  demo@tarnwick.example  "));
        type(card()->passwordField(), QStringLiteral("wrong"));
        click(card()->loginButton());
        QVERIFY(spinUntil(
            [&] { return card()->shownError() == QStringLiteral("Incorrect email or password."); }));
        QVERIFY(!card()->loginButton()->isLoading());
        // One more key in the field takes the old error away at once, with no request to the
        // service.
        QTest::keyClicks(card()->passwordField()->lineEdit(), QStringLiteral("x"));
        QCOMPARE(card()->shownError(), QString());
        type(card()->passwordField(), QStringLiteral("orva-demo"));
        click(card()->loginButton());
        QVERIFY(spinUntil([&] { return mainPage() != nullptr; }));
        QCOMPARE(AppRouterProvider::instance().currentRoute(), AppRoute::invisibleAccess);
        QCOMPARE(mainPage()->topbar()->planLabel()->text(), QStringLiteral("Plan: Corvane-Family"));
    }

    void codeStepWrongThenRight() {
        startApp();
        signIn(QStringLiteral("mfa@tarnwick.example"));
        QVERIFY(spinUntil([&] { return card()->showsCodeForm(); }));
        type(card()->codeField(), QStringLiteral("000000"));
        // The right code is worked out only to make sure that the wrong one is wrong.
        const QString right =
            totpCode("RIX7DCIXGJFDQNDSZO4Q46472KER3YOG", QDateTime::currentSecsSinceEpoch());
        // All zeros is a possible code: about one run in a million would find it valid and fail
        // for no reason.
        if (right == QStringLiteral("000000"))
            QSKIP("the current code happens to be 000000");
        // The form waits while the service checks the code, then shows its answer.
        QCOMPARE(sim->command(QStringLiteral("reply-delay 300")), QStringLiteral("ok"));
        // With the reply held back for 300 ms the loading state lasts long enough for the next
        // wait to see it.
        click(card()->okButton());
        QVERIFY(spinUntil([&] { return card()->okButton()->isLoading(); }));
        QVERIFY(spinUntil(
            [&] { return card()->shownError() == QStringLiteral("Invalid code. Please try again"); }));
        QCOMPARE(sim->command(QStringLiteral("reply-delay 0")), QStringLiteral("ok"));
        QVERIFY(!card()->okButton()->isLoading());
        // The message must be on screen exactly once, so the visible error texts are gathered
        // rather than just searched for it.
        QStringList shown;
        for (const TWErrorText* error : card()->findChildren<TWErrorText*>())
            if (error->isVisible())
                shown << error->text();
        QCOMPARE(shown, QStringList{QStringLiteral("Invalid code. Please try again")});
        QVERIFY(card()->showsCodeForm());
        // Computed anew, because the code changes with time and the one from above may have run
        // out during the waits.
        type(card()->codeField(),
             totpCode("RIX7DCIXGJFDQNDSZO4Q46472KER3YOG", QDateTime::currentSecsSinceEpoch()));
        QTest::keyClick(card()->codeField()->lineEdit(), Qt::Key_Return); // Enter submits too
        QVERIFY(spinUntil([&] { return mainPage() != nullptr; }));
    }

    void anExpiredStepReturnsToSignIn() {
        startApp();
        // Sent before the sign-in, since that is what opens the code step whose lifetime is under
        // test.
        QCOMPARE(sim->command(QStringLiteral("mfa-ttl 0")), QStringLiteral("ok"));
        signIn(QStringLiteral("mfa@tarnwick.example"));
        QVERIFY(spinUntil([&] { return card()->showsCodeForm(); }));
        // Just over one second, so that a clock counting whole seconds has surely moved on.
        QTest::qWait(1100);
        type(card()->codeField(),
             totpCode("RIX7DCIXGJFDQNDSZO4Q46472KER3YOG", QDateTime::currentSecsSinceEpoch()));
        click(card()->okButton());
        // The code typed is right; what sends the user back is the expired step. The address is
        // kept for the next attempt, the password is not.
        QVERIFY(spinUntil([&] { return !card()->showsCodeForm(); }));
        QCOMPARE(card()->shownError(), QStringLiteral("Please login again"));
        QCOMPARE(card()->emailField()->text(), QStringLiteral("mfa@tarnwick.example"));
        QCOMPARE(card()->passwordField()->text(), QString());
    }

    void aLostLinkEndsTheAttempt() {
        startApp();
        // A frozen service takes the request and never answers, so the attempt is surely still
        // waiting when the service stops.
        QCOMPARE(sim->command(QStringLiteral("freeze on")), QStringLiteral("ok"));
        signIn(QStringLiteral("demo@tarnwick.example"));
        // Checked without a wait: the click itself puts the button into its loading state.
        QVERIFY(card()->loginButton()->isLoading());
        sim->stop();
        // The crash path replaces the screen; nothing is left spinning.
        QVERIFY(spinUntil([&] { return qobject_cast<LoadingScreen*>(root->currentScreen()) != nullptr; }));
    }

    void aLinkLostWhileBootWaitsSaysSo() {
        // Started by hand rather than with startApp(): the freeze has to be active before the
        // window begins to boot, and the card that startApp() waits for would not come.
        sim = std::make_unique<SimProcess>();
        QVERIFY(sim->start());
        sim->exportSocketPath();
        QCOMPARE(sim->command(QStringLiteral("freeze on")), QStringLiteral("ok"));
        root = std::make_unique<RootView>();
        root->show();
        // The service's own output proves that a boot request is pending. Only then does the drop
        // hit a boot that waits.
        QVERIFY(spinUntil([&] { return sim->output().contains("request left unanswered"); }));
        QVERIFY(qobject_cast<LoadingScreen*>(root->currentScreen()));
        // Only the link is cut. The service keeps running and takes further commands.
        QCOMPARE(sim->command(QStringLiteral("drop")), QStringLiteral("ok"));
        const QString lost = QStringLiteral(
            "Lost connection to tarnwickd service (maybe it crashed).\nPlease relaunch the app.");
        QVERIFY(spinUntil([&] { return visibleTexts(root.get()).join(u'\n').contains(lost); }));
        // Once the service answers again the client gets to the sign-in by itself, without the
        // relaunch that the text suggests.
        QCOMPARE(sim->command(QStringLiteral("freeze off")), QStringLiteral("ok"));
        QVERIFY(spinUntil([&] { return card() != nullptr; }));
    }

    void languageDialogSwitchesEveryVisibleText() {
        startApp();
        // English texts whose German differs. One that reads the same in both would still be found
        // after the switch and look untranslated. A key missing in German yields an empty value,
        // so its English text is in the set and would show up as a hit.
        QSet<QString> englishOnly;
        const auto& en = LocaleSettings::translations(AppLocale::en).all();
        const auto& de = LocaleSettings::translations(AppLocale::de).all();
        for (auto it = en.begin(); it != en.end(); ++it)
            if (de.value(it.key()) != it.value())
                englishOnly.insert(it.value().trimmed());
        const auto english = [&] {
            QStringList hits;
            for (const QString& t : visibleTexts(root->currentScreen()))
                if (englishOnly.contains(t))
                    hits << t;
            return hits;
        };
        // Makes sure that the search finds something before the switch; otherwise an empty result
        // afterwards would prove nothing. Texts with filled-in values do not match their template
        // and are not counted.
        QVERIFY(english().size() >= 4);
        auto* screen = qobject_cast<AuthScreen*>(root->currentScreen());
        click(screen->landing()->layoutCentered()->languageLink());
        QCOMPARE(root->modalCount(), 1);
        QWidget* row = dialogRow(QStringLiteral("Deutsch"));
        QVERIFY(row);
        click(row);
        QVERIFY(spinUntil([&] { return english().isEmpty(); }));
        QCOMPARE(root->modalCount(), 0);
        // The same screen object is used on after the switch: the sign-in screen changes its texts
        // in place.
        QCOMPARE(card()->loginButton()->text(), QStringLiteral("Anmelden"));
        QCOMPARE(screen->landing()->layoutCentered()->languageLink()->text(),
                 QStringLiteral("Sprache ändern"));
        // The choice is stored as well, not just shown.
        QCOMPARE(TarnwickPreferences::getLanguage(), QStringLiteral("de"));
    }

    void accountMenuAndSignOut() {
        startApp();
        signIn(QStringLiteral("demo@tarnwick.example"));
        QVERIFY(spinUntil([&] { return mainPage() != nullptr; }));
        click(mainPage()->topbar()->accountButton());
        QCOMPARE(root->modalCount(), 1);
        for (const char* text : {"My account", "Settings", "Change language", "Report a bug", "Sign out"})
            QVERIFY2(dialogRow(QString::fromLatin1(text)), text);
        // The menu hangs below the account button, its right edge 20 to the left of the button's,
        // once the page's layout has settled (under load it may still be moving).
        QWidget* frame = root->topModal()->frame();
        QWidget* button = mainPage()->topbar()->accountButton();
        // Measured again on each call, in window coordinates, because the button moves while the
        // layout settles and when the window is resized.
        const auto b = [&] { return QRect(button->mapTo(root.get(), QPoint(0, 0)), button->size()); };
        // QRect::bottom() is the last row inside the button, so + 1 is the first row below it and
        // 5 more are the gap: a button at 10 with height 30 has bottom 39, and the menu starts at
        // 45.
        QTRY_COMPARE(frame->geometry().top(), b().bottom() + 1 + 5);
        QTRY_COMPARE(frame->geometry().right(), b().right() - 20);
        // It stays with the button when the window changes size under it.
        const QSize before = root->size();
        // Kept as a number, as b() will give the new place after the resize.
        const int buttonRight = b().right();
        root->resize(before.width() + 160, before.height());
        QTRY_COMPARE(b().right(), buttonRight + 160); // the top bar keeps the button at its right end
        QTRY_COMPARE(frame->geometry().right(), b().right() - 20);
        QTRY_COMPARE(frame->geometry().top(), b().bottom() + 1 + 5);
        root->resize(before);
        QTRY_COMPARE(frame->geometry().right(), b().right() - 20);

        click(dialogRow(QStringLiteral("My account")));
        QCOMPARE(root->modalCount(), 0);
        QCOMPARE(opened.size(), 1);
        QVERIFY(opened[0].toString().endsWith(QStringLiteral("/dashboard/profile/")));

        click(mainPage()->topbar()->accountButton());
        click(dialogRow(QStringLiteral("Sign out")));
        QVERIFY(spinUntil([&] { return card() != nullptr; }));
        QCOMPARE(AuthProvider::instance().status(), AuthStatus::loggedOut);
        // Signing out on purpose is no error, so no alert may appear with it.
        QCOMPARE(root->snackBar()->isShowing(), false);
    }

    void portChoiceLeadsToTheRestartPromptAndCancelChangesNothing() {
        startApp();
        signIn(QStringLiteral("demo@tarnwick.example"));
        QVERIFY(spinUntil([&] { return mainPage() != nullptr; }));
        click(mainPage()->topbar()->accountButton());
        click(dialogRow(QStringLiteral("Settings")));
        QCOMPARE(root->modalCount(), 1);
        QVERIFY(
            spinUntil([&] { return dialogRow(QStringLiteral("Connection port: Automatic")) != nullptr; }));
        // The settings contain other buttons too, so this one is picked by its text.
        TWButton* change = nullptr;
        for (TWButton* b : root->topModal()->findChildren<TWButton*>())
            if (b->text() == QStringLiteral("Change port"))
                change = b;
        QVERIFY(change);
        click(change);
        // The port choice opens on top of the settings, which stay open below it.
        QCOMPARE(root->modalCount(), 2);
        click(dialogRow(QStringLiteral("443")));
        QVERIFY(spinUntil([&] {
            return dialogRow(
                QStringLiteral("The Tarnwick service will need to be restarted. Do you want to continue?"));
        }));
        QCOMPARE(root->modalCount(), 2); // settings and the prompt
        TWButton* cancel = nullptr;
        for (TWButton* b : root->topModal()->findChildren<TWButton*>())
            if (b->text() == QStringLiteral("Cancel"))
                cancel = b;
        click(cancel);
        QCOMPARE(root->modalCount(), 1);
        // Asks the service itself instead of reading the dialog: with no port stored there, the
        // cancelled choice was never sent.
        auto config = runTask(IPCClient::instance().getSDKConfig());
        QVERIFY(config.value);
        QVERIFY(!config.value->sdkNodePort);
    }

    // "Launch at startup" writes the entry at once and asks nothing; "Enable debug log" keeps its
    // state until the service, restarted with the new level, reports it.
    void settingsCheckboxesAndTheirPrompts() {
        startApp();
        signIn(QStringLiteral("demo@tarnwick.example"));
        QVERIFY(spinUntil([&] { return mainPage() != nullptr; }));
        openSettings();
        const QString prompt =
            QStringLiteral("The Tarnwick service will need to be restarted. Do you want to continue?");

        QCheckBox* launch = dialogCheckBox(QStringLiteral("Launch at startup"));
        QVERIFY(launch);
        QVERIFY(!launch->isChecked());
        launch->click();
        QVERIFY(launch->isChecked());
        // The box changes at once but the entry is written later, hence the wait. A failed read
        // counts as "not yet".
        QVERIFY(spinUntil([&] { return runTask(RunOnBoot::isEnabled()).value.value_or(false); }));
        QCOMPARE(root->modalCount(), 1);
        launch->click();
        QVERIFY(!launch->isChecked());
        // Here a failed read counts as still enabled, so it cannot pass for a removed entry.
        QVERIFY(spinUntil([&] { return !runTask(RunOnBoot::isEnabled()).value.value_or(true); }));
        QCOMPARE(root->modalCount(), 1);

        QCheckBox* debug = dialogCheckBox(QStringLiteral("Enable debug log"));
        QVERIFY(debug);
        const auto before = runTask(IPCClient::instance().getSDKConfig());
        QVERIFY(before.value);
        // The service must not log at debug level yet, or the change checked at the end would
        // prove nothing.
        QVERIFY(before.value->logLevel != SDKLogLevel::Debug);
        QVERIFY(!debug->isChecked());
        debug->click();
        QVERIFY(spinUntil([&] { return dialogRow(prompt) != nullptr; }));
        QCOMPARE(root->modalCount(), 2);
        // The click is taken back on screen: the box shows the service's level, which has not
        // changed.
        QVERIFY(!debug->isChecked());
        // Cancel changes nothing and keeps the settings open.
        dialogButton(QStringLiteral("Cancel"))->click();
        QCOMPARE(root->modalCount(), 1);
        QVERIFY(!debug->isChecked());

        debug->click();
        QVERIFY(spinUntil([&] { return dialogRow(prompt) != nullptr; }));
        dialogButton(QStringLiteral("Confirm"))->click();
        // The restart breaks the link: every dialog closes and the client boots again.
        QVERIFY(spinUntil([&] { return root->modalCount() == 0; }, 20000));
        // Both conditions are needed, as the page alone does not say that the new link is up, and
        // the next lines send a request over it. The long limits leave time for the service to
        // restart.
        QVERIFY(spinUntil([&] { return mainPage() != nullptr && IPCClient::instance().isLinkUp(); }, 30000));
        // Read again from the restarted service; the earlier answer came from before the change.
        const auto after = runTask(IPCClient::instance().getSDKConfig());
        QVERIFY(after.value);
        QVERIFY(after.value->logLevel == SDKLogLevel::Debug);
        // The first dialog went with the link, so the box is checked in a new one, filled from the
        // new configuration.
        openSettings();
        QVERIFY(spinUntil([&] {
            QCheckBox* box = dialogCheckBox(QStringLiteral("Enable debug log"));
            return box && box->isChecked();
        }));
    }

    // Until the service's configuration has been read, the dialog holds no values to change:
    // a change then would send defaults over what the service has.
    void settingsOfferNoChangeBeforeTheConfigurationIsRead_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("readsLater");
        // 2.5 seconds leave room for the clicks and the pause below before the configuration
        // arrives.
        QTest::newRow("slow answer") << QStringLiteral("reply-delay 2500") << true;
        QTest::newRow("refused") << QStringLiteral("fail get_sdk_config service") << false;
    }
    void settingsOfferNoChangeBeforeTheConfigurationIsRead() {
        QFETCH(QString, fault);
        QFETCH(bool, readsLater);
        startApp();
        signIn(QStringLiteral("demo@tarnwick.example"));
        QVERIFY(spinUntil([&] { return mainPage() != nullptr; }));
        // Sent only after the sign-in, so the fault hits the reading of the settings and not the
        // way there.
        QCOMPARE(sim->command(fault), QStringLiteral("ok"));
        // Opened by hand, because openSettings() waits for the port that this test must see
        // missing.
        click(mainPage()->topbar()->accountButton());
        click(dialogRow(QStringLiteral("Settings")));
        QVERIFY(spinUntil([&] { return dialogRow(QStringLiteral("Connection port: ...")) != nullptr; }));

        QCheckBox* debug = dialogCheckBox(QStringLiteral("Enable debug log"));
        TWButton* changePort = dialogButton(QStringLiteral("Change port"));
        QVERIFY(debug && changePort);
        const auto unchangeable = [&] { return !debug->isEnabled() && !changePort->isEnabled(); };
        QVERIFY(unchangeable());
        // Both presses must do nothing, as a click on a disabled button is ignored. Taking them
        // would open the prompt or the port choice on values never read.
        debug->click();
        changePort->click();
        QTest::qWait(100);
        QCOMPARE(root->modalCount(), 1); // neither the restart prompt nor the port choice

        if (readsLater) {
            QVERIFY(spinUntil(
                [&] { return dialogRow(QStringLiteral("Connection port: Automatic")) != nullptr; }));
            // The same controls come alive once the answer is in; the dialog does not have to be
            // opened again.
            QVERIFY(debug->isEnabled() && changePort->isEnabled());
        } else {
            // Time for the refusal to arrive. It must leave the controls locked, not pass for an
            // empty configuration with default values.
            QTest::qWait(300);
            QVERIFY(unchangeable());
            QVERIFY(dialogRow(QStringLiteral("Connection port: ...")) != nullptr);
        }
    }

    // Disconnect from the panel's icon leaves the window where it is; when the service refuses the
    // stop, the window comes up with the reason, which it shows.
    void aStopRefusedFromThePanelBringsTheWindowUp_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("raised");
        // An empty fault sends no command, so the service stops the route normally.
        QTest::newRow("stopped") << QString() << false;
        QTest::newRow("refused") << QStringLiteral("fail do_route_stop service") << true;
    }
    void aStopRefusedFromThePanelBringsTheWindowUp() {
        QFETCH(QString, fault);
        QFETCH(bool, raised);
        startApp();
        CountingActivation activation;
        // Takes the counter in place of a real activation. The counter is declared first, so it
        // outlives the seam, and both are gone before cleanup() deletes the window.
        DesktopSeam seam(root.get(), nullptr, &activation);
        signIn(QStringLiteral("demo@tarnwick.example"));
        QVERIFY(spinUntil([&] { return mainPage() != nullptr; }));
        auto& access = InvisibleAccessProvider::instance();
        // A press before the route can be connected would have nothing to start.
        QVERIFY(spinUntil([&] { return access.connectOffered(); }));
        // Stands in for a press in the panel. The argument is the state the icon showed at that
        // moment: disconnected asks for a start, connected for a stop.
        emit seam.statusIcon()->connectPressed(SDKState::disconnected);
        QVERIFY(spinUntil([&] { return access.sdkState() == SDKState::connected; }, 20000));
        // Waits until no alert is up, so that a message seen after the stop comes from the stop.
        QVERIFY(spinUntil([&] { return !root->snackBar()->isShowing(); }, 20000));
        if (!fault.isEmpty())
            QCOMPARE(sim->command(fault), QStringLiteral("ok"));
        activation.raised = 0;

        emit seam.statusIcon()->connectPressed(SDKState::connected);
        if (raised) {
            // The reason must be on screen as soon as the window comes up, so the alert is checked
            // without another wait.
            QVERIFY(spinUntil([&] { return activation.raised > 0; }, 20000));
            QVERIFY(root->snackBar()->isShowing());
            QVERIFY(root->snackBar()->message().contains(QStringLiteral("do_route_stop")));
            // A refused stop leaves the route connected, and the state must end there, not
            // halfway.
            QVERIFY(spinUntil([&] { return access.sdkState() == SDKState::connected; }, 20000));
        } else {
            QVERIFY(spinUntil([&] { return access.sdkState() == SDKState::disconnected; }, 20000));
            // An activation could come shortly after the state changed; the pause would catch it.
            QTest::qWait(100);
            QCOMPARE(activation.raised, 0);
        }
    }

    // Switching the language from the account menu rebuilds the main page in the new language.
    void languageSwitchOnTheMainPage() {
        startApp();
        signIn(QStringLiteral("demo@tarnwick.example"));
        QVERIFY(spinUntil([&] { return mainPage() != nullptr; }));
        const auto& en = LocaleSettings::translations(AppLocale::en).all();
        const auto& de = LocaleSettings::translations(AppLocale::de).all();
        // Two sets, one for each direction of the switch. Only texts that differ between the
        // languages can tell which one is showing.
        QSet<QString> englishOnly, germanOnly;
        for (auto it = en.begin(); it != en.end(); ++it)
            if (de.value(it.key()) != it.value()) {
                englishOnly.insert(it.value().trimmed());
                germanOnly.insert(de.value(it.key()).trimmed());
            }
        // The map button reads the same English text in every language.
        englishOnly.remove(QStringLiteral("Show map"));
        // Left in the set, either map text would keep the English count above 0 after the switch
        // to German.
        englishOnly.remove(QStringLiteral("Hide map"));
        const auto count = [&](const QSet<QString>& only) {
            int hits = 0;
            for (const QString& t : visibleTexts(root->currentScreen()))
                hits += only.contains(t);
            // Adds 1 for each visible text found in the set; a text shown twice counts twice.
            return hits;
        };
        QVERIFY2(spinUntil([&] { return count(englishOnly) >= 2; }),
                 qPrintable(visibleTexts(root->currentScreen()).join(QLatin1Char('|'))));
        QCOMPARE(count(germanOnly), 0);

        click(mainPage()->topbar()->accountButton());
        click(
            dialogRow(en.value(QStringLiteral("common.change_language"), QStringLiteral("Change language"))));
        QVERIFY(spinUntil([&] { return dialogRow(QStringLiteral("Deutsch")) != nullptr; }));
        click(dialogRow(QStringLiteral("Deutsch")));
        // Both halves in one condition: while the page is being rebuilt it may have no texts at
        // all, which would satisfy "no English" alone.
        QVERIFY2(spinUntil([&] { return count(englishOnly) == 0 && count(germanOnly) >= 2; }),
                 qPrintable(visibleTexts(root->currentScreen()).join(QLatin1Char('|'))));
        QCOMPARE(root->modalCount(), 0);
        QVERIFY(mainPage() != nullptr);
        QCOMPARE(TarnwickPreferences::getLanguage(), QStringLiteral("de"));

        click(mainPage()->topbar()->accountButton());
        // The menu is in German by now, so its row has to be found by the German text.
        QWidget* change = dialogRow(QStringLiteral("Sprache ändern"));
        QVERIFY(change);
        click(change);
        QVERIFY(spinUntil([&] { return dialogRow(QStringLiteral("English")) != nullptr; }));
        click(dialogRow(QStringLiteral("English")));
        QVERIFY2(spinUntil([&] { return count(germanOnly) == 0 && count(englishOnly) >= 2; }),
                 qPrintable(visibleTexts(root->currentScreen()).join(QLatin1Char('|'))));
        QCOMPARE(TarnwickPreferences::getLanguage(), QStringLiteral("en"));
    }

    // The log is fetched when the dialog opens and copied as text, whatever its characters.
    void logsDialogCopiesTheServiceLog() {
        startApp();
        signIn(QStringLiteral("demo@tarnwick.example"));
        QVERIFY(spinUntil([&] { return mainPage() != nullptr; }));
        // Text left in the clipboard could otherwise pass for the copied log.
        QGuiApplication::clipboard()->clear();
        showLogsDialog(mainPage());
        TWButton* copy = nullptr;
        // Keeps the button in copy once it is found, for the repeated clicks below.
        QVERIFY(
            spinUntil([&] { return (copy = dialogButton(QStringLiteral("Copy to clipboard"))) != nullptr; }));
        // The copy button copies the loading text until the log is there.
        QVERIFY(spinUntil([&] {
            // Clicks again in each round, until more than 200 characters with a line break show
            // that the log has replaced the loading text.
            click(copy);
            const QString text = QGuiApplication::clipboard()->text();
            return text.size() > 200 && text.contains(QLatin1Char('\n'));
        }));
        const QString copied = QGuiApplication::clipboard()->text();
        // The service log only grows: a later fetch starts with what was copied.
        const auto later = runTask(IPCClient::instance().getServiceLog());
        QVERIFY(later.value);
        QVERIFY(QString::fromUtf8(later.value->content).startsWith(copied));
        // The replacement character would mean that bytes of the log were not decoded as the text
        // they are. The comparison above would miss it if both sides had it.
        QVERIFY(!copied.contains(QChar::ReplacementCharacter));
    }

    // An outdated client: the card says which version is in use and which is the latest, and its
    // one button opens the download page (the command line prints the same, see test_cli).
    void upgradeCardOffersTheDownloadPage() {
        sim = std::make_unique<SimProcess>();
        // The service names 9.0.0 as the latest version, which makes this client outdated. It is
        // started by hand because startApp() passes no arguments.
        QVERIFY(sim->start({QStringLiteral("--latest-version"), QStringLiteral("9.0.0")}));
        sim->exportSocketPath();
        root = std::make_unique<RootView>();
        root->show();
        NeedToUpgradeCard* upgrade = nullptr;
        QVERIFY(spinUntil([&] {
            // Looked up in each round, as the card is made only after the service has told its
            // version.
            upgrade = root->findChild<NeedToUpgradeCard*>();
            return upgrade && upgrade->isVisible();
        }));
        const QStringList texts = visibleTexts(upgrade);
        QVERIFY2(texts.contains(QStringLiteral("New version available")), qPrintable(texts.join('|')));
        QVERIFY2(
            texts.contains(QStringLiteral("You are using Tarnwick ORVA version %1, but the latest version is "
                                          "9.0.0. Please upgrade the application.")
                               .arg(QString::fromUtf8(Config::APP_VERSION))),
            qPrintable(texts.join('|')));
        TWButton* download = nullptr;
        for (TWButton* b : upgrade->findChildren<TWButton*>())
            if (b->text() == QStringLiteral("Go to download"))
                download = b;
        QVERIFY(download);
        click(download);
        // Compares the whole list: exactly one page was opened, and it is the download page.
        QCOMPARE(opened,
                 QList<QUrl>{QUrl(QString::fromUtf8(Config::WEBSITE_HOST) + QStringLiteral("/download"))});
    }

    void twoAlertsInARowLeaveTheSecond() {
        startApp();
        // No events run between the two calls, so the second alert meets the first before it has
        // been drawn.
        root->showAlert(QStringLiteral("first"));
        root->showAlert(QStringLiteral("second"));
        QVERIFY(spinUntil([&] { return root->snackBar()->isShowing(); }));
        QTest::qWait(20);
        QCOMPARE(root->snackBar()->message(), QStringLiteral("second"));
        // The second alert takes the place of the first; a bar stacked over another would be
        // counted here.
        QCOMPARE(root->findChildren<SnackBar*>().size(), 1);
    }

    void dialogsCloseOnAClickOutsideAndOnTheCrashPath() {
        startApp();
        click(qobject_cast<AuthScreen*>(root->currentScreen())->landing()->layoutCentered()->languageLink());
        QCOMPARE(root->modalCount(), 1);
        // The point lies on the layer near the window's corner, away from the dialog's frame.
        QTest::mouseClick(root->topModal(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(spinUntil([&] { return root->modalCount() == 0; }));

        // Opened anew for each way to close it: a click outside, Escape, and the lost link.
        click(qobject_cast<AuthScreen*>(root->currentScreen())->landing()->layoutCentered()->languageLink());
        QTest::keyClick(root->topModal(), Qt::Key_Escape);
        QVERIFY(spinUntil([&] { return root->modalCount() == 0; }));

        click(qobject_cast<AuthScreen*>(root->currentScreen())->landing()->layoutCentered()->languageLink());
        QCOMPARE(root->modalCount(), 1);
        // Nobody closes this one. The dialog has to go by itself, or it would lie over the loading
        // screen that follows.
        QCOMPARE(sim->command(QStringLiteral("drop")), QStringLiteral("ok"));
        QVERIFY(spinUntil([&] { return root->modalCount() == 0; }));
        QVERIFY(spinUntil([&] { return qobject_cast<LoadingScreen*>(root->currentScreen()) != nullptr; }));
    }
};

QTEST_MAIN(TestScreens)
#include "test_screens.moc"
