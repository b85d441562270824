/*
 * Compares the translation catalogue as compiled into the program with its JSON data files, with
 * the texts the msg:: functions return, and with the keys the source tree uses. The JSON files are
 * read independently through flattened(), so a mistake in the generated tables cannot hide in its
 * own output. The locale is state of the whole process: setLocaleRaw() changes what every later
 * msg:: call returns, so init() puts it back to English before each test and each data row. Slots
 * ending in _data only fill the rows that the slot of the same name then fetches.
 */
#include "fixture_catalogue.h"
#include "i18n/messages.h"
#include "i18n/translations.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>

class TestCatalogue : public QObject {
    Q_OBJECT

    static QSet<QString> placeholders(const QString& text) {
        // Only letters, digits and underscores between braces count as a name, so "{plan}" yields
        // plan while "{a b}" yields nothing. The expression is static and so is built once for all
        // calls.
        static const QRegularExpression re(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
        // A set, because a translation may put its placeholders in another order or use one twice.
        QSet<QString> out;
        for (auto it = re.globalMatch(text); it.hasNext();)
            out.insert(it.next().captured(1));
        return out;
    }

private slots:
    // Qt Test calls this before every test function and every data row, so a row that switched to
    // another language cannot affect the next one.
    void init() { LocaleSettings::setLocaleRaw(QStringLiteral("en")); }

    // A catalogue file's texts under their dotted key paths, as the toolkit's JSON reader sees them.
    static QHash<QString, QString> flattened(const QString& path) {
        // This helper stands among the slots, but Qt Test does not run it as a test because it
        // takes an argument.
        QFile file(path);
        // An unreadable file gives an empty hash, as does malformed JSON further down; the
        // callers' size checks turn both into failures.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QHash<QString, QString> texts;
        // A std::function rather than auto, because the lambda calls itself by name and captures
        // that name by reference.
        const std::function<void(const QJsonObject&, const QString&)> flatten = [&](const QJsonObject& object,
                                                                                    const QString& prefix) {
            for (auto it = object.begin(); it != object.end(); ++it) {
                // The top level has an empty prefix and adds no dot: {"app": {"x": "y"}} becomes
                // the key "app.x" with the text "y".
                const QString key = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('.') + it.key();
                if (it->isObject())
                    flatten(it->toObject(), key);
                else
                    texts.insert(key, it->toString());
            }
        };
        flatten(QJsonDocument::fromJson(file.readAll()).object(), QString());
        return texts;
    }

    // The texts compiled into the program are the data files' texts, key for key, in every locale.
    void theCompiledTextsAreTheDataFiles() {
        for (AppLocale locale : kAllLocales) {
            const QHash<QString, QString> expected =
                flattened(QStringLiteral(TW_CATALOGUE_DIR "/%1.json").arg(languageCode(locale)));
            // Pins the number of keys, so adding or removing one means changing this number and
            // the one in everyKeyInEveryLocaleWithItsParameters().
            QCOMPARE(expected.size(), 153);
            const Translations& t = LocaleSettings::translations(locale);
            QCOMPARE(t.all(), expected);
            // all() and raw() are separate ways to the texts, so the lookup by key is checked for
            // each entry as well as the whole map.
            for (auto it = expected.begin(); it != expected.end(); ++it)
                QCOMPARE(t.raw(it.key()), it.value());
        }
    }

    // The generator on texts a C++ literal must escape or CMake could take for its own syntax,
    // beyond the basic multilingual plane, and on keys whose file order is not their byte order.
    void theGeneratorKeepsEveryText() {
        namespace f = fixture_catalogue;
        QCOMPARE(f::kKeys, 10);
        QStringList keys;
        // Keys lie in one character array and are read from their offset up to a terminating zero,
        // unlike the texts below, whose length comes from the next offset.
        for (int i = 0; i < f::kKeys; ++i)
            keys << QLatin1String(f::kKeyChars + f::kKeyAt[i]);
        QCOMPARE(keys.first(), QStringLiteral("a"));
        QCOMPARE(keys.last(), QStringLiteral("zeta.last"));
        // The generated keys must stand in ascending order, even though the fixture files list
        // them differently.
        QStringList sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(keys, sorted);
        for (int locale = 0; locale < f::kLocales; ++locale) {
            // The fixture's locale number is used as an index into kAllLocales, so both must list
            // the languages in the same order.
            const QString code = languageCode(kAllLocales[locale]);
            const QHash<QString, QString> expected = flattened(QStringLiteral(TW_FIXTURE_DIR "/%1.json").arg(code));
            QCOMPARE(expected.size(), f::kKeys);
            for (int i = 0; i < f::kKeys; ++i) {
                // Texts are stored locale by locale: with 10 keys, key 3 of locale 2 is slot 23
                // and ends where slot 24 begins. The offset table therefore needs one closing
                // entry after the last text.
                const int slot = locale * f::kKeys + i;
                const QString text = QString::fromUtf8(f::kTextChars + f::kTextAt[slot],
                                                       qsizetype(f::kTextAt[slot + 1] - f::kTextAt[slot]));
                QCOMPARE(text, expected.value(keys[i]));
            }
        }
        // The bare key index is a slot of the first locale. The expected text holds single
        // backslashes, so \t, \n and \x41 must have stayed as written and not become a tab, a line
        // break and the letter A.
        const int back = int(keys.indexOf(QStringLiteral("group_b.back")));
        QCOMPARE(QString::fromUtf8(f::kTextChars + f::kTextAt[back], qsizetype(f::kTextAt[back + 1] - f::kTextAt[back])),
                 QStringLiteral("C:\\temp\\new\\x41"));
    }

    // A key path the catalogue lacks has no text, whichever end of the ordered keys it falls at.
    void whatIsNoKeyHasNoText_data() {
        QTest::addColumn<QString>("key");
        // The rows cover the empty key, one after the ASCII letters, stray dots and spaces, a
        // change of case, and a letter outside ASCII given as UTF-8 bytes.
        for (const char* key : {"", "a", "app", "app.", "app.plans.more", "App.plans", "app.plans ", "zzz",
                                "\xc3\xa9", "common.cancel."})
            QTest::newRow(key) << QString::fromUtf8(key);
    }
    void whatIsNoKeyHasNoText() {
        QFETCH(QString, key);
        const Translations& de = LocaleSettings::translations(AppLocale::de);
        QCOMPARE(Translations::indexOf(key), -1);
        QVERIFY(!de.contains(key));
        // isNull() is stricter than isEmpty(): an unknown key must be distinguishable from a key
        // with an empty text.
        QVERIFY(de.raw(key).isNull());
        // The index that indexOf() gives for an unknown key, and the first index past the end, are
        // both accepted and give a null text.
        QVERIFY(de.at(-1).isNull());
        QVERIFY(de.at(int(std::size(msg::kAllKeys))).isNull());
    }

    void everyKeyInEveryLocaleWithItsParameters() {
        QCOMPARE(int(std::size(msg::kAllKeys)), 153);
        QSet<QString> groups;
        for (AppLocale locale : kAllLocales) {
            const Translations& t = LocaleSettings::translations(locale);
            QCOMPARE(t.all().size(), 153);
            for (const MessageKeySpec& spec : msg::kAllKeys) {
                const QString key = QLatin1String(spec.key);
                QVERIFY2(t.contains(key), qPrintable(languageCode(locale) + QLatin1Char(' ') + key));
                const QString text = t.raw(key);
                QVERIFY2(!text.trimmed().isEmpty(), qPrintable(key));
                QSet<QString> expected;
                // Parameters are listed with commas, so "a,b" gives the set {a, b}. Skipping empty
                // parts matters for keys without parameters: splitting "" would otherwise yield
                // one empty name that no text contains.
                for (const QString& p :
                     QString::fromLatin1(spec.params).split(QLatin1Char(','), Qt::SkipEmptyParts))
                    expected.insert(p);
                QCOMPARE(placeholders(text), expected);
                // The group is everything before the last dot: "a.b.c" has two dots, so sections 0
                // to 1 give "a.b". The set absorbs the repeats from the other locales.
                groups.insert(key.section(QLatin1Char('.'), 0, key.count(QLatin1Char('.')) - 1));
            }
        }
        QCOMPARE(groups.size(), 17);
    }

    // Every key is read by the code, or listed as unused in one place; never both.
    void everyKeyIsReadOrListedAsUnused() {
        const QString root = qEnvironmentVariable("TW_SOURCE_DIR");
        // Without the source tree there is nothing to search, so the test is skipped instead of
        // failing.
        if (root.isEmpty())
            QSKIP("TW_SOURCE_DIR names the source tree");
        QFile list(root + QStringLiteral("/src/i18n/unused_keys.txt"));
        QVERIFY(list.open(QIODevice::ReadOnly));
        QSet<QString> unused;
        for (const QByteArray& line : list.readAll().split('\n'))
            if (!line.trimmed().isEmpty() && !line.startsWith('#'))
                unused.insert(QString::fromUtf8(line.trimmed()));
        // All sources are joined into one text, so each key needs a single search.
        QString code;
        QDirIterator it(root + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            code += QString::fromUtf8(file.readAll());
        }
        QSet<QString> known;
        for (const MessageKeySpec& spec : msg::kAllKeys) {
            const QString key = QLatin1String(spec.key);
            known.insert(key);
            // The key "common.cancel" is looked for as "msg::common::cancel(". The opening
            // parenthesis keeps a longer name with the same beginning from counting as a use. The
            // key is copied first because replace() changes the string it is called on.
            const bool read = code.contains(QStringLiteral("msg::") +
                                            QString(key).replace(QLatin1Char('.'), QStringLiteral("::")) +
                                            QLatin1Char('('));
            // Exactly one of the two must hold, so the inequality catches both a used key in the
            // list and an unused key missing from it.
            QVERIFY2(read != unused.contains(key),
                     qPrintable(key + (read ? QStringLiteral(" is read but listed as unused")
                                            : QStringLiteral(" is neither read nor listed"))));
        }
        // The loop above visits only catalogue keys, so entries of the list that name no key are
        // caught here.
        for (const QString& key : std::as_const(unused))
            QVERIFY2(known.contains(key), qPrintable(key + QStringLiteral(" is no key of the catalogue")));
    }

    void parameterisedKeysAreTheThirteenListed() {
        QStringList withParams;
        for (const MessageKeySpec& spec : msg::kAllKeys)
            if (*spec.params)
                withParams << QLatin1String(spec.key);
        QCOMPARE(withParams.size(), 13);
    }

    void noTranslateIsIdenticalEverywhere() {
        // English serves as the reference that every locale must match for the keys under
        // "no_translate.".
        const QHash<QString, QString> en = LocaleSettings::translations(AppLocale::en).all();
        for (auto it = en.begin(); it != en.end(); ++it) {
            if (!it.key().startsWith(QLatin1String("no_translate.")))
                continue;
            for (AppLocale locale : kAllLocales)
                QCOMPARE(LocaleSettings::translations(locale).raw(it.key()), it.value());
        }
    }

    void bindingTranslations_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("connecting");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("plan");
        QTest::newRow("en") << "en"
                            << "Status: x"
                            << "Connecting..."
                            << "Country:"
                            << "Plan: P";
        QTest::newRow("de") << "de"
                            << "Status: x"
                            << "Verbindung wird hergestellt..."
                            << "Land:"
                            << "Plan: P";
        QTest::newRow("es") << "es"
                            << "Estado: x"
                            << "Conectando..."
                            << "País:"
                            << "Plan: P";
        QTest::newRow("fr") << "fr"
                            << "Statut : x"
                            << "Connexion en cours..."
                            << "Pays :"
                            << "Plan : P";
        QTest::newRow("it") << "it"
                            << "Stato: x"
                            << "Connessione in corso..."
                            << "Paese:"
                            << "Piano: P";
    }

