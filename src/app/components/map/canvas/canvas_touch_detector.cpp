/*
 * Tracks a left press until it is released or has drifted too far, then hands the release point to
 * the one current listener as an onTapUp gesture. A view that recognises taps itself can enter the
 * same path through addTapUp. The built child is kept at the detector's full rectangle on every
 * resize.
 */
#include "app/components/map/canvas/canvas_touch_detector.h"

#include "runtime/log_desktop.h"

#include <QApplication>
#include <QMouseEvent>

CanvasTouchDetector::CanvasTouchDetector(const Builder& builder, QWidget* parent) : QWidget(parent) {
    if (builder) {
        _child = builder(this);
        if (_child)
            _child->setGeometry(rect());
    }
}

CanvasTouchDetector* CanvasTouchDetector::of(const QWidget* context) {
    for (auto* widget = const_cast<QWidget*>(context); widget; widget = widget->parentWidget()) {
        if (auto* detector = qobject_cast<CanvasTouchDetector*>(widget))
            return detector;
    }
    return nullptr;
}

void CanvasTouchDetector::addStreamListener(Listener listener) {
    _listener = std::move(listener);
}

void CanvasTouchDetector::addTapUp(QPointF localPosition) {
    if (!_listener)
        return;
    // A listener runs painted-shape actions; nothing may escape into the event loop.
    const Listener listener = _listener;
    try {
        // The local copy keeps the running callable alive should an action subscribe a new
        // listener meanwhile.
        listener({GestureType::onTapUp, std::make_shared<TapUpDetails>(localPosition)});
    } catch (const std::exception& error) {
        logger().error(QStringLiteral("Tap on the map failed"), QString::fromUtf8(error.what()));
    }
}

void CanvasTouchDetector::resizeEvent(QResizeEvent* event) {
    if (_child)
        _child->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void CanvasTouchDetector::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        _pressAt = event->position();
    event->ignore();
}

void CanvasTouchDetector::mouseMoveEvent(QMouseEvent* event) {
    // Horizontal and vertical travel are summed: with a drag distance of 10, a move of 6 by 5
    // gives 11 and cancels the tap, even if the pointer later returns.
    if (_pressAt && (event->position() - *_pressAt).manhattanLength() > QApplication::startDragDistance())
        _pressAt.reset();
    event->ignore();
}

void CanvasTouchDetector::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && _pressAt) {
        _pressAt.reset();
        addTapUp(event->position());
    }
    event->ignore();
}
