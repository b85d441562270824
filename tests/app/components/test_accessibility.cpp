#include "app/components/accessibility.h"
#include "app/components/layouts.h"
#include "app/components/tw_button.h"
#include "app/components/tw_containers.h"
#include "app/components/tw_focus.h"
#include "app/components/tw_input.h"
#include "app/components/tw_loading_icon.h"
#include "app/providers/app_router_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/invisible_access_provider.h"
#include "app/providers/invisible_service_provider.h"
#include "app/screens/auth/auth_card.h"
#include "app/screens/auth/auth_screen.h"
#include "app/screens/auth/landing_page_layout.h"
#include "app/screens/main_page/dialogs.h"
#include "app/screens/main_page/invisible_access/inv_access_advanced_customization.h"
#include "app/screens/main_page/invisible_access/inv_access_left.h"
#include "app/screens/main_page/invisible_service/inv_serv_left.h"
#include "app/screens/main_page/main_page.h"
#include "app/screens/main_page/tw_sidebar.h"
#include "app/screens/main_page/tw_topbar.h"
#include "app/screens/screens.h"
#include "app/ui/modal_host.h"
#include "app/ui/root_view.h"
#include "app/ui/snack_bar.h"
#include "i18n/messages.h"
#include "i18n/translations.h"
#include "shared/totp.h"
#include "support/accessibility_on.h"
#include "support/app_fixture.h"
#include "support/coro_test.h"
#include "support/sim_process.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTextDocumentFragment>

namespace {

// What a screen reader reads of one node.
struct Node {
    QAccessible::Role role;
    QString name;
    QPointer<QObject> object;
};

bool isControl(QAccessible::Role role) {
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::ButtonMenu:
    case QAccessible::Link:
    case QAccessible::CheckBox:
    case QAccessible::MenuItem:
    case QAccessible::PageTab:
    case QAccessible::ListItem:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
        return true;
    default:
        return false;
    }
}

// The nodes the tree shows, depth first, leaving out what is not on screen.
void walk(QAccessibleInterface* iface, QList<Node>& out, int depth = 0) {
    if (!iface || !iface->isValid() || depth > 80 || iface->state().invisible)
        return;
    out.append({iface->role(), iface->text(QAccessible::Name), iface->object()});
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), out, depth + 1);
}

QString describe(const Node& n) {
    return QStringLiteral("%1 role 0x%2 name '%3'")
        .arg(n.object ? QString::fromLatin1(n.object->metaObject()->className()) : QStringLiteral("?"))
        .arg(int(n.role), 0, 16)
        .arg(n.name);
}

// Events the kit sends to the accessibility bus (offscreen has no bus, so they are watched
// where the kit sends them).
struct Recorded {
    QPointer<QObject> object;
    QAccessible::Event type;
    QString name;
};
QList<Recorded> recorded;
void recordEvent(QAccessibleEvent* event) {
    QAccessibleInterface* iface = event->accessibleInterface();
    recorded.append({event->object(), event->type(), iface ? iface->text(QAccessible::Name) : QString()});
}

// What leaves for the accessibility bridge, Qt's own events included: recorded behind the
// kit's update handler, as the bridge would get them.
struct Told {
    QPointer<QObject> object;
    QAccessible::Event type;
    QAccessible::Role role;
    QString name;
    QString description; // spoken after the name (Orca's default)
};
QList<Told> told;
void recordTold(QAccessibleEvent* event) {
    QAccessibleInterface* iface = event->accessibleInterface();
    told.append({event->object(), event->type(), iface ? iface->role() : QAccessible::NoRole,
                 iface ? iface->text(QAccessible::Name) : QString(),
                 iface ? iface->text(QAccessible::Description) : QString()});
}
// What a screen reader speaks without focus moving: each notification as it shows.
QStringList spokenNotifications(qsizetype from = 0) {
    QStringList out;
    for (qsizetype i = from; i < told.size(); ++i)
        if (told[i].type == QAccessible::ObjectShow && told[i].role == QAccessible::Notification &&
            told[i].object)
            out << told[i].name;
    return out;
}

QWidget* focused() {
    return QApplication::focusWidget();
}

void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = focused();
    QVERIFY2(target, "nothing has focus");
    QTest::keyClick(target, Qt::Key(key), modifiers);
}

} // namespace

