/*
 * Turns wheel, pinch and drag input into a scale and an offset, which live in the shared
 * controller rather than here. Each change made here passes through setTransformation, which
 * clamps it for the current widget size before storing it. A left press arms _pressAt; movement
 * past the drag threshold then pans, while a release without it reports a tap.
 */
#include "app/components/map/map_viewer.h"

#include "app/components/map/transformation_controller.h"
#include "runtime/log_desktop.h"

#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
// One wheel notch zooms by a quarter.
constexpr double notchFactor = 1.25;
// Trackpads report pixels; this many pixels zoom by a factor of e.
constexpr double pixelsPerE = 200.0;

// The offset that keeps a drawing of `extent` (already scaled) inside a viewer of `viewport`.
double clampOffset(double offset, double extent, double viewport) {
    // A drawing of 800 in a viewer of 1000 gets offset 100. Returning here also keeps the clamp
    // bounds below in order: a drawing of 2000 may move from -1000 to 0.
    if (extent <= viewport)
        return (viewport - extent) / 2;
    return std::clamp(offset, viewport - extent, 0.0);
}
} // namespace

MapViewer::MapViewer(QSizeF contentSize, TransformationController* controller, QWidget* parent)
    : QWidget(parent), _contentSize(contentSize), _controller(controller) {}

double MapViewer::scale() const {
    return _controller->value().m11();
}

QTransform MapViewer::clamped(const QTransform& transform) const {
    // Only m11 is read for the scale, so rotation, shear or a different vertical scale is dropped.
    const double s = std::clamp(transform.m11(), minScale, maxScale);
    const double dx = clampOffset(transform.dx(), _contentSize.width() * s, width());
    const double dy = clampOffset(transform.dy(), _contentSize.height() * s, height());
    return QTransform(s, 0, 0, s, dx, dy);
}

void MapViewer::setTransformation(const QTransform& transform) {
    _controller->setValue(clamped(transform));
}

void MapViewer::zoomAt(QPointF focus, double factor) {
    const QTransform& current = _controller->value();
    const double s = std::clamp(current.m11() * factor, minScale, maxScale);
    // The factor left after the limits: at scale 80, a factor of 2 gives s = 100 and applied =
    // 1.25. Using the raw factor would shift the drawing at the limit.
    const double applied = s / current.m11();
    // The drawing point under the focus stays under it.
    const double dx = focus.x() - (focus.x() - current.dx()) * applied;
    const double dy = focus.y() - (focus.y() - current.dy()) * applied;
    setTransformation(QTransform(s, 0, 0, s, dx, dy));
}

void MapViewer::panBy(QPointF delta) {
    const QTransform& current = _controller->value();
    setTransformation(
        QTransform(current.m11(), 0, 0, current.m22(), current.dx() + delta.x(), current.dy() + delta.y()));
}

void MapViewer::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    _pressAt = event->position();
    _lastDragAt = event->position();
    _dragging = false;
    event->accept();
}

void MapViewer::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressAt) {
        event->ignore();
        return;
    }
    // Once set, _dragging lasts until release, so moving back to the start does not become a tap.
    // The first pan covers the whole way from the press.
    if (!_dragging && (event->position() - *_pressAt).manhattanLength() > QApplication::startDragDistance()) {
        _dragging = true;
        setCursor(Qt::ClosedHandCursor);
    }
    if (_dragging) {
        panBy(event->position() - _lastDragAt);
        _lastDragAt = event->position();
    }
    event->accept();
}

void MapViewer::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !_pressAt) {
        event->ignore();
        return;
    }
    const bool tap = !_dragging;
    // The press is cleared before the handler runs, so a handler that throws leaves no drag state
    // behind.
    _pressAt.reset();
    _dragging = false;
    unsetCursor();
    event->accept();
    if (tap && _onTap) {
        // Tap actions come from the page; nothing may escape into the event loop.
        try {
            _onTap(event->position());
        } catch (const std::exception& error) {
            logger().error(QStringLiteral("Tap on the map failed"), QString::fromUtf8(error.what()));
        }
    }
}

void MapViewer::wheelEvent(QWheelEvent* event) {
    double factor = 1;
    // Two notches up (240) give 1.25 squared, 1.5625; a purely horizontal scroll gives 1.
    if (!event->pixelDelta().isNull())
        factor = std::exp(event->pixelDelta().y() / pixelsPerE);
    else
        factor = std::pow(notchFactor, event->angleDelta().y() / 120.0);
    zoomAt(event->position(), factor);
    event->accept();
}

bool MapViewer::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            zoomAt(mapFromGlobal(gesture->globalPosition()), 1 + gesture->value());
            return true;
        }
    }
    return QWidget::event(event);
}

void MapViewer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The offset limits depend on the widget size, so the stored view is clamped again.
    setTransformation(_controller->value());
}
