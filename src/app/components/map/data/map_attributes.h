#pragma once

#include "app/components/map/data/lat_long.h"
#include "shared/common.h"

#include <QPointF>

// The geometry of the outline document: its size in drawing units and its geographic
// bounds, with the Mercator projection that places a position on the drawing.
class MapAttributes {
public:
    MapAttributes(double mapWidth, double mapHeight, LatLong topLeft, LatLong bottomRight);
    // From the decoded document ("w", "h" and the bounds "g"."a" and "g"."b").
    static MapAttributes fromDocument(const Json& document);

    double mapWidth() const { return _mapWidth; }
    double mapHeight() const { return _mapHeight; }
    const LatLong& topLeft() const { return _topLeft; }
    const LatLong& bottomRight() const { return _bottomRight; }

    // Position of `latLong` on a drawing of `width` x `height`. Longitudes between -180 and
    // the left bound (both excluded) belong to the right edge. Nothing is clamped.
    QPointF latLongToPixels(const LatLong& latLong, double width, double height) const;

    static double mercatorYProject(double latitude);

private:
    double _mapWidth;
    double _mapHeight;
    LatLong _topLeft;
    LatLong _bottomRight;
    // Mercator ordinates of the two bounds, needed by every projection.
    double _yTop;
    double _yBottom;
};
