/*
 * Draws the node markers of the map: discs for single points, larger discs with a count for
 * groups, and caption labels. A node list is projected once onto the drawing; rebuild() then turns
 * those positions into a screen layout for the controller's transformation, moving the old layout
 * on a pure pan and regrouping otherwise. Painting, hit testing and sprite preparation read that
 * one layout. Sprites are cached for one device pixel ratio, so dropSpritesIfScaleChanged() must
 * run before one is fetched. A hidden layer only marks its layout stale and catches up when shown.
 */
#include "app/components/map/tw_map_marker.h"

#include "app/components/map/transformation_controller.h"
#include "app/components/theme.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
// The boxes are the discs' diameters, 2 x pointRadius (7.5) and 2 x groupRadius (20). Change them
// together, or the sprites get cut off and the tap area no longer matches the disc.
constexpr double pointBox = 15.0;
constexpr double countTextMaxWidth = 34.0;
constexpr double groupBox = 40.0;
// Caption offsets inside the marker box: from its left edge and from its bottom edge.
constexpr QPointF pointCaptionOffset(12, 10);
// A group at (100, 100) has its box from 80 to 120, so its caption's bottom-left corner falls at
// (80 + 40, 120 - 30) = (120, 90), just right of the disc.
constexpr QPointF groupCaptionOffset(40, 30);
// Sprite caches are small; a map with many distinct counts or captions starts them over.
constexpr qsizetype spriteCacheLimit = 512;

constexpr double captionPaddingX = 6;
constexpr double captionPaddingY = 3;
constexpr double captionRadius = 6;
constexpr int shadowBlur = 4;

// A font of `pixels` logical pixels on `device` (font sizes are given in logical pixels).
QFont fontOfPixels(double pixels, const QPaintDevice& device, QFont::Weight weight) {
    // Point sizes keep the fraction that pixel sizes would round away (18.6).
    QFont font(QString::fromLatin1(tw::kFontFamily));
    // At 96 dpi, 18.6 pixels become 18.6 x 72 / 96 = 13.95 points.
    font.setPointSizeF(pixels * 72.0 / device.logicalDpiY());
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Three box-blur passes over the alpha of `image`: close enough to a Gaussian for a shadow.
void blurAlpha(QImage& image, int radius) {
    // A radius of 0 would make the window one pixel wide and change nothing.
    if (radius <= 0)
        return;
    const int w = image.width();
    const int h = image.height();
    // One buffer serves rows and columns alike, hence the longer of the two sides.
    std::vector<int> line(size_t(std::max(w, h)));
    for (int pass = 0; pass < 3; ++pass) {
        for (int horizontal = 0; horizontal < 2; ++horizontal) {
            const int lines = horizontal ? h : w;
            const int length = horizontal ? w : h;
            for (int l = 0; l < lines; ++l) {
                // Reaches pixel i of the current row or column. It relies on four bytes per pixel
                // with the alpha last, as ARGB32 lies in memory on little-endian machines.
                auto alpha = [&](int i) -> uchar& {
                    const int x = horizontal ? i : l;
                    const int y = horizontal ? l : i;
                    return image.scanLine(y)[x * 4 + 3];
                };
                // The blur writes back in place, so it reads from a copy; otherwise pixels already
                // averaged would feed into their neighbours.
                for (int i = 0; i < length; ++i)
                    line[size_t(i)] = alpha(i);
                // The window around pixel 0. Positions outside the image count as 0, so the alpha
                // fades towards the borders.
                int sum = 0;
                for (int i = -radius; i <= radius; ++i)
                    sum += (i >= 0 && i < length) ? line[size_t(i)] : 0;
                for (int i = 0; i < length; ++i) {
                    // With radius 2, a lone alpha of 70 becomes 70 / 5 = 14 on five pixels. An
                    // average of bytes stays within 255, so the cast loses only the fraction.
                    alpha(i) = uchar(sum / (2 * radius + 1));
                    const int out = i - radius;
                    const int in = i + radius + 1;
                    // Slides the window one pixel on, so the cost per pixel does not grow with the
                    // radius.
                    sum += (in < length ? line[size_t(in)] : 0) - (out >= 0 ? line[size_t(out)] : 0);
                }
            }
        }
    }
}
} // namespace

