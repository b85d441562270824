/*
 * Checks how the window copes with text and sizes it does not control: markup in names and
 * messages, very long names, narrow windows, two languages and the window states. Each test puts
 * user, locale and route into the process-wide providers, waits with spinUntil until the RootView
 * has followed, and then measures the real widgets. A fresh fixture and window are made for each
 * data row, but locale and probe live outside the window, so the tests that change them set them
 * back.
 */
#include "app/components/layouts.h"
#include "app/components/tw_containers.h"
#include "app/providers/app_router_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/invisible_access_provider.h"
#include "app/screens/auth/auth_screen.h"
#include "app/screens/auth/landing_page_layout.h"
#include "app/screens/main_page/invisible_service/select_service_dialog.h"
#include "app/screens/main_page/main_page.h"
#include "app/screens/main_page/tw_topbar.h"
#include "app/screens/screens.h"
#include "app/ui/modal_host.h"
#include "app/ui/root_view.h"
#include "app/ui/snack_bar.h"
#include "app/utils/show_alert.h"
#include "config/config.h"
#include "i18n/translations.h"
#include "support/app_fixture.h"
#include "support/coro_test.h"

#include <QLabel>
#include <QScopeGuard>
#include <QTest>
#include <QTextDocumentFragment>

namespace {
// What a label puts on screen: markup is rendered only when the label takes its text as rich.
QString shownText(const QLabel* label) {
    // QLabel in AutoText mode decides by Qt::mightBeRichText, so the same test here predicts what
    // it will render.
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    // Rendered, kMarkup loses its tags and its &amp; turns into a plain &, so the result can equal
    // the source only if the label took it as plain text.
    return rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text();
}

// Holds an image, a bold word, an entity and a link. The word "Bold" is also what
// literalAndRendered() looks for to recognise a label that rendered the markup.
const QString kMarkup = QStringLiteral("<img src=\"x.png\"><b>Bold</b> &amp; <a href=\"x\">y</a>");

// Only name and plan vary. The id stays "u1", so a second setUser() changes the same account
// instead of bringing in another one. toStdString() gives UTF-8, which keeps a name such as "Zoë"
// whole.
TarnwickUser userNamed(const QString& name, const QString& plan) {
    return TarnwickUser(Json{{"_id", "u1"},
                             {"name", name.toStdString()},
                             {"email", "u@x.example"},
                             {"plan", plan.toStdString()},
                             {"cancels", ""}});
}
} // namespace

// Text from outside (names, error messages, countries, addresses, services) is shown as it
// is: never as markup, and never wider than the window allows.
class TestOutsideText : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> fx;
    std::unique_ptr<RootView> root;

    // Every label under `top` that shows `text` literally, and every label whose text holds
    // it but renders it as markup.
    static std::pair<int, int> literalAndRendered(QWidget* top, const QString& text) {
        // A label that renders markup still holds the source in text(). It therefore fails the
        // test on the shown text but contains "Bold", and counts as rendered. Labels with neither
        // are left out of both numbers.
        int literal = 0, rendered = 0;
        for (QLabel* label : top->findChildren<QLabel*>()) {
            // A cut line shows the start of its full text, plainly.
            auto* elided = qobject_cast<TWElidedLabel*>(label);
            // The text() of an elided label may already be cut, so its full text is compared
            // instead. That is valid only in PlainText format; otherwise the label is judged like
            // the others.
            const QString shown =
                elided && elided->textFormat() == Qt::PlainText ? elided->fullText() : shownText(label);
            // Contained, not equal, because some places put words around the outside text, such as
            // "Error: " or "Corvane-".
            if (shown.contains(text))
                ++literal;
            else if (label->text().contains(QStringLiteral("Bold")))
                ++rendered;
        }
        return {literal, rendered};
    }

