#pragma once

#include "app/components/tw_input.h"
#include "app/screens/auth/auth_card.h"
#include "app/screens/auth/auth_screen.h"
#include "app/screens/main_page/main_page.h"
#include "app/ui/modal_host.h"
#include "app/ui/root_view.h"
#include "app/ui/snack_bar.h"
#include "support/coro_test.h"
#include "support/sim_process.h"

#include <QLabel>
#include <QTest>

#include <memory>

// The whole window against its own substitute service, as the page tests drive it: the service,
// the window, what a user types and clicks, and where each screen's widgets are found.
// The helpers that check (start, signIn) report through QtTest; a caller returns when
// QTest::currentTestFailed() says one failed.
class WindowSession {
public:
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<RootView> root;

    // Starts the service with these switches first and points the client at it.
    void startService(const QStringList& simCommands = {}) {
        sim = std::make_unique<SimProcess>();
        QVERIFY(sim->start());
        sim->exportSocketPath();
        for (const QString& command : simCommands)
            QCOMPARE(sim->command(command), QStringLiteral("ok"));
    }
    // Opens the window (at this size, or its own) and waits for the sign-in form.
    void openWindow(QSize size = {}) {
        root = std::make_unique<RootView>();
        if (size.isValid())
            root->resize(size);
        root->show();
        QVERIFY(spinUntil([&] { return card() != nullptr; }));
    }
    // Fills in the sign-in form and sends it; the caller waits for the screen it expects.
    void signIn(const QString& email = QStringLiteral("demo@tarnwick.example"),
                const QString& password = QStringLiteral("orva-demo")) {
        type(card()->emailField(), email);
        type(card()->passwordField(), password);
        click(card()->loginButton());
    }
    // The window first, then the service it was linked to.
    void close() {
        root.reset();
        sim.reset();
        qunsetenv("TARNWICKD_SOCKET");
    }

    AuthCard* card() const {
        auto* screen = root ? qobject_cast<AuthScreen*>(root->currentScreen()) : nullptr;
        return screen ? screen->card() : nullptr;
    }
    MainPage* mainPage() const { return root ? qobject_cast<MainPage*>(root->currentScreen()) : nullptr; }
    // The page the main page shows, if it is of this kind.
    template <typename Page> Page* page() const {
        MainPage* main = mainPage();
        return main ? qobject_cast<Page*>(main->pageArea()) : nullptr;
    }
    // The message bar's text while it shows.
    QString alertShown() const {
        return root->snackBar()->isShowing() ? root->snackBar()->message() : QString();
    }
    // The label of a row of the top dialog with this text; the row holds it.
    QLabel* dialogLabel(const QString& text) const {
        ModalLayer* layer = root->topModal();
        if (!layer)
            return nullptr;
        for (QLabel* label : layer->findChildren<QLabel*>())
            if (label->text() == text)
                return label;
        return nullptr;
    }

    // Replaces a field's text by typing, as a user does (an empty text: the field is emptied).
    static void type(TWInput* field, const QString& text) {
        field->lineEdit()->setFocus();
        field->lineEdit()->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field->lineEdit(), Qt::Key_Delete);
        else
            QTest::keyClicks(field->lineEdit(), text);
    }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
};
