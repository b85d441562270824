#pragma once

#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

class TransformationController;

// A zoom-and-pan viewer over a drawing of a fixed natural size. The wheel, a pinch and a
// drag change the transformation in the controller: the scale stays between minScale and
// maxScale, and the drawing always covers the viewer where it is large enough to (panning
// stops at its edges); along an axis where it is smaller than the viewer it is centred.
// A press and release without a drag is a tap, handed to the tap handler.
class MapViewer : public QWidget {
    Q_OBJECT
public:
    using TapHandler = std::function<void(QPointF position)>;

    MapViewer(QSizeF contentSize, TransformationController* controller, QWidget* parent = nullptr);

    void setTapHandler(TapHandler handler) { _onTap = std::move(handler); }

    // The transformation closest to `transform` that the limits allow, for the current size.
    QTransform clamped(const QTransform& transform) const;
    // Sets the controller's transformation, clamped.
    void setTransformation(const QTransform& transform);
    // Multiplies the scale by `factor`, keeping the drawing point under `focus` in place.
    void zoomAt(QPointF focus, double factor);
    void panBy(QPointF delta);

    double scale() const;

    static constexpr double minScale = 1.0;
    static constexpr double maxScale = 100.0;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    QSizeF _contentSize;
    TransformationController* _controller;
    TapHandler _onTap;
    std::optional<QPointF> _pressAt;
    QPointF _lastDragAt;
    bool _dragging = false;
};
