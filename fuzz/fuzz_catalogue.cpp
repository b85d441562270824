// The catalogue formatter: parameters are inserted unchanged in one pass, in every locale, for
// any value (a value holding "{name}" is never expanded again) and any pattern.
#include "support.h"

#include "i18n/messages.h"
#include "i18n/translations.h"

#include <QRegularExpression>

namespace {
using Params = QList<std::pair<QString, QString>>;

// Each "{...}" up to the first "}" is a placeholder; a known name takes its value.
QString reference(const QString& pattern, const Params& params) {
    static const QRegularExpression placeholder(QStringLiteral("\\{[^}]*\\}"));
    QString out;
    qsizetype at = 0;
    auto it = placeholder.globalMatch(pattern);
    while (it.hasNext()) {
        const auto m = it.next();
        out += pattern.mid(at, m.capturedStart() - at);
        const QString name = m.captured().mid(1, m.capturedLength() - 2);
        QString piece = m.captured();
        for (const auto& [key, value] : params)
            if (key == name) {
                piece = value;
                break;
            }
        out += piece;
        at = m.capturedEnd();
    }
    return out + pattern.mid(at);
}

QString substitute(const QString& pattern, const Params& p) {
    switch (p.size()) {
    case 0:
        return Translations::substitute(pattern, {});
    case 1:
        return Translations::substitute(pattern, {p[0]});
    default:
        return Translations::substitute(pattern, {p[0], p[1]});
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzInit();
    if (size < 1)
        return 0;
    const QList<QByteArray> parts = fuzzBytes(data + 1, size - 1).split('\0');
    auto part = [&parts](qsizetype i) { return i < parts.size() ? QString::fromUtf8(parts[i]) : QString(); };

    if (data[0] & 0x80) {
        // Any pattern, with up to two parameters named by the input.
        Params params;
        for (qsizetype i = 1; i + 1 < parts.size() && params.size() < 2; i += 2)
            params.append({part(i), part(i + 1)});
        const QString pattern = part(0);
        FUZZ_CHECK(substitute(pattern, params) == reference(pattern, params));
        return 0;
    }

    // A key of the catalogue with its own parameter names, in every locale.
    const qsizetype count = qsizetype(std::size(msg::kAllKeys));
    const MessageKeySpec& spec = msg::kAllKeys[data[0] % count];
    Params params;
    const QStringList names = QString::fromLatin1(spec.params).split(u',', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < names.size() && i < 2; ++i)
        params.append({names[i], part(i)});
    for (AppLocale locale : kAllLocales) {
        const QString pattern = LocaleSettings::translations(locale).raw(QString::fromLatin1(spec.key));
        FUZZ_CHECK(!pattern.isEmpty());
        const QString text = substitute(pattern, params);
        FUZZ_CHECK(text == reference(pattern, params));
        for (const auto& [name, value] : std::as_const(params))
            FUZZ_CHECK(text.contains(value));
    }
    return 0;
}
