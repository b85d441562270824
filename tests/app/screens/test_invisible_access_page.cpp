/*
 * Runs the Invisible Access page in a full window and checks that its widgets and the provider's
 * state agree after clicks, key presses, accessibility actions and injected route events. Before a
 * test, init() makes the fixture and the page factory; the test then calls openPage(), which
 * starts the service, the window and the sign-in in that order, and cleanup() takes it all down
 * again. State is read from the provider singleton and widgets through left(), so a mismatch shows
 * a page that did not follow its state. State changes count at once, while drawing waits for the
 * event loop, which is why direct compares and polled ones alternate.
 */
#include "app/application.h"
#include "app/components/map/data/simple_map.h"
#include "app/components/map/transformation_controller.h"
#include "app/components/map/tw_map.h"
#include "app/components/map/tw_map_marker.h"
#include "app/components/tw_button.h"
#include "app/components/tw_containers.h"
#include "app/components/tw_input.h"
#include "app/components/tw_loading_icon.h"
#include "app/providers/app_router_provider.h"
#include "app/providers/global_provider.h"
#include "app/providers/invisible_access_provider.h"
#include "app/screens/auth/auth_card.h"
#include "app/screens/auth/auth_screen.h"
#include "app/screens/main_page/invisible_access/inv_access_advanced_customization.h"
#include "app/screens/main_page/invisible_access/inv_access_left.h"
#include "app/screens/main_page/invisible_access/inv_access_right.h"
#include "app/screens/main_page/invisible_access/invisible_access_page.h"
#include "app/screens/main_page/main_page.h"
#include "app/screens/main_page/tw_sidebar.h"
#include "app/screens/main_page/tw_topbar.h"
#include "app/screens/screens.h"
#include "app/ui/modal_host.h"
#include "app/ui/root_view.h"
#include "app/ui/snack_bar.h"
#include "i18n/translations.h"
#include "runtime/preferences.h"
#include "support/accessibility_on.h"
#include "support/app_fixture.h"
#include "support/coro_test.h"
#include "support/window_session.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QTextDocumentFragment>

// The data tables below have columns of these two enums, and QTest stores column values through
// Qt's metatype system. The declarations stand at global scope, ahead of the first addColumn and
// QFETCH that use the types.
Q_DECLARE_METATYPE(SDKState)
Q_DECLARE_METATYPE(NodeRole)

// The Invisible Access page in a real window against the substitute service.
class TestInvisibleAccessPage : public QObject, WindowSession {
    Q_OBJECT

    std::unique_ptr<AppFixture> fx;

    static InvisibleAccessProvider& access() { return InvisibleAccessProvider::instance(); }

    // The qualified call is needed: this page() hides the base template of the same name, which
    // does the lookup by type.
    InvisibleAccessPage* page() { return WindowSession::page<InvisibleAccessPage>(); }
    // Looked up anew on each call, because navigation and reboot replace the page, and a pointer
    // kept across them would dangle. Gives null while there is no page, so polls can start before
    // it exists.
    InvAccessLeft* left() { return page() ? page()->left() : nullptr; }
    // False covers three cases: no page yet, the spinner, and the error body. A wait on it
    // therefore runs into its time limit when a load fails.
    bool loaded() { return left() && left()->body() == InvAccessLeft::Body::content; }

    // The details label holds rich text with the country in bold, so its text is reduced to what a
    // reader sees before it is compared.
    static QString plain(const QLabel* label) {
        return QTextDocumentFragment::fromHtml(label->text()).toPlainText();
    }

    // Starts the service and the window, signs in, and waits for the page's content unless
    // the load is expected to fail.
    void openPage(const QStringList& simCommands = {}, bool waitForContent = true) {
        startService(simCommands);
        // A failed QVERIFY returns only from the helper it stands in, so the failure flag is read
        // after each helper. Without this the window would be opened on a service that did not
        // start.
        if (QTest::currentTestFailed())
            return;
        openWindow();
        if (QTest::currentTestFailed())
            return;
        signIn();
        QVERIFY(spinUntil([&] { return page() != nullptr; }));
        // A test that makes the load fail passes false, since the error body never satisfies
        // loaded(). Such a test gets the page as soon as it exists and waits for its own end
        // state.
        if (waitForContent)
            QVERIFY(spinUntil([&] { return loaded(); }));
    }