TWMapMarker::TWMapMarker(QList<MapNode> nodes, const MapAttributes& attributes,
                         TransformationController* controller, double mapWidth, double mapHeight,
                         NodeTap onNodeTap, GroupTap onGroupTap, QWidget* parent)
    : QWidget(parent), _nodes(std::move(nodes)), _attributes(attributes), _controller(controller),
      _mapWidth(mapWidth), _mapHeight(mapHeight), _onNodeTap(std::move(onNodeTap)),
      _onGroupTap(std::move(onGroupTap)) {
    // Taps reach the markers through the map viewer, which tries them before the countries.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The projection depends only on the nodes and the drawing size, so pans and zooms reuse it.
    // It must be filled before the first rebuild().
    _drawingPositions = projectNodes(_nodes, _attributes, _mapWidth, _mapHeight);
    connect(_controller, &TransformationController::changed, this, [this] {
        // Set before the visibility test, so that a hidden layer remembers the change; showEvent()
        // or prepareSprites() then rebuilds once, however many changes came in between.
        _stale = true;
        if (isVisible())
            rebuild();
    });
    rebuild();
}

void TWMapMarker::setNodes(QList<MapNode> nodes) {
    // The page hands the list over on every change of its state; most changes (a route status)
    // leave the markers as they are.
    const auto same = [](const MapNode& a, const MapNode& b) {
        // The label and the id are compared besides ==, because a change in either must reach the
        // layer: a tap, for one, hands out the id.
        return a == b && a.label == b.label && a.id == b.id;
    };
    // The form with both end iterators also tells lists of different length apart. The same nodes
    // in another order count as a change.
    if (std::equal(nodes.cbegin(), nodes.cend(), _nodes.cbegin(), _nodes.cend(), same))
        return;
    // The points in _layout hold pointers into the old list. Clearing _layoutTransform makes
    // rebuild() lay out from scratch; without it, a shift would keep those pointers and the old
    // groups.
    _nodes = std::move(nodes);
    _drawingPositions = projectNodes(_nodes, _attributes, _mapWidth, _mapHeight);
    _layoutTransform.reset();
    rebuild();
}

// One colour for every marker: the role of a node is told by its caption.
QColor TWMapMarker::accentColor() {
    return tw::kGradientEnd;
}

// Gives one position per node in list order; the layout code pairs nodes and positions by index
// alone.
std::vector<QPointF> TWMapMarker::projectNodes(const QList<MapNode>& nodes, const MapAttributes& attributes,
                                               double width, double height) {
    std::vector<QPointF> positions;
    positions.reserve(size_t(nodes.size()));
    for (const MapNode& node : nodes)
        positions.push_back(attributes.latLongToPixels({node.latitude, node.longitude}, width, height));
    return positions;
}

namespace {
void place(MapPointDisplay& display, QPointF anchor) {
    const double side = display.isGroup ? groupBox : pointBox;
    const QPointF offset = display.isGroup ? groupCaptionOffset : pointCaptionOffset;
    display.anchor = anchor;
    display.box = QRectF(anchor.x() - side / 2, anchor.y() - side / 2, side, side);
    display.captionBottomLeft = QPointF(display.box.left() + offset.x(), display.box.bottom() - offset.y());
}

// Fills a vector of the caller's, so that a repeated caller can keep its memory.
void screenPositions(std::span<const QPointF> drawingPositions, const QTransform& transform,
                     std::vector<QPointF>& out) {
    out.resize(drawingPositions.size());
    for (size_t i = 0; i < drawingPositions.size(); ++i)
        out[i] = transform.map(drawingPositions[i]);
}
} // namespace

