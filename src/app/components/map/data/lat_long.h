#pragma once

#include <QStringView>

#include <stdexcept>

// A number in the outline document (or in its bounds) that does not parse.
class MapFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses one decimal number of the outline document; throws MapFormatError("Invalid double").
double parseMapDouble(QStringView text);

// A geographic position in decimal degrees.
struct LatLong {
    double latitude = 0;
    double longitude = 0;

    // "longitude,latitude", the form of the document's bounds.
    static LatLong fromString(QStringView text);

    bool operator==(const LatLong& other) const = default;
};
