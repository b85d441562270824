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
        logger().setSink({});
        QCOMPARE(QString::fromUtf8(out),
                 QStringLiteral("\033[38;5;196m[E]\033[0m  write failed  ERROR: disk full\n"
                                "[D]  Grüße\n"));
    }
};

QTEST_GUILESS_MAIN(TestLogger)
#include "test_logger.moc"
