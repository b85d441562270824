#include "app/application.h"
#include "app/components/tw_input.h"
#include "app/core/app_timings.h"
#include "app/core/app_view.h"
#include "app/providers/app_router_provider.h"
#include "app/screens/auth/auth_card.h"
#include "app/screens/auth/auth_screen.h"
#include "app/screens/auth/loading_screen.h"
#include "app/screens/main_page/main_page.h"
#include "app/ui/my_app.h"
#include "app/ui/root_view.h"
#include "app/ui/snack_bar.h"
#include "runtime/single_instance.h"
#include "support/app_fixture.h"
#include "support/coro_test.h"
#include "support/sim_process.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

using namespace std::chrono_literals;

namespace {
// What the window held when it was first shown.
struct FirstShow {
    std::optional<AppRoute> route;
    QString screen;            // the class of the screen on show
    QSize screenSize;          // its size, once laid out
    QStringList texts;         // the visible label texts of the screen
    bool serviceAsked = false; // the boot had sent its first request by then
};

QStringList visibleTexts(QWidget* top) {
    QStringList out;
    if (!top)
        return out;
    for (QLabel* label : top->findChildren<QLabel*>())
        if (label->isVisibleTo(top) && !label->text().isEmpty())
            out << label->text();
    return out;
}

// Records the first show of the window, then runs `then` on the loop every 20 ms until it
// answers true (or 5 s have passed) and closes the window the user's way.
class ShowWatch : public QObject {
public:
    ShowWatch(SimProcess* sim, std::function<bool(RootView*)> then) : _sim(sim), _then(std::move(then)) {
        qApp->installEventFilter(this);
        connect(&_poll, &QTimer::timeout, this, &ShowWatch::poll);
        // A window that never shows is closed unseen, so that the test ends and tells it.
        _guard.setSingleShot(true);
        connect(&_guard, &QTimer::timeout, this, [this] {
            if (!first)
                if (auto* root = dynamic_cast<RootView*>(AppView::current()))
                    root->close();
        });
        _guard.start(15000);
    }
    ~ShowWatch() override { qApp->removeEventFilter(this); }

    std::optional<FirstShow> first;
    bool thenHeld = false;
    bool loadingScreenBuilt = false;
    bool messageBarBuilt = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A screen's construction adds its children: the loading screen tells that it was built.
        if (event->type() == QEvent::ChildAdded && qobject_cast<LoadingScreen*>(watched))
            loadingScreenBuilt = true;
        if (event->type() == QEvent::ChildAdded && qobject_cast<SnackBar*>(watched))
            messageBarBuilt = true;
        auto* root = qobject_cast<RootView*>(watched);
        if (event->type() == QEvent::Show && root && !first) {
            FirstShow seen;
            seen.route = root->shownRoute();
            if (QWidget* screen = root->currentScreen()) {
                seen.screen = QString::fromLatin1(screen->metaObject()->className());
                seen.screenSize = screen->size();
                seen.texts = visibleTexts(screen);
            }
            seen.serviceAsked =
                _sim &&
                QString::fromUtf8(_sim->output()).contains(QStringLiteral("request get_service_info"));
            first = seen;
            _root = root;
            _waited.start();
            _poll.start(20);
        }
        return false;
    }

private:
    void poll() {
        if (!_root)
            return;
        const bool held = !_then || _then(_root);
        if (held || _waited.elapsed() > 5000) {
            thenHeld = held;
            _poll.stop();
            _root->close();
        }
    }

    SimProcess* _sim;
    std::function<bool(RootView*)> _then;
    QPointer<RootView> _root;
    QTimer _poll;
    QTimer _guard;
    QElapsedTimer _waited;
};

// Notes what the window's first paint leaves queued, as any work that paint queues: a filter on
// the window from its construction, ahead of the filters the desktop's glue installs after it.
class PaintQueue : public QObject {
public:
    PaintQueue() { qApp->installEventFilter(this); }
    ~PaintQueue() override { qApp->removeEventFilter(this); }

    bool ran = false;
    bool iconsBefore = false; // the application's icon was set when the queued work ran

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* root = qobject_cast<RootView*>(watched);
        if (!root)
            return false;
        if (!_root) {
            _root = root;
            qApp->removeEventFilter(this);
            root->installEventFilter(this);
            return false;
        }
        if (event->type() == QEvent::Paint && !_painted) {
            _painted = true;
            QTimer::singleShot(0, this, [this] {
                ran = true;
                iconsBefore = !QApplication::windowIcon().isNull();
            });
        }
        return false;
    }

private:
    QPointer<RootView> _root;
    bool _painted = false;
};

void writeSignedIn(const SimProcess& sim) {
    QDir().mkpath(sim.stateDir());
    QFile file(sim.stateDir() + QStringLiteral("/state.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"userId": "64f0a1b2c3d4e5f601000001"})");
}

// Whether the window's screen shows this text (an empty text: always).
bool shows(RootView* root, const QString& text) {
    return visibleTexts(root->currentScreen()).join(QLatin1Char('\n')).contains(text);
}

QLineEdit* emailField(RootView* root) {
    auto* screen = qobject_cast<AuthScreen*>(root->currentScreen());
    return screen && screen->card() ? screen->card()->emailField()->lineEdit() : nullptr;
}
} // namespace

