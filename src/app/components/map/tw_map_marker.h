#pragma once

#include "app/components/map/data/map_attributes.h"
#include "app/components/map/map_grouping.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QStringList>
#include <QTransform>
#include <QWidget>

#include <functional>
#include <optional>
#include <span>
#include <vector>

class TransformationController;

// One marker on the screen: a single point or a group of points.
struct MapPointDisplay {
    bool isGroup = false;
    // Into MapMarkers::groups or MapMarkers::points.
    qsizetype index = 0;
    QPointF anchor;
    // The tappable box, centred on the anchor.
    QRectF box;
    // Caption's bottom-left corner; the caption may reach beyond the box and is not tappable.
    QPointF captionBottomLeft;
    QString caption;
    // Groups only.
    QString countText;
};

struct MarkerLayout {
    MapMarkers markers;
    // Groups first, then single points; later markers lie on top.
    std::vector<MapPointDisplay> displays;
    // The clusters behind the markers, as indices into the node list.
    PointClusters clusters;
};

// The marker layer of the world map. It covers the same area as the map viewer and keeps its
// markers at a constant size on screen: on every change of the viewer's transformation the
// nodes are placed again and regrouped.
class TWMapMarker : public QWidget {
    Q_OBJECT
public:
    using NodeTap = std::function<void(const QString& id)>;
    using GroupTap = std::function<void(const QStringList& ids)>;

    static constexpr double pointRadius = 7.5;
    static constexpr double groupRadius = 20.0;
    static constexpr double groupInnerRadius = 14.0;
    static constexpr double countTextSize = 18.6;
    static constexpr double captionTextSize = 12.0;

    TWMapMarker(QList<MapNode> nodes, const MapAttributes& attributes, TransformationController* controller,
                double mapWidth, double mapHeight, NodeTap onNodeTap, GroupTap onGroupTap,
                QWidget* parent = nullptr);

    void setNodes(QList<MapNode> nodes);
    const QList<MapNode>& nodes() const { return _nodes; }
    const MarkerLayout& layout() const { return _layout; }

    // Lays the markers out for the current transformation and draws every sprite that a paint of
    // the whole layer draws, so that the first paint only copies them (a map prepared before it
    // is shown).
    void prepareSprites();

    // The topmost marker whose box holds `position` (an index into the displays), or -1.
    qsizetype markerAt(QPointF position) const;
    // Runs the action of the topmost marker at `position`; false when there is none.
    bool tapAt(QPointF position);

    // Where the nodes lie on a drawing of `width` x `height` (fixed while the nodes are).
    static std::vector<QPointF> projectNodes(const QList<MapNode>& nodes, const MapAttributes& attributes,
                                             double width, double height);
    // One pan or zoom step: screen positions, groups and markers for `transform`. The layout
    // refers to `nodes`, which must outlive it.
    static MarkerLayout layoutMarkers(const QList<MapNode>& nodes, std::span<const QPointF> drawingPositions,
                                      const QTransform& transform, MapGrouping grouping = MapGrouping::grid);
    // A pan keeps the distances between the points, so the groups stay: `layout`, made for
    // `from`, is moved to `to` when only the translation differs and no pair lies so close to
    // the cluster distance that rounding could decide it the other way. The result is then
    // exactly that of layoutMarkers for `to`. False when the layout has to be made anew.
    static bool shiftLayout(MarkerLayout& layout, std::span<const QPointF> drawingPositions,
                            const QTransform& from, const QTransform& to);

    static QColor accentColor();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    const QPixmap& pointSprite();
    const QPixmap& groupSprite(const QString& countText);
    // The caption and where its box starts inside the pixmap (the rest is shadow).
    const std::pair<QPixmap, QPointF>& captionSprite(const QString& text);
    void dropSpritesIfScaleChanged();

    QList<MapNode> _nodes;
    MapAttributes _attributes;
    TransformationController* _controller;
    double _mapWidth;
    double _mapHeight;
    NodeTap _onNodeTap;
    GroupTap _onGroupTap;
    std::vector<QPointF> _drawingPositions;
    MarkerLayout _layout;
    // The transformation `_layout` was made for; none after a change of nodes.
    std::optional<QTransform> _layoutTransform;
    bool _stale = true;

    double _spriteScale = 0;
    QPixmap _pointSprite;
    QHash<QString, QPixmap> _groupSprites;
    QHash<QString, std::pair<QPixmap, QPointF>> _captionSprites;
};
