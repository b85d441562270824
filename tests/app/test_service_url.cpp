#include "app/providers/invisible_service_provider.h"

#include <QTest>

class TestServiceUrl : public QObject {
    Q_OBJECT
private slots:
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
        // By plain URL syntax "intranet:" would be a scheme with the path 8080/wiki. The expected
        // reading is the host intranet with port 8080.
        QTest::newRow("name and port") << "intranet:8080/wiki?a=1"
                                       << "http://intranet:8080/wiki?a=1";
        // Without a leading slash the first segment counts as the host, so "admin" takes the place
        // of 10.20.0.5.
        QTest::newRow("relative path") << "admin/index.html"
                                       << "http://admin/index.html";
        QTest::newRow("scheme, no host") << "http:/wiki"
                                         << "http://10.20.0.5/wiki";
        QTest::newRow("empty authority") << "http:///x"
                                         << "http://10.20.0.5/x";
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
        // Strict mode refuses what the default mode would repair. Validity alone is not enough,
        // since a relative "/admin" is valid too, hence the separate checks for host and scheme.
        QVERIFY(QUrl(url, QUrl::StrictMode).isValid());
        QVERIFY(!QUrl(url).host().isEmpty());
        QVERIFY(!QUrl(url).scheme().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestServiceUrl)
#include "test_service_url.moc"