    void bindingTranslations() {
        QFETCH(QString, tag);
        LocaleSettings::setLocaleRaw(tag);
        // QTEST takes the name of a data column as its second argument and compares with that
        // column's value in the current row.
        QTEST(msg::status::status_status(QStringLiteral("x")), "status");
        QTEST(msg::status::connecting(), "connecting");
        QTEST(msg::invisible_access::country(), "country");
        QTEST(msg::app::plan_plan(QStringLiteral("P")), "plan");
    }

    void valuesAreInsertedUnchanged() {
        // A value that looks like a placeholder, or holds markup, is not touched.
        QCOMPARE(msg::app::plan_plan(QStringLiteral("{plan} <b>&")), QStringLiteral("Plan: {plan} <b>&"));
        QCOMPARE(msg::landing_page::you_are_using_tarnwick_orva_version_currentversion_but(
                     QStringLiteral("1.0.0"), QStringLiteral("2.0.0")),
                 QStringLiteral("You are using Tarnwick ORVA version 1.0.0, but the latest version is 2.0.0. "
                                "Please upgrade the application."));
        // A null string is inserted as empty text, and the blank before it stays.
        QCOMPARE(msg::status::status_status(QString()), QStringLiteral("Status: "));
    }

    void lineBreaksAreRealLineBreaks() {
        QCOMPARE(msg::error::lost_connection_to_tarnwickd_service_maybe_it_crashed_p(),
                 QStringLiteral(
                     "Lost connection to tarnwickd service (maybe it crashed).\nPlease relaunch the app."));
    }