private slots:
    void init() {
        fx = std::make_unique<AppFixture>();
        installScreens();
        MainPage::pageFactory = nullptr;
        root = std::make_unique<RootView>();
        // The tests set user and route by hand, so showing the window must not start a boot that
        // would change them.
        root->setBootOnShow(false);
        root->show();
    }
    void cleanup() {
        // The window goes before the fixture, the reverse of the order in init().
        root.reset();
        fx.reset();
    }

    void theKitShowsPlainText() {
        QWidget host;
        // Three ways for a text to enter a label, each of which must keep it plain. The host owns
        // the labels and deletes them at the end of the test.
        const QList<QLabel*> labels{new TWLabel(kMarkup, &host),
                                    twText(kMarkup, 14, QFont::Normal, Qt::AlignLeft, &host),
                                    new TWErrorText(kMarkup, &host)};
        auto* elided = new TWElidedLabel(&host);
        elided->setFullText(kMarkup);
        for (QLabel* label : labels)
            QCOMPARE(shownText(label), kMarkup);
        // The host is never shown or laid out, so what the elided label has in text() depends on a
        // width that means nothing here. Its format and full text are checked instead.
        QCOMPARE(elided->textFormat(), Qt::PlainText);
        QCOMPARE(elided->fullText(), kMarkup);
    }

    // Each place that shows outside text, filled with markup.
    void placesShowMarkupLiterally_data() {
        // The number picks the case in the test's switch. A row without a case would leave the
        // window without the markup and fail on literal >= 1.
        QTest::addColumn<int>("place");
        QTest::newRow("alert") << 0;
        QTest::newRow("selection list") << 1;
        QTest::newRow("top bar") << 2;
        QTest::newRow("service list") << 3;
    }

    void placesShowMarkupLiterally() {
        QFETCH(int, place);
        switch (place) {
        case 0:
            showAlert(root.get(), QStringLiteral("Error: ") + kMarkup);
            QVERIFY(spinUntil([&] { return root->snackBar()->isShowing(); }));
            break;
        case 1:
            // The markup goes in twice, as an entry of the list and as the last argument. One
            // literal label is enough to pass, but neither may be rendered.
            showSelectDialog(
                root.get(), [](int) {}, {kMarkup, QStringLiteral("France")}, 0, kMarkup);
            break;
        case 2:
            // Set before the navigation, so that the main page is built with this user.
            AuthProvider::instance().setUser(userNamed(kMarkup, QStringLiteral("Corvane-") + kMarkup));
            AppRouterProvider::instance().navigateTo(AppRoute::invisibleServices, true);
            QVERIFY(spinUntil([&] { return qobject_cast<MainPage*>(root->currentScreen()) != nullptr; }));
            break;
        case 3: {
            const TarnwickTenantAccess service(Json{{"_id", "s1"},
                                                    {"nickname", kMarkup.toStdString()},
                                                    {"publicIP", "203.0.113.5"},
                                                    {"localIP", "10.0.0.5"},
                                                    {"status", {{"active", true}}},
                                                    {"tenant", {{"name", kMarkup.toStdString()}}}});
            showSelectServiceDialog(
                root.get(), [](int) {}, {service}, 0, kMarkup);
            break;
        }
        }
        // Delivers what the dialogs and the page have queued before their labels are counted.
        QCoreApplication::processEvents();
        const auto [literal, rendered] = literalAndRendered(root.get(), kMarkup);
        // Without this, a window that does not show the text at all would pass the next check with
        // 0 rendered labels.
        QVERIFY(literal >= 1);
        QCOMPARE(rendered, 0);
    }

    // A long name is cut with "…" in the top bar; the window's minimum width stays the same.
    void longNamesNeverWidenTheWindow_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short") << "Zoë"
                               << "Corvane-Family" << false;
        // The plan is as long as the name: "Thalrune-" has 9 characters and 40 follow, which makes
        // 49.
        QTest::newRow("49 characters")
            << QString(49, QLatin1Char('W')) << "Thalrune-" + QString(40, QLatin1Char('P')) << true;
        // 250 + 1 line feed + 249 = 500 characters. The line feed must not give the top bar a
        // second line.
        QTest::newRow("500 characters, line breaks")
            << QString(250, QLatin1Char('x')) + "\n" + QString(249, QLatin1Char('y')) << "Thalrune" << true;
    }

    void longNamesNeverWidenTheWindow() {
        QFETCH(QString, name);
        QFETCH(QString, plan);
        QFETCH(bool, cut);
        // A short name first: the window's minimum width with it is the reference that the name
        // under test must not exceed.
        AuthProvider::instance().setUser(userNamed(QStringLiteral("Ada Lovelace"), QStringLiteral("Thalrune")));
        AppRouterProvider::instance().navigateTo(AppRoute::invisibleServices, true);
        QVERIFY(spinUntil([&] { return qobject_cast<MainPage*>(root->currentScreen()) != nullptr; }));
        auto* main = qobject_cast<MainPage*>(root->currentScreen());
        QVERIFY(spinUntil([&] { return root->minimumSizeHint().width() > 0; }));
        const int reference = root->minimumSizeHint().width();

        AuthProvider::instance().setUser(userNamed(name, plan));
        // The label shows a line feed as a space, so the expected text gets the same change.
        // Waiting for it makes sure that the widths below belong to the new name.
        QVERIFY(spinUntil(
            [&] { return main->topbar()->accountLabel()->fullText() == QString(name).replace('\n', ' '); }));
        QCoreApplication::processEvents();
        QCOMPARE(root->minimumSizeHint().width(), reference);
        // The minimum could stay the same while the window itself was pushed wider, so the real
        // width is checked too.
        QCOMPARE(root->width(), 600);
        TWElidedLabel* account = main->topbar()->accountLabel();
        // The cut depends on the width that the layout gives the label, which may come later than
        // the text. U+2026 is the "…" at the end.
        QVERIFY2(spinUntil([&] { return account->text().endsWith(QChar(0x2026)) == cut; }),
                 qPrintable(QStringLiteral("%1 %2/%3")
                                .arg(account->text())
                                .arg(account->width())
                                .arg(account->sizeHint().width())));
        QVERIFY(main->topbar()->accountLabel()->geometry().right() <= main->topbar()->width());
        // The tooltip exists exactly when the name is cut.
        QCOMPARE(main->topbar()->accountLabel()->toolTip().isEmpty(), !cut);
    }

    // The light footer of the sign-in screens always lies on the background's dark band.
    void theFooterSitsOnTheDarkBand_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("locale");
        // Two languages times five sizes make ten rows. The texts differ in length between the
        // languages, which can move the footer.
        for (const char* locale : {"en", "de"}) {
            QTest::addRow("600x720 %s", locale) << QSize(600, 720) << locale;
            QTest::addRow("1200x720 %s", locale) << QSize(1200, 720) << locale;
            QTest::addRow("1920x1080 %s", locale) << QSize(1920, 1080) << locale;
            QTest::addRow("480x400 %s", locale) << QSize(480, 400) << locale;
            QTest::addRow("600x1200 %s", locale) << QSize(600, 1200) << locale;
        }
    }

    void theFooterSitsOnTheDarkBand() {
        QFETCH(QSize, size);
        QFETCH(QString, locale);
        LocaleSettings::setLocaleRaw(locale);
        AuthProvider::instance().setStatus(AuthStatus::loggedOut);
        AppRouterProvider::instance().navigateTo(AppRoute::signin, true);
        root->resize(size);
        QVERIFY(spinUntil([&] { return qobject_cast<AuthScreen*>(root->currentScreen()) != nullptr; }));
        LayoutCentered* layout =
            qobject_cast<AuthScreen*>(root->currentScreen())->landing()->layoutCentered();
        // The geometry is read only after the layout has taken the new size; before that the
        // footer would still lie where the old size put it.
        QVERIFY(spinUntil([&] { return layout->size() == size; }));
        auto* cover = qobject_cast<CoverImage*>(layout->background());
        QVERIFY(cover);
        const int footerTop = layout->footerRow()->geometry().top();
        // The band lies at the bottom, so its top is the height minus the band's height. It must
        // start at least 4 pixels above the footer: at height 720 with a band of 100 it starts at
        // 620, and the footer may start at 624 or lower.
        QVERIFY2(layout->height() - cover->bandHeightShown() <= footerTop - 4,
                 qPrintable(
                     QStringLiteral("band %1, footer from %2").arg(cover->bandHeightShown()).arg(footerTop)));
        LocaleSettings::setLocaleRaw(QStringLiteral("en"));
    }

    // Maximised, full screen or tiled by the compositor: no map button, as the window system
    // decides the width. Minimising changes nothing.
    void theMapToggleFollowsTheWindowState_data() {
        // The states are applied one after the other, so a row can describe a path such as
        // maximised, then minimised.
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<bool>("tiled");
        QTest::addColumn<bool>("canToggle");
        QTest::newRow("normal") << QList<int>{Qt::WindowNoState} << false << true;
        QTest::newRow("maximised") << QList<int>{Qt::WindowMaximized} << false << false;
        QTest::newRow("full screen") << QList<int>{Qt::WindowFullScreen} << false << false;
        QTest::newRow("maximised, then minimised")
            << QList<int>{Qt::WindowMaximized, Qt::WindowMinimized} << false << false;
        QTest::newRow("full screen, then minimised")
            << QList<int>{Qt::WindowFullScreen, Qt::WindowMinimized} << false << false;
        QTest::newRow("maximised, then back") << QList<int>{Qt::WindowMaximized, Qt::WindowNoState} << false
                                              << true;
        QTest::newRow("tiled") << QList<int>{Qt::WindowNoState} << true << false;
        QTest::newRow("tiled, then minimised") << QList<int>{Qt::WindowNoState, Qt::WindowMinimized} << true
                                               << false;
    }

    void theMapToggleFollowsTheWindowState() {
        QFETCH(QList<int>, states);
        QFETCH(bool, tiled);
        QFETCH(bool, canToggle);
        RootView::tiledProbe = [tiled](const QWidget*) { return tiled; };
        // A failing QCOMPARE returns from the test at once. The guard takes the probe back on that
        // path too, so no later row sees a tiled window.
        const auto restore = qScopeGuard([] { RootView::tiledProbe = nullptr; });
        // A compositor tiles a window with a new size.
        root->resize(Config::WINDOW_WIDTH + 40, Config::WINDOW_HEIGHT);
        // Each call replaces the whole state. After maximised, then minimised, the window no
        // longer carries the maximised flag, yet the map must stay unavailable: minimising keeps
        // the earlier answer.
        for (int state : states)
            root->setWindowState(Qt::WindowStates(state));
        QCOMPARE(InvisibleAccessProvider::instance().canToggleMap(), canToggle);
        root->setWindowState(Qt::WindowNoState);
        // Taken back before the resize, so that the last change of size is judged as that of an
        // untiled window.
        RootView::tiledProbe = nullptr;
        root->resize(Config::WINDOW_WIDTH, Config::WINDOW_HEIGHT);
    }

    // The pages fit a narrow window (a tile, a small screen): nothing of them lies outside it.
    void nothingIsCutFrom480PixelsUp_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("480") << 480;
        QTest::newRow("640") << 640;
    }
    void nothingIsCutFrom480PixelsUp();
};