// Node i, drawing position i and screen position i belong together, so drawingPositions needs an
// entry for each node. Positions are transformed first and grouped afterwards, which makes the
// cluster distance a distance on screen: zooming in pulls groups apart.
MarkerLayout TWMapMarker::layoutMarkers(const QList<MapNode>& nodes,
                                        std::span<const QPointF> drawingPositions,
                                        const QTransform& transform, MapGrouping grouping) {
    std::vector<QPointF> screen;
    screenPositions(drawingPositions, transform, screen);
    QList<MapPoint> points;
    points.reserve(nodes.size());
    for (qsizetype i = 0; i < nodes.size(); ++i)
        points.append(MapPoint{&nodes[i], screen[size_t(i)].x(), screen[size_t(i)].y()});
    MarkerLayout layout;
    layout.clusters = grouping == MapGrouping::grid
                          ? clusterPointsGrid(screen, MapMarkers::clusterDistance)
                          : clusterPointsPairwise(screen, MapMarkers::clusterDistance);
    // The clusters stay in the layout after the markers are built, because shiftLayout() needs
    // them to move the groups.
    layout.markers = MapMarkers(std::move(points), layout.clusters);
    layout.displays.reserve(size_t(layout.markers.groups.size() + layout.markers.points.size()));
    for (qsizetype i = 0; i < layout.markers.groups.size(); ++i) {
        const MapPointGroup& group = layout.markers.groups[i];
        MapPointDisplay& display = layout.displays.emplace_back();
        display.isGroup = true;
        display.index = i;
        display.caption = group.names;
        display.countText = group.countText;
        place(display, QPointF(group.x, group.y));
    }
    for (qsizetype i = 0; i < layout.markers.points.size(); ++i) {
        const MapPoint& point = layout.markers.points[i];
        MapPointDisplay& display = layout.displays.emplace_back();
        display.index = i;
        display.caption = point.label();
        place(display, QPointF(point.x, point.y));
    }
    return layout;
}

// Every check comes before the first write, so a false return leaves the layout as it was.
bool TWMapMarker::shiftLayout(MarkerLayout& layout, std::span<const QPointF> drawingPositions,
                              const QTransform& from, const QTransform& to) {
    // Compares all entries but m31 and m32, the translation. The comparison is exact: a scale
    // going from 2 to 2.0001 already asks for a new layout, as it changes the distances between
    // points.
    if (layout.clusters.fragile || from.m11() != to.m11() || from.m12() != to.m12() ||
        from.m21() != to.m21() || from.m22() != to.m22() || from.m13() != to.m13() ||
        from.m23() != to.m23() || from.m33() != to.m33())
        return false;
    // Kept between calls so that the steps of a pan do not allocate each time.
    static thread_local std::vector<QPointF> screen;
    screenPositions(drawingPositions, to, screen);
    // Far from the origin the rounding of a position grows past what the clusters allow for.
    for (const QPointF& p : screen) {
        // Only finite coordinates are held against the limit; an infinite or NaN position does not
        // by itself force a new layout.
        if ((std::isfinite(p.x()) && std::abs(p.x()) >= PointClusters::fragileCoordinate) ||
            (std::isfinite(p.y()) && std::abs(p.y()) >= PointClusters::fragileCoordinate))
            return false;
    }
    layout.markers.moveTo(layout.clusters, screen);
    // Index, caption and count stay valid because the groups are the same; only the places are
    // worked out again.
    for (MapPointDisplay& display : layout.displays) {
        if (display.isGroup) {
            const MapPointGroup& group = layout.markers.groups[display.index];
            place(display, QPointF(group.x, group.y));
        } else {
            const MapPoint& point = layout.markers.points[display.index];
            place(display, QPointF(point.x, point.y));
        }
    }
    return true;
}

// Brings _layout, _layoutTransform and _stale into step with the controller. They must change
// together, since the next shift starts from the recorded transformation.
void TWMapMarker::rebuild() {
    const QTransform transform = _controller->value();
    // Without a recorded transformation there is no layout to move, so the shift is not tried.
    if (!_layoutTransform || !shiftLayout(_layout, _drawingPositions, *_layoutTransform, transform))
        _layout = layoutMarkers(_nodes, _drawingPositions, transform);
    _layoutTransform = transform;
    _stale = false;
    update();
}

void TWMapMarker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_stale)
        rebuild();
}

// Follows the choices of paintEvent() for the whole widget, so the widget should have its final
// size by then. It rebuilds a stale layout itself, because a hidden layer has not followed the
// controller.
void TWMapMarker::prepareSprites() {
    if (_stale)
        rebuild();
    dropSpritesIfScaleChanged();
    const QRectF area = QRectF(rect()).adjusted(-1, -1, 1, 1);
    for (const MapPointDisplay& display : _layout.displays) {
        if (!display.box.intersects(area))
            continue;
        if (display.isGroup)
            groupSprite(display.countText);
        else
            pointSprite();
    }
    // No area test here: paintEvent() also fetches the sprite of a caption before it knows whether
    // the caption is in view.
    for (const MapPointDisplay& display : _layout.displays) {
        if (!display.caption.isEmpty())
            captionSprite(display.caption);
    }
}

