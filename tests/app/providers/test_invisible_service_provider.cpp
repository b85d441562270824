/*
 * Checks how a private URL becomes the address to open, and when a tunnel coming up opens it. The
 * table test calls the static conversion alone with one fixed private address, while the tunnel
 * test drives a whole HeadlessApp against its simulated service. That test connects three times on
 * one app, and the list of opened URLs grows across its stages, so each count depends on the
 * stages before it.
 */
#include "app/providers/invisible_service_provider.h"
#include "support/coro_test.h"
#include "support/headless_app.h"

#include <QTest>

// The Invisible Services state holder: the URL it opens, and the tunnel against the substitute
// service.
class TestInvisibleServiceProvider : public QObject {
    Q_OBJECT

    std::unique_ptr<HeadlessApp> h;

private slots:
    // Qt Test runs this before each test function and each data row, so no row sees URLs opened or
    // a tunnel started by another.
    void init() { h = std::make_unique<HeadlessApp>(); }
    void cleanup() { h.reset(); }

    void urls_data() {
        QTest::addColumn<QString>("privateUrl");
        QTest::addColumn<QString>("expected");
        QTest::newRow("full") << "http://10.1.2.3:8080/app?x=1#top"
                              << "http://10.1.2.3:8080/app?x=1#top";
        QTest::newRow("absolute path") << "/admin"
                                       << "http://10.20.0.5/admin";
        // Without a scheme, what was typed is an http:// address.
        QTest::newRow("address alone") << "10.20.0.5"
                                       << "http://10.20.0.5";
        QTest::newRow("address and path") << "10.20.0.5/wiki"
                                          << "http://10.20.0.5/wiki";
        QTest::newRow("address, port and path") << "10.20.0.5:8080/wiki"
                                                << "http://10.20.0.5:8080/wiki";
        // A plain URL parse would take "intranet:" for a scheme; here it must be read as a host
        // followed by a port.
        QTest::newRow("name and port") << "intranet:8080/wiki?a=1"
                                       << "http://intranet:8080/wiki?a=1";
        // Without a leading slash the first segment is the host: "admin" here, where "/admin"
        // above is a path on the private address.
        QTest::newRow("relative path") << "admin/index.html"
                                       << "http://admin/index.html";
        QTest::newRow("scheme, no host") << "http:/wiki"
                                         << "http://10.20.0.5/wiki";
        QTest::newRow("empty authority") << "http:///x"
                                         << "http://10.20.0.5/x";
        // The typed scheme stays https; only the missing host is filled in.
        QTest::newRow("scheme only") << "https:"
                                     << "https://10.20.0.5";
        QTest::newRow("query kept") << "http:/a?b=1"
                                    << "http://10.20.0.5/a?b=1";
    }

    void urls() {
        QFETCH(QString, privateUrl);
        QFETCH(QString, expected);
        const QString url = InvisibleServiceProvider::serviceUrlFor(privateUrl, QStringLiteral("10.20.0.5"));
        QCOMPARE(url, expected);
        // As url already equals the expected text, these checks also hold every expected value in
        // the table to being a valid URL with a scheme and a host.
        QVERIFY(QUrl(url, QUrl::StrictMode).isValid());
        QVERIFY(!QUrl(url).host().isEmpty());
        QVERIFY(!QUrl(url).scheme().isEmpty());
    }

    void tunnelsOpenTheBrowserOnlyOnTheServicesPage() {
        QVERIFY(h->startSim());
        h->bootSignedIn();
        h->router().navigateTo(AppRoute::invisibleServices);
        runTask(h->services().fetchData()).rethrow();
        QVERIFY(h->services().isReady());
        // Stays -1 if no service is active, which the check below catches before it is used as an
        // index; with several active, the last one wins.
        int granted = -1;
        for (int i = 0; i < h->services().services().size(); ++i)
            if (h->services().services()[i].active)
                granted = i;
        QVERIFY(granted >= 0);
        h->services().setSelectedService(granted);
        // A copy, since its id and URI are needed again for the last connect, after the custom
        // service has been used.
        const TarnwickTenantAccess service = *h->services().selectedService();
        runTask(h->services().connectOrDisconnect(
                    h->fx->view, InvServiceConnectParams{service.id, {}, {}, service.localURI.toString()}))
            .rethrow();
        // The finished task does not by itself mean that the tunnel is up, so the state is awaited
        // before the opened URLs are compared.
        QVERIFY(spinUntil([&] { return h->services().sdkState() == SDKState::connected; }));
        QCOMPARE(h->fx->view.openedUrls, QList<QUrl>{QUrl(service.localURI.toString())});
        // The same call disconnects when a tunnel is up, so it needs no parameters. The wait after
        // it matters: the next call must meet a disconnected state to be a connect.
        runTask(h->services().connectOrDisconnect(h->fx->view, {})).rethrow();
        QVERIFY(spinUntil([&] { return h->services().sdkState() == SDKState::disconnected; }));

        // A custom service whose private URL has no host gets the private address as host.
        runTask(h->services().connectOrDisconnect(h->fx->view,
                                                  InvServiceConnectParams{{},
                                                                          QStringLiteral("203.0.113.10"),
                                                                          QStringLiteral("10.20.0.5"),
                                                                          QStringLiteral("http:/wiki")}))
            .rethrow();
        QCOMPARE(h->services().serviceUrl(), QStringLiteral("http://10.20.0.5/wiki"));
        QVERIFY(spinUntil([&] { return h->services().sdkState() == SDKState::connected; }));
        // One URL from the listed service and one from the custom one.
        QCOMPARE(h->fx->view.openedUrls.size(), 2);
        runTask(h->services().connectOrDisconnect(h->fx->view, {})).rethrow();
        QVERIFY(spinUntil([&] { return h->services().sdkState() == SDKState::disconnected; }));

        // The same tunnel coming up while Invisible Access is shown opens nothing.
        h->router().navigateTo(AppRoute::invisibleAccess);
        runTask(h->services().connectOrDisconnect(
                    h->fx->view, InvServiceConnectParams{service.id, {}, {}, service.localURI.toString()}))
            .rethrow();
        // Waiting for connected comes first, as an unchanged count would prove nothing while the
        // tunnel is still on its way.
        QVERIFY(spinUntil([&] { return h->services().sdkState() == SDKState::connected; }));
        QCOMPARE(h->fx->view.openedUrls.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestInvisibleServiceProvider)
#include "test_invisible_service_provider.moc"