// The screens as a screen reader and a keyboard see them: every control has a role and a name
// in the current language, Tab reaches every control in reading order and stays inside the
// topmost dialog, and a whole session runs on key presses alone.
class TestAccessibility : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> fx;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<RootView> root;

    AuthCard* card() {
        auto* screen = qobject_cast<AuthScreen*>(root->currentScreen());
        return screen ? screen->card() : nullptr;
    }
    MainPage* mainPage() { return qobject_cast<MainPage*>(root->currentScreen()); }
    InvAccessLeft* accessPane() { return root->findChild<InvAccessLeft*>(); }
    InvServLeft* servicePane() { return root->findChild<InvServLeft*>(); }

    void startApp() {
        sim = std::make_unique<SimProcess>();
        QVERIFY(sim->start());
        sim->exportSocketPath();
        root = std::make_unique<RootView>();
        root->show();
        root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(root.get()));
        // A screen put into the shown window shows itself on a later turn of the event loop.
        QVERIFY(spinUntil([&] { return card() != nullptr && card()->isVisible(); }));
    }

    void signIn(const QString& email) {
        card()->emailField()->setText(email);
        card()->passwordField()->setText(QStringLiteral("orva-demo"));
        card()->loginButton()->click();
    }

    // The scope that Tab walks: the topmost dialog's frame, or the screen.
    QWidget* scope() {
        ModalLayer* top = root->topModal();
        return top ? top->frame() : root->currentScreen();
    }

    // Every node on screen: the window is a named frame, every control has a name, no icon or
    // gap shows up, every control Tab reaches is in the tree with a control's role and a name,
    // and an open dialog is a dialog named after its title.
    void checkTree(const QString& where) {
        // Widgets added to a shown layout show themselves through queued calls: the tree is
        // read once those have run, as a screen reader reads it after the change.
        QCoreApplication::sendPostedEvents();
        QTRY_VERIFY2(root->currentScreen() && root->currentScreen()->isVisible(), qPrintable(where));
        QAccessibleInterface* top = QAccessible::queryAccessibleInterface(root.get());
        QVERIFY(top);
        QCOMPARE(top->role(), QAccessible::Window);
        QCOMPARE(top->text(QAccessible::Name), QStringLiteral("Tarnwick ORVA"));
        QList<Node> nodes;
        walk(top, nodes);
        QVERIFY2(nodes.size() > 5, qPrintable(where));
        QSet<QObject*> seen;
        for (const Node& n : nodes) {
            seen.insert(n.object);
            const QString what = where + QStringLiteral(": ") + describe(n);
            if (isControl(n.role))
                QVERIFY2(!n.name.trimmed().isEmpty(), qPrintable(what));
            if (auto* w = qobject_cast<QWidget*>(n.object.data()))
                QVERIFY2(!tw::a11y::isDecorative(w), qPrintable(what));
            QVERIFY2(n.role != QAccessible::NoRole, qPrintable(what));
        }
        const QWidgetList chain = tw::focusChain(scope());
        QVERIFY2(!chain.isEmpty(), qPrintable(where));
        for (QWidget* w : chain) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
            const Node n{iface->role(), iface->text(QAccessible::Name), w};
            const QString what = where + QStringLiteral(" (Tab): ") + describe(n);
            QVERIFY2(seen.contains(w), qPrintable(what));
            QVERIFY2(isControl(n.role), qPrintable(what));
            QVERIFY2(!n.name.trimmed().isEmpty(), qPrintable(what));
        }
        if (ModalLayer* layer = root->topModal()) {
            QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(layer->frame());
            if (auto* modal = qobject_cast<TWModal*>(layer->frame())) {
                QCOMPARE(frame->role(), QAccessible::Dialog);
                QCOMPARE(frame->text(QAccessible::Name), modal->title());
                QVERIFY(frame->state().modal);
            } else {
                QCOMPARE(frame->role(), QAccessible::PopupMenu);
            }
        }
    }

    // Opens a dialog, checks its tree and that focus went inside, and closes it with Escape.
    void checkDialog(const QString& where, const std::function<void()>& open) {
        const int before = root->modalCount();
        open();
        QTRY_COMPARE(root->modalCount(), before + 1);
        QTRY_VERIFY(focused() && root->topModal()->frame()->isAncestorOf(focused()));
        checkTree(where);
        press(Qt::Key_Escape);
        QTRY_COMPARE(root->modalCount(), before);
    }

    // Tab until `target` has focus; fails when a full round never reaches it.
    void tabTo(QWidget* target, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        for (int i = 0; i < 60 && focused() != target; ++i) {
            QWidget* from = focused() ? focused() : root.get();
            QTest::keyClick(from, Qt::Key_Tab, modifiers);
        }
        QVERIFY2(focused() == target, target ? target->metaObject()->className() : "none");
    }

    TWButton* buttonIn(QWidget* top, const QString& text) {
        for (TWButton* b : top->findChildren<TWButton*>())
            if (b->text() == text && b->isVisible())
                return b;
        return nullptr;
    }

