/*
 * Checks how TarnwickPreferences reads, falls back and saves, against a real JSON file in a
 * temporary home. A test usually puts a file in place, calls initSync to load it, then asks the
 * getters or changes a value and reads the file back. The loaded values are static state shared by
 * the whole program, so they are unloaded before each test. The language also depends on the
 * locale variables, which the tests set themselves.
 */
#include "config/config.h"
#include "i18n/translations.h"
#include "runtime/log_desktop.h"
#include "runtime/preferences.h"
#include "support/scoped_home.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

class TestPreferences : public QObject {
    Q_OBJECT

    std::unique_ptr<ScopedHome> home;

    // The default place, which holds while XDG_DATA_HOME is unset; the test that sets this
    // variable builds its own paths.
    QString prefsDir() const {
        return home->path() + QStringLiteral("/.local/share/") + QString::fromUtf8(TW_APP_ID);
    }
    QString prefsFile() const { return prefsDir() + QStringLiteral("/shared_preferences.json"); }

    // Replaces the whole file. It is flushed and closed when f goes out of scope, so the content
    // is on disk before the caller goes on to initSync.
    void writeFile(const QByteArray& content) {
        QDir().mkpath(prefsDir());
        QFile f(prefsFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // Reads the disk and not the loaded values, so it shows what a setter really saved. A file
    // that is missing or holds no JSON object gives an empty object, in which a bool reads as
    // false; checks for true therefore cannot pass by accident.
    QJsonObject readFile() {
        QFile f(prefsFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

private slots:
    void init() {
        home = std::make_unique<ScopedHome>();
        TarnwickPreferences::unload();
        // LC_ALL and LC_MESSAGES take precedence over LANG, so a value from the surrounding
        // session would override the one a test sets.
        qunsetenv("LC_ALL");
        qunsetenv("LC_MESSAGES");
        qputenv("LANG", "en_US.UTF-8");
    }
    void cleanup() { home.reset(); }

    void missingFileGivesDefaults() {
        qputenv("LANG", "de_DE.UTF-8");
        TarnwickPreferences::initSync();
        QCOMPARE(TarnwickPreferences::getKillSwitch(), false);
        QCOMPARE(TarnwickPreferences::getAutoReconnect(), false);
        QCOMPARE(TarnwickPreferences::getLanguage(), QStringLiteral("de"));
        // The fallback is worked out on each call: changing LANG after initSync changes the
        // answer, and Japanese ends up as "en" where German gave "de".
        qputenv("LANG", "ja_JP.UTF-8");
        QCOMPARE(TarnwickPreferences::getLanguage(), QStringLiteral("en"));
        QVERIFY(QFileInfo(prefsDir()).isDir()); // created on first use
    }

    void unusableFilesStartEmpty_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not json") << QByteArray("{\"tarnwick_kill_switch\": tru");
        // This row and the next are well-formed JSON, but their top level is not an object, so
        // there are no keys to load.
        QTest::newRow("array") << QByteArray("[true]");
        QTest::newRow("string") << QByteArray("\"tarnwick_kill_switch\"");
        // The explicit length is needed because the data starts with a zero byte; without it the
        // array would end there and repeat the "empty" row.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe", 3);
    }

    void unusableFilesStartEmpty() {
        QFETCH(QByteArray, content);
        writeFile(content);
        TarnwickPreferences::initSync();
        QCOMPARE(TarnwickPreferences::getKillSwitch(), false);
        // A later write replaces the unusable file with a valid one.
        TarnwickPreferences::setKillSwitch(true);
        QCOMPARE(readFile().value(QStringLiteral("tarnwick_kill_switch")).toBool(), true);
    }

    void unreadableFileStartsEmpty() {
        QDir().mkpath(prefsFile()); // a directory where the file should be
        TarnwickPreferences::initSync();
        QCOMPARE(TarnwickPreferences::getAutoReconnect(), false);
        TarnwickPreferences::setAutoReconnect(true); // write fails: the value still holds in memory
        QCOMPARE(TarnwickPreferences::getAutoReconnect(), true);
    }

    // A key counts only with the "tarnwick_" prefix. The bare "kill_switch" is true in the file,
    // yet the getter still gives the default false, and "fr" wins over the "de" stored under
    // another prefix.
    void onlyPrefixedKeysAreLoaded() {
        writeFile(R"({"kill_switch": true, "tarnwick_auto_reconnect": true, "flutter.language": "de",
                     "tarnwick_language": "fr", "other": 1})");
        TarnwickPreferences::initSync();
        QCOMPARE(TarnwickPreferences::getKillSwitch(), false);
        QCOMPARE(TarnwickPreferences::getAutoReconnect(), true);
        QCOMPARE(TarnwickPreferences::getLanguage(), QStringLiteral("fr"));
    }

    // Loading accepts values of the wrong type; the error comes only when the getter for that key
    // is called, so one bad entry does not spoil the others.
    void wrongTypeMakesTheGetterFail() {
        writeFile(
            R"({"tarnwick_kill_switch": "yes", "tarnwick_language": 7, "tarnwick_auto_reconnect": null})");
        TarnwickPreferences::initSync();
        QVERIFY_THROWS_EXCEPTION(TypeError, TarnwickPreferences::getKillSwitch());
        QVERIFY_THROWS_EXCEPTION(TypeError, TarnwickPreferences::getLanguage());
        QCOMPARE(TarnwickPreferences::getAutoReconnect(), false); // null reads as absent
    }

    // The language the client starts in: what is saved, else the desktop's, also when what is
    // saved is no text (which is logged rather than thrown).
    void startLanguageFallsBackToTheDesktops_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("logged");
        QTest::newRow("no file") << QByteArray() << "de" << false;
        QTest::newRow("saved") << QByteArray(R"({"tarnwick_language": "fr"})") << "fr" << false;
        // Saved text is handed back as it stands, without a check against the desktop's language,
        // which is "de" here.
        QTest::newRow("saved, not a locale") << QByteArray(R"({"tarnwick_language": "pt"})") << "pt" << false;
        QTest::newRow("null") << QByteArray(R"({"tarnwick_language": null})") << "de" << false;
        QTest::newRow("number") << QByteArray(R"({"tarnwick_language": 7})") << "de" << true;
        QTest::newRow("list") << QByteArray(R"({"tarnwick_language": ["fr"]})") << "de" << true;
    }

    void startLanguageFallsBackToTheDesktops() {
        QFETCH(QByteArray, content);
        QFETCH(QString, language);
        QFETCH(bool, logged);
        qputenv("LANG", "de_DE.UTF-8");
        // The "no file" row has empty content and leaves the file out altogether, unlike the
        // "empty" row above, which writes a file of zero bytes.
        if (!content.isEmpty())
            writeFile(content);
        TarnwickPreferences::initSync();
        QStringList log;
        logger().setSink([&](const QByteArray& line) { log << QString::fromUtf8(line); });
        const QString started = TarnwickPreferences::startLanguage();
        // The sink refers to the local log, so it is removed before the first comparison that
        // could leave the function.
        logger().setSink({});
        QCOMPARE(started, language);
        QCOMPARE(log.size(), logged ? 1 : 0);
        if (logged)
            QVERIFY2(log.first().contains(QStringLiteral("Cannot read the language preference")),
                     qPrintable(log.first()));
        else
            QCOMPARE(TarnwickPreferences::getLanguage(), language); // the strict getter agrees
    }

    // Unprefixed keys are not offered by the getters, but a save must carry them over, nested
    // objects included. Two saves in a row show that the second also keeps what the first one
    // wrote.
    void aWriteKeepsEveryOtherKey() {
        writeFile(R"({"foreign": {"x": 1}, "tarnwick_language": "it", "tarnwick_kill_switch": true})");
        TarnwickPreferences::initSync();
        TarnwickPreferences::setAutoReconnect(true);
        TarnwickPreferences::setLanguage(QStringLiteral("fr"));
        const QJsonObject o = readFile();
        QCOMPARE(o.value(QStringLiteral("foreign")).toObject().value(QStringLiteral("x")).toInt(), 1);
        QCOMPARE(o.value(QStringLiteral("tarnwick_language")).toString(), QStringLiteral("fr"));
        QCOMPARE(o.value(QStringLiteral("tarnwick_kill_switch")).toBool(), true);
        QCOMPARE(o.value(QStringLiteral("tarnwick_auto_reconnect")).toBool(), true);
        // Written through a temporary file: nothing else is left in the directory.
        QCOMPARE(QDir(prefsDir()).entryList(QDir::Files),
                 QStringList{QStringLiteral("shared_preferences.json")});
    }

    void choiceSurvivesARestart() {
        TarnwickPreferences::initSync();
        TarnwickPreferences::setLanguage(QStringLiteral("fr"));
        // Dropping the loaded values forces the next initSync to take the language from disk;
        // otherwise the getter could answer from memory.
        TarnwickPreferences::unload();
        TarnwickPreferences::initSync();
        QCOMPARE(TarnwickPreferences::getLanguage(), QStringLiteral("fr"));
        QCOMPARE(readFile().value(QStringLiteral("tarnwick_language")).toString(), QStringLiteral("fr"));
    }

    void xdgDataHomeAndExecutableNameDirectory() {
        const QString xdg = home->path() + QStringLiteral("/xdg");
        qputenv("XDG_DATA_HOME", xdg.toUtf8());
        // A directory named after the executable is used when none carries the identifier.
        const QString exeDir =
            xdg + QLatin1Char('/') + QCoreApplication::applicationFilePath().section('/', -1);
        QDir().mkpath(exeDir);
        QCOMPARE(TarnwickPreferences::dataDirectory(), exeDir);
        // Once the identifier's directory exists it wins.
        QDir().mkpath(xdg + QLatin1Char('/') + QString::fromUtf8(TW_APP_ID));
        // Both directories exist now, so this shows precedence, and also that the directory is
        // looked up again on each call and not remembered from the first.
        QCOMPARE(TarnwickPreferences::dataDirectory(), xdg + QLatin1Char('/') + QString::fromUtf8(TW_APP_ID));
        qunsetenv("XDG_DATA_HOME");
    }
};

// The main function made here creates a QCoreApplication, which applicationFilePath needs in the
// directory test above.
QTEST_GUILESS_MAIN(TestPreferences)
#include "test_preferences.moc"
