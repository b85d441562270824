/*
 * Builds two word lists for each case and compares them: one cut out of the program's help text,
 * the other printed by a real shell that has loaded the completion script from the source tree.
 * Both sides are in sorted order without duplicates, so the order of the offers is not tested.
 * Programs are started one at a time through one helper, which aborts the whole test binary if a
 * child hangs or crashes. The data functions make rows for bash, zsh and fish, so a failure names
 * its shell.
 */
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// The completions for bash, zsh and fish, each loaded in its own shell, against the commands and
// options that `tarnwick --help` and `tarnwick COMMAND --help` list: a command or option added to
// the program and not to a completion (or the other way round) fails here.
class TestCliCompletion : public QObject {
    Q_OBJECT

    QTemporaryDir home;

    static QString source(const QString& path) {
        return qEnvironmentVariable("TW_SOURCE_DIR") + QLatin1Char('/') + path;
    }
    static QString binary() {
        const QString fromEnv = qEnvironmentVariable("TW_CLI_BIN");
        return fromEnv.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../src/tarnwick")
                                 : fromEnv;
    }

    // An empty env leaves the child with the test's own environment. A program that cannot be
    // started also ends in the first qFatal, because waitForFinished() returns false for it. The
    // exit code and standard error are not looked at, so a shell script that fails shows up only
    // as missing words.
    static QString run(const QString& program, const QStringList& args, const QProcessEnvironment& env = {}) {
        QProcess process;
        if (!env.isEmpty())
            process.setProcessEnvironment(env);
        process.start(program, args);
        if (!process.waitForFinished(30000))
            qFatal("%s did not end", qPrintable(program));
        if (process.exitStatus() != QProcess::NormalExit)
            qFatal("%s crashed", qPrintable(program));
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // The commands `tarnwick --help` lists ("service connect" is two words).
    static QStringList helpCommands() {
        const QString help = run(binary(), {QStringLiteral("--help")});
        // First everything after the heading, then only the part up to the next blank line.
        // Without the heading the section is empty and so is the list.
        const QString section =
            help.section(QStringLiteral("\nCommands:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
        QStringList names;
        // One or two words parted by a single space, then at least two spaces before the
        // description: "  service connect  Text" gives "service connect". Rows indented deeper,
        // such as wrapped descriptions, fail at the third column.
        static const QRegularExpression row(QStringLiteral("^  (\\S+(?: \\S+)?)  +\\S"));
        for (const QString& line : section.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = row.match(line);
            if (m.hasMatch())
                names << m.captured(1);
        }
        return names;
    }

    // The long options `tarnwick COMMAND --help` lists.
    static QStringList helpOptions(const QString& command) {
        const QString help = run(binary(), command.split(QLatin1Char(' ')) << QStringLiteral("--help"));
        const QString section =
            help.section(QStringLiteral("\nOptions:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
        QStringList names;
        // A short form before the long one is skipped: "  -o, --output FILE" gives "--output". An
        // option with a short form alone is not listed.
        static const QRegularExpression row(QStringLiteral("^  (?:-\\w, )?(--[\\w-]+)"));
        for (const QString& line : section.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = row.match(line);
            if (m.hasMatch())
                names << m.captured(1);
        }
        return names;
    }

    // What the shell offers for the line (the word being completed is the line's last word, empty
    // after a space), sorted, each once.
    QStringList complete(const QString& shell, const QString& line) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        QString out;
        if (shell == QLatin1String("bash")) {
            // Bash takes the first argument after the -c script as $0, so the completion's path is
            // $0 and the line is $1. read drops the trailing space, hence the extra empty word:
            // "tarnwick " becomes the words "tarnwick" and "", with COMP_CWORD 1. The completion
            // function is called directly and its COMPREPLY printed one word per row.
            out = run(QStringLiteral("bash"),
                      {QStringLiteral("--norc"), QStringLiteral("-c"),
                       QStringLiteral("source \"$0\"; read -ra COMP_WORDS <<<\"$1\"; [[ $1 == *' ' ]] && "
                                      "COMP_WORDS+=(''); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); _tarnwick; "
                                      "printf '%s\\n' \"${COMPREPLY[@]}\""),
                       source(QStringLiteral("src/cli/completion/tarnwick.bash")), line},
                      env);
        } else if (shell == QLatin1String("zsh")) {
            out = run(QStringLiteral("zsh"),
                      {QStringLiteral("-f"), source(QStringLiteral("tests/cli/zsh_complete.zsh")),
                       source(QStringLiteral("src/cli/completion")), line},
                      env);
        } else {
            // Fish hands over the arguments after the -c script in $argv, counted from 1. complete
            // -C prints the candidates, with a description after a tab where there is one.
            out = run(QStringLiteral("fish"),
                      {QStringLiteral("--no-config"), QStringLiteral("-c"),
                       QStringLiteral("source $argv[1]; complete -C $argv[2]"),
                       source(QStringLiteral("src/cli/completion/tarnwick.fish")), line},
                      env);
        }
        QStringList words;
        // The part before the tab is the word itself. Empty rows are skipped because printf still
        // prints one line feed for an empty COMPREPLY.
        for (const QString& row : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            words << row.section(QLatin1Char('\t'), 0, 0).trimmed();
        words.removeDuplicates();
        words.sort();
        return words;
    }

    static QStringList sorted(QStringList list) {
        list.removeDuplicates();
        list.sort();
        return list;
    }

    static void shells() {
        QTest::addColumn<QString>("shell");
        for (const char* shell : {"bash", "zsh", "fish"})
            QTest::newRow(shell) << QString::fromLatin1(shell);
    }

private slots:
    // Guards the two parsers: if the layout of the help changed and helpCommands() found nothing,
    // the loop over the commands in optionsOfEachCommandsHelp() would run zero times and pass.
    void helpListsWhatTheTestReads() {
        const QStringList commands = helpCommands();
        QVERIFY2(commands.contains(QStringLiteral("watch")) &&
                     commands.contains(QStringLiteral("service connect")),
                 qPrintable(commands.join(QLatin1Char(','))));
        QVERIFY(helpOptions(QStringLiteral("watch")).contains(QStringLiteral("--follow")));
        QVERIFY(helpOptions(QStringLiteral("log")).contains(QStringLiteral("--output")));
    }

    void commandsOfHelp_data() { shells(); }
    void commandsOfHelp() {
        QFETCH(QString, shell);
        // Only first words belong here: "service connect" counts as "service", and sorted() folds
        // commands that share a first word.
        QStringList expected;
        for (const QString& command : helpCommands())
            expected << command.section(QLatin1Char(' '), 0, 0);
        QCOMPARE(complete(shell, QStringLiteral("tarnwick ")), sorted(expected));
        // After the options of every command too.
        QCOMPARE(complete(shell, QStringLiteral("tarnwick --socket /tmp/s --verbose ")), sorted(expected));
        QCOMPARE(complete(shell, QStringLiteral("tarnwick service ")),
                 QStringList{QStringLiteral("connect")});
    }

    void optionsOfEachCommandsHelp_data() { shells(); }
    void optionsOfEachCommandsHelp() {
        QFETCH(QString, shell);
        for (const QString& command : helpCommands()) {
            const QStringList expected = sorted(helpOptions(command));
            // An empty expected list would match an empty offer, so one known option must be there
            // first.
            QVERIFY(expected.contains(QStringLiteral("--socket")));
            const QStringList offered = complete(shell, QStringLiteral("tarnwick %1 --").arg(command));
            QVERIFY2(offered == expected, qPrintable(QStringLiteral("%1: offered %2, --help lists %3")
                                                         .arg(command, offered.join(QLatin1Char(' ')),
                                                              expected.join(QLatin1Char(' ')))));
        }
    }

    void valuesOfOptionsAndArguments_data() {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("expected");
        for (const char* shell : {"bash", "zsh", "fish"}) {
            const QString s = QString::fromLatin1(shell);
            // The expected words stand in string order, as complete() returns them: "3001" comes
            // before "443", and digits before letters.
            QTest::addRow("%s ports", shell)
                << s << QStringLiteral("tarnwick settings --port ") << QStringList{"3001", "443", "auto"};
            QTest::addRow("%s switches", shell)
                << s << QStringLiteral("tarnwick settings --autostart o") << QStringList{"off", "on"};
            QTest::addRow("%s node kinds", shell)
                << s << QStringLiteral("tarnwick nodes ") << QStringList{"holonode", "master", "pu"};
            QTest::addRow("%s prefix", shell) << s << QStringLiteral("tarnwick w") << QStringList{"watch"};
        }
    }
    void valuesOfOptionsAndArguments() {
        QFETCH(QString, shell);
        QFETCH(QString, line);
        QFETCH(QStringList, expected);
        QCOMPARE(complete(shell, line), expected);
    }
};

QTEST_GUILESS_MAIN(TestCliCompletion)
#include "test_cli_completion.moc"
