#include "app/components/map/data/simple_map.h"

#include "app/components/map/canvas/touchy_canvas.h"
#include "app/components/map/data/lat_long.h"

#include <QFile>
#include <QPainter>

#include <cmath>

const Json& SMapWorld::instructionsMercatorJSON() {
    static const Json document = [] {
        QFile file(QStringLiteral(":/map/world_outline.json"));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("The world outline resource is missing");
        const QByteArray text = file.readAll();
        return Json::parse(text.constBegin(), text.constEnd());
    }();
    return document;
}

SimpleMapInstruction SimpleMapInstruction::fromJson(const Json& country) {
    SimpleMapInstruction result;
    result.code = json::requiredString(country, "u");
    result.name = json::requiredString(country, "n");
    const Json& list = json::requiredList(country, "i");
    result.instructions.reserve(qsizetype(list.size()));
    for (const Json& instruction : list) {
        if (!instruction.is_string())
            throw TypeError("A drawing instruction is not a string");
        result.instructions.append(qs(instruction.get_ref<const std::string&>()));
    }
    return result;
}

QPainterPath SimpleMapPainter::buildPath(const SimpleMapInstruction& country, QSizeF size) {
    QPainterPath path;
    // Islands and holes are separate sub-paths; holes run the other way round.
    path.setFillRule(Qt::WindingFill);
    for (const QString& instruction : country.instructions) {
        if (instruction == u"c") {
            path.closeSubpath();
            continue;
        }
        if (instruction.isEmpty())
            continue;
        const QStringView rest = QStringView(instruction).mid(1);
        const qsizetype comma = rest.indexOf(u',');
        if (comma < 0)
            throw MapFormatError("Invalid double");
        const qsizetype end = rest.indexOf(u',', comma + 1);
        const double x = parseMapDouble(rest.left(comma));
        const double y = parseMapDouble(end < 0 ? rest.mid(comma + 1) : rest.mid(comma + 1, end - comma - 1));
        const QPointF point(x * size.width(), y * size.height());
        if (instruction.front() == u'm')
            path.moveTo(point);
        else if (instruction.front() == u'l')
            path.lineTo(point);
    }
    return path;
}

std::shared_ptr<const SimpleMapPainter::Outline> SimpleMapPainter::outlineOf(const Json& document) {
    auto build = [](const Json& source) {
        auto outline = std::make_shared<Outline>();
        outline->size = QSizeF(json::requiredNumber(source, "w"), json::requiredNumber(source, "h"));
        for (const Json& country : json::requiredList(source, "i")) {
            outline->countries.append(SimpleMapInstruction::fromJson(country));
            outline->paths.append(buildPath(outline->countries.back(), outline->size));
        }
        return std::shared_ptr<const Outline>(std::move(outline));
    };
    // The built-in document is decoded into paths once for the whole application.
    if (&document == &SMapWorld::instructionsMercatorJSON()) {
        static const std::shared_ptr<const Outline> world = build(document);
        return world;
    }
    return build(document);
}

SimpleMapPainter::SimpleMapPainter(const Json& document, QColor fillColor, CountryBorder border,
                                   CountryTapAction onCountryTap)
    : fillColor(fillColor), border(std::move(border)), onCountryTap(std::move(onCountryTap)),
      _outline(outlineOf(document)) {}

void SimpleMapPainter::paint(QPainter& painter, const QWidget* context, bool rasterise) const {
    TouchyCanvas canvas(context, painter);
    canvas.setRasterise(rasterise);
    const ShapePaint fill{fillColor, PaintingStyle::fill, 0};
    double strokeWidth = border.width;
    const double scale = std::sqrt(std::abs(painter.combinedTransform().determinant()));
    if (border.maxScreenWidth > 0 && scale > 0)
        strokeWidth = std::min(strokeWidth, border.maxScreenWidth / scale);
    const ShapePaint outline{border.color, PaintingStyle::stroke, strokeWidth};
    for (qsizetype i = 0; i < _outline->paths.size(); ++i) {
        const SimpleMapInstruction& country = _outline->countries[i];
        auto tap = [action = onCountryTap, code = country.code,
                    name = country.name](const GestureDetails& details) {
            if (action)
                action(code, name, details);
        };
        canvas.drawPath(_outline->paths[i], fill, tap);
        canvas.drawPath(_outline->paths[i], outline, tap);
    }
}

SimpleMap::SimpleMap(const Json& document, CountryBorder border, QColor fillColor,
                     CountryTapAction onCountryTap, QWidget* parent)
    : QWidget(parent), _painter(document, fillColor, std::move(border), std::move(onCountryTap)) {}

void SimpleMap::setViewTransform(std::optional<QTransform> transform) {
    _viewTransform = transform;
    update();
}

QTransform SimpleMap::paintTransform() const {
    if (_viewTransform)
        return *_viewTransform;
    const QSizeF natural = _painter.naturalSize();
    if (natural.isEmpty())
        return {};
    const double scale = std::min(width() / natural.width(), height() / natural.height());
    QTransform transform = QTransform::fromTranslate((width() - natural.width() * scale) / 2,
                                                     (height() - natural.height() * scale) / 2);
    transform.scale(scale, scale);
    return transform;
}

QSize SimpleMap::sizeHint() const {
    return _painter.naturalSize().toSize();
}

void SimpleMap::setCachedLayer(QColor background) {
    _layerBackground = background;
    _layer = QImage();
    setAttribute(Qt::WA_OpaquePaintEvent);
    update();
}

bool SimpleMap::layerCovers(const QTransform& view) const {
    if (_layer.isNull() || view.m11() != _layerView.m11() || view.m22() != _layerView.m22() ||
        _layer.devicePixelRatio() != devicePixelRatioF())
        return false;
    const QPointF shift(view.dx() - _layerView.dx(), view.dy() - _layerView.dy());
    return _layerRect.translated(shift.toPoint()).contains(rect());
}

void SimpleMap::renderLayer(const QTransform& view) {
    // Enough to pan a little in every direction before drawing again, small enough to keep the
    // memory of the image near that of the window.
    constexpr int kMargin = 128;
    const double ratio = devicePixelRatioF();
    _layerRect = rect().adjusted(-kMargin, -kMargin, kMargin, kMargin);
    _layerView = view;
    ++_layerRenders;
    if (_layer.size() != _layerRect.size() * ratio)
        _layer = QImage(_layerRect.size() * ratio, QImage::Format_RGB32);
    _layer.setDevicePixelRatio(ratio);
    _layer.fill(*_layerBackground);
    QPainter painter(&_layer);
    painter.setRenderHint(QPainter::Antialiasing);
    // The clip tells the painter which countries can show at all.
    painter.setClipRect(QRect(QPoint(0, 0), _layerRect.size()));
    painter.setTransform(view * QTransform::fromTranslate(-_layerRect.x(), -_layerRect.y()));
    _painter.paint(painter, nullptr);
}

void SimpleMap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QTransform view = paintTransform();
    if (!_layerBackground) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(view);
        _painter.paint(painter, this);
        return;
    }
    if (!layerCovers(view))
        renderLayer(view);
    const QPointF shift(view.dx() - _layerView.dx(), view.dy() - _layerView.dy());
    painter.drawImage(_layerRect.topLeft() + shift.toPoint(), _layer);
    // Taps still need the countries where they are now.
    painter.setTransform(view);
    _painter.paint(painter, this, false);
}
