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

#include <functional>

class TestCatalogue : public QObject {
    Q_OBJECT

    static QSet<QString> placeholders(const QString& text) {
        static const QRegularExpression re(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
        QSet<QString> out;
        for (auto it = re.globalMatch(text); it.hasNext();)
            out.insert(it.next().captured(1));
        return out;
    }

private slots:
    void init() { LocaleSettings::setLocaleRaw(QStringLiteral("en")); }

    // First in this process: no catalogue is read yet. One read ahead is the catalogue read at
    // its first use, and reading ahead again keeps it.
    void aCatalogueReadAheadIsTheCatalogue() {
        LocaleSettings::loadAhead(AppLocale::it);
        const Translations& ahead = LocaleSettings::translations(AppLocale::it);
        QCOMPARE(ahead.locale(), AppLocale::it);
        QVERIFY(!ahead.all().isEmpty());
        QCOMPARE(ahead.all(), Translations(AppLocale::it).all());
        LocaleSettings::loadAhead(AppLocale::it);
        QCOMPARE(&LocaleSettings::translations(AppLocale::it), &ahead);
    }

    // The catalogue reader against the toolkit's JSON document, on every bundled catalogue, and
    // on the escapes and nesting a catalogue may hold.
    void aCatalogueReadsAsTheJsonDocument_data() {
        QTest::addColumn<QByteArray>("json");
        for (AppLocale locale : kAllLocales) {
            QFile file(QStringLiteral(":/i18n/%1.json").arg(languageCode(locale)));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QTest::newRow(qPrintable(languageCode(locale))) << file.readAll();
        }
        QTest::newRow("escapes") << QByteArray(
            "{\"a\": {\"q\": \"say \\\"hi\\\"\\n\\ttab \\\\ \\/ \\u00e9 "
            "\\ud83d\\ude00 \\u20ac\", \"b\": {\"c\": \"deep\", \"d\": \"\"}}, "
            "\"e\": \"caf\\u00e9 \xc3\xa9 \xe2\x82\xac\"}");
        QTest::newRow("empty") << QByteArray("{ }");
    }
    void aCatalogueReadsAsTheJsonDocument() {
        QFETCH(QByteArray, json);
        QHash<QString, QString> expected;
        const std::function<void(const QJsonObject&, const QString&)> flatten = [&](const QJsonObject& object,
                                                                                    const QString& prefix) {
            for (auto it = object.begin(); it != object.end(); ++it) {
                const QString path = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('.') + it.key();
                if (it->isObject())
                    flatten(it->toObject(), path);
                else
                    expected.insert(path, it->toString());
            }
        };
        flatten(QJsonDocument::fromJson(json).object(), QString());
        QCOMPARE(Translations::read(json), expected);
        if (QTest::currentDataTag() == QByteArrayLiteral("escapes")) {
            QCOMPARE(expected.size(), 4);
            QCOMPARE(expected.value(QStringLiteral("a.b.c")), QStringLiteral("deep"));
            QVERIFY(expected.value(QStringLiteral("a.q"))
                        .endsWith(QString::fromUtf8("\xc3\xa9 \xf0\x9f\x98\x80 \xe2\x82\xac")));
        }
    }

    // What is no catalogue gives no texts, and the keys show instead.
    void whatIsNoCatalogueGivesNoTexts_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("cut short") << QByteArray("{\"a\": {\"b\": \"text\"");
        QTest::newRow("a number") << QByteArray("{\"a\": \"text\", \"b\": 1}");
        QTest::newRow("a list") << QByteArray("{\"a\": [\"text\"]}");
        QTest::newRow("a text alone") << QByteArray("\"text\"");
        QTest::newRow("trailing bytes") << QByteArray("{\"a\": \"text\"} x");
        QTest::newRow("nothing") << QByteArray();
    }
    void whatIsNoCatalogueGivesNoTexts() {
        QFETCH(QByteArray, json);
        QVERIFY(Translations::read(json).isEmpty());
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
                for (const QString& p :
                     QString::fromLatin1(spec.params).split(QLatin1Char(','), Qt::SkipEmptyParts))
                    expected.insert(p);
                QCOMPARE(placeholders(text), expected);
                groups.insert(key.section(QLatin1Char('.'), 0, key.count(QLatin1Char('.')) - 1));
            }
        }
        QCOMPARE(groups.size(), 17);
    }

    // Every key is read by the code, or listed as unused in one place; never both.
    void everyKeyIsReadOrListedAsUnused() {
        const QString root = qEnvironmentVariable("TW_SOURCE_DIR");
        if (root.isEmpty())
            QSKIP("TW_SOURCE_DIR names the source tree");
        QFile list(root + QStringLiteral("/src/i18n/unused_keys.txt"));
        QVERIFY(list.open(QIODevice::ReadOnly));
        QSet<QString> unused;
        for (const QByteArray& line : list.readAll().split('\n'))
            if (!line.trimmed().isEmpty() && !line.startsWith('#'))
                unused.insert(QString::fromUtf8(line.trimmed()));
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
            const bool read = code.contains(QStringLiteral("msg::") +
                                            QString(key).replace(QLatin1Char('.'), QStringLiteral("::")) +
                                            QLatin1Char('('));
            QVERIFY2(read != unused.contains(key),
                     qPrintable(key + (read ? QStringLiteral(" is read but listed as unused")
                                            : QStringLiteral(" is neither read nor listed"))));
        }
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
        const Translations& en = LocaleSettings::translations(AppLocale::en);
        for (auto it = en.all().begin(); it != en.all().end(); ++it) {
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
        QCOMPARE(languageCode(LocaleSettings::setLocaleRaw(tag)), language);
        QCOMPARE(languageCode(LocaleSettings::currentLocale()), language);
        QCOMPARE(languageCode(LocaleSettings::currentTranslations().locale()), language);
    }

    void changingTheLocaleNotifiesAndSwitchesTexts() {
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
        qunsetenv("LC_ALL");
        qunsetenv("LC_MESSAGES");
        qputenv("LANG", lang.toUtf8());
        QCOMPARE(languageCode(AppLocaleUtils::findDeviceLocale()), language);
        // LC_ALL wins over LANG, as it does for every other program of the session.
        qputenv("LC_ALL", "es_ES.UTF-8");
        QCOMPARE(languageCode(AppLocaleUtils::findDeviceLocale()), QStringLiteral("es"));
        qunsetenv("LC_ALL");
    }

    void supportedLocalesInOrder() {
        QStringList codes;
        for (AppLocale l : AppLocaleUtils::supportedLocales())
            codes << languageCode(l);
        QCOMPARE(codes, (QStringList{"en", "de", "es", "fr", "it"}));
    }
};

QTEST_GUILESS_MAIN(TestCatalogue)
#include "test_catalogue.moc"