    // The row of the top dialog with this text is its label's parent.
    void chooseInDialog(const QString& text) {
        // The lookup is by visible text, so the text has to be exactly what the row shows. A text
        // that is not found fails here, with the text in the message, before the label is
        // dereferenced.
        QLabel* label = dialogLabel(text);
        QVERIFY2(label, qPrintable(text));
        // The click goes to the row and not to its label, at a point counted from the row's own
        // top left corner.
        QTest::mouseClick(label->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
    }

    // Needs a node in the holo role, because the result is dereferenced. After
    // setNodeRoleIndex(NodeRole::holo, -1) the tests compare with fixed text and do not call this.
    QString holoAddress() { return access().selectedNode(NodeRole::holo)->address; }
    QString holoCountry() { return access().selectedNode(NodeRole::holo)->country; }

private slots:
    // QTest calls this before every test function, and for a data-driven one before every row, so
    // no row inherits a fixture from the row before it. The factory builds a page for one route
    // only; the others get nullptr, which lets a test leave this page without bringing another one
    // into play.
    void init() {
        fx = std::make_unique<AppFixture>();
        installScreens();
        MainPage::pageFactory = [](AppRoute route) -> QWidget* {
            return route == AppRoute::invisibleAccess ? createInvisibleAccessPage() : nullptr;
        };
    }
    // QTest runs this after a failed test too, possibly one that never got a window; resetting an
    // empty root does nothing. The window goes first because its widgets read the state holders
    // that the fixture resets.
    void cleanup() {
        root.reset();
        // Let the closed page's delayed step run before the state holders are reset.
        QTest::qWait(50);
        fx.reset();
        close();
        // The factory is a static member and would otherwise outlive the test that set it.
        MainPage::pageFactory = nullptr;
    }

    void opensWithTheSpinnerThenShowsTheRoute() {
        openPage();
        // Every visit reloads: leaving and coming back shows the spinner first.
        AppRouterProvider::instance().navigateTo(AppRoute::invisibleServices);
        settle();
        // The closed page goes through deferred deletion, which qWaitFor runs.
        QVERIFY(QTest::qWaitFor([&] { return !access().isReady(); }, 10000));
        // The way back starts only once the first visit's ready state is gone. Sooner, the page
        // could find that state still set, and the check for the spinner would prove nothing about
        // a reload.
        AppRouterProvider::instance().navigateTo(AppRoute::invisibleAccess);
        settle();
        QVERIFY(left());
        QCOMPARE(left()->body(), InvAccessLeft::Body::loading);
        // Just built: shown once the event loop runs, so ask whether it would be visible.
        QVERIFY(left()->spinner()->isVisibleTo(page()));
        QCOMPARE(left()->spinner()->width(), 50);
        QVERIFY(!left()->scrollArea()->isVisibleTo(page()));
        // Nothing of the content is laid out behind the spinner: it is measured once it shows.
        QVERIFY(!left()->scrollArea()->widget());
        // The map button depends on the content as well: it does not exist behind the spinner, and
        // aFailedLoadShowsWhy expects none beside an error either.
        QVERIFY(!left()->mapButton());
        QVERIFY(spinUntil([&] { return loaded(); }));
        QVERIFY(!left()->spinner()->isVisible());

        QCOMPARE(left()->statusLabel()->text(), QStringLiteral("Status: Disconnected"));
        QCOMPARE(left()->statusDot()->property("dotColor").value<QColor>(), QColor(0xD9, 0xD9, 0xD9));
        QCOMPARE(left()->holonodeTitle()->text(), QStringLiteral("Selected target Holonode:"));
        QCOMPARE(plain(left()->holonodeDetails()),
                 QStringLiteral("IP: ") + holoAddress() + QStringLiteral(" - Country: ") + holoCountry());
        // Looks at the raw rich text, since plain() drops the tags: the country must stand
        // directly after an opening bold tag.
        QVERIFY(left()->holonodeDetails()->text().contains(QStringLiteral("<b>") + holoCountry()));
        QCOMPARE(left()->countryButton()->text(), QStringLiteral("Select target country"));
        QVERIFY(!left()->countryButton()->isInactive());
        QCOMPARE(left()->connectButton()->text(), QStringLiteral("Connect"));
        QCOMPARE(left()->connectButton()->type(), TWButtonType::primary);
        QCOMPARE(left()->connectButton()->height(), 44);
        QCOMPARE(left()->autoRetryText()->text(),
                 QStringLiteral("Auto retry on connection lost (preserve connectivity)"));
        QCOMPARE(left()->killSwitchText()->text(), QStringLiteral("Kill switch mode (preserve anonymity)"));
        QVERIFY(!left()->autoRetryBox()->isChecked());
        QVERIFY(!left()->killSwitchBox()->isChecked());
        QVERIFY(left()->customizeButton()->isVisible());
        QVERIFY(!left()->customization()->isVisible());
        QCOMPARE(left()->customizeButton()->text(), QStringLiteral("Customize nodes"));
    }

    void storedChoicesAreTickedWhenThePageOpens() {
        // Written before the page opens, so the ticks can come only from the stored values and not
        // from a click.
        TarnwickPreferences::setAutoReconnect(true);
        TarnwickPreferences::setKillSwitch(true);
        openPage();
        QVERIFY(left()->autoRetryBox()->isChecked());
        QVERIFY(left()->killSwitchBox()->isChecked());
    }

    void choosingACountryChangesTheHolonode() {
        openPage();
        const QString before = holoCountry();
        QString target;
        // Ends with the last country that differs from the current one. The check after it fails
        // the test if the service offers no second country, since choosing the same one again
        // would show no change.
        for (const QString& country : access().countries())
            if (country != before)
                target = country;
        QVERIFY(!target.isEmpty());

        click(left()->countryButton());
        QCOMPARE(root->modalCount(), 1);
        QVERIFY(dialogLabel(QStringLiteral("Select target country")));
        // Counts the rows in the dialog: as many as there are countries, so a doubled or dropped
        // row shows here.
        QCOMPARE(root->topModal()->findChildren<HoverContainer*>().size(), access().countries().size());
        // The current country is preselected.
        QCOMPARE(dialogLabel(before)->palette().color(QPalette::WindowText), QColor(0x29, 0x7D, 0xC8));
        chooseInDialog(target);
        // The dialog's end and the new node are awaited separately, as neither is taken to imply
        // the other. The label is compared only after both.
        QVERIFY(spinUntil([&] { return root->modalCount() == 0; }));
        QVERIFY(spinUntil([&] { return holoCountry() == target; }));
        QCOMPARE(plain(left()->holonodeDetails()),
                 QStringLiteral("IP: ") + holoAddress() + QStringLiteral(" - Country: ") + target);
    }

    void connectThenDisconnect() {
        openPage();
        // Taken while disconnected. Once connected, the title and details have to name this same
        // node, so values read later could hide a node that changed on the way.
        const QString address = holoAddress();
        const QString country = holoCountry();

        click(left()->connectButton());
        // Busy at once: the press has set the state before anything was answered.
        QCOMPARE(left()->connectButton()->text(), QStringLiteral("Connecting..."));
        QCOMPARE(left()->connectButton()->type(), TWButtonType::secondary);
        QVERIFY(left()->connectButton()->isLoading());
        QCOMPARE(left()->statusLabel()->text(), QStringLiteral("Status: Connecting..."));
        QVERIFY(left()->countryButton()->isInactive());

        // From here on the service's answer counts, so the text is polled; the checks above ran
        // straight after the click, without waiting.
        QVERIFY(
            spinUntil([&] { return left()->statusLabel()->text() == QStringLiteral("Status: Connected"); }));
        QCOMPARE(left()->connectButton()->text(), QStringLiteral("Disconnect"));
        QVERIFY(!left()->connectButton()->isLoading());
        QCOMPARE(left()->holonodeTitle()->text(), QStringLiteral("Your public IP is: ") + address);
        QCOMPARE(plain(left()->holonodeDetails()), QStringLiteral("Country: ") + country);
        QCOMPARE(left()->statusDot()->property("dotColor").value<QColor>(), QColor(0x13, 0xBE, 0xE5));
        QVERIFY(left()->countryButton()->isInactive());

        // Locked while connected: both boxes answer the same, and keep their state.
        click(left()->autoRetryBox());
        QVERIFY(spinUntil([&] { return alertShown() == QStringLiteral("Please firstly disconnect"); }));
        QVERIFY(!left()->autoRetryBox()->isChecked());
        QVERIFY(!access().autoRetry());
        // The kill switch answers with the same words, so the first alert has to go. Left
        // standing, it would satisfy the next wait even if the second click did nothing.
        root->snackBar()->hide();
        click(left()->killSwitchBox());
        QVERIFY(spinUntil([&] { return alertShown() == QStringLiteral("Please firstly disconnect"); }));
        QVERIFY(!left()->killSwitchBox()->isChecked());

        click(left()->connectButton());
        // While disconnecting, the button already reads \"Disconnected\" and shows it is busy; the
        // status label tells the two phases apart. It becomes \"Connect\" only when the state is
        // disconnected.
        QCOMPARE(left()->connectButton()->text(), QStringLiteral("Disconnected"));
        QVERIFY(left()->connectButton()->isLoading());
        QCOMPARE(left()->statusLabel()->text(), QStringLiteral("Status: Disconnecting..."));
        QVERIFY(spinUntil(
            [&] { return left()->statusLabel()->text() == QStringLiteral("Status: Disconnected"); }));
        QCOMPARE(left()->connectButton()->text(), QStringLiteral("Connect"));
        QCOMPARE(left()->connectButton()->type(), TWButtonType::primary);
        QVERIFY(!left()->countryButton()->isInactive());
    }

    // Route events come faster than a page can be drawn: each takes effect in the state at once,
    // the page draws the last one, once.
    void aBurstOfEventsIsShownOnceInItsLastState() {
        openPage();
        // Lets any drawing left over from opening finish, so the label checked after the burst can
        // only be changed by the burst.
        settle();
        int changes = 0;
        const auto counting = connect(&access(), &InvisibleAccessProvider::changed, this, [&] { ++changes; });
        // Each state differs from the one before it, starting from disconnected, so all five count
        // as changes. The counter must read 5 straight after the loop, before the event loop has
        // run.
        const QList<SDKState> burst{SDKState::connecting, SDKState::connected, SDKState::reconnecting,
                                    SDKState::disconnecting, SDKState::connected};
        for (SDKState s : burst) {
            access().onStateChanged(s);
            QCOMPARE(access().sdkState(), s);
        }
        QCOMPARE(changes, burst.size());
        // Not drawn yet: the page draws once the loop turns.
        QCOMPARE(left()->statusLabel()->text(), QStringLiteral("Status: Disconnected"));
        QTRY_COMPARE(left()->statusLabel()->text(), QStringLiteral("Status: Connected"));
        QCOMPARE(left()->connectButton()->text(), QStringLiteral("Disconnect"));

        // A change the page makes itself and an event after it: the later one stands.
        access().onStateChanged(SDKState::disconnected);
        access().onStateChanged(SDKState::connecting);
        access().onStateChanged(SDKState::disconnected);
        // The state is compared directly and the label with a retry, for the reason the burst
        // shows: the provider changes within the call, the page only when the loop turns.
        QCOMPARE(access().sdkState(), SDKState::disconnected);
        QTRY_COMPARE(left()->statusLabel()->text(), QStringLiteral("Status: Disconnected"));
        // The provider is a singleton and the lambda holds a reference to the local counter, so
        // the connection is cut before the counter goes out of scope.
        disconnect(counting);
    }

    void lockedStatesAnswerPleaseFirstlyDisconnect_data() {
        QTest::addColumn<SDKState>("state");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        // Busy marks the two passing states, connecting and disconnecting, in which the button
        // shows its loading sign. Connected and reconnecting are not busy and both offer
        // \"Disconnect\".
        QTest::addColumn<bool>("busy");
        QTest::newRow("connecting") << SDKState::connecting << "Status: Connecting..."
                                    << "Connecting..." << true;
        QTest::newRow("connected") << SDKState::connected << "Status: Connected"
                                   << "Disconnect" << false;
        QTest::newRow("disconnecting") << SDKState::disconnecting << "Status: Disconnecting..."
                                       << "Disconnected" << true;
        QTest::newRow("reconnecting") << SDKState::reconnecting << "Status: Reconnecting..."
                                      << "Disconnect" << false;
    }
    void lockedStatesAnswerPleaseFirstlyDisconnect() {
        QFETCH(SDKState, state);
        QFETCH(QString, status);
        QFETCH(QString, label);
        QFETCH(bool, busy);
        // Auto retry starts on and the kill switch off. The click on the first box is thus an
        // attempt to untick and the click on the second one's text an attempt to tick, so both
        // directions meet the lock.
        TarnwickPreferences::setAutoReconnect(true);
        openPage();
        // Opens the node panel while still disconnected, so that the lock can be checked on its
        // five selectors as well.
        access().toggleCustomNodes();
        settle();
        access().onStateChanged(state);
        settle();
        QCOMPARE(left()->statusLabel()->text(), status);
        QCOMPARE(left()->connectButton()->text(), label);
        QCOMPARE(left()->connectButton()->type(), TWButtonType::secondary);
        QCOMPARE(left()->connectButton()->isLoading(), busy);
        QVERIFY(left()->countryButton()->isInactive());
        for (NodeRole role : kAllNodeRoles)
            QVERIFY(left()->customization()->selector(role)->isInactive());
        // Ticking and unticking alike, and through the text as well as the box.
        for (QWidget* target : {static_cast<QWidget*>(left()->autoRetryBox()),
                                static_cast<QWidget*>(left()->killSwitchText())}) {
            // Takes away the alert of the round before; both rounds wait for the same text.
            root->snackBar()->hide();
            click(target);
            QVERIFY(spinUntil([&] { return alertShown() == QStringLiteral("Please firstly disconnect"); }));
        }
        QVERIFY(access().autoRetry());
        QVERIFY(left()->autoRetryBox()->isChecked());
        QVERIFY(!access().killSwitch());
        // The state was set by an event and not by a connect, so it is put back the same way, and
        // the teardown starts from a disconnected page.
        access().onStateChanged(SDKState::disconnected);
        settle();
    }

    void killSwitchNeedsAutoRetry() {
        openPage();
        click(left()->killSwitchBox());
        QVERIFY(spinUntil([&] {
            return alertShown() == QStringLiteral("Kill switch requires auto reconnect to be enabled");
        }));
        QVERIFY(!access().killSwitch());
        QVERIFY(!left()->killSwitchBox()->isChecked());

        // The pair (auto retry, kill switch) goes from (off, off), where the kill switch was
        // refused, to (on, off) through the text, then to (on, on), and by one click on auto retry
        // back to (off, off). State, box and stored preference are compared along the way, since
        // each could lag behind the others.
        click(left()->autoRetryText());
        QVERIFY(access().autoRetry());
        QVERIFY(left()->autoRetryBox()->isChecked());
        QVERIFY(TarnwickPreferences::getAutoReconnect());
        click(left()->killSwitchBox());
        QVERIFY(access().killSwitch());
        QVERIFY(left()->killSwitchBox()->isChecked());
        QVERIFY(TarnwickPreferences::getKillSwitch());

        // Turning auto retry off takes the kill switch with it.
        click(left()->autoRetryBox());
        QVERIFY(!left()->autoRetryBox()->isChecked());
        QVERIFY(!left()->killSwitchBox()->isChecked());
        QVERIFY(!TarnwickPreferences::getKillSwitch());
    }

    // Every face of the kill-switch box runs the same rule, ticking and unticking alike: with the
    // stored pair kill switch on, auto retry off, no face may change it without auto retry.
    void everyFaceOfTheKillSwitchKeepsItsRule_data() {
        QTest::addColumn<QString>("face");
        for (const char* face : {"click", "space", "toggle action", "press action"})
            QTest::newRow(face) << QString::fromLatin1(face);
    }
    void everyFaceOfTheKillSwitchKeepsItsRule() {
        QFETCH(QString, face);
        QVERIFY(switchAccessibilityOn());
        // Written straight to the preferences: on the page the kill switch cannot be on without
        // auto retry, so clicks could not produce this pair.
        TarnwickPreferences::setAutoReconnect(false);
        TarnwickPreferences::setKillSwitch(true);
        openPage();
        QCheckBox* box = left()->killSwitchBox();
        QVERIFY(box->isChecked());
        if (face == QLatin1String("click")) {
            click(box);
        } else if (face == QLatin1String("space")) {
            // The key event is sent to the box itself, which has to hold the focus as it would for
            // a keyboard user.
            box->setFocus();
            QTest::keyClick(box, Qt::Key_Space);
        } else {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
            // Either pointer may be null, for a widget without an accessible interface or for one
            // without actions. Checking both here turns that into a failed test and not a crash.
            QVERIFY(iface && iface->actionInterface());
            QCOMPARE(iface->role(), QAccessible::CheckBox);
            QVERIFY(iface->state().checked);
            const QString action = face == QLatin1String("toggle action")
                                       ? QAccessibleActionInterface::toggleAction()
                                       : QAccessibleActionInterface::pressAction();
            iface->actionInterface()->doAction(action);
        }
        QVERIFY(spinUntil([&] {
            return alertShown() == QStringLiteral("Kill switch requires auto reconnect to be enabled");
        }));
        // A check box by default flips itself when pressed, so the alert alone is not enough.
        // State, box and stored value must all still be on after the refusal.
        QVERIFY(access().killSwitch());
        QVERIFY(box->isChecked()); // the box shows what the state holds
        QVERIFY(TarnwickPreferences::getKillSwitch());
    }

    // An accessibility action is one more face of a control: each kind on this page (push button,
    // link, select button, list row, page tab, check box, menu button and entry) runs through its
    // Press or Toggle the flow its click runs, with the same refusals, and a control the flow would
    // not act on offers no action and does nothing when asked.
    void everyKindOfControlActsByItsAccessibilityAction_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("connected");
        // The outcome tells the test which check to run. A prefix carries a value, as in
        // \"dialog:Select Pu1 Node\" or \"alert:Please firstly disconnect\"; a word without one,
        // such as \"panel\" or \"ticked\", names a fixed check. A new kind of outcome needs its
        // own branch in the test below.
        QTest::addColumn<QString>("outcome");
        const QString press = QAccessibleActionInterface::pressAction();
        const QString toggle = QAccessibleActionInterface::toggleAction();
        const QString firstly = QStringLiteral("alert:Please firstly disconnect");
        QTest::newRow("push button") << "connect" << press << false << "connects";
        QTest::newRow("link") << "country" << press << false << "dialog:Select target country";
        QTest::newRow("link, locked") << "country" << press << true << "nothing";
        QTest::newRow("select button") << "pu1" << press << false << "dialog:Select Pu1 Node";
        QTest::newRow("select button, locked") << "pu1" << press << true << "nothing";
        QTest::newRow("link that opens the panel") << "customize" << press << false << "panel";
        QTest::newRow("list row") << "country row" << press << false << "country chosen";
        QTest::newRow("page tab") << "services tab" << press << false << "route:services";
        QTest::newRow("page tab, refused") << "services tab" << press << true << firstly;
        QTest::newRow("check box, toggle") << "auto retry" << toggle << false << "ticked";
        QTest::newRow("check box, press") << "auto retry" << press << false << "ticked";
        QTest::newRow("check box, refused") << "auto retry" << toggle << true << firstly;
        QTest::newRow("menu button") << "account" << press << false << "menu";
        QTest::newRow("menu entry") << "settings entry" << press << false << "dialog:Application settings";
    }
    void everyKindOfControlActsByItsAccessibilityAction() {
        QFETCH(QString, control);
        QFETCH(QString, action);
        QFETCH(bool, connected);
        QFETCH(QString, outcome);
        QVERIFY(switchAccessibilityOn());
        openPage();
        // The connected rows make a real connection through the button, so the lock they meet is
        // the one a user meets. The end of the test takes that route down again.
        if (connected) {
            click(left()->connectButton());
            QVERIFY(spinUntil([&] { return access().sdkState() == SDKState::connected; }));
            settle();
        }
        const QString countryBefore = holoCountry();
        QString otherCountry;
        for (const QString& country : access().countries())
            if (country != countryBefore)
                otherCountry = country;

        // The table holds names and not widgets, since rows are built before there is a page. Some
        // targets also exist only after another step: the selector needs the open panel, the
        // country row its dialog, the settings entry its menu.
        QWidget* target = nullptr;
        if (control == QLatin1String("connect")) {
            target = left()->connectButton();
        } else if (control == QLatin1String("country")) {
            target = left()->countryButton();
        } else if (control == QLatin1String("pu1")) {
            left()->customizeButton()->click();
            settle();
            target = left()->customization()->selector(NodeRole::pu1);
        } else if (control == QLatin1String("customize")) {
            target = left()->customizeButton();
        } else if (control == QLatin1String("country row")) {
            click(left()->countryButton());
            QVERIFY(spinUntil([&] { return dialogLabel(otherCountry) != nullptr; }));
            target = dialogLabel(otherCountry)->parentWidget();
        } else if (control == QLatin1String("services tab")) {
            target = mainPage()->sidebar()->cell(1);
        } else if (control == QLatin1String("auto retry")) {
            target = left()->autoRetryBox();
        } else if (control == QLatin1String("account")) {
            target = mainPage()->topbar()->accountButton();
        } else if (control == QLatin1String("settings entry")) {
            click(mainPage()->topbar()->accountButton());
            QVERIFY(spinUntil([&] { return root->topModal() != nullptr; }));
            // Finds the entry by its text. With no match the target stays null, and the check
            // after the chain reports the control's name.
            for (auto* entry : root->topModal()->findChildren<QAbstractButton*>())
                if (entry->text() == QStringLiteral("Settings"))
                    target = entry;
        }
        QVERIFY2(target, qPrintable(control));
        // Counted after the target was reached, because the country row and the settings entry
        // already have a dialog or menu open at this point.
        const int modalsBefore = root->modalCount();
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(target);
        QVERIFY(iface && iface->actionInterface());
        // Only \"nothing\" means that the action must not be offered. A locked country link thus
        // has no press action, while the services tab offers one even when connected and answers
        // it with an alert: refusing is part of the flow, being inactive is not.
        QCOMPARE(iface->actionInterface()->actionNames().contains(action),
                 outcome != QLatin1String("nothing"));
        // Run even when the action is not listed, since an assistive tool may ask all the same.
        // Those rows then check that no dialog and no alert came of it.
        iface->actionInterface()->doAction(action);

        if (outcome == QLatin1String("nothing")) {
            settle();
            QCOMPARE(root->modalCount(), modalsBefore);
            QVERIFY(alertShown().isEmpty());
        } else if (outcome == QLatin1String("connects")) {
            // Compared without waiting, like the direct click in connectThenDisconnect: the state
            // must have left disconnected before the service has answered.
            QVERIFY(access().sdkState() != SDKState::disconnected); // the flow set it at once
            QVERIFY(spinUntil([&] { return access().sdkState() == SDKState::connected; }));
        } else if (outcome.startsWith(QLatin1String("dialog:"))) {
            // Drops the seven characters of \"dialog:\", so \"dialog:Select Pu1 Node\" becomes
            // \"Select Pu1 Node\". The alert branch drops six in the same way.
            const QString title = outcome.mid(7);
            QVERIFY(spinUntil([&] {
                // A title can be found in two ways: a TWModal frame is asked for it, and for any
                // other frame a label with that text is searched. The modal is looked up on each
                // poll, as the top one may change while waiting.
                auto* modal = root->topModal() ? qobject_cast<TWModal*>(root->topModal()->frame()) : nullptr;
                return modal ? modal->title() == title : dialogLabel(title) != nullptr;
            }));
        } else if (outcome == QLatin1String("panel")) {
            QVERIFY(spinUntil([&] { return left()->customization()->isVisible(); }));
            QVERIFY(access().showCustomNodes());
        } else if (outcome == QLatin1String("country chosen")) {
            QVERIFY(spinUntil([&] { return holoCountry() == otherCountry && root->modalCount() == 0; }));
        } else if (outcome.startsWith(QLatin1String("route:"))) {
            QVERIFY(spinUntil(
                [&] { return AppRouterProvider::instance().currentRoute() == AppRoute::invisibleServices; }));
        } else if (outcome.startsWith(QLatin1String("alert:"))) {
            QVERIFY(spinUntil([&] { return alertShown() == outcome.mid(6); }));
            QCOMPARE(AppRouterProvider::instance().currentRoute(), AppRoute::invisibleAccess);
            // Holds for both alert rows: the refused tab never touches auto retry, and the refused
            // check box must leave it off.
            QVERIFY(!access().autoRetry());
        } else if (outcome == QLatin1String("ticked")) {
            QVERIFY(spinUntil([&] { return access().autoRetry(); }));
            QVERIFY(left()->autoRetryBox()->isChecked());
            QVERIFY(TarnwickPreferences::getAutoReconnect());
        } else if (outcome == QLatin1String("menu")) {
            QVERIFY(spinUntil([&] { return root->modalCount() == 1; }));
            QCOMPARE(QAccessible::queryAccessibleInterface(root->topModal()->frame())->role(),
                     QAccessible::PopupMenu);
        } else {
            // An outcome that no branch knows fails the row, so a misspelt entry in the table
            // cannot pass unchecked.
            QFAIL(qPrintable(outcome));
        }
        if (outcome != QLatin1String("country chosen"))
            QCOMPARE(holoCountry(), countryBefore);
        if (connected) {
            click(left()->connectButton());
            QVERIFY(spinUntil([&] { return access().sdkState() == SDKState::disconnected; }));
        }
    }

