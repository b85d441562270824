/*
 * Paints paths through a QPainter and records each one as a shape, so that later taps can be
 * matched to it. The constructor works out the visible area and subscribes the shape handler to
 * the detector, then each drawPath call paints if needed and records. The painter's transformation
 * must be final before construction, since both the area and the tap mapping are derived from it
 * once.
 */
#include "app/components/map/canvas/touchy_canvas.h"

#include "app/components/map/canvas/canvas_touch_detector.h"
#include "app/components/map/canvas/path_shape.h"

#include <QPainter>
#include <QPen>
#include <QWidget>

TouchyCanvas::TouchyCanvas(const QWidget* context, QPainter& painter)
    : _painter(painter), _handler(std::make_shared<ShapeHandler>()) {
    const QTransform toDevice = painter.combinedTransform();
    const QTransform toDrawing = toDevice.inverted();
    // What can show: the clip, or else the painted widget (the painter may target a larger
    // device when the widget is rendered elsewhere).
    if (painter.hasClipping())
        _visible = painter.clipBoundingRect();
    else if (context)
        _visible = toDrawing.mapRect(QRectF(context->rect()));

    CanvasTouchDetector* detector = CanvasTouchDetector::of(context);
    if (!detector)
        return;
    // Taps come in the detector's coordinates; the shapes are in drawing units.
    const QPoint offset = context->mapTo(detector, QPoint(0, 0));
    // Qt applies the left factor first: with the widget at (10, 20) in the detector, a tap at (15,
    // 25) becomes (5, 5), which toDrawing then maps to drawing units.
    const QTransform fromDetector = QTransform::fromTranslate(-offset.x(), -offset.y()) * toDrawing;
    // The listener shares ownership of the handler, so it stays usable after this canvas is
    // destroyed.
    detector->addStreamListener([handler = _handler, fromDetector](const Gesture& gesture) {
        if (const auto* tapUp = dynamic_cast<const TapUpDetails*>(gesture.details.get())) {
            handler->handleGestureEvent(
                {gesture.type, std::make_shared<TapUpDetails>(fromDetector.map(tapUp->localPosition))});
            return;
        }
        handler->handleGestureEvent(gesture);
    });
}

void TouchyCanvas::drawPath(const QPainterPath& path, const ShapePaint& paint, GestureCallback onTapUp) {
    auto shape =
        std::make_unique<PathShape>(path, paint, TouchCanvasUtil::getGestureCallbackMap(std::move(onTapUp)));
    const ShapePaint& used = shape->paint();
    const double margin = used.style == PaintingStyle::stroke ? used.strokeWidth : 0;
    // A null area means nothing is known about visibility, so every path is painted.
    if (_rasterise &&
        (_visible.isNull() ||
         path.controlPointRect().adjusted(-margin, -margin, margin, margin).intersects(_visible))) {
        if (used.style == PaintingStyle::fill) {
            _painter.fillPath(path, used.color);
        } else {
            QPen pen(used.color, used.strokeWidth);
            pen.setJoinStyle(Qt::RoundJoin);
            pen.setCapStyle(Qt::RoundCap);
            _painter.strokePath(path, pen);
        }
    }
    _handler->addShape(std::move(shape));
}