qsizetype TWMapMarker::markerAt(QPointF position) const {
    // Runs against the paint order, so that where boxes overlap the marker drawn last gets the
    // tap.
    for (qsizetype i = qsizetype(_layout.displays.size()) - 1; i >= 0; --i) {
        if (_layout.displays[size_t(i)].box.contains(position))
            return i;
    }
    return -1;
}

bool TWMapMarker::tapAt(QPointF position) {
    const qsizetype hit = markerAt(position);
    if (hit < 0)
        return false;
    const MapPointDisplay& display = _layout.displays[size_t(hit)];
    if (display.isGroup) {
        QStringList ids;
        for (const MapPoint& point : _layout.markers.groups[display.index].points)
            ids.append(point.node->id);
        if (_onGroupTap)
            _onGroupTap(ids);
    } else if (_onNodeTap) {
        _onNodeTap(_layout.markers.points[display.index].node->id);
    }
    // A hit counts as handled even without a callback, so the tap does not go on to the country
    // beneath the marker.
    return true;
}

// The scale starts at 0, so the first call sets it. Later calls drop the sprites only when the
// ratio differs, for example after the window moved to another screen.
void TWMapMarker::dropSpritesIfScaleChanged() {
    const double scale = devicePixelRatioF();
    if (scale == _spriteScale)
        return;
    _spriteScale = scale;
    _pointSprite = QPixmap();
    _groupSprites.clear();
    _captionSprites.clear();
}

const QPixmap& TWMapMarker::pointSprite() {
    if (_pointSprite.isNull()) {
        // Rounds up so that a fractional scale does not cut the disc: 15 x 1.25 = 18.75 gives 19
        // pixels. With the ratio set on the pixmap, the drawing below stays in logical units.
        QPixmap sprite(
            QSize(int(std::ceil(pointBox * _spriteScale)), int(std::ceil(pointBox * _spriteScale))));
        sprite.setDevicePixelRatio(_spriteScale);
        sprite.fill(Qt::transparent);
        QPainter painter(&sprite);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accentColor());
        painter.drawEllipse(QPointF(pointBox / 2, pointBox / 2), pointRadius, pointRadius);
        _pointSprite = sprite;
    }
    return _pointSprite;
}

// Looks the disc up by its count text, so groups with equal counts share one. The reference points
// into the hash and holds only until the next sprite is inserted or the cache is cleared; use it
// at once.
const QPixmap& TWMapMarker::groupSprite(const QString& countText) {
    auto found = _groupSprites.constFind(countText);
    if (found != _groupSprites.constEnd())
        return *found;
    if (_groupSprites.size() >= spriteCacheLimit)
        _groupSprites.clear();
    const int side = int(std::ceil(groupBox * _spriteScale));
    QPixmap sprite(side, side);
    sprite.setDevicePixelRatio(_spriteScale);
    sprite.fill(Qt::transparent);
    QPainter painter(&sprite);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre(groupBox / 2, groupBox / 2);
    // The half-transparent disc of radius 20 goes down first and the solid one of radius 14 covers
    // its middle, which leaves a ring 6 wide.
    QColor halo = accentColor();
    halo.setAlphaF(0.5f);
    painter.setBrush(halo);
    painter.drawEllipse(centre, groupRadius, groupRadius);
    painter.setBrush(accentColor());
    painter.drawEllipse(centre, groupInnerRadius, groupInnerRadius);
    painter.setPen(Qt::white);
    QFont font = fontOfPixels(countTextSize, sprite, QFont::Bold);
    // Four digits and more would spill out of the disc: they get a smaller size instead.
    const double width = QFontMetricsF(font).horizontalAdvance(countText);
    // A text 51 wide is scaled by 34 / 51, which takes 13.95 points down to 9.3.
    if (width > countTextMaxWidth)
        font.setPointSizeF(font.pointSizeF() * countTextMaxWidth / width);
    painter.setFont(font);
    const QRectF inner(centre.x() - groupInnerRadius, centre.y() - groupInnerRadius, 2 * groupInnerRadius,
                       2 * groupInnerRadius);
    painter.drawText(inner, Qt::AlignCenter, countText);
    painter.end();
    return *_groupSprites.insert(countText, sprite);
}

