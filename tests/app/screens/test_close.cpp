#include "app/application.h"
#include "app/providers/app_router_provider.h"
#include "app/ui/my_app.h"
#include "app/ui/root_view.h"
#include "support/app_fixture.h"
#include "support/coro_test.h"
#include "support/sim_process.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

// The real start-up and close sequence, as the client's main runs them.
class TestClose : public QObject {
    Q_OBJECT
private slots:
    void closingTheWindowStopsTheRouteAndExitsWithZero() {
        AppFixture fx;
        SimProcess sim;
        QVERIFY(sim.start());
        sim.exportSocketPath();
        // Once the sign-in screen is up, the user closes the window.
        QTimer poll;
        bool closed = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!closed && AppRouterProvider::instance().currentRoute() == AppRoute::signin) {
                closed = true;
                if (auto* root = dynamic_cast<RootView*>(AppView::current()))
                    root->close();
            }
        });
        poll.start(20);
        QElapsedTimer t;
        t.start();
        const int status = runMyApp(*qApp);
        QCOMPARE(status, 0);
        QVERIFY(closed);
        QTest::qWait(100);
        QVERIFY(QString::fromUtf8(sim.output()).contains(QStringLiteral("request do_route_stop")));
        QCOMPARE(AppView::current(), nullptr); // the window was destroyed
        QCOMPARE(TarnwickApplication::instance().rootContext(), nullptr);

        // A link loss after the window's end reaches nothing of it.
        sim.stop();
        QVERIFY(spinUntil([] { return AppRouterProvider::instance().currentRoute() == AppRoute::loading; }));
        QTest::qWait(50);
        TarnwickApplication::instance().reset();
    }
};

QTEST_MAIN(TestClose)
#include "test_close.moc"
