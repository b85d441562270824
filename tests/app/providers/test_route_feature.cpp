/*
 * Makes the simulated service refuse chosen commands, presses a feature's connect button once, and
 * checks what is left behind. Each data row gives the faults, the state expected afterwards, and
 * whether the error ends as an alert or goes on to the page. The test must bring a route up before
 * it sets the faults of a stop row, and it ends by lifting them and pressing again, which works
 * only if no feature is stuck in a busy state.
 */
#include "shared/exceptions.h"
#include "support/coro_test.h"
#include "support/headless_app.h"
#include <QRegularExpression>

#include <QTest>

using namespace std::chrono_literals;

// What both features share: a start or a stop the service refuses never leaves them busy.
class TestRouteFeature : public QObject {
    Q_OBJECT

    std::unique_ptr<HeadlessApp> h;

    // Presses the connect button of a feature (0 Invisible Access, 1 Invisible Services);
    // returns the error the state holder passes on to the page, if any.
    QString press(int feature) {
        TaskOutcome<void> outcome;
        if (feature == 0) {
            outcome = runTask(h->access().connectOrDisconnect(h->fx->view));
        } else {
            // Relies on openFeature having loaded a list with an active service; with several, the
            // last one is taken.
            std::optional<TarnwickTenantAccess> service;
            for (const TarnwickTenantAccess& s : h->services().services())
                if (s.active)
                    service = s;
            outcome = runTask(h->services().connectOrDisconnect(
                h->fx->view, InvServiceConnectParams{service->id, {}, {}, service->localURI.toString()}));
        }
        // An unfinished press gives a text too, so a caller that expects the empty string of a
        // success fails on it.
        if (!outcome.done)
            return QStringLiteral("still running");
        // The outcome keeps an exception thrown in the task until rethrow, which lets it be turned
        // into text here instead of ending the test.
        try {
            outcome.rethrow();
        } catch (const std::exception& e) {
            return errorMessage(e);
        }
        return QString();
    }

    SDKState stateOf(int feature) { return feature == 0 ? h->access().sdkState() : h->services().sdkState(); }

    // Invisible Access needs only the signed-in start, while Invisible Services must be on show
    // with its list fetched before press can pick a service.
    void openFeature(int feature) {
        h->bootSignedIn();
        if (feature == 1) {
            h->router().navigateTo(AppRoute::invisibleServices);
            runTask(h->services().fetchData()).rethrow();
            QVERIFY(h->services().isReady());
        }
    }

private slots:
    void init() { h = std::make_unique<HeadlessApp>(); }
    void cleanup() { h.reset(); }

    // A refused start or stop may come without any route-status event: the state is read
    // from the service again (or, failing that, is what it was before the press), both
    // features take it, and the user is told.
    void aRefusedStartOrStopNeverStaysBusy_data() {
        QTest::addColumn<int>("feature");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("alert");  // shown by the state holder ("" none)
        QTest::addColumn<QString>("passed"); // the error passed on to the page ("" none)
        const int off = int(SDKState::disconnected), on = int(SDKState::connected);
        // A wildcard for the alert column. In the passed column it only means "some error", as the
        // test checks there just that the text is not empty.
        const QString any = QStringLiteral("Error: *");
        for (int feature : {0, 1}) {
            const char* name = feature == 0 ? "access" : "services";
            // For these refusals Invisible Services shows a fixed message itself; Invisible Access
            // shows nothing and passes the error on to the page.
            const QString platform =
                feature == 0 ? QString() : QStringLiteral("Unknown error, please try again.");
            // An sdk refusal of a start is alerted by both state holders, and nothing is passed
            // on.
            QTest::addRow("%s start refused, sdk", name)
                << feature << false << QStringList{"fail do_route_start sdk 3030"} << off << any << QString();
            QTest::addRow("%s start refused, service", name)
                << feature << false << QStringList{"fail do_route_start service"} << off << platform
                << (feature == 0 ? any : QString());
            QTest::addRow("%s start refused, platform", name)
                << feature << false << QStringList{"fail do_route_start platform"} << off << platform
                << (feature == 0 ? any : QString());
            // The second fault also blocks reading the status back, so "off" can only come from
            // the state held before the press.
            QTest::addRow("%s start refused, status unreadable", name)
                << feature << false
                << QStringList{"fail do_route_start sdk 3030", "fail get_all_routes service"} << off << any
                << QString();
            QTest::addRow("%s stop refused", name)
                << feature << true << QStringList{"fail do_route_stop service"} << on
                << (feature == 0 ? QString() : any) << (feature == 0 ? any : QString());
            // Unlike an sdk refusal of a start, one of a stop is passed on by Invisible Access.
            // The state stays "on", as it was before the press.
            QTest::addRow("%s stop refused, status unreadable", name)
                << feature << true
                << QStringList{"fail do_route_stop sdk 1000", "fail get_all_routes service"} << on
                << (feature == 0 ? QString() : any) << (feature == 0 ? any : QString());
        }
        // Only Invisible Access has this row: it sends its connection settings ahead of the start.
        QTest::addRow("access connection settings refused")
            << 0 << false << QStringList{"fail do_set_connection_settings sdk 1031"} << off << any
            << QString();
    }

