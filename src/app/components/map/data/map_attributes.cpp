/*
 * Converts geographic positions to drawing coordinates as fractions of the distance between two
 * bounds, linear in longitude and in the Mercator ordinate of the latitude. The constructor
 * projects both bound latitudes once, and latLongToPixels reuses them. The bounds must differ in
 * both directions, as their differences are divisors.
 */
#include "app/components/map/data/map_attributes.h"

#include <cmath>

namespace {
constexpr double quarterPi = 0.7853981633974483;
constexpr double degreesToRadians = 0.017453292519943295;
} // namespace

MapAttributes::MapAttributes(double mapWidth, double mapHeight, LatLong topLeft, LatLong bottomRight)
    : _mapWidth(mapWidth), _mapHeight(mapHeight), _topLeft(topLeft), _bottomRight(bottomRight),
      _yTop(mercatorYProject(topLeft.latitude)), _yBottom(mercatorYProject(bottomRight.latitude)) {}

MapAttributes MapAttributes::fromDocument(const Json& document) {
    const Json& bounds = json::requiredObject(document, "g");
    return MapAttributes(json::requiredNumber(document, "w"), json::requiredNumber(document, "h"),
                         LatLong::fromString(json::requiredString(bounds, "a")),
                         LatLong::fromString(json::requiredString(bounds, "b")));
}

double MapAttributes::mercatorYProject(double latitude) {
    return std::log(std::tan(quarterPi + (latitude * degreesToRadians) / 2));
}

QPointF MapAttributes::latLongToPixels(const LatLong& latLong, double width, double height) const {
    double longitude = latLong.longitude;
    // With a left bound of -169, longitude -175 becomes 185 and so lands to the right of 180
    // instead of left of the drawing.
    if (longitude < _topLeft.longitude && longitude > -180)
        longitude += 360;
    const double left = _topLeft.longitude * degreesToRadians;
    const double right = _bottomRight.longitude * degreesToRadians;
    const double x = (longitude * degreesToRadians - left) / (right - left) * width;
    // Ordinates grow northwards but y grows downwards, so the top bound gives 0 and the bottom one
    // height.
    const double y = (_yTop - mercatorYProject(latLong.latitude)) / (_yTop - _yBottom) * height;
    return {x, y};
}
