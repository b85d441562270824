#include "i18n/translations.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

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
void flatten(const QJsonObject& object, const QString& prefix, QHash<QString, QString>& out) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString path = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('.') + it.key();
        if (it->isObject())
            flatten(it->toObject(), path, out);
        else
            out.insert(path, it->toString());
    }
}
} // namespace

Translations::Translations(AppLocale locale) : _locale(locale) {
    QFile file(QStringLiteral(":/i18n/%1.json").arg(languageCode(locale)));
    if (file.open(QIODevice::ReadOnly))
        flatten(QJsonDocument::fromJson(file.readAll()).object(), QString(), _texts);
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
    auto& slot = self._catalogues[static_cast<int>(locale)];
    if (!slot)
        slot = new Translations(locale);
    return *slot;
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

AppLocale LocaleSettings::parseTag(const QString& tag) {
    static const QRegularExpression pattern(
        QStringLiteral("^([a-z]{2,3})(?:[_-]([A-Za-z]{4}))?(?:[_-]([A-Z]{2}|[0-9]{3}))?$"));
    const auto m = pattern.match(tag);
    if (!m.hasMatch())
        return AppLocale::en;
    return match(m.captured(1), m.captured(2), m.captured(3));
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
    const QString language = base.section(QRegularExpression(QStringLiteral("[_-]")), 0, 0);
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

QList<AppLocale> supportedLocales() {
    return {std::begin(kAllLocales), std::end(kAllLocales)};
}

} // namespace AppLocaleUtils
