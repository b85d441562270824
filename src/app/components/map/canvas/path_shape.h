#pragma once

#include "app/components/map/canvas/shape_handler.h"

#include <QPainterPath>

// A shape given by a path. A point is inside when the path's fill rule says so, whether the
// path was filled or stroked.
class PathShape : public Shape {
public:
    PathShape(QPainterPath path, ShapePaint paint, GestureCallbackMap gestureCallbackMap,
              HitTestBehavior hitTestBehavior = HitTestBehavior::opaque);

    bool isInside(QPointF point) const override;
    const QPainterPath& path() const { return _path; }

private:
    QPainterPath _path;
};