    void localeTags_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("language");
        // The rows accept a lower-case language, then optionally a four-letter script, then
        // optionally a region of two capitals or three digits, joined by '-' or '_'. So
        // "fr-Latn-419" gives fr, while "de-CH-Latn" has its parts out of order and falls back to
        // en, as do well-formed tags of unsupported languages such as pt_BR.
        const std::pair<const char*, const char*> rows[] = {
            {"de", "de"},
            {"de-DE", "de"},
            {"de_DE", "de"},
            {"de-AT", "de"},
            {"de_Latn_CH", "de"},
            {"fr", "fr"},
            {"it_IT", "it"},
            {"es-419", "es"},
            {"DE", "en"},
            {"deu_XX", "en"},
            {"zz", "en"},
            {"", "en"},
            {"pt_BR", "en"},
            {"de_de", "en"},
            {"de-DE-x", "en"},
            {"english", "en"},
            {" de", "en"},
            // Every part in its place or the tag is not read at all.
            {"de-Latn", "de"},
            {"fr-Latn-419", "fr"},
            {"de-", "en"},
            {"de--DE", "en"},
            {"it-DEU", "en"},
            {"de-1234", "en"},
            {"de_Latn_CH_FR", "en"},
            {"de-Lat1", "en"},
            {"de-CH-Latn", "en"},
        };
        for (const auto& [tag, language] : rows)
            QTest::newRow(tag) << QString::fromLatin1(tag) << QString::fromLatin1(language);
    }

    void localeTags() {
        QFETCH(QString, tag);
        QFETCH(QString, language);
        // The returned locale, the current locale and the current texts must all agree after one
        // call.
        QCOMPARE(languageCode(LocaleSettings::setLocaleRaw(tag)), language);
        QCOMPARE(languageCode(LocaleSettings::currentLocale()), language);
        QCOMPARE(languageCode(LocaleSettings::currentTranslations().locale()), language);
    }

    void changingTheLocaleNotifiesAndSwitchesTexts() {
        // The spy is created after init() has set English, so only the changes made below are
        // counted.
        QSignalSpy spy(&LocaleSettings::instance(), &LocaleSettings::localeChanged);
        QCOMPARE(msg::common::cancel(), QStringLiteral("Cancel"));
        LocaleSettings::setLocaleRaw(QStringLiteral("de"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(msg::common::cancel(), QStringLiteral("Abbrechen"));
        LocaleSettings::setLocaleRaw(QStringLiteral("de_DE"));
        QCOMPARE(spy.count(), 1); // same locale: nothing to rebuild
    }

    void deviceLocale_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("language");
        // The character set after the dot and the modifier after '@' play no part in choosing the
        // language.
        QTest::newRow("German (Austria)") << "de_AT.UTF-8"
                                          << "de";
        QTest::newRow("Portuguese (Brazil)") << "pt_BR.UTF-8"
                                             << "en";
        QTest::newRow("French with modifier") << "fr_FR@euro"
                                              << "fr";
        QTest::newRow("C") << "C"
                           << "en";
        QTest::newRow("Italian") << "it_IT"
                                 << "it";
    }

    void deviceLocale() {
        QFETCH(QString, lang);
        QFETCH(QString, language);
        // Both variables take precedence over LANG, so values inherited from the session would
        // hide the row's own.
        qunsetenv("LC_ALL");
        qunsetenv("LC_MESSAGES");
        qputenv("LANG", lang.toUtf8());
        QCOMPARE(languageCode(AppLocaleUtils::findDeviceLocale()), language);
        // LC_ALL wins over LANG, as it does for every other program of the session.
        qputenv("LC_ALL", "es_ES.UTF-8");
        QCOMPARE(languageCode(AppLocaleUtils::findDeviceLocale()), QStringLiteral("es"));
        // The environment belongs to the process, so the override is removed once the row is done.
        qunsetenv("LC_ALL");
    }

    void supportedLocalesInOrder() {
        QStringList codes;
        for (AppLocale l : AppLocaleUtils::supportedLocales())
            codes << languageCode(l);
        // The inner parentheses keep the preprocessor from splitting the braced list at its
        // commas.
        QCOMPARE(codes, (QStringList{"en", "de", "es", "fr", "it"}));
    }
};

// Runs the tests on a core application without a GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestCatalogue)
#include "test_catalogue.moc"
