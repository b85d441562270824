/*
 * Finds the client's texts in constant tables and decides which of the five locales supplies them.
 * A key becomes an index by binary search, and index and locale together select a slice of one
 * shared character block. LocaleSettings holds the current locale, which text and format read on
 * each call, so a change shows in the next text fetched. Language tags and desktop locale names
 * are both reduced to a language code, and whatever matches no locale ends as English.
 */
#include "i18n/translations.h"

#include "i18n/catalogue_data.h"

#include <QLocale>

#include <iterator>

QString languageCode(AppLocale locale) {
    switch (locale) {
    case AppLocale::en:
        return QStringLiteral("en");
    case AppLocale::de:
        return QStringLiteral("de");
    case AppLocale::es:
        return QStringLiteral("es");
    case AppLocale::fr:
        return QStringLiteral("fr");
    case AppLocale::it:
        return QStringLiteral("it");
    }
    return QStringLiteral("en");
}

namespace {
// The keys must be in byte order for the lookup by halving: the build refuses them otherwise.
constexpr int compareKeys(const char* a, const char* b) {
    // Stops at the first difference or at the end of the first key, so "app" sorts before
    // "app.name": 0 minus the code of "." is negative.
    for (; *a && *a == *b; ++a, ++b) {
    }
    return int(static_cast<unsigned char>(*a)) - int(static_cast<unsigned char>(*b));
}
// Equal neighbours fail as well, so a duplicate key stops the build.
constexpr bool keysInOrder() {
    for (int i = 1; i < catalogue::kKeys; ++i)
        if (compareKeys(catalogue::kKeyChars + catalogue::kKeyAt[i - 1],
                        catalogue::kKeyChars + catalogue::kKeyAt[i]) >= 0)
            return false;
    return true;
}
static_assert(keysInOrder(), "the catalogue's keys are not in byte order");
static_assert(catalogue::kLocales == int(std::size(kAllLocales)));
// Each text ends where the next begins, so the table needs one closing offset; the extra 1 is the
// terminating zero of the character array.
static_assert(std::size(catalogue::kTextChars) == catalogue::kTextAt[catalogue::kLocales * catalogue::kKeys] + 1,
              "the catalogue's texts and their offsets disagree");

QLatin1StringView keyAt(int index) {
    return QLatin1StringView(catalogue::kKeyChars + catalogue::kKeyAt[index]);
}
} // namespace

int Translations::indexOf(const QString& key) {
    int low = 0;
    // The key, if present, lies in the range from low up to but excluding high. Each step drops
    // the middle from that range, so the loop ends.
    int high = catalogue::kKeys;
    while (low < high) {
        const int middle = (low + high) / 2;
        // Keys are ASCII: comparing UTF-16 units orders them as their bytes.
        const int order = QStringView(key).compare(keyAt(middle), Qt::CaseSensitive);
        if (order == 0)
            return middle;
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return -1;
}

QString Translations::at(int index) const {
    // Covers the -1 that indexOf returns, which is why raw can pass its result straight on.
    if (index < 0 || index >= catalogue::kKeys)
        return QString();
    // Texts lie locale by locale in enum order: with 100 keys, key 7 of es (value 2) would be slot
    // 207.
    const int slot = static_cast<int>(_locale) * catalogue::kKeys + index;
    const std::uint32_t begin = catalogue::kTextAt[slot];
    return QString::fromUtf8(catalogue::kTextChars + begin, qsizetype(catalogue::kTextAt[slot + 1] - begin));
}

QString Translations::raw(const QString& key) const {
    return at(indexOf(key));
}

QHash<QString, QString> Translations::all() const {
    QHash<QString, QString> texts;
    texts.reserve(catalogue::kKeys);
    for (int i = 0; i < catalogue::kKeys; ++i)
        texts.insert(QString(keyAt(i)), at(i));
    return texts;
}

QString Translations::text(int index) {
    return LocaleSettings::currentTranslations().at(index);
}

QString Translations::format(int index, std::initializer_list<std::pair<QString, QString>> params) {
    return substitute(text(index), params);
}

// Scans the pattern once and appends to a separate string, so braces inside a value are not read
// again: "{a} of {b}" with a = "{b}" and b = "5" gives "{b} of 5".
QString Translations::substitute(const QString& pattern,
                                 std::initializer_list<std::pair<QString, QString>> params) {
    QString out;
    out.reserve(pattern.size() + 32);
    qsizetype i = 0;
    while (i < pattern.size()) {
        const qsizetype open = pattern.indexOf(QLatin1Char('{'), i);
        if (open < 0) {
            out += QStringView(pattern).mid(i);
            break;
        }
        const qsizetype close = pattern.indexOf(QLatin1Char('}'), open);
        // An opening brace without a closing one is plain text, as is everything after it.
        if (close < 0) {
            out += QStringView(pattern).mid(i);
            break;
        }
        out += QStringView(pattern).mid(i, open - i);
        const QStringView name = QStringView(pattern).mid(open + 1, close - open - 1);
        bool replaced = false;
        for (const auto& [key, value] : params) {
            if (name == key) {
                out += value;
                replaced = true;
                break;
            }
        }
        // An unknown name stays visible with its braces.
        if (!replaced)
            out += QStringView(pattern).mid(open, close - open + 1);
        i = close + 1;
    }
    return out;
}

LocaleSettings* LocaleSettings::_instance = nullptr;

LocaleSettings& LocaleSettings::instance() {
    // Created on first use and not deleted in this code, so the reference stays valid for later
    // callers.
    if (!_instance)
        _instance = new LocaleSettings();
    return *_instance;
}

const Translations& LocaleSettings::translations(AppLocale locale) {
    // Indexed by the enum's value, so the entries must follow the order of AppLocale; the
    // assertion below checks only their number.
    static const Translations catalogues[] = {Translations(AppLocale::en), Translations(AppLocale::de),
                                              Translations(AppLocale::es), Translations(AppLocale::fr),
                                              Translations(AppLocale::it)};
    static_assert(std::size(catalogues) == std::size(kAllLocales));
    return catalogues[static_cast<int>(locale)];
}

const Translations& LocaleSettings::currentTranslations() {
    return translations(instance()._current);
}

AppLocale LocaleSettings::match(const QString& language, const QString& /*script*/,
                                const QString& /*country*/) {
    // Script and country play no part: "de" selects German with any region, and "pt" falls through
    // to English.
    for (AppLocale locale : kAllLocales)
        if (languageCode(locale) == language)
            return locale;
    return AppLocale::en;
}

namespace {
bool allOf(QStringView text, qsizetype length, bool (*accepts)(char16_t)) {
    if (text.size() != length)
        return false;
    for (QChar c : text)
        if (!accepts(c.unicode()))
            return false;
    return true;
}
bool isLower(char16_t c) { return c >= u'a' && c <= u'z'; }
bool isUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }
bool isLetter(char16_t c) { return isLower(c) || isUpper(c); }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
} // namespace

