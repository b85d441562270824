#include "app/components/map/tw_map.h"

#include "app/components/map/canvas/canvas_touch_detector.h"
#include "app/components/map/data/simple_map.h"
#include "app/components/map/map_viewer.h"
#include "app/components/map/transformation_controller.h"

#include <QPainter>
#include <QShowEvent>

TWMap::TWMap(QList<MapNode> nodes, TWMapMarker::NodeTap onNodeTap, TWMapMarker::GroupTap onGroupTap,
             QWidget* parent)
    : QWidget(parent), _attributes(MapAttributes::fromDocument(SMapWorld::instructionsMercatorJSON())),
      _controller(new TransformationController(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    const QSizeF natural(_attributes.mapWidth(), _attributes.mapHeight());
    _viewer = new MapViewer(natural, _controller, this);
    _detector = new CanvasTouchDetector(
        [this](QWidget* parent) {
            _simpleMap = new SimpleMap(SMapWorld::instructionsMercatorJSON(),
                                       CountryBorder{borderColor(), 0.2, 1.0}, landColor(), {}, parent);
            _simpleMap->setCachedLayer(seaColor());
            return _simpleMap;
        },
        _viewer);
    // The viewer tells taps from drags and offers each tap to the markers first.
    _detector->setAttribute(Qt::WA_TransparentForMouseEvents);
    _markers = new TWMapMarker(std::move(nodes), _attributes, _controller, _attributes.mapWidth(),
                               _attributes.mapHeight(), std::move(onNodeTap), std::move(onGroupTap), this);
    _viewer->setTapHandler([this](QPointF position) {
        if (_markers->tapAt(_markers->mapFrom(this, _viewer->mapTo(this, position))))
            return;
        _detector->addTapUp(_detector->mapFrom(_viewer, position));
    });
    connect(_controller, &TransformationController::changed, this,
            [this] { _simpleMap->setViewTransform(_controller->value()); });
    _simpleMap->setViewTransform(_controller->value());
}

QColor TWMap::seaColor() {
    return QColor(0xD4, 0xEA, 0xF7);
}
QColor TWMap::landColor() {
    return QColor(0xFB, 0xFC, 0xFE);
}
QColor TWMap::borderColor() {
    return QColor(0x9A, 0xA3, 0xB8);
}

QTransform TWMap::initialTransformation() {
    QTransform transform;
    transform.scale(4, 4);
    transform.translate(-420, -225);
    return transform;
}

void TWMap::setNodes(QList<MapNode> nodes) {
    _markers->setNodes(std::move(nodes));
}

void TWMap::prepareFirstPaint(QSize size) {
    // A hidden widget gets its resize events only when it is shown: the children are placed
    // here as resizeEvent and the touch detector will place them.
    resize(size);
    _viewer->setGeometry(rect());
    _detector->setGeometry(_viewer->rect());
    _simpleMap->setGeometry(_detector->rect());
    _markers->setGeometry(rect());
    // The view that showEvent sets.
    _viewer->setTransformation(initialTransformation());
    _simpleMap->prepareLayer();
    _markers->prepareSprites();
}

void TWMap::showAt(const LatLong& centre, double scale) {
    const QPointF point =
        _attributes.latLongToPixels(centre, _attributes.mapWidth(), _attributes.mapHeight());
    const double s = std::clamp(scale, MapViewer::minScale, MapViewer::maxScale);
    _viewer->setTransformation(QTransform(s, 0, 0, s, _viewer->width() / 2.0 - point.x() * s,
                                          _viewer->height() / 2.0 - point.y() * s));
}

void TWMap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), seaColor());
}

void TWMap::resizeEvent(QResizeEvent* event) {
    _viewer->setGeometry(rect());
    _detector->setGeometry(_viewer->rect());
    _markers->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void TWMap::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A map that comes back on screen starts from the initial view; a window restored from
    // the task bar (a spontaneous show) keeps the user's zoom and pan.
    if (event->spontaneous())
        return;
    _viewer->setTransformation(initialTransformation());
}