// The window as the client's start-up opens it: no loading screen before a first screen that is
// on its way, the loading screen for a user who waits, the window at once for a second start.
class TestFirstShow : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        QTest::qWait(50);
        AppFixture::resetAll();
        AppTimings::restoreDefaults();
        qunsetenv("TARNWICKD_SOCKET");
    }

    void answeringServiceShowsTheFirstScreenFirst_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<AppRoute>("route");
        QTest::addColumn<QString>("screen");
        QTest::newRow("signed out: sign-in") << false << AppRoute::signin << QStringLiteral("AuthScreen");
        QTest::newRow("signed in: main page")
            << true << AppRoute::invisibleAccess << QStringLiteral("MainPage");
    }
    void answeringServiceShowsTheFirstScreenFirst() {
        QFETCH(bool, signedIn);
        QFETCH(AppRoute, route);
        QFETCH(QString, screen);
        AppFixture fx;
        // Long enough that only the first screen can show the window.
        AppTimings::firstShowLimit = 60s;
        SimProcess sim;
        if (signedIn)
            writeSignedIn(sim);
        QVERIFY(sim.start());
        sim.exportSocketPath();
        // The sign-in screen shows with the focus in its first field.
        ShowWatch watch(&sim, [signedIn](RootView* root) {
            QLineEdit* email = emailField(root);
            return signedIn || (email && root->focusWidget() == email);
        });
        QCOMPARE(runMyApp(*qApp), 0);

        QVERIFY(watch.first);
        QCOMPARE(watch.first->route, route);
        QCOMPARE(watch.first->screen, screen);
        // Laid out at the window's size before it was shown.
        QVERIFY2(watch.first->screenSize.width() >= 600 && watch.first->screenSize.height() >= 600,
                 qPrintable(QStringLiteral("%1x%2")
                                .arg(watch.first->screenSize.width())
                                .arg(watch.first->screenSize.height())));
        QVERIFY(watch.first->serviceAsked);
        QVERIFY(watch.thenHeld);
        // Nobody could have seen a loading screen: none was built.
        QVERIFY(!watch.loadingScreenBuilt);
        // Nor a message bar, without a message.
        QVERIFY(!watch.messageBarBuilt);
    }

    // The icons (the window's, the panel's) wait until the loop has taken what the first paint
    // left queued: the frame's flush, activation, focus, a key pressed at once.
    void theFirstFrameGoesBeforeTheIcons() {
        AppFixture fx;
        AppTimings::firstShowLimit = 60s;
        QApplication::setWindowIcon(QIcon());
        SimProcess sim;
        QVERIFY(sim.start());
        sim.exportSocketPath();
        PaintQueue queued;
        ShowWatch watch(&sim, [](RootView*) { return !QApplication::windowIcon().isNull(); });
        QCOMPARE(runMyApp(*qApp), 0);

        QVERIFY(queued.ran);
        QVERIFY2(!queued.iconsBefore, "the icons were set up ahead of what the first paint queued");
        // And then they are.
        QVERIFY(watch.thenHeld);
    }

    void waitingUserSeesTheLoadingScreen_data() {
        QTest::addColumn<QStringList>("simCommands");
        QTest::addColumn<QString>("text");
        // Requests that are never answered: the spinner, which has no text of its own.
        QTest::newRow("frozen service") << QStringList{QStringLiteral("freeze on")} << QString();
        // Another build: the screen tells it and stays.
        QTest::newRow("another build") << QStringList{QStringLiteral("build-id elsewhere")}
                                       << QStringLiteral("The CI_COMMIT_SHA does not match");
    }
    void waitingUserSeesTheLoadingScreen() {
        QFETCH(QStringList, simCommands);
        QFETCH(QString, text);
        AppFixture fx;
        SimProcess sim;
        QVERIFY(sim.start());
        sim.exportSocketPath();
        for (const QString& command : simCommands)
            QCOMPARE(sim.command(command), QStringLiteral("ok"));
        ShowWatch watch(&sim, [text](RootView* root) { return shows(root, text); });
        QCOMPARE(runMyApp(*qApp), 0);

        QVERIFY(watch.first);
        QCOMPARE(watch.first->route, AppRoute::loading);
        QCOMPARE(watch.first->screen, QStringLiteral("LoadingScreen"));
        // The loading screen tells what keeps the user waiting.
        QVERIFY(watch.thenHeld);
    }

    void absentServiceShowsItsErrorOnTheLoadingScreen() {
        AppFixture fx;
        QTemporaryDir dir;
        qputenv("TARNWICKD_SOCKET", (dir.path() + QStringLiteral("/none.sock")).toUtf8());
        ShowWatch watch(nullptr, [](RootView* root) {
            return shows(root, QStringLiteral("Cannot connect to tarnwickd service"));
        });
        QCOMPARE(runMyApp(*qApp), 0);

        QVERIFY(watch.first);
        QCOMPARE(watch.first->route, AppRoute::loading);
        QCOMPARE(watch.first->screen, QStringLiteral("LoadingScreen"));
        QVERIFY(watch.thenHeld);
    }

    void secondStartShowsTheWindowAtOnce() {
        AppFixture fx;
        // Only the hand-over can show the window in this test's time.
        AppTimings::firstShowLimit = 60s;
        SimProcess sim;
        QVERIFY(sim.start());
        sim.exportSocketPath();
        QCOMPARE(sim.command(QStringLiteral("freeze on")), QStringLiteral("ok"));
        SingleInstance instance(sim.socketPath());
        QCOMPARE(instance.start({}), SingleInstance::Outcome::primary);
        // A second start hands over while the first is still waiting for its service.
        QTimer::singleShot(100, [&instance] {
            QVERIFY(instance.activate);
            QVERIFY(instance.activate(ActivationRequest{}));
        });
        ShowWatch watch(&sim, {});
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(runMyApp(*qApp, &instance), 0);
        instance.close();

        QVERIFY(watch.first);
        QCOMPARE(watch.first->route, AppRoute::loading);
        QVERIFY(clock.elapsed() < 30000);
    }
};

QTEST_MAIN(TestFirstShow)
#include "test_first_show.moc"
