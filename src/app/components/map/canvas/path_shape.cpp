#include "app/components/map/canvas/path_shape.h"

PathShape::PathShape(QPainterPath path, ShapePaint paint, GestureCallbackMap gestureCallbackMap,
                     HitTestBehavior hitTestBehavior)
    : Shape(std::move(paint), std::move(gestureCallbackMap), hitTestBehavior), _path(std::move(path)) {}

bool PathShape::isInside(QPointF point) const {
    // The bounds are cached by the path; most shapes are rejected here.
    return _path.controlPointRect().contains(point) && _path.contains(point);
}
