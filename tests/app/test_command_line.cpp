/*
 * Checks how the client's argument list becomes an action, an exit status and a text, without
 * starting the client. Table rows run through one test function, which compares the action, the
 * status, and the first line and the ending of the text. A separate test looks inside the version
 * text for its build line and its licence.
 */
#include "app/core/command_line.h"
#include "config/config.h"

#include <QTest>

using Action = CommandLine::Action;
// Test data columns store their cells by metatype, and this makes the enum one. It has to stand at
// file scope, ahead of the first use in addColumn and QFETCH.
Q_DECLARE_METATYPE(CommandLine::Action)

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void parse_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("firstLine");

        const QString usage = QStringLiteral("Usage: tarnwick-orva [OPTION]");
        const QString version =
            QStringLiteral("tarnwick-orva (Tarnwick ORVA) ") + QLatin1String(Config::APP_VERSION);
        QTest::newRow("no options") << QStringList{} << Action::run << QString();
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << Action::help << usage;
        QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << Action::help << usage;
        QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << Action::version << version;
        QTest::newRow("-v") << QStringList{QStringLiteral("-v")} << Action::version << version;
        // --version comes first here and help is still expected, so the order of the two does not
        // decide.
        QTest::newRow("help wins") << QStringList{QStringLiteral("--version"), QStringLiteral("--help")}
                                   << Action::help << usage;
        QTest::newRow("unknown long") << QStringList{QStringLiteral("--bogus")} << Action::usageError
                                      << QStringLiteral("tarnwick-orva: unrecognized option '--bogus'");
        QTest::newRow("unknown short") << QStringList{QStringLiteral("-x")} << Action::usageError
                                       << QStringLiteral("tarnwick-orva: invalid option -- 'x'");
        QTest::newRow("argument") << QStringList{QStringLiteral("https://example.org")} << Action::usageError
                                  << QStringLiteral(
                                         "tarnwick-orva: unexpected argument 'https://example.org'");
        // A bare -- ends the options, so the --help behind it is refused as an argument instead of
        // printing the help.
        QTest::newRow("after --") << QStringList{QStringLiteral("--"), QStringLiteral("--help")}
                                  << Action::usageError
                                  << QStringLiteral("tarnwick-orva: unexpected argument '--help'");
        QTest::newRow("value on a flag")
            << QStringList{QStringLiteral("--version=2")} << Action::usageError
            << QStringLiteral("tarnwick-orva: Unexpected value after '--version'.");
        // Qt's own options are not taken: the toolkit never sees an argument.
        QTest::newRow("Qt option") << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")}
                                   << Action::usageError
                                   << QStringLiteral("tarnwick-orva: invalid option -- 'p'");
    }

    void parse() {
        QFETCH(QStringList, args);
        QFETCH(Action, action);
        QFETCH(QString, firstLine);
        // The rows leave out the program's own path, which goes in front as it does in argv.
        args.prepend(QStringLiteral("/usr/bin/tarnwick-orva"));
        const CommandLine cl = CommandLine::parse(args);
        QCOMPARE(cl.action, action);
        QCOMPARE(cl.exitStatus(), action == Action::usageError ? 2 : 0);
        // Takes the text up to its first newline. For Action::run the expected value is empty, so
        // a plain start must not begin with a message.
        QCOMPARE(cl.text.section(QLatin1Char('\n'), 0, 0), firstLine);
        if (action == Action::usageError)
            QVERIFY(cl.text.endsWith(QStringLiteral("\nTry 'tarnwick-orva --help' for more information.\n")));
        else if (action != Action::run)
            QVERIFY(cl.text.endsWith(QLatin1Char('\n')));
    }

    void versionNamesTheBuildAndTheLicence() {
        const QString text = CommandLine::versionText();
        // The newlines on both sides require the commit to fill the rest of its line, so a longer
        // or shortened value fails.
        QVERIFY(text.contains(QStringLiteral("\nBuild ") + QLatin1String(Config::CI_COMMIT_SHA) +
                              QLatin1Char('\n')));
        QVERIFY(text.contains(QStringLiteral("GPLv3+")));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