    void customisationPanelChangesARole_data() {
        QTest::addColumn<NodeRole>("role");
        QTest::addColumn<QString>("title");
        QTest::newRow("pu1") << NodeRole::pu1 << "Select Pu1 Node";
        QTest::newRow("pu2") << NodeRole::pu2 << "Select Pu2 Node";
        QTest::newRow("slave") << NodeRole::slave << "Select Slave Node";
        QTest::newRow("master") << NodeRole::master << "Select Master Node";
        QTest::newRow("holo") << NodeRole::holo << "Select Holonode";
    }
    void customisationPanelChangesARole() {
        QFETCH(NodeRole, role);
        QFETCH(QString, title);
        openPage();
        click(left()->customizeButton());
        settle();
        QVERIFY(left()->customization()->isVisible());
        QVERIFY(!left()->customizeButton()->isVisible());
        InvAccessAdvancedCustomization* panel = left()->customization();
        // Before anything is changed, each selector must show the node its role holds, so the
        // later compare for one role starts from a known picture.
        for (NodeRole r : kAllNodeRoles) {
            QCOMPARE(panel->selector(r)->text(), convertNodeToString(*access().selectedNode(r)));
            QCOMPARE(panel->selector(r)->height(), 44);
            QVERIFY(!panel->selector(r)->isInactive());
        }

        const QList<TarnwickNode> candidates = access().nodesOf(role);
        QVERIFY(candidates.size() > 1);
        // Takes the node after the current one and wraps at the end: with three candidates, index
        // 2 gives (2 + 1) % 3 = 0. With more than one candidate, as checked above, the result
        // always differs from the current index.
        const int next = (access().indexOf(role) + 1) % int(candidates.size());
        click(panel->selector(role));
        QCOMPARE(root->modalCount(), 1);
        QVERIFY(dialogLabel(title));
        QCOMPARE(root->topModal()->findChildren<HoverContainer*>().size(), candidates.size());
        chooseInDialog(convertNodeToString(candidates[next]));
        QVERIFY(spinUntil([&] { return root->modalCount() == 0; }));
        QCOMPARE(access().indexOf(role), next);
        QCOMPARE(panel->selector(role)->text(), convertNodeToString(candidates[next]));
        // The line under the title describes the holo node only, so it is compared for that role
        // alone.
        if (role == NodeRole::holo)
            QCOMPARE(plain(left()->holonodeDetails()), QStringLiteral("IP: ") + candidates[next].address +
                                                           QStringLiteral(" - Country: ") +
                                                           candidates[next].country);

        click(panel->hideButton());
        settle();
        QVERIFY(!left()->customization()->isVisible());
        QVERIFY(left()->customizeButton()->isVisible());
    }