// Visits three pages in both languages at one width and gathers whatever sticks out of a page
// before failing, so that one message names all of it.
void TestOutsideText::nothingIsCutFrom480PixelsUp() {
    QFETCH(int, width);
    AuthProvider::instance().setUser(userNamed(QStringLiteral("Ada Lovelace"), QStringLiteral("Thalrune")));
    root->resize(width, Config::WINDOW_HEIGHT);
    struct Page {
        const char* name;
        AppRoute route;
    };
    for (const char* locale : {"en", "de"}) {
        LocaleSettings::setLocaleRaw(QString::fromLatin1(locale));
        for (const Page& page : {Page{"sign-in", AppRoute::signin}, Page{"Invisible Access", AppRoute::invisibleAccess},
                                 Page{"Invisible Services", AppRoute::invisibleServices}}) {
            AppRouterProvider::instance().navigateTo(page.route, true);
            QVERIFY(spinUntil([&] { return root->shownRoute() == page.route; }));
            // The route is reported as shown before the layout has surely settled; the pause lets
            // the widgets take their final places.
            QTest::qWait(50);
            QStringList cut;
            for (QWidget* widget : root->currentScreen()->findChildren<QWidget*>()) {
                // A widget hidden within the window, or one without width, has nothing that could
                // be cut.
                if (!widget->isVisibleTo(root.get()) || widget->width() == 0)
                    continue;
                // Positions are taken in window coordinates, as a nested widget's own x says
                // nothing about the window's edge. The right edge is exclusive: a widget from 0 to
                // 480 just fits a window of 480.
                const int left = widget->mapTo(root.get(), QPoint(0, 0)).x();
                const int right = left + widget->width();
                // A text that does not fit its label is cut, unless the label cuts it with "…" itself.
                auto* label = qobject_cast<QLabel*>(widget);
                // One pixel of tolerance: a label 100 wide may ask for 101, while 102 counts as
                // cut. Labels that wrap, show a picture or shorten their own text are left out,
                // since a hint wider than the label is normal for them.
                const bool textCut = label && !label->wordWrap() && !qobject_cast<TWElidedLabel*>(label) &&
                                     !label->text().isEmpty() && label->pixmap().isNull() &&
                                     label->sizeHint().width() > label->width() + 1;
                if (left < 0 || right > root->width() || textCut)
                    cut << QStringLiteral("%1 \"%2\" %3..%4 (hint %5)")
                               .arg(QString::fromLatin1(widget->metaObject()->className()),
                                    label ? label->text().left(30) : widget->objectName())
                               .arg(left)
                               .arg(right)
                               .arg(widget->sizeHint().width());
            }
            QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("%1 (%2) at %3 px: ")
                                                   .arg(QString::fromLatin1(page.name), QString::fromLatin1(locale))
                                                   .arg(width) +
                                               cut.join(QStringLiteral("; "))));
        }
    }
    // The locale is shared by the whole process, so the tests that follow get English again.
    LocaleSettings::setLocaleRaw(QStringLiteral("en"));
}

QTEST_MAIN(TestOutsideText)
#include "test_outside_text.moc"
