#pragma once

#include "app/components/map/canvas/gesture.h"

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

// Turns taps on a painted widget into gesture events for the shapes of its latest painting.
// The painted widget (built by `builder`) fills the detector. Taps are noticed anywhere in
// the detector, also where nothing is painted, and the mouse events travel on to the views
// around it. A view that recognises taps itself (a viewer that also pans) makes the detector
// transparent for the mouse and hands its taps to addTapUp.
class CanvasTouchDetector : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*(QWidget* parent)>;
    using Listener = std::function<void(const Gesture& gesture)>;

    explicit CanvasTouchDetector(const Builder& builder, QWidget* parent = nullptr);

    QWidget* paintedChild() const { return _child; }

    // The nearest detector at or above `context`, or none.
    static CanvasTouchDetector* of(const QWidget* context);

    // Replaces the current subscription: only the latest listener hears the taps.
    void addStreamListener(Listener listener);
    // A released tap at `localPosition` (detector coordinates).
    void addTapUp(QPointF localPosition);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* _child = nullptr;
    Listener _listener;
    // Where the current press began; cleared once the pointer has moved too far for a tap.
    std::optional<QPointF> _pressAt;
};
