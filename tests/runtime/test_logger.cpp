/*
 * Pins the exact text of log lines. The table tests call Logger::formatLine directly, while one
 * test sends messages through the shared logger() into a temporary sink and compares the bytes
 * that arrive. Each line is a tag for the level, two spaces, the message and, when an error is
 * given, "  ERROR: " with its text.
 */
#include "runtime/log_desktop.h"

#include <QTest>

class TestLogger : public QObject {
    Q_OBJECT
private slots:
    void lines_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("expected");
        QTest::newRow("trace") << int(LogLevel::trace) << "\033[38;5;244m[T]\033[0m  hello";
        QTest::newRow("debug") << int(LogLevel::debug) << "[D]  hello";
        QTest::newRow("info") << int(LogLevel::info) << "\033[38;5;12m[I]\033[0m  hello";
        QTest::newRow("warning") << int(LogLevel::warning) << "\033[38;5;208m[W]\033[0m  hello";
        QTest::newRow("error") << int(LogLevel::error) << "\033[38;5;196m[E]\033[0m  hello";
        QTest::newRow("fatal") << int(LogLevel::fatal) << "\033[38;5;199m[FATAL]\033[0m  hello";
    }

    void lines() {
        QFETCH(int, level);
        QFETCH(QString, expected);
        QCOMPARE(Logger::formatLine(LogLevel(level), QStringLiteral("hello"), std::nullopt), expected);
    }

    void errorObjectIsAppended() {
        QByteArray out;
        logger().setSink([&](const QByteArray& line) { out += line; });
        logger().error(QStringLiteral("write failed"), QStringLiteral("disk full"));
        logger().debug(QStringLiteral("Grüße"));
        // The sink holds a reference to the local out, so it is taken off before the comparison,
        // which returns early on failure.
        logger().setSink({});
        QCOMPARE(QString::fromUtf8(out),
                 QStringLiteral("\033[38;5;196m[E]\033[0m  write failed  ERROR: disk full\n"
                                "[D]  Grüße\n"));
    }

    // Outside text never reaches the terminal as control characters: escape sequences (window
    // title, clear screen) and line breaks are shown as escapes, in the message and the error.
    void controlCharactersAreEscaped_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain and non-ASCII")
            << QStringLiteral("Grüße, 東京") << QStringLiteral("Grüße, 東京");
        QTest::newRow("window title")
            << QStringLiteral("\033]0;pwned\007") << QStringLiteral("\\x1b]0;pwned\\x07");
        QTest::newRow("clear screen") << QStringLiteral("\033[2J\033[H") << QStringLiteral("\\x1b[2J\\x1b[H");
        // Unescaped, the line break would end the real entry and let the rest pass for an error
        // entry of its own.
        QTest::newRow("forged line") << QStringLiteral("id\r\n[E]  fake")
                                     << QStringLiteral("id\\r\\n[E]  fake");
        // U+009B is the one-character form of ESC [, so escaping ESC alone would miss it.
        QTest::newRow("C1 CSI and DEL")
            << QStringLiteral("a\u009b2Jb\u007f") << QStringLiteral("a\\x9b2Jb\\x7f");
        // Tab has a short escape; U+2028 does not fit two hex digits and takes the four-digit
        // form.
        QTest::newRow("tab and line separator")
            << QStringLiteral("a\tb\u2028c") << QStringLiteral("a\\tb\\u2028c");
    }

    void controlCharactersAreEscaped() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        // The debug tag carries no colour codes, so an ESC in the result could come only from the
        // text.
        QCOMPARE(Logger::formatLine(LogLevel::debug, text, std::nullopt), QStringLiteral("[D]  ") + shown);
        QCOMPARE(Logger::formatLine(LogLevel::debug, QStringLiteral("m"), text),
                 QStringLiteral("[D]  m  ERROR: ") + shown);
    }
};

QTEST_GUILESS_MAIN(TestLogger)
#include "test_logger.moc"
