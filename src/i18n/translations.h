#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>

// The five locales, in the order of every list of locales in the client.
enum class AppLocale { en, de, es, fr, it };

inline constexpr AppLocale kAllLocales[] = {AppLocale::en, AppLocale::de, AppLocale::es, AppLocale::fr,
                                            AppLocale::it};

QString languageCode(AppLocale locale);

struct MessageKeySpec {
    const char* key;
    const char* params; // comma-separated parameter names, empty for a plain text
};

// One locale's catalogue: key path -> text with {name} placeholders. The texts are constant data
// compiled into the program; a catalogue is only the locale that selects them.
class Translations {
public:
    explicit Translations(AppLocale locale) : _locale(locale) {}

    AppLocale locale() const { return _locale; }
    bool contains(const QString& key) const { return indexOf(key) >= 0; }
    // The text of a dotted key path; empty when it is no key.
    QString raw(const QString& key) const;
    // The text at a key's index (the generated accessors know it).
    QString at(int index) const;
    // Every key with its text.
    QHash<QString, QString> all() const;

    // The index of a key path, -1 when it is none.
    static int indexOf(const QString& key);
    // Reads a key from the current locale's catalogue.
    static QString text(int index);
    // Inserts the named parameters unchanged, in one pass (a value is never re-scanned).
    static QString format(int index, std::initializer_list<std::pair<QString, QString>> params);
    static QString substitute(const QString& pattern,
                              std::initializer_list<std::pair<QString, QString>> params);

private:
    AppLocale _locale;
};

// The current locale and its catalogue. `localeChanged` plays the role of the root locale
// holder: the root view rebuilds when it fires.
class LocaleSettings : public QObject {
    Q_OBJECT
public:
    static LocaleSettings& instance();

    // Selects the locale a language tag names (English when it names none) and makes it current.
    static AppLocale setLocaleRaw(const QString& tag);
    static AppLocale currentLocale() { return instance()._current; }
    static const Translations& currentTranslations();
    static const Translations& translations(AppLocale locale);

    // The locale a tag selects, without changing anything.
    static AppLocale parseTag(const QString& tag);
    // The matching rule: same language wins (the locales differ by language alone), else English.
    static AppLocale match(const QString& language, const QString& script, const QString& country);

signals:
    void localeChanged(AppLocale locale);

private:
    LocaleSettings() = default;
    static LocaleSettings* _instance;
    AppLocale _current = AppLocale::en;
};

namespace AppLocaleUtils {
// Best match for the desktop's current locale (LC_ALL, LC_MESSAGES, LANG, as the toolkit reads them).
AppLocale findDeviceLocale();
// The language the client runs in: the saved one when there is one, else the desktop's.
QString languageOrDevice(const std::optional<QString>& saved);
// The same rule for a given desktop locale name such as "de_AT" or "pt-BR".
AppLocale localeForSystemName(const QString& name);
QList<AppLocale> supportedLocales();
} // namespace AppLocaleUtils
