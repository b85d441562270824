/*
 * Validates dotted IPv4 text and picks it out of longer text. A search by pattern finds the
 * candidate, isValidIPv4() splits it into four parts, and each part goes through an integer parser
 * that reports bad or oversized input as no value.
 */
#include "app/utils/small_functions.h"

#include <QRegularExpression>
#include <QStringList>

#include <limits>
#include <optional>

namespace {

int digitValue(QChar c, int radix) {
    const char16_t u = c.unicode();
    int v = -1;
    if (u >= u'0' && u <= u'9')
        v = u - u'0';
    else if (u >= u'a' && u <= u'f')
        v = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        v = u - u'A' + 10;
    // A letter under radix 10 yields 10 or more and is refused here; under radix 16 it passes.
    return v < radix ? v : -1;
}

// Reads one part as an integer literal; none when it is not one or does not fit 64 bits.
std::optional<qint64> parseIntegerLiteral(const QString& raw) {
    const QString s = raw.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    int radix = 10;
    if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        radix = 16;
        i += 2;
    }
    if (i >= s.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range reaches one further than the positive one.
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; i < s.size(); ++i) {
        const int d = digitValue(s[i], radix);
        if (d < 0)
            return std::nullopt;
        // Tests before multiplying, because signed overflow is undefined. In decimal,
        // -922337203685477580 may still take the digit 8, which gives exactly the minimum, but a 9
        // is refused.
        if (value < (kMin + d) / radix)
            return std::nullopt;
        value = value * radix - d;
    }
    if (negative)
        return value;
    // The minimum has no positive counterpart, so negating it would overflow.
    if (value == kMin)
        return std::nullopt;
    return -value;
}

} // namespace

bool isValidIPv4(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        const std::optional<qint64> value = parseIntegerLiteral(part);
        // A part of 0x10 counts as 16 and passes, while 256, -1 or an empty part fails the whole
        // text.
        if (!value || *value < 0 || *value > 255)
            return false;
    }
    return true;
}

QString getIPv4FromString(const QString& text) {
    static const QRegularExpression quad(QStringLiteral("(\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3})"));
    const QRegularExpressionMatch match = quad.match(text);
    if (!match.hasMatch())
        return QString();
    const QString found = match.captured(1);
    return isValidIPv4(found) ? found : QString();
}
