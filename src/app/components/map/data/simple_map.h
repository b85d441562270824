#pragma once

#include "app/components/map/canvas/gesture.h"
#include "shared/common.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QStringList>
#include <QTransform>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

// The built-in world outline document, decoded on first use and kept for the life of the
// application.
struct SMapWorld {
    static const Json& instructionsMercatorJSON();
};

// One country of the outline document.
struct SimpleMapInstruction {
    QString code;
    QString name;
    QStringList instructions;

    static SimpleMapInstruction fromJson(const Json& country);
};

// The outline stroke of the countries.
struct CountryBorder {
    QColor color;
    // In drawing units, so it grows with the zoom...
    double width = 0.2;
    // ...up to this many logical pixels on screen (0: no limit).
    double maxScreenWidth = 0;
};

using CountryTapAction =
    std::function<void(const QString& code, const QString& name, const GestureDetails& details)>;

// Draws the countries of a document: each country filled, then outlined, and both recorded on
// the touch canvas so that a tap reaches the country drawn last at that point. The paths are
// built once per document and shared by every painter of it.
class SimpleMapPainter {
public:
    SimpleMapPainter(const Json& document, QColor fillColor, CountryBorder border,
                     CountryTapAction onCountryTap);

    // Paints in drawing units (the document's "w" x "h"): the painter carries the scaling.
    // `context` is the painted widget.
    void paint(QPainter& painter, const QWidget* context) const;

    // One path for a country on a canvas of `size` ("m"/"l" scaled by it, "c" closes).
    // Throws MapFormatError("Invalid double") for a coordinate that does not parse.
    static QPainterPath buildPath(const SimpleMapInstruction& country, QSizeF size);

    const QList<SimpleMapInstruction>& countries() const { return _outline->countries; }
    const QList<QPainterPath>& paths() const { return _outline->paths; }
    QSizeF naturalSize() const { return _outline->size; }

    QColor fillColor;
    CountryBorder border;
    CountryTapAction onCountryTap;

private:
    struct Outline {
        QList<SimpleMapInstruction> countries;
        QList<QPainterPath> paths;
        QSizeF size;
    };
    static std::shared_ptr<const Outline> outlineOf(const Json& document);

    std::shared_ptr<const Outline> _outline;
};

// A view of the country drawing. It has the natural size "w" x "h" and, unless a view
// transformation is set, scales the drawing to fit (aspect ratio kept, centred).
class SimpleMap : public QWidget {
    Q_OBJECT
public:
    SimpleMap(const Json& document, CountryBorder border, QColor fillColor, CountryTapAction onCountryTap,
              QWidget* parent = nullptr);

    // From drawing units to this widget's coordinates; none means fit to the widget.
    void setViewTransform(std::optional<QTransform> transform);
    QTransform paintTransform() const;

    const SimpleMapPainter& painter() const { return _painter; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SimpleMapPainter _painter;
    std::optional<QTransform> _viewTransform;
};