AppLocale LocaleSettings::parseTag(const QString& tag) {
    // language[-Script][-REGION], "_" or "-" between the parts: "de", "de-DE", "zh_Hant_TW",
    // "es-419". Read by hand: a regular expression here would load and compile PCRE2 on every
    // start for one short string.
    QList<QStringView> rest;
    // Splitting at both separators lets a tag mix them. An empty tag still yields one empty piece,
    // so takeFirst has something to take, and the length test then rejects it.
    for (QStringView part : QStringView(tag).split(u'-'))
        for (QStringView piece : part.split(u'_'))
            rest.append(piece);
    QStringView language, script, region;
    if (rest.size() > 3)
        return AppLocale::en;
    language = rest.takeFirst();
    if (!allOf(language, 2, isLower) && !allOf(language, 3, isLower))
        return AppLocale::en;
    // Script and region are optional but fixed in order and case. A piece that fits neither place
    // remains in the list and turns the whole tag into English: "de-DE" gives German, "de-de" and
    // "de-DE-Latn" do not.
    if (!rest.isEmpty() && allOf(rest.first(), 4, isLetter))
        script = rest.takeFirst();
    if (!rest.isEmpty() && (allOf(rest.first(), 2, isUpper) || allOf(rest.first(), 3, isDigit)))
        region = rest.takeFirst();
    if (!rest.isEmpty())
        return AppLocale::en;
    return match(language.toString(), script.toString(), region.toString());
}

AppLocale LocaleSettings::setLocaleRaw(const QString& tag) {
    auto& self = instance();
    const AppLocale locale = parseTag(tag);
    const bool changed = locale != self._current;
    // Stored before the signal, so a slot that fetches texts already gets the new locale.
    // Selecting the current locale again emits nothing.
    self._current = locale;
    if (changed)
        emit self.localeChanged(locale);
    return locale;
}

namespace AppLocaleUtils {

AppLocale localeForSystemName(const QString& name) {
    // "de_AT.UTF-8@euro" -> language "de"; QLocale parses the rest.
    QString base = name.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    if (base.isEmpty() || base == QLatin1String("C") || base == QLatin1String("POSIX"))
        return AppLocale::en;
    const QLocale locale(base);
    qsizetype cut = 0;
    // The language is cut from the name itself, "de" from "de_AT"; QLocale supplies only script
    // and territory.
    while (cut < base.size() && base[cut] != u'_' && base[cut] != u'-')
        ++cut;
    const QString language = base.left(cut);
    return LocaleSettings::match(language, QLocale::scriptToCode(locale.script()),
                                 QLocale::territoryToCode(locale.territory()));
}

AppLocale findDeviceLocale() {
    // Read the environment each time, as the desktop session sets it, in POSIX priority order.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(var);
        // The first variable that is not empty decides alone: LC_ALL=pl gives English even when
        // LANG names German.
        if (!value.isEmpty())
            return localeForSystemName(value);
    }
    return localeForSystemName(QLocale::system().name());
}

QString languageOrDevice(const std::optional<QString>& saved) {
    // A saved value is returned unchecked; parseTag is what later turns an unusable one into
    // English.
    return saved ? *saved : languageCode(findDeviceLocale());
}

QList<AppLocale> supportedLocales() {
    return {std::begin(kAllLocales), std::end(kAllLocales)};
}

} // namespace AppLocaleUtils
