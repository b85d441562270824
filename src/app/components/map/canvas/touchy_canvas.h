#pragma once

#include "app/components/map/canvas/shape_handler.h"

#include <QPainterPath>
#include <QRectF>

#include <memory>

class QPainter;
class QWidget;

// The canvas a painter draws on, recording every path with the action it answers so that
// taps can be matched to what was drawn. Each painting gets a fresh handler; the detector
// above the painted widget keeps only the latest one subscribed.
class TouchyCanvas {
public:
    // `context` is the painted widget and `painter` paints it with its final transformation.
    // Without a CanvasTouchDetector above `context` the drawing answers no taps.
    TouchyCanvas(const QWidget* context, QPainter& painter);

    void drawPath(const QPainterPath& path, const ShapePaint& paint, GestureCallback onTapUp);

    // Off: paths are only recorded for taps, their pixels come from elsewhere (a cached layer).
    void setRasterise(bool rasterise) { _rasterise = rasterise; }

    QPainter& painter() { return _painter; }
    const ShapeHandler& shapeHandler() const { return *_handler; }

private:
    QPainter& _painter;
    std::shared_ptr<ShapeHandler> _handler;
    // The painted area in drawing units: paths outside it are recorded but not rasterised.
    QRectF _visible;
    bool _rasterise = true;
};