    void aRoleWithoutANodeAsksForOne() {
        openPage();
        access().toggleCustomNodes();
        settle();
        // An index of -1 stands for a role without a node. The selector then shows its prompt in
        // place of a node's text.
        access().setNodeRoleIndex(NodeRole::master, -1);
        settle();
        QCOMPARE(left()->customization()->selector(NodeRole::master)->text(),
                 QStringLiteral("Select a node"));
        access().setNodeRoleIndex(NodeRole::holo, -1);
        settle();
        // Address and country are both empty here. Read as HTML, a run of spaces folds into one,
        // so a single space stands where the address would be.
        QCOMPARE(plain(left()->holonodeDetails()), QStringLiteral("IP: - Country: "));

        // A change while the panel is hidden shows when it opens again.
        access().toggleCustomNodes();
        settle();
        QVERIFY(!left()->customization()->isVisible());
        access().setNodeRoleIndex(NodeRole::pu1, -1);
        settle();
        access().toggleCustomNodes();
        settle();
        QCOMPARE(left()->customization()->selector(NodeRole::pu1)->text(), QStringLiteral("Select a node"));
    }

    void aFailedLoadShowsWhy_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        // The text is a command for the substitute service: the call to fail, the kind of failure
        // and, for a platform failure, its code. The code selects the specific message; the
        // service failure has none and ends in the general one. The first two rows fail different
        // calls of the load with the same code.
        QTest::newRow("not enough nodes") << "fail get_nodes_list platform ERR_NOT_ENOUGH_NODES"
                                          << "There are not enough nodes to make a route.";
        QTest::newRow("random route") << "fail get_random_route platform ERR_NOT_ENOUGH_NODES"
                                      << "There are not enough nodes to make a route.";
        QTest::newRow("service error") << "fail get_nodes_list service"
                                       << "Application encountered an unknown error.";
    }
    void aFailedLoadShowsWhy() {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        openPage({failure}, false);
        QVERIFY(spinUntil([&] { return left()->body() == InvAccessLeft::Body::error; }));
        // With no message set, the empty fallback makes this a failed compare that prints the
        // expected text, and not an access to an empty optional.
        QCOMPARE(page()->errorMessage.value_or(QString()), message);
        QCOMPARE(left()->errorLabel()->text(),
                 message + QStringLiteral("\n\nPlease contact Tarnwick if the error still persists."));
        QVERIFY(left()->errorLabel()->isVisible());
        QVERIFY(!left()->scrollArea()->isVisible());
        QVERIFY(!left()->spinner()->isVisible());
        QVERIFY(!left()->mapButton());
    }

    void theMapShowsOnlyInAWideWindow() {
        openPage();
        QCOMPARE(root->width(), 600);
        QVERIFY(!page()->showsMap());
        QVERIFY(!page()->right());
        QVERIFY(left()->mapButton());
        QCOMPARE(left()->mapButton()->text(), QStringLiteral("Show map"));
        QCOMPARE(left()->mapButton()->height(), 25);
        // 20 in from the pane's right and bottom edges.
        QCOMPARE(left()->mapButton()->geometry().right(), left()->width() - 21);
        // QRect's right() and bottom() name the last pixel inside, one less than position plus
        // size. In a pane 700 high, 20 free pixels are rows 680 to 699, so the button's bottom is
        // 679, which is 700 - 21.
        QCOMPARE(left()->mapButton()->geometry().bottom(), left()->height() - 21);

        click(left()->mapButton());
        QVERIFY(spinUntil([&] { return page()->showsMap(); }));
        QCOMPARE(root->width(), 1200);
        QVERIFY(page()->right());
        QVERIFY(spinUntil([&] { return page()->right()->isVisible(); }));
        QCOMPARE(left()->width(), 378);
        QCOMPARE(left()->mapButton()->text(), QStringLiteral("Hide map"));

        // Every node once, in order, the five of the route captioned by their role.
        const QList<MapNode> shown = page()->right()->map()->markerLayer()->nodes();
        QCOMPARE(shown.size(), access().allNodes().size());
        QStringList captions;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            QCOMPARE(shown[i].id, access().allNodes()[i].id);
            if (!shown[i].label.isEmpty())
                captions << shown[i].label;
        }
        // The captions arrive in the order of the nodes, which depends on the route, so they are
        // sorted to match the alphabetical list.
        captions.sort();
        QCOMPARE(captions, QStringList({"Holonode", "Master", "Pu1", "Pu2", "Slave"}));
        const auto captionOf = [&](NodeRole role) {
            // The position in allNodes() also serves for the markers, because the loop above has
            // shown that both lists have the same ids in the same order.
            const qsizetype at = access().allNodes().indexOf(*access().selectedNode(role));
            return page()->right()->map()->markerLayer()->nodes()[at].label;
        };
        QCOMPARE(captionOf(NodeRole::pu1), QStringLiteral("Pu1"));
        QCOMPARE(captionOf(NodeRole::holo), QStringLiteral("Holonode"));

        // One node in two roles is captioned by the earlier role.
        access().setNodeRoleIndex(NodeRole::slave, access().indexOf(NodeRole::pu1));
        settle();
        // Both roles now point to one node, so asking for the slave's caption finds the marker
        // that reads \"Pu1\".
        QCOMPARE(captionOf(NodeRole::slave), QStringLiteral("Pu1"));

        click(left()->mapButton());
        QVERIFY(spinUntil([&] { return !page()->showsMap(); }));
        QCOMPARE(root->width(), 600);
        QCOMPARE(left()->mapButton()->text(), QStringLiteral("Show map"));
    }

    // Pressed from the keyboard, the map button keeps the focus while the page changes its
    // layout both ways, and a screen reader hears what it does next.
    void theMapButtonKeepsTheFocus() {
        openPage();
        // A QPointer becomes null if the layout change deletes the button, where a plain pointer
        // would dangle. The focus must stay on this very object, not on a new button with the same
        // text.
        QPointer<QWidget> button = left()->mapButton();
        QVERIFY(button);
        // A widget has the focus only while its window is active, and activation may take a
        // moment, hence the poll after setFocus.
        root->activateWindow();
        button->setFocus(Qt::TabFocusReason);
        QVERIFY(spinUntil([&] { return button->hasFocus(); }));
        // The first round shows the map and the second hides it. The text names the next press, so
        // it reads \"Hide map\" while the map is shown.
        for (const bool shown : {true, false}) {
            QTest::keyClick(button, Qt::Key_Space);
            QVERIFY(spinUntil([&] { return page()->showsMap() == shown; }));
            settle();
            QCOMPARE(QApplication::focusWidget(), button.data());
            QCOMPARE(left()->mapButton()->text(),
                     shown ? QStringLiteral("Hide map") : QStringLiteral("Show map"));
        }
    }

    // The link that opens the node panel and the panel's link that closes it take each other's
    // place: pressed from the keyboard, the focus goes on in the panel, then back to the link.
    void customisingKeepsTheKeyboardInThePanel() {
        openPage();
        root->activateWindow();
        TWButton* open = left()->customizeButton();
        open->setFocus(Qt::TabFocusReason);
        QVERIFY(spinUntil([&] { return open->hasFocus(); }));
        QTest::keyClick(open, Qt::Key_Space);
        QVERIFY(spinUntil([&] { return left()->customization()->isVisible(); }));
        settle();
        InvAccessAdvancedCustomization* panel = left()->customization();
        // The focus lands on the panel's first selector, as the link that had it is hidden by now
        // and could not keep it.
        QCOMPARE(QApplication::focusWidget(), panel->selector(NodeRole::pu1));

        panel->hideButton()->setFocus(Qt::TabFocusReason);
        QVERIFY(spinUntil([&] { return panel->hideButton()->hasFocus(); }));
        QTest::keyClick(panel->hideButton(), Qt::Key_Space);
        QVERIFY(spinUntil([&] { return !panel->isVisible(); }));
        settle();
        QCOMPARE(QApplication::focusWidget(), left()->customizeButton());
    }

    // Once the page is idle the map is made ahead of time for the size the map button gives
    // it; the button then shows that map, with the nodes as they are by then, painted as a map
    // built at once paints it. Hidden again, the page makes the next one.
    void theMapIsMadeAheadOfTheButton() {
        openPage();
        QVERIFY(spinUntil([&] { return page()->preparedRight() != nullptr; }));
        // Kept to prove later that the button shows this same object and does not build a second
        // one.
        InvAccessRight* prepared = page()->preparedRight();
        // Out of the window: no native window that a screen reader could list.
        QVERIFY(!prepared->isVisible());
        QVERIFY(!prepared->parentWidget());
        QVERIFY(!prepared->testAttribute(Qt::WA_WState_Created));
        const QSize expected = page()->mapSizeWhenShown();
        QCOMPARE(prepared->map()->size(), expected);
        // One render has been made while the map was still out of sight. The same count is checked
        // again after the map was shown and grabbed, so showing it must reuse that render.
        QCOMPARE(prepared->map()->simpleMap()->layerRenders(), 1);

        // New captions while it waits hidden.
        access().setNodeRoleIndex(NodeRole::slave, access().indexOf(NodeRole::pu1));
        settle();

        click(left()->mapButton());
        QVERIFY(spinUntil([&] { return page()->showsMap() && page()->right(); }));
        // The object changes its place in the page: right() now returns it and preparedRight() is
        // empty until the map is hidden again.
        QCOMPARE(page()->right(), prepared);
        QVERIFY(!page()->preparedRight());
        QVERIFY(spinUntil([&] { return prepared->isVisible(); }));
        TWMap* map = prepared->map();
        QCOMPARE(map->size(), expected);
        // Joins id and caption as id:caption, so one compare covers both, along with the order.
        // The colon also ties the search for \":Slave\" to the start of a caption.
        const auto captions = [](const QList<MapNode>& nodes) {
            QStringList out;
            for (const MapNode& node : nodes)
                out << node.id + u':' + node.label;
            return out;
        };
        QCOMPARE(captions(map->markerLayer()->nodes()), captions(InvAccessRight::mapNodes()));
        QCOMPARE(map->markerLayer()->nodes().size(), access().allNodes().size());
        // The slave is the Pu1 node now, captioned by the earlier role.
        QVERIFY(!captions(map->markerLayer()->nodes()).join(u' ').contains(QStringLiteral(":Slave")));
        // Both images are brought to one format, so that the equality below compares pixels and is
        // not decided by how each grab was stored.
        const QImage shown = map->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(map->simpleMap()->layerRenders(), 1);

        // The yardstick: a map built now from the same nodes and shown at the same size. Its view
        // transformation is compared before the pixels, so a different zoom or offset is reported
        // as such and not as an unexplained difference in the image.
        TWMap fresh(InvAccessRight::mapNodes(), {}, {});
        fresh.resize(expected);
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        QCOMPARE(fresh.transformationController().value(), map->transformationController().value());
        const QImage built = fresh.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), built.size());
        QVERIFY(shown == built);

        click(left()->mapButton());
        QVERIFY(spinUntil([&] { return !page()->showsMap(); }));
        QVERIFY(spinUntil([&] { return page()->preparedRight() != nullptr; }));
        QVERIFY(page()->preparedRight() != prepared);
    }

    // QTest runs only private slots that return void, so this one, returning int, stays a helper
    // although it stands among the tests. The map must be shown when it is called, since right()
    // is null otherwise.
    int captionCount() {
        int n = 0;
        for (const MapNode& node : page()->right()->map()->markerLayer()->nodes())
            n += node.label.isEmpty() ? 0 : 1;
        return n;
    }

    // Only a route that a connect of this run started is named: after a reboot, or for a
    // route the page did not start, the status stands alone, with no address, country or
    // role captions.
    void aRouteThisRunDidNotStartIsNotNamed_data() {
        QTest::addColumn<bool>("reboot");
        QTest::newRow("found at boot") << true;
        QTest::newRow("reported without a connect") << false;
    }

    void aRouteThisRunDidNotStartIsNotNamed() {
        QFETCH(bool, reboot);
        openPage();
        // Widens the window directly, so the map appears without its button. Five captions, one
        // for each role, are the starting point for both rows.
        root->resize(1200, 720);
        QVERIFY(spinUntil([&] { return page()->showsMap() && page()->right(); }));
        QCOMPARE(captionCount(), 5);
        if (reboot) {
            click(left()->connectButton());
            QVERIFY(spinUntil([&] { return access().sdkState() == SDKState::connected; }));
            QVERIFY(left()->holonodeTitle()->isVisible());
            QCOMPARE(captionCount(), 5);
            // Started without waiting for its end, so that the next line can watch the state leave
            // connected. Without that step the wait for connected further down would be met at
            // once by the state from before the reboot.
            startTask(TarnwickApplication::instance().reboot());
            QVERIFY(spinUntil([&] { return access().sdkState() != SDKState::connected; }));
        } else {
            // Reports an active route without any connect having run. The rethrow passes an error
            // from the task on to the test.
            runTask(GlobalProvider::instance().dispatchRouteStatusChanged(UserRouteStatus::ROUTE_ACTIVE))
                .rethrow();
        }
        QVERIFY(spinUntil([&] { return loaded() && access().sdkState() == SDKState::connected; }));
        // The reboot may have replaced the page, so the map has to be awaited again before its
        // captions are counted.
        QVERIFY(spinUntil([&] { return page()->showsMap() && page()->right(); }));
        QCOMPARE(left()->statusLabel()->text(), QStringLiteral("Status: Connected"));
        QVERIFY(!left()->holonodeTitle()->isVisible());
        QVERIFY(!left()->holonodeDetails()->isVisible());
        QCOMPARE(captionCount(), 0);
        // The route can still be ended from here, even though the page does not name it.
        QCOMPARE(left()->connectButton()->text(), QStringLiteral("Disconnect"));

        // Once that route is down, the selection is the route again.
        click(left()->connectButton());
        QVERIFY(spinUntil([&] { return access().sdkState() == SDKState::disconnected; }));
        QVERIFY(left()->holonodeTitle()->isVisible());
        QCOMPARE(left()->holonodeTitle()->text(), QStringLiteral("Selected target Holonode:"));
        QCOMPARE(captionCount(), 5);
    }

    void eightHundredIsNotWideEnough() {
        openPage();
        root->resize(800, 720);
        // At a window width of 800 the page gets 723, as 77 go to what stands beside it. Waiting
        // for that width makes sure the resize has arrived; otherwise the next check could pass on
        // the old layout. One pixel more, 801, brings the map.
        QVERIFY(spinUntil([&] { return page()->width() == 800 - 77; }));
        QVERIFY(!page()->showsMap());
        root->resize(801, 720);
        QVERIFY(spinUntil([&] { return page()->showsMap(); }));
        // A maximised window cannot be resized for the map: no button.
        access().setCanToggleMap(false);
        settle();
        QVERIFY(!left()->mapButton());
        access().setCanToggleMap(true);
        settle();
        QVERIFY(left()->mapButton());
    }
    void aLanguageChangeRedrawsThePage() {
        openPage();
        LocaleSettings::setLocaleRaw(QStringLiteral("de"));
        // Changing the setting is followed by a rebuild of the whole tree, after which the texts
        // are read again. Every check goes through left() once more, so no widget pointer from
        // before the rebuild is used.
        rebuildAllChildren(root.get());
        QCOMPARE(left()->statusLabel()->text(), QStringLiteral("Status: Getrennt"));
        QCOMPARE(left()->connectButton()->text(), QStringLiteral("Verbinden"));
        QCOMPARE(left()->countryButton()->text(), QStringLiteral("Zielland auswählen"));
        QCOMPARE(left()->customizeButton()->text(), QStringLiteral("Knoten anpassen"));
        // Fixed English in every language.
        QCOMPARE(left()->mapButton()->text(), QStringLiteral("Show map"));
        // The panel is opened only after the change, which shows that parts first seen later use
        // the new language too.
        access().toggleCustomNodes();
        settle();
        QCOMPARE(left()->customization()->hideButton()->text(),
                 QStringLiteral("Knotenanpassungen ausblenden"));
    }
};

QTEST_MAIN(TestInvisibleAccessPage)
#include "test_invisible_access_page.moc"
