// The bug-report mail link: its exact bytes, since a mail program decodes them as URI components.
#include "app/screens/main_page/dialogs.h"
#include "config/config.h"

#include <QTest>

namespace {
// The raw part of each link. The tests compare or scan what follows it, where anything but
// unreserved characters has to be percent-encoded.
const QString kPrefix = QStringLiteral("mailto:") + QString::fromUtf8(Config::SUPPORT_EMAIL) +
                        QStringLiteral("?subject=Report%20bug%20from%20ORVA&body=");
}

class TestMainPageDialogs : public QObject {
    Q_OBJECT
private slots:
    void mailtoWholeLink() {
        QCOMPARE(reportMailto(QStringLiteral("Linux"), QStringLiteral("1.2.3")),
                 kPrefix + QStringLiteral(
                               "List%20all%20steps%20to%20reproduce%20the%20bugs%3A%0A"
                               "1.%20Open%20Tarnwick%20ORVA%20and%20login%0A2.%20...%0A3.%20...%0A%0A"
                               "Environment%3A%20Linux%0ATarnwick%20ORVA%20version%3A%201.2.3%0A%0A"
                               "Please%20also%20paste%20the%20log%20below%20this%20line.%20Thank%20you.%0A%0A"
                               "(Paste%20the%20log%20here)"));
    }

    void mailtoEncodesEnvironment_data() {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("query marks") << QStringLiteral("a&b?c#d%e+f g")
                                     << QStringLiteral("a%26b%3Fc%23d%25e%2Bf%20g");
        // Line feed, carriage return and tab each become their own triple (%0A, %0D, %09); a
        // carriage return is neither dropped nor joined to a line feed.
        QTest::newRow("line feed") << QStringLiteral("x\ny\r\tz") << QStringLiteral("x%0Ay%0D%09z");
        // Encoding works on UTF-8 bytes, not on characters: ü is U+00FC, bytes C3 BC, so one
        // letter gives the two triples %C3%BC.
        QTest::newRow("non-ascii utf8")
            << QStringLiteral("Grü é ß") << QStringLiteral("Gr%C3%BC%20%C3%A9%20%C3%9F");
        QTest::newRow("unreserved kept")
            << QStringLiteral("aZ09-_.!~*'()") << QStringLiteral("aZ09-_.!~*'()");
        QTest::newRow("reserved encoded")
            << QStringLiteral("/:;=,@$[]") << QStringLiteral("%2F%3A%3B%3D%2C%40%24%5B%5D");
        // The environment is filled into a template: placeholders in it must stay literal.
        QTest::newRow("placeholders") << QStringLiteral("%1 %2") << QStringLiteral("%251%20%252");
        // With no environment the label stays, and its %20 is followed directly by the line break
        // before the version.
        QTest::newRow("empty") << QString() << QString();
    }
    void mailtoEncodesEnvironment() {
        QFETCH(QString, environment);
        QFETCH(QString, encoded);
        const QString link = reportMailto(environment, QStringLiteral("9.8.7"));
        QVERIFY(link.startsWith(kPrefix));
        // Anchoring the value between its label and the version line proves that it is encoded
        // once, complete and in its place: a "%1" has to arrive as "%251", neither filled in nor
        // encoded twice.
        QVERIFY2(link.contains(QStringLiteral("%0A%0AEnvironment%3A%20") + encoded +
                               QStringLiteral("%0ATarnwick%20ORVA%20version%3A%209.8.7%0A%0A")),
                 qPrintable(link));
        // The body is trimmed: nothing after the last line, not even a line break.
        QVERIFY(link.endsWith(QStringLiteral("(Paste%20the%20log%20here)")));
        // Only the two separators of the link itself stay raw.
        const QString tail = link.mid(kPrefix.size());
        // A raw & would start another header field, a raw # would end the link as a fragment, and
        // a raw space is not allowed in a URI.
        QVERIFY2(!tail.contains(QLatin1Char('&')) && !tail.contains(QLatin1Char('?')) &&
                     !tail.contains(QLatin1Char('#')) && !tail.contains(QLatin1Char(' ')),
                 qPrintable(tail));
    }
};

QTEST_MAIN(TestMainPageDialogs)
#include "test_main_page_dialogs.moc"
