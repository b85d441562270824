#include "app/components/map/data/simple_map.h"

#include "app/components/map/canvas/touchy_canvas.h"
#include "app/components/map/data/lat_long.h"

#include <QFile>
#include <QPainter>

#include <charconv>
#include <cmath>
#include <optional>

namespace {
// Reads the outline document's own shape of JSON: objects, lists, plain ASCII strings without
// escapes, and numbers written with a fraction or an exponent. That is all the built-in document
// holds, read here several times faster than by the general parser. Anything else (an escape, a
// whole number, true, false or null, a repeated key, other bytes, deep nesting, an error) makes
// it give up, and the general parser reads the whole text instead, so the result is always the
// general parser's.
class OutlineReader {
public:
    OutlineReader(const char* begin, const char* end) : _at(begin), _end(end) {}

    std::optional<Json> read() {
        Json value;
        if (!readValue(value, 0))
            return std::nullopt;
        skipSpace();
        if (_at != _end)
            return std::nullopt;
        return value;
    }

private:
    static constexpr int kMaxDepth = 16;

    void skipSpace() {
        while (_at != _end && (*_at == ' ' || *_at == '\n' || *_at == '\r' || *_at == '\t'))
            ++_at;
    }

    bool readString(std::string& out) {
        ++_at; // the opening quote
        const char* start = _at;
        while (_at != _end) {
            const unsigned char c = static_cast<unsigned char>(*_at);
            if (c == '"') {
                out.assign(start, size_t(_at - start));
                ++_at;
                return true;
            }
            if (c == '\\' || c < 0x20 || c >= 0x80)
                return false;
            ++_at;
        }
        return false;
    }

    bool readNumber(Json& out) {
        const char* start = _at;
        bool fraction = false;
        while (_at != _end && ((*_at >= '0' && *_at <= '9') || *_at == '-' || *_at == '+' || *_at == '.' ||
                               *_at == 'e' || *_at == 'E')) {
            fraction = fraction || *_at == '.' || *_at == 'e' || *_at == 'E';
            ++_at;
        }
        if (!fraction)
            return false;
        // JSON's own number grammar, which from_chars alone would stretch ("1.", ".5", "+1", "01.5").
        const char* p = start;
        if (p != _at && *p == '-')
            ++p;
        if (p == _at || *p < '0' || *p > '9' || (*p == '0' && p + 1 != _at && p[1] >= '0' && p[1] <= '9'))
            return false;
        while (p != _at && *p >= '0' && *p <= '9')
            ++p;
        if (p != _at && *p == '.') {
            ++p;
            if (p == _at || *p < '0' || *p > '9')
                return false;
            while (p != _at && *p >= '0' && *p <= '9')
                ++p;
        }
        if (p != _at && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p != _at && (*p == '-' || *p == '+'))
                ++p;
            if (p == _at || *p < '0' || *p > '9')
                return false;
            while (p != _at && *p >= '0' && *p <= '9')
                ++p;
        }
        double value = 0;
        const auto [rest, error] = std::from_chars(start, _at, value);
        if (p != _at || rest != _at || error != std::errc() || !std::isfinite(value))
            return false;
        out = value;
        return true;
    }

    // The entries of a list or an object up to `close`, each read by `readEntry`, with commas
    // between them.
    template <typename ReadEntry> bool readSequence(char close, ReadEntry readEntry) {
        skipSpace();
        if (_at != _end && *_at == close) {
            ++_at;
            return true;
        }
        while (true) {
            if (!readEntry())
                return false;
            skipSpace();
            if (_at == _end)
                return false;
            const char next = *_at++;
            if (next == close)
                return true;
            if (next != ',')
                return false;
        }
    }

    bool readValue(Json& out, int depth) {
        skipSpace();
        if (_at == _end || depth > kMaxDepth)
            return false;
        if (*_at == '"') {
            std::string text;
            if (!readString(text))
                return false;
            out = std::move(text);
            return true;
        }
        if (*_at == '[') {
            ++_at;
            out = Json::array();
            return readSequence(']', [&] {
                Json item;
                if (!readValue(item, depth + 1))
                    return false;
                out.push_back(std::move(item));
                return true;
            });
        }
        if (*_at == '{') {
            ++_at;
            out = Json::object();
            return readSequence('}', [&] {
                skipSpace();
                std::string key;
                if (_at == _end || *_at != '"' || !readString(key) || out.contains(key))
                    return false;
                skipSpace();
                if (_at == _end || *_at++ != ':')
                    return false;
                Json item;
                if (!readValue(item, depth + 1))
                    return false;
                out.emplace(std::move(key), std::move(item));
                return true;
            });
        }
        return readNumber(out);
    }

