/*
 * Turns a dotted version text into a single number for comparison and keeps the text beside it.
 * Unreadable text does not throw: it is logged and the number stays 0, level with "0.0.0".
 */
#include "models/version_model.h"

#include "config/config.h"
#include "runtime/log_desktop.h"

std::optional<qint64> TarnwickVersion::parseVersionNumber(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() < 3)
        return std::nullopt;
    qint64 numbers[3];
    for (int i = 0; i < 3; ++i) {
        const QString& part = parts[i];
        // Decimal digits only: "3-beta", "" and "+1" are not version numbers.
        if (part.isEmpty() || part.size() > 9)
            return std::nullopt;
        for (QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        numbers[i] = part.toLongLong();
    }
    // "2.13.4" becomes 2013004. Minor and patch must stay below 1000 for the numbers to sort as
    // versions do.
    return numbers[0] * 1000000 + numbers[1] * 1000 + numbers[2];
}

TarnwickVersion::TarnwickVersion(const Json& json) : version(json::requiredString(json, "version")) {
    if (auto number = parseVersionNumber(version))
        versionNumber = *number;
    else
        logger().error(QStringLiteral("Unknown version number from platform API: ") + version);
}

QCoro::Task<TarnwickVersion> TarnwickVersion::currentAppVersion() {
    co_return TarnwickVersion(Json{{"version", Config::APP_VERSION}});
}
