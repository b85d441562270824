/*
 * Checks base32 decoding and the time-based codes built on it against three independent sources:
 * published test vectors, hand-chosen edge cases and the oathtool program. Qt Test calls a slot
 * once per row of its _data partner, and QFETCH reads the row's columns by name and type. The
 * decoder comes first because a wrong key would spoil the code tests too. Times are passed in as
 * fixed numbers, so no result depends on the clock.
 */
#include "shared/totp.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {
// The RFC 6238 SHA-1 seed "12345678901234567890" in base32.
const QByteArray kRfcSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
} // namespace

class TestTotp : public QObject {
    Q_OBJECT

private slots:
    void base32_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("bytes");
        // RFC 4648 test vectors, with and without padding, in both cases.
        QTest::newRow("empty") << QByteArray("") << true << QByteArray("");
        // M is 12 and Y is 24, so the ten bits 01100 11000 give the byte 0x66, "f", and two spare
        // zero bits are dropped.
        QTest::newRow("f") << QByteArray("MY======") << true << QByteArray("f");
        QTest::newRow("fo") << QByteArray("MZXQ====") << true << QByteArray("fo");
        QTest::newRow("foo") << QByteArray("MZXW6===") << true << QByteArray("foo");
        QTest::newRow("foob") << QByteArray("MZXW6YQ=") << true << QByteArray("foob");
        QTest::newRow("fooba") << QByteArray("MZXW6YTB") << true << QByteArray("fooba");
        QTest::newRow("foobar unpadded") << QByteArray("MZXW6YTBOI") << true << QByteArray("foobar");
        QTest::newRow("lower case, spaced") << QByteArray("mzxw 6ytb oi") << true << QByteArray("foobar");
        // Four valid characters precede the bad one, enough for two whole bytes, yet the result
        // must be empty rather than a partial "fo".
        QTest::newRow("digit 1 is not base32") << QByteArray("MZXW1") << false << QByteArray();
        QTest::newRow("digit 8 is not base32") << QByteArray("MZXW8") << false << QByteArray();
    }
    void base32() {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(QByteArray, bytes);
        // Starts at the opposite of the expected value, so a decoder that leaves the flag
        // unwritten fails the second comparison.
        bool decoded = !ok;
        QCOMPARE(base32Decode(text, &decoded), bytes);
        QCOMPARE(decoded, ok);
    }

    void rfc6238Vectors_data() {
        QTest::addColumn<qint64>("time");
        QTest::addColumn<QString>("code");
        QTest::newRow("59") << qint64(59) << QStringLiteral("94287082");
        // This time and the next row are two seconds apart but straddle a step: 1111111109 / 30 is
        // 37037036, 1111111111 / 30 is 37037037.
        QTest::newRow("1111111109") << qint64(1111111109) << QStringLiteral("07081804");
        QTest::newRow("1111111111") << qint64(1111111111) << QStringLiteral("14050471");
        QTest::newRow("1234567890") << qint64(1234567890) << QStringLiteral("89005924");
        QTest::newRow("2000000000") << qint64(2000000000) << QStringLiteral("69279037");
        // Does not fit in 32 bits, so a narrowed time would give another code.
        QTest::newRow("20000000000") << qint64(20000000000LL) << QStringLiteral("65353130");
    }
    void rfc6238Vectors() {
        QFETCH(qint64, time);
        QFETCH(QString, code);
        QCOMPARE(totpCode(kRfcSecret, time, 8), code);
        // Six digits are the last six of the same truncated value.
        QCOMPARE(totpCode(kRfcSecret, time), code.right(6));
    }

    void sixDigitsKeepLeadingZeros() {
        // 1111111109 gives 07081804: the six-digit code is 081804, zero kept.
        QCOMPARE(totpCode(kRfcSecret, 1111111109), QStringLiteral("081804"));
    }

    void verifyAcceptsOneStepEitherSide() {
        // This is counter 56666667; the times below give 56666666 and 56666668, which pass, and
        // 56666665 and 56666669, which do not.
        const qint64 now = 1700000015; // the middle of a step
        const QString current = totpCode(kRfcSecret, now);
        QVERIFY(totpVerify(kRfcSecret, current, now));
        QVERIFY(totpVerify(kRfcSecret, totpCode(kRfcSecret, now - 30), now));
        QVERIFY(totpVerify(kRfcSecret, totpCode(kRfcSecret, now + 30), now));
        QVERIFY(!totpVerify(kRfcSecret, totpCode(kRfcSecret, now - 60), now));
        QVERIFY(!totpVerify(kRfcSecret, totpCode(kRfcSecret, now + 60), now));
        QVERIFY(!totpVerify(kRfcSecret, QString(), now));
        // A correct prefix is not enough: the length has to match as well.
        QVERIFY(!totpVerify(kRfcSecret, current.left(5), now));
    }

    void undecodableSecretGivesNoCode() {
        QCOMPARE(totpCode("not!base32", 59), QString());
        QVERIFY(!totpVerify("not!base32", QStringLiteral("000000"), 59));
    }

    void agreesWithOathtool_data() {
        QTest::addColumn<QByteArray>("secret");
        QTest::addColumn<qint64>("time");
        const QByteArray demo = "RIX7DCIXGJFDQNDSZO4Q46472KER3YOG";
        QTest::newRow("rfc seed") << kRfcSecret << qint64(1234567890);
        // 29 / 30 rounds down to counter 0, the lowest one.
        QTest::newRow("demo secret, epoch step 0") << demo << qint64(29);
        // 1800000000 and 1800000029 are the two ends of counter 60000000, so both rows must give
        // the same code.
        QTest::newRow("demo secret, step boundary") << demo << qint64(1800000000);
        QTest::newRow("demo secret, last second of a step") << demo << qint64(1800000029);
        QTest::newRow("short secret") << QByteArray("JBFHX9CSUMMI2IFV") << qint64(1650000000);
    }
    void agreesWithOathtool() {
        QFETCH(QByteArray, secret);
        QFETCH(qint64, time);
        const QString oathtool = QStandardPaths::findExecutable(QStringLiteral("oathtool"));
        if (oathtool.isEmpty())
            QSKIP("oathtool is not installed (scripts/setup installs it)");
        QProcess p;
        // -b makes oathtool read the secret as base32, and the @ marks the time as seconds since
        // the epoch.
        p.start(oathtool, {QStringLiteral("--totp"), QStringLiteral("-b"), QString::fromLatin1(secret),
                           QStringLiteral("--now"), QStringLiteral("@%1").arg(time)});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromLatin1(p.readAllStandardOutput()).trimmed(), totpCode(secret, time));
    }
};

QTEST_GUILESS_MAIN(TestTotp)
#include "test_totp.moc"
