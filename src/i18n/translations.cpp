#include "i18n/translations.h"

#include <QFile>
#include <QLocale>

#include <nlohmann/json.hpp>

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
// Reads the catalogue's nested objects straight into the table, each text under its dotted
// path: no document is built on the way.
class CatalogueReader : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit CatalogueReader(QHash<QString, QString>& out) : _out(out) {}

    bool key(string_t& name) override {
        _key = name;
        return true;
    }
    bool start_object(std::size_t) override {
        if (_depth++ > 0)
            push(_key);
        return true;
    }
    bool end_object() override {
        if (--_depth > 0)
            _path.resize(_ends.takeLast());
        return true;
    }
    bool string(string_t& text) override {
        if (_depth == 0)
            return false;
        const qsizetype end = _path.size();
        push(_key);
        _out.insert(_path, QString::fromUtf8(text.data(), qsizetype(text.size())));
        _path.resize(end);
        _ends.removeLast();
        return true;
    }
    // Only objects and texts belong in a catalogue.
    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t) override { return false; }
    bool number_unsigned(number_unsigned_t) override { return false; }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool binary(binary_t&) override { return false; }
    bool start_array(std::size_t) override { return false; }
    bool end_array() override { return false; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    void push(const std::string& name) {
        _ends.append(_path.size());
        if (!_path.isEmpty())
            _path += QLatin1Char('.');
        _path += QString::fromUtf8(name.data(), qsizetype(name.size()));
    }

    QHash<QString, QString>& _out;
    std::string _key;
    QString _path;
    QList<qsizetype> _ends;
    int _depth = 0;
};
} // namespace

QHash<QString, QString> Translations::read(const QByteArray& json) {
    QHash<QString, QString> texts;
    texts.reserve(json.count('"') / 4);
    CatalogueReader reader(texts);
    if (!nlohmann::json::sax_parse(json.constData(), json.constData() + json.size(), &reader))
        texts.clear(); // a broken catalogue shows its keys, as a missing one does
    return texts;
}

Translations::Translations(AppLocale locale) : _locale(locale) {
    QFile file(QStringLiteral(":/i18n/%1.json").arg(languageCode(locale)));
    if (file.open(QIODevice::ReadOnly))
        _texts = read(file.readAll());
}

QString Translations::text(const char* key) {
    return LocaleSettings::currentTranslations().raw(QLatin1String(key));
}

QString Translations::format(const char* key, std::initializer_list<std::pair<QString, QString>> params) {
    return substitute(text(key), params);
}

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
        if (!replaced)
            out += QStringView(pattern).mid(open, close - open + 1);
        i = close + 1;
    }
    return out;
}

LocaleSettings* LocaleSettings::_instance = nullptr;

LocaleSettings& LocaleSettings::instance() {
    if (!_instance)
        _instance = new LocaleSettings();
    return *_instance;
}

const Translations& LocaleSettings::translations(AppLocale locale) {
    auto& self = instance();
    const int index = static_cast<int>(locale);
    auto& slot = self._catalogues[index];
    if (!slot)
        slot = self._ahead[index].valid() ? self._ahead[index].get() : new Translations(locale);
    return *slot;
}

void LocaleSettings::loadAhead(AppLocale locale) {
    auto& self = instance();
    const int index = static_cast<int>(locale);
    if (self._catalogues[index] || self._ahead[index].valid())
        return;
    self._ahead[index] = std::async(std::launch::async, [locale] { return new Translations(locale); });
}

const Translations& LocaleSettings::currentTranslations() {
    return translations(instance()._current);
}

AppLocale LocaleSettings::match(const QString& language, const QString& /*script*/,
                                const QString& /*country*/) {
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
    for (QStringView part : QStringView(tag).split(u'-'))
        for (QStringView piece : part.split(u'_'))
            rest.append(piece);
    QStringView language, script, region;
    if (rest.size() > 3)
        return AppLocale::en;
    language = rest.takeFirst();
    if (!allOf(language, 2, isLower) && !allOf(language, 3, isLower))
        return AppLocale::en;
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
        if (!value.isEmpty())
            return localeForSystemName(value);
    }
    return localeForSystemName(QLocale::system().name());
}

QString languageOrDevice(const std::optional<QString>& saved) {
    return saved ? *saved : languageCode(findDeviceLocale());
}

QList<AppLocale> supportedLocales() {
    return {std::begin(kAllLocales), std::end(kAllLocales)};
}

} // namespace AppLocaleUtils