    void aRefusedStartOrStopNeverStaysBusy() {
        QFETCH(int, feature);
        QFETCH(bool, stop);
        QFETCH(QStringList, faults);
        QFETCH(int, after);
        QFETCH(QString, alert);
        QFETCH(QString, passed);
        QVERIFY(h->startSim());
        openFeature(feature);
        // A stop needs a route that is up. Both notifications of the connect are awaited too, or a
        // late one would be counted against the refused stop below.
        if (stop) {
            QCOMPARE(press(feature), QString());
            QVERIFY(spinUntil([&] { return stateOf(feature) == SDKState::connected; }));
            QVERIFY(spinUntil([&] { return h->fx->notifications().size() == 2; }));
        }
        // Set only now, so that the connect above does not run into them.
        for (const QString& fault : faults)
            QCOMPARE(h->sim->command(fault), QStringLiteral("ok"));
        // Leaves only the alerts of the press under test to be counted.
        h->fx->view.alerts.clear();
        const int notified = int(h->fx->notifications().size());

        const QString error = press(feature);
        // Compared without waiting: the state must already be settled when the press returns. The
        // feature that was not pressed and the global state must agree with it.
        QCOMPARE(int(stateOf(feature)), after);
        QCOMPARE(int(h->access().sdkState()), after);
        QCOMPARE(int(h->services().sdkState()), after);
        QCOMPARE(int(h->global().sdkState()), after);
        QCOMPARE(h->fx->view.alerts.size(), alert.isEmpty() ? 0 : 1);
        // The match is unanchored, so the expected text may stand anywhere in the alert.
        if (!alert.isEmpty())
            QVERIFY2(QRegularExpression::fromWildcard(alert, Qt::CaseSensitive,
                                                      QRegularExpression::UnanchoredWildcardConversion)
                         .match(h->fx->view.alerts[0])
                         .hasMatch(),
                     qPrintable(h->fx->view.alerts[0]));
        if (passed.isEmpty())
            QCOMPARE(error, QString());
        else
            QVERIFY2(!error.isEmpty(), "the error reaches the page");
        // Gives a late event time to show up before the count is compared.
        QTest::qWait(50);
        QCOMPARE(h->fx->notifications().size(), notified); // no event came: nothing to announce

        // Once the service answers again, the same button works and shows the true state.
        QCOMPARE(h->sim->command(QStringLiteral("unfail all")), QStringLiteral("ok"));
        QCOMPARE(press(feature), QString());
        // The press acts on the state left by the refusal: after a refused stop the route is still
        // up, so it disconnects; after a refused start it connects.
        const SDKState next = stop ? SDKState::disconnected : SDKState::connected;
        QVERIFY(spinUntil([&] { return stateOf(feature) == next; }));
    }
};

QTEST_GUILESS_MAIN(TestRouteFeature)
#include "test_route_feature.moc"
