#pragma once

#include "app/components/map/canvas/gesture.h"

#include <QColor>
#include <QPointF>

#include <memory>
#include <set>
#include <vector>

enum class PaintingStyle { fill, stroke };

// The paint a shape was drawn with.
struct ShapePaint {
    QColor color;
    PaintingStyle style = PaintingStyle::fill;
    double strokeWidth = 0;
};

// Whether a hit on a shape ends the search for touched shapes (opaque) or lets the shapes
// below be touched as well (translucent).
enum class HitTestBehavior { opaque, translucent };

// A drawn shape with the gestures it answers.
class Shape {
public:
    Shape(ShapePaint paint, GestureCallbackMap gestureCallbackMap,
          HitTestBehavior hitTestBehavior = HitTestBehavior::opaque);
    virtual ~Shape() = default;

    virtual bool isInside(QPointF point) const = 0;

    const ShapePaint& paint() const { return _paint; }
    HitTestBehavior hitTestBehavior() const { return _hitTestBehavior; }
    const GestureCallbackMap& gestureCallbackMap() const { return _gestureCallbackMap; }
    std::set<GestureType> registeredGestures() const;
    // Calls the entry for the gesture's type with its details; does nothing without one.
    std::function<void()> getCallbackFromGesture(const Gesture& gesture) const;

private:
    ShapePaint _paint;
    GestureCallbackMap _gestureCallbackMap;
    HitTestBehavior _hitTestBehavior;
};

// The shapes of one painting, in drawing order (later = on top).
class ShapeHandler {
public:
    void addShape(std::unique_ptr<Shape> shape);

    const std::vector<std::unique_ptr<Shape>>& shapes() const { return _shapes; }
    const std::set<GestureType>& registeredGestures() const { return _registeredGestures; }

    // The shapes that a tap at `point` reaches, topmost first.
    std::vector<const Shape*> touchedShapes(QPointF point) const;
    void handleGestureEvent(const Gesture& gesture);

private:
    std::vector<std::unique_ptr<Shape>> _shapes;
    std::set<GestureType> _registeredGestures;
};
