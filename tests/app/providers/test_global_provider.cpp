/*
 * Follows one connection from start to end in a signed-in headless app: connect, both
 * notifications, the refused navigation, disconnect, and navigation again. The state changes
 * arrive as events after the call returns, so the test waits for each state before it checks what
 * depends on it. It runs once per language, as the notification texts are translated.
 */
#include "i18n/translations.h"
#include "shared/exceptions.h"
#include "support/coro_test.h"
#include "support/headless_app.h"

#include <QTest>

using namespace std::chrono_literals;

// The global state against the substitute service: route events reach both features and the desktop
// notifications.
class TestGlobalProvider : public QObject {
    Q_OBJECT

    std::unique_ptr<HeadlessApp> h;

private slots:
    void init() { h = std::make_unique<HeadlessApp>(); }
    void cleanup() { h.reset(); }

    void connectFollowsEventsWithOneNotificationEach_data() {
        // The two messages of a row are in the order in which they must appear: connecting, then
        // connected.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("en") << "en" << QStringList{"Status: Connecting...", "Status: Connected"};
        QTest::newRow("de") << "de"
                            << QStringList{"Status: Verbindung wird hergestellt...", "Status: Verbunden"};
    }

    void connectFollowsEventsWithOneNotificationEach() {
        QFETCH(QString, locale);
        QFETCH(QStringList, messages);
        // The service has to run before the boot, which talks to it to sign in.
        QVERIFY(h->startSim());
        h->bootSignedIn();
        LocaleSettings::setLocaleRaw(locale);
        runTask(h->access().connectOrDisconnect(h->fx->view)).rethrow();
        QVERIFY(h->fx->view.alerts.isEmpty());
        // The call returns before the route is up; the connected state comes later with an event.
        QVERIFY(spinUntil([&] { return h->access().sdkState() == SDKState::connected; }));
        QCOMPARE(h->services().sdkState(), SDKState::connected);
        QCOMPARE(h->global().sdkState(), SDKState::connected);
        const QString out = QString::fromUtf8(h->sim->output());
        // Compares where each request first appears in the service's output, so the settings must
        // have arrived before the route was started.
        QVERIFY(out.indexOf(QStringLiteral("request do_set_connection_settings")) <
                out.indexOf(QStringLiteral("request do_route_start")));
        // Waits for at least two, then compares the whole list, so a repeated notification would
        // fail the test as well.
        QVERIFY(spinUntil([&] { return h->fx->notifications().size() >= 2; }));
        QCOMPARE(h->fx->notifications(),
                 (QList<QStringList>{{"--icon=tarnwick-orva", "Tarnwick ORVA", messages[0]},
                                     {"--icon=tarnwick-orva", "Tarnwick ORVA", messages[1]}}));

        // Leaving a connected feature is refused.
        try {
            h->router().navigateTo(AppRoute::invisibleServices);
            QFAIL("navigation must be refused while connected");
        } catch (const NavigateError& e) {
            QCOMPARE(e.message(), LocaleSettings::currentTranslations().raw(
                                      QStringLiteral("error.please_firstly_disconnect")));
        }
        QCOMPARE(h->router().currentRoute(), AppRoute::invisibleAccess);

        // The same call as before: in the connected state it disconnects.
        runTask(h->access().connectOrDisconnect(h->fx->view)).rethrow();
        QVERIFY(spinUntil([&] { return h->access().sdkState() == SDKState::disconnected; }));
        // The navigation refused above now goes through; a NavigateError here would not be caught
        // and would fail the test.
        h->router().navigateTo(AppRoute::invisibleServices);
        QCOMPARE(h->router().currentRoute(), AppRoute::invisibleServices);
    }
};

QTEST_GUILESS_MAIN(TestGlobalProvider)
#include "test_global_provider.moc"
