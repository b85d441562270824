#include "app/components/map/data/lat_long.h"

#include <QList>

double parseMapDouble(QStringView text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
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
