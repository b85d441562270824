#include "app/components/map/data/lat_long.h"

#include <QList>

#include <array>
#include <charconv>
#include <cmath>

double parseMapDouble(QStringView text) {
    text = text.trimmed();
    // The outline holds tens of thousands of plain ASCII decimals: those are read directly.
    // Anything else (a sign, an exponent out of range, "nan", another script's digits) goes
    // the way QString reads numbers, so that both ways give the same answer.
    std::array<char, 32> ascii;
    if (!text.isEmpty() && text.size() <= qsizetype(ascii.size())) {
        qsizetype n = 0;
        while (n < text.size() && text[n].unicode() < 0x80) {
            ascii[size_t(n)] = char(text[n].unicode());
            ++n;
        }
        double value = 0;
        if (n == text.size()) {
            const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + n, value);
            if (error == std::errc() && end == ascii.data() + n && std::isfinite(value))
                return value;
        }
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        throw MapFormatError("Invalid double");
    return value;
}

LatLong LatLong::fromString(QStringView text) {
    const QList<QStringView> parts = text.split(u',');
    if (parts.size() < 2)
        throw MapFormatError("Invalid double");
    LatLong result;
    result.longitude = parseMapDouble(parts[0]);
    result.latitude = parseMapDouble(parts[1]);
    return result;
}