// Draws the shadow, blurs it and then draws the sharp box and text over it, in that order, since
// the blur works on the whole image. The returned reference holds only until the next insertion or
// clearing of the cache.
const std::pair<QPixmap, QPointF>& TWMapMarker::captionSprite(const QString& text) {
    auto found = _captionSprites.constFind(text);
    if (found != _captionSprites.constEnd())
        return *found;
    if (_captionSprites.size() >= spriteCacheLimit)
        _captionSprites.clear();

    // The image's size depends on the font and the font on a device's dpi; this one-pixel image
    // supplies the dpi.
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    const QFont font = fontOfPixels(captionTextSize, probe, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    // A text 50.3 wide gives 50.3 + 12 = 62.3, so a box of 63.
    const QSizeF box(std::ceil(metrics.horizontalAdvance(text) + 2 * captionPaddingX),
                     std::ceil(metrics.height() + 2 * captionPaddingY));
    // Room for the blurred shadow, 12 on each side: a box 63 wide needs an image 87 wide.
    const double margin = 3 * shadowBlur;
    const QSizeF full(box.width() + 2 * margin, box.height() + 2 * margin);
    const QRectF boxRect(QPointF(margin, margin), box);

    QImage image((full * _spriteScale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(_spriteScale);
    image.fill(Qt::transparent);
    {
        // The block ends the painter before blurAlpha() writes to the pixels directly.
        QPainter shadow(&image);
        shadow.setRenderHint(QPainter::Antialiasing);
        shadow.setPen(Qt::NoPen);
        QColor shade = tw::kNavy;
        shade.setAlpha(70);
        shadow.setBrush(shade);
        shadow.drawRoundedRect(boxRect.translated(0, 1), captionRadius, captionRadius);
    }
    // blurAlpha() counts in device pixels, hence the scale: radius 2 at scale 1, 4 at scale 2.
    // Three passes of radius 2 spread the shadow by 6 pixels, which the margin of 12 holds.
    blurAlpha(image, int(std::round(shadowBlur * _spriteScale / 2)));
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xFF, 0xFF, 0xFF, 0xF2));
        painter.drawRoundedRect(boxRect, captionRadius, captionRadius);
        painter.setPen(tw::kNavy);
        painter.setFont(font);
        painter.drawText(boxRect, Qt::AlignCenter, text);
    }
    return *_captionSprites.insert(text, {QPixmap::fromImage(image), QPointF(margin, margin)});
}

// Needs no stale check: a visible layer rebuilds on each change and showEvent() catches up on the
// rest.
void TWMapMarker::paintEvent(QPaintEvent* event) {
    if (_layout.displays.empty())
        return;
    dropSpritesIfScaleChanged();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // One pixel wider, because markers lie at fractional positions and their smoothed edges can
    // touch the neighbouring pixel.
    const QRectF area = QRectF(event->rect()).adjusted(-1, -1, 1, 1);
    for (const MapPointDisplay& display : _layout.displays) {
        if (!display.box.intersects(area))
            continue;
        painter.drawPixmap(display.box.topLeft(),
                           display.isGroup ? groupSprite(display.countText) : pointSprite());
    }
    // Captions go over every disc: they name the nodes of the route, which must stay
    // readable where markers crowd.
    for (const MapPointDisplay& display : _layout.displays) {
        if (display.caption.isEmpty())
            continue;
        const auto& [caption, boxOffset] = captionSprite(display.caption);
        const QSizeF size = caption.deviceIndependentSize();
        // Puts the box, not the shadow, on the caption corner. With a margin of 12 and an image 45
        // high, the corner (104.5, 97.5) gives the top left (92.5, 97.5 - 33) = (92.5, 64.5).
        const QPointF topLeft(display.captionBottomLeft.x() - boxOffset.x(),
                              display.captionBottomLeft.y() - (size.height() - boxOffset.y()));
        if (QRectF(topLeft, size).intersects(area))
            painter.drawPixmap(topLeft, caption);
    }
}
