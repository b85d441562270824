#include "app/providers/app_router_provider.h"
#include "app/providers/invisible_access_provider.h"
#include "app/providers/invisible_service_provider.h"
#include "i18n/translations.h"
#include "runtime/preferences.h"
#include "support/coro_test.h"
#include "support/headless_app.h"

#include <QTest>

Q_DECLARE_METATYPE(AppRoute)
Q_DECLARE_METATYPE(SDKState)

// The router's guard: which switches of screens it lets through, which it refuses and with
// what text, and what a switch to Invisible Access does to that page.
class TestAppRouterProvider : public QObject {
    Q_OBJECT

    std::unique_ptr<HeadlessApp> h;
    int notified = 0;
    QMetaObject::Connection counting;

    static AppRouterProvider& router() { return AppRouterProvider::instance(); }

    // What navigateTo refused with; none when it switched or stayed.
    static std::optional<QString> navigate(AppRoute route, bool forced) {
        try {
            router().navigateTo(route, forced);
        } catch (const NavigateError& e) {
            return e.message();
        }
        return std::nullopt;
    }

private slots:
    void init() {
        h = std::make_unique<HeadlessApp>();
        notified = 0;
        counting = connect(&router(), &AppRouterProvider::changed, this, [this] { ++notified; });
    }
    void cleanup() {
        disconnect(counting);
        h.reset();
    }

    // Only the feature on show guards its page, and only while its route is not disconnected;
    // a forced switch is never refused; a switch to the page on show does nothing at all.
    void navigateTo_data() {
        QTest::addColumn<AppRoute>("from");
        QTest::addColumn<AppRoute>("to");
        QTest::addColumn<SDKState>("access");
        QTest::addColumn<SDKState>("services");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("refusal"); // "" when it switches

        const auto off = SDKState::disconnected;
        const QString none;
        const QString en = QStringLiteral("en");
        const QString refused = QStringLiteral("Please firstly disconnect");
        const auto route = [](AppRoute r) {
            switch (r) {
            case AppRoute::loading:
                return "loading";
            case AppRoute::signin:
                return "signin";
            case AppRoute::invisibleAccess:
                return "access";
            case AppRoute::invisibleServices:
                return "services";
            }
            return "?";
        };
        const auto state = [](SDKState s) {
            switch (s) {
            case SDKState::disconnected:
                return "disconnected";
            case SDKState::connecting:
                return "connecting";
            case SDKState::connected:
                return "connected";
            case SDKState::disconnecting:
                return "disconnecting";
            case SDKState::reconnecting:
                return "reconnecting";
            }
            return "?";
        };

        // Leaving a feature page while its route is anything but disconnected.
        for (SDKState s :
             {SDKState::connecting, SDKState::connected, SDKState::disconnecting, SDKState::reconnecting}) {
            QTest::addRow("access %s -> services", state(s))
                << AppRoute::invisibleAccess << AppRoute::invisibleServices << s << off << false << en
                << refused;
            QTest::addRow("services %s -> access", state(s))
                << AppRoute::invisibleServices << AppRoute::invisibleAccess << off << s << false << en
                << refused;
            QTest::addRow("access %s -> loading, forced", state(s))
                << AppRoute::invisibleAccess << AppRoute::loading << s << off << true << en << none;
            QTest::addRow("services %s -> loading, forced", state(s))
                << AppRoute::invisibleServices << AppRoute::loading << off << s << true << en << none;
        }
        QTest::newRow("access connected -> signin") << AppRoute::invisibleAccess << AppRoute::signin
                                                    << SDKState::connected << off << false << en << refused;
        QTest::newRow("access connected -> loading") << AppRoute::invisibleAccess << AppRoute::loading
                                                     << SDKState::connected << off << false << en << refused;
        QTest::newRow("refusal in German")
            << AppRoute::invisibleAccess << AppRoute::invisibleServices << SDKState::connected << off << false
            << QStringLiteral("de") << QStringLiteral("Bitte trennen Sie zuerst die Verbindung");
        QTest::newRow("refusal in French")
            << AppRoute::invisibleServices << AppRoute::signin << off << SDKState::reconnecting << false
            << QStringLiteral("fr") << QStringLiteral("Veuillez d'abord vous déconnecter");

        // The other feature's state does not guard the page on show.
        QTest::newRow("access disconnected, services connected -> services")
            << AppRoute::invisibleAccess << AppRoute::invisibleServices << off << SDKState::connected << false
            << en << none;
        QTest::newRow("services disconnected, access connected -> access")
            << AppRoute::invisibleServices << AppRoute::invisibleAccess << SDKState::connected << off << false
            << en << none;
        // Pages without a route never refuse.
        for (AppRoute from : {AppRoute::loading, AppRoute::signin})
            for (AppRoute to : {AppRoute::loading, AppRoute::signin, AppRoute::invisibleAccess,
                                AppRoute::invisibleServices})
                if (from != to)
                    QTest::addRow("%s -> %s, both connected", route(from), route(to))
                        << from << to << SDKState::connected << SDKState::connected << false << en << none;
        for (AppRoute r : {AppRoute::invisibleAccess, AppRoute::invisibleServices})
            for (AppRoute to : {AppRoute::loading, AppRoute::signin})
                QTest::addRow("%s disconnected -> %s", route(r), route(to))
                    << r << to << off << off << false << en << none;
        // The page on show, asked for again: nothing happens, connected or not.
        for (AppRoute r :
             {AppRoute::loading, AppRoute::signin, AppRoute::invisibleAccess, AppRoute::invisibleServices})
            QTest::addRow("%s -> itself, connected", route(r))
                << r << r << SDKState::connected << SDKState::connected << false << en << none;
    }
    void navigateTo() {
        QFETCH(AppRoute, from);
        QFETCH(AppRoute, to);
        QFETCH(SDKState, access);
        QFETCH(SDKState, services);
        QFETCH(bool, forced);
        QFETCH(QString, locale);
        QFETCH(QString, refusal);
        QVERIFY(!navigate(from, true));
        QCOMPARE(router().currentRoute(), from);
        h->access().onStateChanged(access);
        h->services().onStateChanged(services);
        LocaleSettings::setLocaleRaw(locale);
        notified = 0;

        const std::optional<QString> error = navigate(to, forced);

        if (refusal.isEmpty()) {
            QVERIFY2(!error, qPrintable(error.value_or(QString())));
            QCOMPARE(router().currentRoute(), to);
            QCOMPARE(notified, from == to ? 0 : 1);
        } else {
            QCOMPARE(error.value_or(QStringLiteral("(switched)")), refusal);
            QCOMPARE(router().currentRoute(), from);
            QCOMPARE(notified, 0);
        }
        // The guard only reads the features' states.
        QCOMPARE(h->access().sdkState(), access);
        QCOMPARE(h->services().sdkState(), services);
    }

