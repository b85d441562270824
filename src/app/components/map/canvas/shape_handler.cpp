/*
 * Finds which shapes lie under a tap and runs their callbacks, topmost first. Shapes are stored in
 * the order they are added, so a later one counts as lying above an earlier one. The handler also
 * gathers the gesture types of its shapes, which lets it drop a tap before any hit test when none
 * of them registered for it.
 */
#include "app/components/map/canvas/shape_handler.h"

#include <ranges>

Shape::Shape(ShapePaint paint, GestureCallbackMap gestureCallbackMap, HitTestBehavior hitTestBehavior)
    : _paint(std::move(paint)), _gestureCallbackMap(std::move(gestureCallbackMap)),
      _hitTestBehavior(hitTestBehavior) {
    // A zero width means a hairline to some painters and nothing to others; keep it visible.
    if (_paint.strokeWidth == 0)
        _paint.strokeWidth = 0.001;
}

std::set<GestureType> Shape::registeredGestures() const {
    std::set<GestureType> types;
    for (const auto& [type, callback] : _gestureCallbackMap)
        types.insert(type);
    return types;
}

std::function<void()> Shape::getCallbackFromGesture(const Gesture& gesture) const {
    const auto entry = _gestureCallbackMap.find(gesture.type);
    if (entry == _gestureCallbackMap.end() || !entry->second || !gesture.details)
        return [] {};
    // Callback and details are captured by value, so the returned function stays valid after the
    // gesture is gone.
    return [callback = entry->second, details = gesture.details] { callback(*details); };
}

void ShapeHandler::addShape(std::unique_ptr<Shape> shape) {
    for (GestureType type : shape->registeredGestures())
        _registeredGestures.insert(type);
    _shapes.push_back(std::move(shape));
}

std::vector<const Shape*> ShapeHandler::touchedShapes(QPointF point) const {
    std::vector<const Shape*> touched;
    // Topmost first. A plain reverse loop: clang 14 cannot compile libstdc++ 12's views (fuzz build).
    for (auto it = _shapes.rbegin(); it != _shapes.rend(); ++it) {
        const auto& shape = *it;
        if (!shape->isInside(point))
            continue;
        touched.push_back(shape.get());
        // With A, B and C added in that order and only B opaque, a point inside all three yields
        // C, then B.
        if (shape->hitTestBehavior() == HitTestBehavior::opaque)
            break;
    }
    return touched;
}

void ShapeHandler::handleGestureEvent(const Gesture& gesture) {
    if (!gesture.details)
        return;
    const QPointF point = TouchCanvasUtil::getPointFromGestureDetail(*gesture.details);
    if (!_registeredGestures.contains(GestureType::onTapUp))
        return;
    for (const Shape* shape : touchedShapes(point)) {
        // An opaque shape without a tap callback does nothing here, yet it has already hidden the
        // shapes below it.
        if (shape->gestureCallbackMap().contains(GestureType::onTapUp))
            shape->getCallbackFromGesture(gesture)();
    }
}