private slots:
    void initTestCase() {
        QAccessible::installUpdateHandler(recordTold);
        tw::a11y::install();
        QVERIFY(switchAccessibilityOn());
    }

    void init() {
        fx = std::make_unique<AppFixture>();
        installScreens();
        RootView::urlOpener = [](const QUrl&) {};
        recorded.clear();
        told.clear();
    }
    void cleanup() {
        root.reset();
        fx.reset();
        sim.reset();
        RootView::urlOpener = nullptr;
        tw::a11y::setEventObserver(nullptr);
        LocaleSettings::setLocaleRaw(QStringLiteral("en"));
        qunsetenv("TARNWICKD_SOCKET");
    }

    void everyScreenAndDialogNamesItsControls_data() {
        QTest::addColumn<QString>("locale");
        QTest::newRow("English") << QStringLiteral("en");
        QTest::newRow("German") << QStringLiteral("de");
    }
    void everyScreenAndDialogNamesItsControls() {
        QFETCH(QString, locale);
        LocaleSettings::setLocaleRaw(locale);
        startApp();
        checkTree(QStringLiteral("sign-in"));
        auto* landing = qobject_cast<AuthScreen*>(root->currentScreen())->landing();
        checkDialog(QStringLiteral("language on sign-in"), [&] { showChangeLanguageDialog(landing); });

        signIn(QStringLiteral("mfa@tarnwick.example"));
        QVERIFY(spinUntil([&] { return card()->showsCodeForm(); }));
        checkTree(QStringLiteral("code step"));
        card()->codeField()->setText(
            totpCode("RIX7DCIXGJFDQNDSZO4Q46472KER3YOG", QDateTime::currentSecsSinceEpoch()));
        card()->okButton()->click();
        QVERIFY(spinUntil([&] { return mainPage() && accessPane(); }));
        QVERIFY(spinUntil([&] { return accessPane()->body() == InvAccessLeft::Body::content; }));
        checkTree(QStringLiteral("Invisible Access"));
        // The check boxes carry their wrapping text as their name.
        QCOMPARE(accessPane()->autoRetryBox()->accessibleName(), accessPane()->autoRetryText()->text());
        QCOMPARE(
            QAccessible::queryAccessibleInterface(accessPane()->killSwitchBox())->text(QAccessible::Name),
            accessPane()->killSwitchText()->text());
        accessPane()->customizeButton()->click();
        QTRY_VERIFY(accessPane()->customization()->isVisible());
        checkTree(QStringLiteral("node customisation"));
        checkDialog(QStringLiteral("country list"), [&] { accessPane()->countryButton()->click(); });

        TWTopbar* bar = mainPage()->topbar();
        checkDialog(QStringLiteral("account menu"), [&] { bar->accountButton()->click(); });
        checkDialog(QStringLiteral("settings"), [&] { showSettingsDialog(mainPage()); });
        checkDialog(QStringLiteral("restart prompt"),
                    [&] { askRebootThenSaveConfig(mainPage(), SDKConfig(SDKLogLevel::Debug)); });
        showSettingsDialog(mainPage());
        // The port can be changed once the service's configuration has been read.
        QTRY_VERIFY(root->topModal() && buttonIn(root->topModal(), QStringLiteral("Change port")) &&
                    buttonIn(root->topModal(), QStringLiteral("Change port"))->isEnabled());
        checkDialog(QStringLiteral("port list"),
                    [&] { buttonIn(root->topModal(), QStringLiteral("Change port"))->click(); });
        press(Qt::Key_Escape); // the settings dialog under it
        QTRY_COMPARE(root->modalCount(), 0);
        checkDialog(QStringLiteral("language"), [&] { showChangeLanguageDialog(mainPage()); });
        checkDialog(QStringLiteral("logs"), [&] { showLogsDialog(mainPage()); });

        AppRouterProvider::instance().navigateTo(AppRoute::invisibleServices);
        QVERIFY(spinUntil([&] { return servicePane() && !servicePane()->showsLoading(); }));
        checkTree(QStringLiteral("Invisible Services"));
        checkDialog(QStringLiteral("service list"), [&] { servicePane()->serviceSelector()->click(); });
        servicePane()->modeLink()->click();
        QTRY_VERIFY(servicePane()->publicIpField()->isVisible());
        // The service picker is a combo box named by its caption.
        {
            servicePane()->modeLink()->click();
            QTRY_VERIFY(servicePane()->serviceSelector()->isVisible());
            QAccessibleInterface* picker =
                QAccessible::queryAccessibleInterface(servicePane()->serviceSelector());
            QCOMPARE(picker->role(), QAccessible::ComboBox);
            QCOMPARE(picker->text(QAccessible::Name), msg::invisible_services::please_select_a_service());
            QCOMPARE(picker->text(QAccessible::Value), servicePane()->serviceSelector()->text());
            servicePane()->modeLink()->click();
            QTRY_VERIFY(servicePane()->publicIpField()->isVisible());
        }
        checkTree(QStringLiteral("custom service"));
        QCOMPARE(servicePane()->publicIpField()->lineEdit()->accessibleName(),
                 servicePane()->publicIpField()->label());

        // The message bar is a notification named by its message.
        root->showAlert(QStringLiteral("Something happened"));
        QTRY_VERIFY(root->snackBar()->isShowing());
        QAccessibleInterface* bar2 = QAccessible::queryAccessibleInterface(root->snackBar());
        QCOMPARE(bar2->role(), QAccessible::Notification);
        QCOMPARE(bar2->text(QAccessible::Name), QStringLiteral("Something happened"));
    }

    void fieldsAndButtonsFollowTheLanguage() {
        startApp();
        QAccessibleInterface* email = QAccessible::queryAccessibleInterface(card()->emailField()->lineEdit());
        QAccessibleInterface* password =
            QAccessible::queryAccessibleInterface(card()->passwordField()->lineEdit());
        auto* link =
            qobject_cast<AuthScreen*>(root->currentScreen())->landing()->layoutCentered()->languageLink();
        QAccessibleInterface* language = QAccessible::queryAccessibleInterface(link);
        QCOMPARE(email->role(), QAccessible::EditableText);
        QCOMPARE(email->text(QAccessible::Name), QStringLiteral("Your email"));
        QVERIFY(password->state().passwordEdit);
        QCOMPARE(password->text(QAccessible::Name), QStringLiteral("Password"));
        QCOMPARE(language->role(), QAccessible::Link);
        QCOMPARE(language->text(QAccessible::Name), QStringLiteral("Change language"));
        LocaleSettings::setLocaleRaw(QStringLiteral("de"));
        rebuildAllChildren(root->currentScreen());
        QCOMPARE(email->text(QAccessible::Name), QStringLiteral("Ihre E-Mail"));
        QCOMPARE(language->text(QAccessible::Name), QStringLiteral("Sprache ändern"));
        QCOMPARE(QAccessible::queryAccessibleInterface(card()->loginButton())->text(QAccessible::Name),
                 QStringLiteral("Anmelden"));
    }

    // Sign in, connect, disconnect, switch to Invisible Services, open Settings, sign out:
    // key presses only.
    void aWholeSessionByKeyboard() {
        startApp();
        tabTo(card()->emailField()->lineEdit());
        QTest::keyClicks(focused(), QStringLiteral("demo@tarnwick.example"));
        press(Qt::Key_Tab);
        QCOMPARE(focused(), card()->passwordField()->lineEdit()); // reading order
        QTest::keyClicks(focused(), QStringLiteral("orva-demo"));
        press(Qt::Key_Return); // Enter submits the form
        QVERIFY(spinUntil([&] { return mainPage() && accessPane(); }));
        QVERIFY(spinUntil([&] { return accessPane()->body() == InvAccessLeft::Body::content; }));

        // Status changes reach the bus as name changes, without focus moving.
        tw::a11y::setEventObserver(recordEvent);
        tabTo(accessPane()->connectButton());
        QVERIFY(tw::keyboardNavigation());
        press(Qt::Key_Space);
        QVERIFY(
            spinUntil([&] { return InvisibleAccessProvider::instance().sdkState() == SDKState::connected; }));
        QTRY_COMPARE(accessPane()->statusLabel()->text(), QStringLiteral("Status: Connected"));
        const bool announced = std::any_of(recorded.begin(), recorded.end(), [&](const Recorded& r) {
            return r.object == accessPane()->statusLabel() && r.type == QAccessible::NameChanged &&
                   r.name == QStringLiteral("Status: Connected");
        });
        QVERIFY(announced);
        // Focus stayed on the button through its change of look.
        QCOMPARE(focused(), accessPane()->connectButton());
        QCOMPARE(accessPane()->connectButton()->text(), QStringLiteral("Disconnect"));
        press(Qt::Key_Return);
        QVERIFY(spinUntil(
            [&] { return InvisibleAccessProvider::instance().sdkState() == SDKState::disconnected; }));

        // The sidebar: arrow down to Services, Enter.
        TWSidebar* sidebar = mainPage()->sidebar();
        tabTo(sidebar->cell(0));
        QCOMPARE(QAccessible::queryAccessibleInterface(sidebar->cell(0))->role(), QAccessible::PageTab);
        QVERIFY(QAccessible::queryAccessibleInterface(sidebar->cell(0))->state().selected);
        press(Qt::Key_Down);
        QCOMPARE(focused(), sidebar->cell(1));
        press(Qt::Key_Return);
        QTRY_COMPARE(AppRouterProvider::instance().currentRoute(), AppRoute::invisibleServices);
        QTRY_VERIFY(QAccessible::queryAccessibleInterface(sidebar->cell(1))->state().selected);

        // Settings through the account menu; Tab stays inside; Escape returns to the button.
        QWidget* account = mainPage()->topbar()->accountButton();
        tabTo(account);
        press(Qt::Key_Return);
        QTRY_COMPARE(root->modalCount(), 1);
        QTRY_VERIFY(focused() && root->topModal()->frame()->isAncestorOf(focused()));
        QCOMPARE(qobject_cast<QAbstractButton*>(focused())->text(), QStringLiteral("My account"));
        press(Qt::Key_Down);
        QCOMPARE(qobject_cast<QAbstractButton*>(focused())->text(), QStringLiteral("Settings"));
        press(Qt::Key_Return);
        QTRY_COMPARE(root->modalCount(), 1);
        QTRY_VERIFY(qobject_cast<TWModal*>(root->topModal()->frame()));
        QTRY_VERIFY(focused() && root->topModal()->frame()->isAncestorOf(focused()));
        QWidget* frame = root->topModal()->frame();
        for (int i = 0; i < 8; ++i) {
            press(i % 3 == 2 ? Qt::Key_Backtab : Qt::Key_Tab);
            QVERIFY2(frame->isAncestorOf(focused()), focused()->metaObject()->className());
        }
        press(Qt::Key_Escape);
        QTRY_COMPARE(root->modalCount(), 0);
        QTRY_COMPARE(focused(), account);

        // Sign out: the last entry of the menu.
        press(Qt::Key_Space);
        QTRY_VERIFY(focused() && root->topModal() && root->topModal()->frame()->isAncestorOf(focused()));
        for (int i = 0; i < 4; ++i)
            press(Qt::Key_Down);
        QCOMPARE(qobject_cast<QAbstractButton*>(focused())->text(), QStringLiteral("Sign out"));
        press(Qt::Key_Return);
        QVERIFY(spinUntil([&] { return card() != nullptr; }));
        QCOMPARE(AuthProvider::instance().status(), AuthStatus::loggedOut);
    }

    // Tab visits the sign-in screen in reading order, and round again.
    void tabOrderOfTheSignInScreen() {
        startApp();
        auto* link =
            qobject_cast<AuthScreen*>(root->currentScreen())->landing()->layoutCentered()->languageLink();
        const QWidgetList expected{card()->emailField()->lineEdit(), card()->passwordField()->lineEdit(),
                                   card()->loginButton()};
        const QWidgetList chain = tw::focusChain(root->currentScreen());
        QCOMPARE(chain.size(), 6); // and the two links, and the footer's link
        QCOMPARE(chain.mid(0, 3), expected);
        QCOMPARE(chain.last(), static_cast<QWidget*>(link));
        tabTo(link);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), chain.first());
        press(Qt::Key_Backtab);
        QCOMPARE(focused(), static_cast<QWidget*>(link));
        // A mouse press takes the ring away again; keys bring it back.
        QVERIFY(tw::showsFocusRing(link));
        QTest::mousePress(card()->emailField()->lineEdit(), Qt::LeftButton);
        QVERIFY(!tw::keyboardNavigation());
    }

    // A press counts only when released on the control: pressed, dragged away, released opens
    // nothing.
    void aPressCountsOnlyWhenReleasedInside_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("account button") << QStringLiteral("account");
        QTest::newRow("footer language link") << QStringLiteral("language");
        QTest::newRow("sidebar entry") << QStringLiteral("sidebar");
    }
    void aPressCountsOnlyWhenReleasedInside() {
        QFETCH(QString, control);
        root = std::make_unique<RootView>();
        root->setBootOnShow(false);
        int opened = 0;
        QAbstractButton* button = nullptr;
        if (control == QStringLiteral("account")) {
            auto* bar = new TWTopbar(root.get());
            bar->setGeometry(0, 0, 600, 80);
            button = bar->accountButton();
        } else if (control == QStringLiteral("language")) {
            auto* layout = new LayoutCentered(new QWidget, new QWidget, root.get());
            layout->setGeometry(root->rect());
            layout->setOnLanguage([&] { ++opened; });
            button = layout->languageLink();
        } else {
            auto* sidebar =
                new TWSidebar({{AppRoute::invisibleAccess, QStringLiteral("Access"), QString()}}, root.get());
            sidebar->setGeometry(0, 0, 77, 300);
            sidebar->setOnSelect([&](const NavItem&) { ++opened; });
            button = qobject_cast<QAbstractButton*>(sidebar->cell(0));
        }
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        const auto count = [&] { return control == QStringLiteral("account") ? root->modalCount() : opened; };

        QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
        QTest::mouseMove(button, button->rect().center() + QPoint(0, 200));
        QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center() + QPoint(0, 200));
        QTest::qWait(20);
        QCOMPARE(count(), 0);

        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QTRY_COMPARE(count(), 1);
    }

    // A screen opens with focus in its first empty field; to a pointer user it looks as before.
    void eachFormStartsInItsFirstEmptyField() {
        startApp();
        QTRY_COMPARE(focused(), card()->emailField()->lineEdit());
        QVERIFY(!tw::keyboardNavigation());
        QVERIFY(!card()->emailField()->labelFloats()); // until typing starts
        QTest::keyClicks(focused(), QStringLiteral("mfa@tarnwick.example"));
        QVERIFY(card()->emailField()->labelFloats());
        card()->passwordField()->setText(QStringLiteral("orva-demo"));
        card()->loginButton()->click();
        QVERIFY(spinUntil([&] { return card()->showsCodeForm(); }));
        QTRY_COMPARE(focused(), card()->codeField()->lineEdit());
        QVERIFY(!card()->codeField()->labelFloats());
        // A redraw of the same form (an error shown) leaves focus where the user put it.
        card()->okButton()->setFocus();
        card()->errorMessage = QStringLiteral("Invalid code. Please try again");
        card()->rebuild();
        QTest::qWait(20);
        QCOMPARE(focused(), card()->okButton());
        // Back to the sign-in form with the e-mail kept: the password is the first empty field.
        card()->signinResponse.reset();
        card()->passwordField()->setText(QString());
        card()->rebuild();
        QTRY_COMPARE(focused(), card()->passwordField()->lineEdit());
    }

    // Status changes, errors and page changes are spoken where they appear, once per change of
    // what is shown, and focus stays where the user has it.
    void changesAreSpokenWithoutMovingFocus() {
        startApp();
        QTRY_COMPARE(focused(), card()->emailField()->lineEdit());
        card()->emailField()->setText(QStringLiteral("demo@tarnwick.example"));
        card()->passwordField()->setText(QStringLiteral("orva-wrong"));
        qsizetype mark = told.size();
        card()->loginButton()->click();
        QVERIFY(spinUntil([&] { return !card()->shownError().isEmpty(); }));
        QTRY_COMPARE(spokenNotifications(mark), QStringList{QStringLiteral("Incorrect email or password.")});
        QCOMPARE(focused(), card()->emailField()->lineEdit());

        // Signed in: where the user is, and the status.
        card()->passwordField()->setText(QStringLiteral("orva-demo"));
        mark = told.size();
        card()->loginButton()->click();
        QVERIFY(
            spinUntil([&] { return accessPane() && accessPane()->body() == InvAccessLeft::Body::content; }));
        QTRY_VERIFY(spokenNotifications(mark).contains(QStringLiteral("Invisible Access")));
        QTRY_VERIFY(spokenNotifications(mark).contains(QStringLiteral("Status: Disconnected")));

        // Each status shown is spoken once; a refresh that shows nothing new says nothing.
        accessPane()->connectButton()->setFocus();
        QWidget* before = focused();
        mark = told.size();
        accessPane()->connectButton()->click();
        QVERIFY(
            spinUntil([&] { return InvisibleAccessProvider::instance().sdkState() == SDKState::connected; }));
        QTRY_VERIFY(spokenNotifications(mark).contains(QStringLiteral("Status: Connected")));
        accessPane()->rebuild();
        QTest::qWait(20);
        // As many as the view showed (a burst may show fewer), each a change, the last the
        // status now shown; the extra refresh added none.
        const QStringList statuses = spokenNotifications(mark).filter(QStringLiteral("Status: "));
        QVERIFY(!statuses.isEmpty());
        QCOMPARE(statuses.last(), QStringLiteral("Status: Connected"));
        for (qsizetype i = 1; i < statuses.size(); ++i)
            QVERIFY2(statuses[i] != statuses[i - 1], qPrintable(statuses.join(QLatin1Char('|'))));
        QVERIFY(statuses.size() <= 2); // "Status: Connecting...", "Status: Connected"
        // The focused button is heard with its new text; focus went along with its look only.
        QVERIFY(spokenNotifications(mark).contains(QStringLiteral("Disconnect")));
        QVERIFY(focused() == before || focused() == accessPane()->connectButton());

        // A page change refused while connected: the message is spoken, its OK is reachable.
        TWSidebar* sidebar = mainPage()->sidebar();
        sidebar->cell(1)->setFocus();
        mark = told.size();
        qobject_cast<QAbstractButton*>(sidebar->cell(1))->click();
        QTRY_VERIFY(spokenNotifications(mark).contains(QStringLiteral("Please firstly disconnect")));
        QCOMPARE(focused(), sidebar->cell(1));
        QVERIFY(tw::focusChain(root->snackBar()).size() == 1);

        // Disconnected, the page changes: its heading is spoken and the entry is selected.
        accessPane()->connectButton()->click();
        QVERIFY(spinUntil(
            [&] { return InvisibleAccessProvider::instance().sdkState() == SDKState::disconnected; }));
        mark = told.size();
        qobject_cast<QAbstractButton*>(sidebar->cell(1))->click();
        QTRY_VERIFY(
            spokenNotifications(mark).contains(QStringLiteral("Services selected. Invisible Services")));
        QVERIFY(QAccessible::queryAccessibleInterface(sidebar->cell(1))->state().selected);
        const bool selectionTold = std::any_of(told.begin() + mark, told.end(), [&](const Told& t) {
            return t.object == sidebar->cell(1) && t.type == QAccessible::StateChanged;
        });
        QVERIFY(selectionTold);
        QCOMPARE(focused(), sidebar->cell(1));
    }

    // What a sighted user reads under the status as the route comes up or goes down is spoken
    // with the status, once per change, in the user's language: the public address and its
    // country once connected, the selected Holonode again after the disconnect.
    void theStatusIsSpokenWithTheAddressUnderIt_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("connected");
        QTest::addColumn<QString>("publicIp"); // %1 the address, %2 the country
        QTest::addColumn<QString>("disconnected");
        QTest::addColumn<QString>("selected"); // %1 the address, %2 the country
        QTest::newRow("English") << "en"
                                 << "Status: Connected"
                                 << "Your public IP is: %1\nCountry: %2"
                                 << "Status: Disconnected"
                                 << "Selected target Holonode:\nIP: %1 - Country: %2";
        QTest::newRow("German") << "de"
                                << "Status: Verbunden"
                                << "Ihre öffentliche IP ist: %1\nLand: %2"
                                << "Status: Getrennt"
                                << "Ausgewählter Ziel-Holonode:\nIP: %1 - Land: %2";
    }
    void theStatusIsSpokenWithTheAddressUnderIt() {
        QFETCH(QString, locale);
        QFETCH(QString, connected);
        QFETCH(QString, publicIp);
        QFETCH(QString, disconnected);
        QFETCH(QString, selected);
        LocaleSettings::setLocaleRaw(locale);
        startApp();
        signIn(QStringLiteral("demo@tarnwick.example"));
        QVERIFY(
            spinUntil([&] { return accessPane() && accessPane()->body() == InvAccessLeft::Body::content; }));
        InvisibleAccessProvider& access = InvisibleAccessProvider::instance();
        const auto holo = access.selectedNode(NodeRole::holo);
        QVERIFY(holo && !holo->address.isEmpty() && !holo->country.isEmpty());
        // Each status change as spoken: the status, then what is said with it.
        const auto spoken = [&](qsizetype from) {
            QList<std::pair<QString, QString>> out;
            for (qsizetype i = from; i < told.size(); ++i)
                if (told[i].type == QAccessible::ObjectShow && told[i].object == accessPane()->statusLabel())
                    out.append({told[i].name, told[i].description});
            return out;
        };

        qsizetype mark = told.size();
        accessPane()->connectButton()->click();
        QVERIFY(spinUntil([&] { return access.sdkState() == SDKState::connected; }));
        QTRY_VERIFY(!spoken(mark).isEmpty() && spoken(mark).last().first == connected);
        QCOMPARE(spoken(mark).last().second, publicIp.arg(holo->address, holo->country));
        // What the screen shows under the status says the same.
        QCOMPARE(accessPane()->holonodeTitle()->text() + QLatin1Char('\n') +
                     QTextDocumentFragment::fromHtml(accessPane()->holonodeDetails()->text()).toPlainText(),
                 publicIp.arg(holo->address, holo->country));
        // A refresh with nothing new says nothing again.
        const qsizetype heard = spoken(mark).size();
        accessPane()->rebuild();
        QTest::qWait(20);
        QCOMPARE(spoken(mark).size(), heard);

        mark = told.size();
        accessPane()->connectButton()->click();
        QVERIFY(spinUntil([&] { return access.sdkState() == SDKState::disconnected; }));
        QTRY_VERIFY(!spoken(mark).isEmpty() && spoken(mark).last().first == disconnected);
        QCOMPARE(spoken(mark).last().second, selected.arg(holo->address, holo->country));
        const QStringList statuses = [&] {
            QStringList out;
            for (const auto& [name, description] : spoken(mark))
                out << name;
            return out;
        }();
        QCOMPARE(statuses.count(disconnected), 1);
    }

    // The account button tells that it opens a menu, and opening the menu by keyboard
    // announces it before focus enters its first entry; in the current language.
    void theAccountMenuIsToldAsAMenu_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("announced");
        QTest::newRow("English") << QStringLiteral("en") << QStringLiteral("My account, opens a menu")
                                 << QStringLiteral("Dana Demo menu");
        QTest::newRow("German") << QStringLiteral("de") << QStringLiteral("Mein Konto, öffnet ein Menü")
                                << QStringLiteral("Menü Dana Demo");
    }
    void theAccountMenuIsToldAsAMenu() {
        QFETCH(QString, locale);
        QFETCH(QString, description);
        QFETCH(QString, announced);
        LocaleSettings::setLocaleRaw(locale);
        startApp();
        signIn(QStringLiteral("demo@tarnwick.example"));
        QVERIFY(
            spinUntil([&] { return accessPane() && accessPane()->body() == InvAccessLeft::Body::content; }));
        QWidget* account = mainPage()->topbar()->accountButton();
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(account);
        QCOMPARE(button->role(), QAccessible::ButtonMenu);
        QVERIFY(button->state().hasPopup);
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("Dana Demo"));
        QCOMPARE(button->text(QAccessible::Description), description);
        QVERIFY(button->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

        tabTo(account);
        const qsizetype mark = told.size();
        press(Qt::Key_Return);
        QTRY_VERIFY(focused() && root->topModal() && root->topModal()->frame()->isAncestorOf(focused()));
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(root->topModal()->frame());
        QCOMPARE(menu->role(), QAccessible::PopupMenu);
        QCOMPARE(spokenNotifications(mark).count(announced), 1);
        const auto at = [&](const std::function<bool(const Told&)>& match) {
            for (qsizetype i = mark; i < told.size(); ++i)
                if (match(told[i]))
                    return i;
            return qsizetype(-1);
        };
        const qsizetype announcedAt = at([&](const Told& t) {
            return t.type == QAccessible::ObjectShow && t.role == QAccessible::Notification &&
                   t.name == announced;
        });
        QWidget* entry = focused();
        const qsizetype focusAt =
            at([&](const Told& t) { return t.type == QAccessible::Focus && t.object == entry; });
        QVERIFY(focusAt >= 0);
        QVERIFY2(announcedAt >= 0 && announcedAt < focusAt, "the menu is announced before its first entry");
        press(Qt::Key_Escape);
        QTRY_COMPARE(focused(), account);
    }

    // A sidebar entry chosen with the keyboard keeps the focus and is told selected along with
    // the heading of the page it opened; a page change made elsewhere tells the heading alone.
    // The entries' selection goes to the bus as selection events too.
    void aChosenSidebarEntryIsToldSelected_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("byKeyboard");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("Enter, English")
            << QStringLiteral("en") << true << QStringLiteral("Services selected. Invisible Services");
        QTest::newRow("Enter, German")
            << QStringLiteral("de") << true << QStringLiteral("Services ausgewählt. Invisible Services");
        QTest::newRow("page changed elsewhere")
            << QStringLiteral("en") << false << QStringLiteral("Invisible Services");
    }
    void aChosenSidebarEntryIsToldSelected() {
        QFETCH(QString, locale);
        QFETCH(bool, byKeyboard);
        QFETCH(QString, spoken);
        LocaleSettings::setLocaleRaw(locale);
        startApp();
        signIn(QStringLiteral("demo@tarnwick.example"));
        QVERIFY(
            spinUntil([&] { return accessPane() && accessPane()->body() == InvAccessLeft::Body::content; }));
        QTRY_VERIFY(spokenNotifications().contains(QStringLiteral("Invisible Access")));
        TWSidebar* sidebar = mainPage()->sidebar();
        QCOMPARE(sidebar->selectedCell(), sidebar->cell(0));
        qsizetype mark = 0;
        if (byKeyboard) {
            tabTo(sidebar->cell(0));
            press(Qt::Key_Down);
            QCOMPARE(focused(), sidebar->cell(1));
            mark = told.size();
            press(Qt::Key_Return);
        } else {
            tabTo(mainPage()->topbar()->accountButton());
            mark = told.size();
            AppRouterProvider::instance().navigateTo(AppRoute::invisibleServices);
        }
        QTRY_VERIFY(spokenNotifications(mark).contains(spoken));
        QCOMPARE(spokenNotifications(mark).filter(QStringLiteral("Invisible Services")).size(), 1);
        QCOMPARE(sidebar->selectedCell(), sidebar->cell(1));
        const auto toldAs = [&](QWidget* cell, QAccessible::Event type) {
            return std::any_of(told.begin() + mark, told.end(),
                               [&](const Told& t) { return t.object == cell && t.type == type; });
        };
        QVERIFY(toldAs(sidebar->cell(1), QAccessible::SelectionAdd));
        QVERIFY(toldAs(sidebar->cell(0), QAccessible::SelectionRemove));
        QVERIFY(!toldAs(sidebar->cell(1), QAccessible::SelectionRemove));
        QVERIFY(QAccessible::queryAccessibleInterface(sidebar->cell(1))->state().selected);
        QVERIFY(!QAccessible::queryAccessibleInterface(sidebar->cell(0))->state().selected);
    }

    // The error line, a busy button and the message bar reach the bus when they change.
    void changesAreSentToTheBus() {
        tw::a11y::setEventObserver(recordEvent);
        const auto sent = [&](QObject* o, QAccessible::Event type) {
            return std::any_of(recorded.begin(), recorded.end(),
                               [&](const Recorded& r) { return r.object == o && r.type == type; });
        };
        root = std::make_unique<RootView>();
        root->setBootOnShow(false);
        root->show();
        auto* error = new TWErrorText(QString(), root.get());
        error->setMessage(QStringLiteral("Incorrect email or password."));
        QVERIFY(sent(error, QAccessible::NameChanged));
        recorded.clear();
        error->setMessage(QStringLiteral("Incorrect email or password."));
        QVERIFY(!sent(error, QAccessible::NameChanged)); // unchanged: nothing to say

        auto* button = new TWButton(QStringLiteral("Login"), TWButtonType::primary, {}, root.get());
        button->show();
        button->setLoading(true);
        QVERIFY(sent(button, QAccessible::StateChanged));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
        QVERIFY(iface->state().busy);
        QVERIFY(!iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // The spinner inside is the button's business, not a node of its own.
        QCOMPARE(iface->childCount(), 0);

        auto* other = new TWButton(QStringLiteral("Connect"), TWButtonType::primary, {}, root.get());
        other->show();
        root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(root.get()));
        other->setFocus();
        root->showAlert(QStringLiteral("Please firstly disconnect"));
        QTRY_VERIFY(sent(root->snackBar(), QAccessible::Alert));
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(root->snackBar());
        QCOMPARE(bar->role(), QAccessible::Notification);
        QCOMPARE(bar->text(QAccessible::Name), QStringLiteral("Please firstly disconnect"));
        QCOMPARE(QApplication::focusWidget(), other); // it takes no focus
    }
};

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
