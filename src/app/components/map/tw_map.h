#pragma once

#include "app/components/map/data/map_attributes.h"
#include "app/components/map/map_node.h"
#include "app/components/map/tw_map_marker.h"

#include <QList>
#include <QWidget>

class CanvasTouchDetector;
class MapViewer;
class SimpleMap;
class TransformationController;

// The world map of Invisible Access: the country drawing in a zoom-and-pan viewer on a sea
// background, with a marker for every node laid over it. Markers keep their size on screen;
// nearby markers merge into group markers. A tap on a marker reports the node, or the nodes
// of the group.
class TWMap : public QWidget {
    Q_OBJECT
public:
    TWMap(QList<MapNode> nodes, TWMapMarker::NodeTap onNodeTap, TWMapMarker::GroupTap onGroupTap,
          QWidget* parent = nullptr);

    // For a map that is not shown yet: lays it out at `size` and draws what its first paint at
    // that size shows (the countries and the markers at the initial view), so that showing it
    // at that size only copies them. Shown at another size, it draws them again.
    void prepareFirstPaint(QSize size);

    // A new node list or new labels; the zoom and pan stay.
    void setNodes(QList<MapNode> nodes);

    TransformationController& transformationController() { return *_controller; }
    const MapAttributes& mapAttributes() const { return _attributes; }
    MapViewer* viewer() const { return _viewer; }
    TWMapMarker* markerLayer() const { return _markers; }
    SimpleMap* simpleMap() const { return _simpleMap; }

    // The view a map starts with: 4 times zoomed, drawing point (420, 225) at the top-left.
    static QTransform initialTransformation();
    // Puts `centre` in the middle of the map at `scale`, within the viewer's limits.
    void showAt(const LatLong& centre, double scale);

    static QColor seaColor();
    static QColor landColor();
    static QColor borderColor();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    MapAttributes _attributes;
    TransformationController* _controller;
    MapViewer* _viewer;
    CanvasTouchDetector* _detector;
    SimpleMap* _simpleMap = nullptr;
    TWMapMarker* _markers;
};
