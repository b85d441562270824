/*
 * Checks that RunOnBoot turns autostart on and off by writing and removing a desktop entry under
 * .config/autostart in a temporary home. setIdentity supplies the name and program path,
 * setEnabled changes the file, and isEnabled reports whether it is there. The calls are tasks,
 * which runTask carries out and whose value or error it hands back. Written entries are compared
 * as text and also passed to desktop-file-validate, so quoting is judged by an outside tool as
 * well.
 */
#include "runtime/run_on_boot_desktop.h"
#include "support/coro_test.h"
#include "support/scoped_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

class TestRunOnBoot : public QObject {
    Q_OBJECT

    std::unique_ptr<ScopedHome> home;

    static QString readAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // desktop-file-validate's verdict on a file; empty when it has nothing to say.
    static QString validate(const QString& path) {
        // Trouble of any kind comes back as text: no start or no end within 10 seconds, a non-zero
        // exit code, or a mere warning with exit code 0. Comparing with an empty string thus fails
        // on all of them and prints the reason.
        QProcess p;
        p.start(QStringLiteral("desktop-file-validate"), {path});
        if (!p.waitForFinished(10000))
            return QStringLiteral("desktop-file-validate did not run");
        const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitCode() == 0 ? out : QStringLiteral("exit %1: %2").arg(p.exitCode()).arg(out);
    }

private slots:
    // A failure here makes Qt Test skip every test in the class, so a missing tool is reported
    // once and not as a series of odd mismatches.
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
            QFAIL("desktop-file-validate is missing (scripts/setup installs desktop-file-utils)");
    }
    void init() {
        home = std::make_unique<ScopedHome>();
        runTask(RunOnBoot::init());
    }
    void cleanup() { home.reset(); }

    void enableWritesTheEntryAndCreatesTheDirectory() {
        RunOnBoot::setIdentity(QStringLiteral("tarnwick-orva"),
                               QStringLiteral("/opt/tarnwick/tarnwick-orva"));
        QVERIFY(!QFileInfo::exists(home->path() + QStringLiteral("/.config/autostart")));
        // With no autostart directory the answer is a plain false. Comparing with a filled
        // optional also rules out a task that ended without a value.
        QCOMPARE(runTask(RunOnBoot::isEnabled()).value, std::optional<bool>(false));
        runTask(RunOnBoot::setEnabled(true)).rethrow();
        const QString path = home->path() + QStringLiteral("/.config/autostart/tarnwick-orva.desktop");
        QCOMPARE(RunOnBoot::filePath(), path);
        QCOMPARE(readAll(path), QStringLiteral("[Desktop Entry]\n"
                                               "Type=Application\n"
                                               "Name=tarnwick-orva\n"
                                               "Comment=tarnwick-orva startup script\n"
                                               "Exec=/opt/tarnwick/tarnwick-orva\n"
                                               "StartupNotify=false\n"
                                               "Terminal=false\n"));
        QCOMPARE(validate(path), QString());
        QCOMPARE(runTask(RunOnBoot::isEnabled()).value, std::optional<bool>(true));
    }

    void disablingTwiceSucceedsBothTimes() {
        runTask(RunOnBoot::setEnabled(true)).rethrow();
        runTask(RunOnBoot::setEnabled(false)).rethrow();
        QCOMPARE(runTask(RunOnBoot::isEnabled()).value, std::optional<bool>(false));
        // Nothing is left to remove this time; that must count as success, so the outcome is
        // inspected for both completion and error.
        auto second = runTask(RunOnBoot::setEnabled(false));
        QVERIFY(second.done && !second.error);
    }

    // The state is taken from the file itself and not from the last setEnabled call, so a change
    // made outside the program is noticed.
    void aFileRemovedByTheUserReadsDisabled() {
        runTask(RunOnBoot::setEnabled(true)).rethrow();
        QFile::remove(RunOnBoot::filePath());
        QCOMPARE(runTask(RunOnBoot::isEnabled()).value, std::optional<bool>(false));
    }

    void reservedCharactersAreQuoted_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/tarnwick-orva"
                               << "/usr/bin/tarnwick-orva";
        QTest::newRow("space") << "/home/a b/orva"
                               << "\"/home/a b/orva\"";
        // Two layers of escaping add up. Quoting the argument puts one backslash before $ and ",
        // and the string rules of desktop entries then double it, so $HOME appears in the file as
        // \\$HOME.
        QTest::newRow("dollar and quote") << "/x/$HOME/\"q\""
                                          << "\"/x/\\\\$HOME/\\\\\"q\\\\\"\"";
        // The same two layers turn one backslash into two and then four.
        QTest::newRow("backslash") << "/x/a\\b"
                                   << "\"/x/a\\\\\\\\b\"";
        // A single % would start a field code such as %f, so it is doubled; that alone needs no
        // quotes.
        QTest::newRow("percent") << "/x/100%/orva"
                                 << "/x/100%%/orva";
        QTest::newRow("parentheses") << "/opt/Orva (beta)/orva"
                                     << "\"/opt/Orva (beta)/orva\"";
    }

    void reservedCharactersAreQuoted() {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        QCOMPARE(RunOnBoot::execArgument(path), exec);
        RunOnBoot::setIdentity(QStringLiteral("tarnwick-orva"), path);
        runTask(RunOnBoot::setEnabled(true)).rethrow();
        // The line breaks on both sides pin the whole Exec line, so extra text after the argument
        // would fail too.
        QVERIFY(
            readAll(RunOnBoot::filePath()).contains(QStringLiteral("\nExec=") + exec + QLatin1Char('\n')));
        QCOMPARE(validate(RunOnBoot::filePath()), QString());
    }

    void aFailedWriteIsReported() {
        // Only the parent is created, so that the blocking file can be opened inside it.
        QDir().mkpath(home->path() + QStringLiteral("/.config"));
        QFile blocker(home->path() + QStringLiteral("/.config/autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the directory should be
        blocker.close();
        auto outcome = runTask(RunOnBoot::setEnabled(true));
        QVERIFY(outcome.error);
    }
};

QTEST_GUILESS_MAIN(TestRunOnBoot)
#include "test_run_on_boot.moc"