    // Showing Invisible Access makes the page load its data again and read its two choices from
    // the preferences anew; leaving it, or asking for it while it is on show, keeps what it has.
    void showingInvisibleAccessClearsItsReadyState() {
        QVERIFY(h->startSim());
        h->bootSignedIn();
        QCOMPARE(router().currentRoute(), AppRoute::invisibleAccess);
        QVERIFY(h->access().isReady());
        h->access().toggleCustomNodes();
        QVERIFY(h->access().showCustomNodes());

        router().navigateTo(AppRoute::invisibleAccess);
        QVERIFY(h->access().isReady());
        QVERIFY(h->access().showCustomNodes());

        router().navigateTo(AppRoute::invisibleServices);
        QVERIFY(h->access().isReady());
        // Changed behind the page's back while another page is on show.
        TarnwickPreferences::setAutoReconnect(true);
        TarnwickPreferences::setKillSwitch(true);
        QVERIFY(!h->access().autoRetry());

        router().navigateTo(AppRoute::invisibleAccess);
        QVERIFY(!h->access().isReady());
        QVERIFY(!h->access().showCustomNodes());
        QVERIFY(h->access().autoRetry());
        QVERIFY(h->access().killSwitch());
        QCOMPARE(router().currentRoute(), AppRoute::invisibleAccess);
    }

    // A forced switch clears it as well; a refused one does not.
    void onlyASwitchThatHappensClearsIt() {
        QVERIFY(h->startSim());
        h->bootSignedIn();
        router().navigateTo(AppRoute::invisibleServices);
        runTask(h->access().fetchData()).rethrow();
        QVERIFY(h->access().isReady());
        h->services().onStateChanged(SDKState::connected);
        QVERIFY(navigate(AppRoute::invisibleAccess, false));
        QVERIFY(h->access().isReady());
        QVERIFY(!navigate(AppRoute::invisibleAccess, true));
        QVERIFY(!h->access().isReady());
    }

    void resetReturnsToLoadingWithoutNotifying() {
        QVERIFY(!navigate(AppRoute::invisibleServices, false));
        h->services().onStateChanged(SDKState::connected);
        notified = 0;
        router().reset();
        QCOMPARE(router().currentRoute(), AppRoute::loading);
        QCOMPARE(notified, 0);
    }
};

QTEST_GUILESS_MAIN(TestAppRouterProvider)
#include "test_app_router_provider.moc"
