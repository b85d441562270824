/*
 * Table-driven checks of two free functions: one judges a whole text as an IPv4 address, the other
 * searches a longer text for one. A slot ending in _data fills a table, and Qt Test then runs the
 * slot of the same name once per row, so a new case is one new row. The rows pin a lenient number
 * syntax, with signs, leading zeros, hexadecimal and outer white space, together with a strict
 * range of 0 to 255.
 */
#include "app/utils/small_functions.h"

#include <QTest>

// The two IPv4 checks of the services page.
class TestSmallFunctions : public QObject {
    Q_OBJECT
private slots:
    void isValidIPv4_data() {
        // Columns come before rows, and their names and types must match the QFETCH lines of the
        // slot that reads them.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // Plain addresses and the bounds of a part.
        QTest::newRow("private") << "192.168.1.10" << true;
        QTest::newRow("zeros") << "0.0.0.0" << true;
        QTest::newRow("top") << "255.255.255.255" << true;
        QTest::newRow("256") << "1.2.3.256" << false;
        QTest::newRow("300") << "10.0.0.300" << false;
        QTest::newRow("huge") << "1.2.3.99999" << false;
        // Number of parts.
        QTest::newRow("three parts") << "192.168.1" << false;
        QTest::newRow("five parts") << "1.2.3.4.5" << false;
        QTest::newRow("trailing dot") << "1.2.3.4." << false;
        // Split at the dots this gives four parts, the first of them empty, so counting parts does
        // not reject it; the empty part has to.
        QTest::newRow("leading dot") << ".1.2.3" << false;
        QTest::newRow("empty part") << "1..2.3" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dots only") << "..." << false;
        // White space around a part is ignored, not inside it.
        QTest::newRow("spaces around") << " 1 . 2 .3\t.4\n" << true;
        // Dropping all white space first would turn the first part into 10 and wrongly pass.
        QTest::newRow("space inside") << "1 0.0.0.1" << false;
        QTest::newRow("blank part") << "1. .2.3" << false;
        // Signs.
        QTest::newRow("plus") << "+1.2.3.4" << true;
        QTest::newRow("minus zero") << "-0.2.3.4" << true;
        QTest::newRow("minus one") << "-1.2.3.4" << false;
        QTest::newRow("sign only") << "+.2.3.4" << false;
        QTest::newRow("two signs") << "+-1.2.3.4" << false;
        QTest::newRow("space after sign") << "+ 1.2.3.4" << false;
        // Leading zeros read as decimal.
        QTest::newRow("leading zeros") << "010.001.000.09" << true;
        QTest::newRow("many zeros") << "0000000000000000000000000255.1.1.1" << true;
        // Read as octal, 0256 would be 174 and pass; as decimal it is 256, one past the limit.
        QTest::newRow("zeros then too big") << "0256.1.1.1" << false;
        // Hexadecimal after 0x.
        QTest::newRow("hex") << "0x7f.0x0.0x00.0xFF" << true;
        QTest::newRow("hex upper prefix") << "0X10.1.1.1" << true;
        QTest::newRow("hex too big") << "0x100.1.1.1" << false;
        QTest::newRow("hex signed") << "+0x10.-0x0.1.1" << true;
        QTest::newRow("hex negative") << "-0x1.1.1.1" << false;
        QTest::newRow("hex without digits") << "0x.1.1.1" << false;
        QTest::newRow("hex digit without prefix") << "ff.1.1.1" << false;
        QTest::newRow("hex prefix inside") << "10x1.1.1.1" << false;
        // Other characters.
        QTest::newRow("letter") << "1.2.3.4a" << false;
        QTest::newRow("decimal point") << "1.2.3.4,5" << false;
        QTest::newRow("underscore") << "1_0.1.1.1" << false;
        QTest::newRow("arabic-indic digit") << QString::fromUtf8("\u0661.1.1.1") << false;
        QTest::newRow("port") << "1.2.3.4:80" << false;
        // Beyond 64 bits.
        QTest::newRow("beyond 64 bits") << "99999999999999999999.1.1.1" << false;
        QTest::newRow("min 64 bits") << "-9223372036854775808.1.1.1" << false;
        // This is 2 to the power 64, which would wrap to 0 in a 64-bit number and look like a
        // valid part.
        QTest::newRow("hex beyond 64 bits") << "0x10000000000000000.1.1.1" << false;
    }
    void isValidIPv4() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        // The :: is needed because the slot hides the global function of the same name.
        QCOMPARE(::isValidIPv4(text), valid);
    }

    void getIPv4FromString_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("found");
        QTest::newRow("url with port and path") << "http://10.0.0.5:8080/app/index.html"
                                                << "10.0.0.5";
        QTest::newRow("address only") << "192.168.1.20"
                                      << "192.168.1.20";
        // A part takes at most three digits and no word boundary is asked for, so the match starts
        // at the 2, not at the 1.
        QTest::newRow("unanchored") << "1234.5.6.7"
                                    << "234.5.6.7";
        QTest::newRow("inside a word") << "host10.1.2.3x"
                                       << "10.1.2.3";
        QTest::newRow("first match only") << "http://10.0.0.1/?next=10.0.0.2"
                                          << "10.0.0.1";
        // The search stops at the first text shaped like an address. 999 is out of range, so the
        // result is empty and the later address is not tried.
        QTest::newRow("first match invalid") << "999.1.1.1 then 10.0.0.2"
                                             << "";
        // The last part matches as 256 and is then refused; it is not cut to 25 to make it fit.
        QTest::newRow("out of range") << "http://10.0.0.256/"
                                      << "";
        QTest::newRow("host name") << "https://wiki.example.internal/"
                                   << "";
        QTest::newRow("three parts") << "http://10.0.0/"
                                     << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("leading zeros") << "http://010.000.000.001"
                                       << "010.000.000.001";
        QTest::newRow("four digit first part") << "10.0.0.1234"
                                               << "10.0.0.123";
    }
    void getIPv4FromString() {
        QFETCH(QString, text);
        QFETCH(QString, found);
        QCOMPARE(::getIPv4FromString(text), found);
    }
};

QTEST_GUILESS_MAIN(TestSmallFunctions)
#include "test_small_functions.moc"
