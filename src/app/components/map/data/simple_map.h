#pragma once

#include "app/components/map/canvas/gesture.h"
#include "shared/common.h"

#include <QColor>
#include <QImage>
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
    // An outline document's text, decoded; the same value the general JSON parser gives, errors
    // included.
    static Json decode(const QByteArray& text);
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
    // `context` is the painted widget; without one nothing answers taps. With `rasterise`
    // off the countries are only recorded for taps.
    void paint(QPainter& painter, const QWidget* context, bool rasterise = true) const;

    // One path for a country on a canvas of `size` ("m"/"l" scaled by it, "c" closes).
    // Throws MapFormatError("Invalid double") for a coordinate that does not parse.
    static QPainterPath buildPath(const SimpleMapInstruction& country, QSizeF size);

    // The countries in drawing order, with their codes and names; their instructions are in
    // paths(), not kept here.
    const QList<SimpleMapInstruction>& countries() const { return _outline->countries; }
    const QList<QPainterPath>& paths() const { return _outline->paths; }
    QSizeF naturalSize() const { return _outline->size; }

    QColor fillColor;
    CountryBorder border;
    CountryTapAction onCountryTap;

private:
    // One drawing instruction added to `path`, as buildPath reads it.
    static void addInstruction(QPainterPath& path, QStringView instruction, QSizeF size);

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
    // Paints the countries over `background` into an image kept per scale, a little larger
    // than the widget once the map has moved (the first drawing is the widget's size): a pan
    // only moves the image, and the countries are drawn again only after the first pan, a
    // zoom, a resize or a pan beyond the margin. The widget becomes opaque.
    void setCachedLayer(QColor background);
    // Draws the cached layer now, as the next paint would for the current size and view, so that
    // the paint only copies it (a map prepared before it is shown).
    void prepareLayer();
    // How often the cached layer has been drawn, and its size in logical pixels.
    int layerRenders() const { return _layerRenders; }
    QSize cachedLayerSize() const { return _layerRect.size(); }
    QTransform paintTransform() const;

    const SimpleMapPainter& painter() const { return _painter; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool layerCovers(const QTransform& view) const;
    void renderLayer(const QTransform& view);

    SimpleMapPainter _painter;
    std::optional<QTransform> _viewTransform;
    std::optional<QColor> _layerBackground;
    QImage _layer;            // empty: nothing cached
    QTransform _layerView;    // the view it was drawn with
    QRect _layerRect;         // what it covers, in this widget's coordinates at _layerView
    bool _layerShown = false; // a paint has shown a drawing of the layer
    int _layerRenders = 0;
};