    const char* _at;
    const char* _end;
};
} // namespace

Json SMapWorld::decode(const QByteArray& text) {
    if (std::optional<Json> read = OutlineReader(text.constBegin(), text.constEnd()).read())
        return std::move(*read);
    return Json::parse(text.constBegin(), text.constEnd());
}

const Json& SMapWorld::instructionsMercatorJSON() {
    static const Json document = [] {
        QFile file(QStringLiteral(":/map/world_outline.json"));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("The world outline resource is missing");
        return decode(file.readAll());
    }();
    return document;
}

namespace {
// The drawing instructions of a country object: its list "i", every entry a string.
const Json& instructionList(const Json& country) {
    const Json& list = json::requiredList(country, "i");
    for (const Json& instruction : list)
        if (!instruction.is_string())
            throw TypeError("A drawing instruction is not a string");
    return list;
}
} // namespace

SimpleMapInstruction SimpleMapInstruction::fromJson(const Json& country) {
    SimpleMapInstruction result;
    result.code = json::requiredString(country, "u");
    result.name = json::requiredString(country, "n");
    const Json& list = instructionList(country);
    result.instructions.reserve(qsizetype(list.size()));
    for (const Json& instruction : list)
        result.instructions.append(qs(instruction.get_ref<const std::string&>()));
    return result;
}

void SimpleMapPainter::addInstruction(QPainterPath& path, QStringView instruction, QSizeF size) {
    if (instruction == u"c") {
        path.closeSubpath();
        return;
    }
    if (instruction.isEmpty())
        return;
    const QStringView rest = instruction.mid(1);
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

QPainterPath SimpleMapPainter::buildPath(const SimpleMapInstruction& country, QSizeF size) {
    QPainterPath path;
    // Islands and holes are separate sub-paths; holes run the other way round.
    path.setFillRule(Qt::WindingFill);
    for (const QString& instruction : country.instructions)
        addInstruction(path, instruction, size);
    return path;
}

std::shared_ptr<const SimpleMapPainter::Outline> SimpleMapPainter::outlineOf(const Json& document) {
    auto build = [](const Json& source) {
        auto outline = std::make_shared<Outline>();
        outline->size = QSizeF(json::requiredNumber(source, "w"), json::requiredNumber(source, "h"));
        // Each country's instructions go straight into its path: the document holds them
        // already, and a second copy of every one (about 1.4 MB) would serve nothing.
        for (const Json& country : json::requiredList(source, "i")) {
            SimpleMapInstruction drawn;
            drawn.code = json::requiredString(country, "u");
            drawn.name = json::requiredString(country, "n");
            QPainterPath path;
            path.setFillRule(Qt::WindingFill);
            for (const Json& instruction : instructionList(country))
                addInstruction(path, qs(instruction.get_ref<const std::string&>()), outline->size);
            outline->countries.append(std::move(drawn));
            outline->paths.append(std::move(path));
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
    _layerShown = false;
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
    // memory of the image near that of the window. The first drawing that shows covers the widget
    // alone, as a map that is only looked at needs no margin (nearly half the image at
    // 1280 x 800); the first pan draws it again with one. A drawing prepared for another size
    // never showed, and the next one is drawn as the first, so that it paints the same pixels.
    constexpr int kMargin = 128;
    const int margin = _layerShown ? kMargin : 0;
    const double ratio = devicePixelRatioF();
    _layerRect = rect().adjusted(-margin, -margin, margin, margin);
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

void SimpleMap::prepareLayer() {
    const QTransform view = paintTransform();
    if (_layerBackground && !layerCovers(view))
        renderLayer(view);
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
    _layerShown = true;
    // Taps still need the countries where they are now.
    painter.setTransform(view);
    _painter.paint(painter, this, false);
}
