// The world map view: initial view, zoom and pan limits, markers that keep their size,
// regrouping on zoom, and taps on the topmost marker.

#include "app/components/map/canvas/canvas_touch_detector.h"
#include "app/components/map/data/simple_map.h"
#include "app/components/map/map_viewer.h"
#include "app/components/map/transformation_controller.h"
#include "app/components/map/tw_map.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <limits>

namespace {

// The node that latLongToPixels puts at `drawing` (drawing units).
MapNode nodeAt(const MapAttributes& attributes, QPointF drawing, QString id, QString label = {}) {
    // Inverts the projection: x runs linearly with longitude, y runs linearly with the Mercator
    // ordinate and not with latitude, so the vertical share is taken between yTop and yBottom. The
    // minus sign is there because drawing y grows downwards while the ordinate grows northwards.
    const double left = attributes.topLeft().longitude;
    const double right = attributes.bottomRight().longitude;
    const double yTop = MapAttributes::mercatorYProject(attributes.topLeft().latitude);
    const double yBottom = MapAttributes::mercatorYProject(attributes.bottomRight().latitude);
    const double longitude = left + drawing.x() / attributes.mapWidth() * (right - left);
    const double y = yTop - drawing.y() / attributes.mapHeight() * (yTop - yBottom);
    // Inverse of the Mercator ordinate, turned from radians to degrees. The round trip through
    // latitude and longitude is not exact to the last bit, which is why tests on positions from
    // this helper allow 1e-6.
    const double latitude = std::atan(std::sinh(y)) * 180 / M_PI;
    // MapNode takes the label before the id, the reverse of this helper's own parameters.
    return MapNode{latitude, longitude, std::move(label), std::move(id)};
}

const MapAttributes& world() {
    // Built on the first call and kept until the program ends, so the document is parsed once and
    // the returned reference stays valid for every test.
    static const MapAttributes attributes =
        MapAttributes::fromDocument(SMapWorld::instructionsMercatorJSON());
    return attributes;
}

void wheel(TWMap& map, QPointF at, int notches) {
    // Qt counts wheel rotation in eighths of a degree, and a usual notch is 15 degrees, hence 120.
    // Positive notches zoom in, negative ones zoom out.
    QWheelEvent event(at, map.viewer()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers before it returns, so the caller can read the new transform on the next
    // line.
    QApplication::sendEvent(map.viewer(), &event);
}

void drag(TWMap& map, QPoint from, QPoint to) {
    QTest::mousePress(map.viewer(), Qt::LeftButton, {}, from);
    // The path is cut into ten moves, and step 10 lands exactly on `to`. From (400, 300) to (350,
    // 260) each move is (-5, -4).
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(map.viewer(), from + (to - from) * step / 10);
    QTest::mouseRelease(map.viewer(), Qt::LeftButton, {}, to);
}

// Pixels of the marker colour within `radius` of `centre` in a grab of the map.
int accentPixels(TWMap& map, QPointF centre, int radius) {
    // The square is read straight from the grabbed image, so `centre` must lie at least `radius`
    // pixels inside its edges, and widget coordinates match image pixels at a device pixel ratio
    // of 1.
    const QImage image = map.grab().toImage();
    const QColor accent = TWMapMarker::accentColor();
    int count = 0;
    for (int y = int(centre.y()) - radius; y <= int(centre.y()) + radius; ++y) {
        for (int x = int(centre.x()) - radius; x <= int(centre.x()) + radius; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The three channel differences are summed, so edge pixels blended slightly with the
            // background still count and strongly blended ones do not.
            if (std::abs(pixel.red() - accent.red()) + std::abs(pixel.green() - accent.green()) +
                    std::abs(pixel.blue() - accent.blue()) <
                40)
                ++count;
        }
    }
    return count;
}

// A shown 800 x 600 map together with a record of its taps. The callbacks hold `this`, so the
// object has to stay where it was constructed. `map` is declared last and is therefore destroyed
// first, while the lists its callbacks write to still exist.
struct Shown {
    QStringList nodeTaps;
    QList<QStringList> groupTaps;
    std::unique_ptr<TWMap> map;

    explicit Shown(QList<MapNode> nodes) {
        map = std::make_unique<TWMap>(
            std::move(nodes), [this](const QString& id) { nodeTaps << id; },
            [this](const QStringList& ids) { groupTaps << ids; });
        // The size is set before the map is shown. The pan limits and expected screen positions in
        // the tests are worked out for 800 x 600.
        map->resize(800, 600);
        map->show();
        QVERIFY(QTest::qWaitForWindowExposed(map.get()));
    }
    // Hands out a reference to the current layout, so a test that compares before and after a zoom
    // must copy the values it needs first.
    const std::vector<MapPointDisplay>& displays() const { return map->markerLayer()->layout().displays; }
    const QTransform& transform() const { return map->transformationController().value(); }
};

// Everything a layout shows or answers taps with, as text, so that two layouts compare whole
// (positions to the last bit).
QString describe(const MarkerLayout& layout) {
    QStringList lines;
    // Seventeen significant digits tell any two different finite doubles apart. As text, two NaN
    // values also compare equal, which the rows with non-finite positions can rely on.
    const auto number = [](double v) { return QString::number(v, 'g', 17); };
    for (const MapPointGroup& group : layout.markers.groups) {
        QStringList ids;
        for (const MapPoint& point : group.points)
            ids << QStringLiteral("%1@%2,%3").arg(point.node->id, number(point.x), number(point.y));
        lines << QStringLiteral("group %1 at %2,%3 names %4 count %5")
                     .arg(ids.join(u' '), number(group.x), number(group.y), group.names, group.countText);
    }
    for (const MapPoint& point : layout.markers.points)
        lines << QStringLiteral("point %1@%2,%3").arg(point.node->id, number(point.x), number(point.y));
    // Chained arg calls fill the lowest place numbers still open: %1, then %2, then nine values at
    // once for %3 to %11, and finally %12. Adding a field means renumbering in that order.
    for (const MapPointDisplay& d : layout.displays)
        lines << QStringLiteral("display %1 %2 anchor %3,%4 box %5,%6 %7x%8 caption %9,%10 %11 %12")
                     .arg(d.isGroup)
                     .arg(d.index)
                     .arg(number(d.anchor.x()), number(d.anchor.y()), number(d.box.x()), number(d.box.y()),
                          number(d.box.width()), number(d.box.height()), number(d.captionBottomLeft.x()),
                          number(d.captionBottomLeft.y()), d.caption)
                     .arg(d.countText);
    return lines.join(u'\n');
}

} // namespace

// The slots share no members: each test builds its own map or layout, so they can run singly and
// in any order. A slot ending in _data supplies the rows for the test of the same name.
class TestTWMap : public QObject {
    Q_OBJECT
private slots:
    void initialView() {
        Shown shown({nodeAt(world(), {420, 225}, "corner"), nodeAt(world(), {500, 300}, "inside")});
        // A screen position is 4 times the drawing position plus the offset. Drawing (420, 225)
        // gives (1680 - 1680, 900 - 900) = (0, 0), and (500, 300) gives (320, 300), the two
        // anchors checked below.
        QCOMPARE(shown.transform(), QTransform(4, 0, 0, 4, -1680, -900));
        QCOMPARE(shown.displays().size(), size_t(2));
        const QPointF corner = shown.displays()[0].anchor;
        QVERIFY2(std::abs(corner.x()) < 1e-6 && std::abs(corner.y()) < 1e-6,
                 qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));
        const QPointF inside = shown.displays()[1].anchor;
        QVERIFY(std::abs(inside.x() - 320) < 1e-6 && std::abs(inside.y() - 300) < 1e-6);
    }

    void emptyNodeListShowsTheMapAlone() {
        Shown shown({});
        QVERIFY(shown.displays().empty());
        const QImage image = shown.map->grab().toImage();
        // Land of France at the initial view: drawing (482, 307) is on screen at (248, 328).
        QCOMPARE(image.pixelColor(248, 328), TWMap::landColor());
        QCOMPARE(image.pixelColor(5, 595), TWMap::seaColor()); // the Atlantic
    }

    void cachedCountriesMoveWithAPanAndMatchAFreshDrawing() {
        Shown shown({});
        SimpleMap* countries = shown.map->simpleMap();
        // Grabbing forces a paint. The count is then taken as a baseline instead of being compared
        // with 1, because showing the window may already have painted more than once.
        shown.map->grab();
        const int renders = countries->layerRenders();
        QVERIFY(renders >= 1);
        // Before any pan the layer is exactly as large as the widget, with no margin.
        QCOMPARE(countries->cachedLayerSize(), countries->size());

        // The first pan draws the countries again, with a margin to pan in...
        shown.map->viewer()->panBy(QPointF(-17, 9));
        shown.map->grab();
        QCOMPARE(countries->layerRenders(), renders + 1);
        QVERIFY(countries->cachedLayerSize().width() > countries->width());

        // ...then small pans only move the cached layer...
        for (int step = 0; step < 4; ++step) {
            shown.map->viewer()->panBy(QPointF(-17, 9));
            shown.map->grab();
        }
        // Four further pans add up to (-68, 36) since the layer was last drawn, which must still
        // fit in its margin.
        QCOMPARE(countries->layerRenders(), renders + 1);
        const QImage cached = countries->grab().toImage().convertToFormat(QImage::Format_RGB32);

        // ...and what shows is what an uncached drawing at the same view paints.
        SimpleMap fresh(SMapWorld::instructionsMercatorJSON(), CountryBorder{TWMap::borderColor(), 0.2, 1.0},
                        TWMap::landColor(), {});
        fresh.resize(countries->size());
        // Uses the view reached after five pans, so an offset error that builds up in the moved
        // layer would show as differing pixels.
        fresh.setViewTransform(shown.transform());
        QImage expected(countries->size(), QImage::Format_RGB32);
        expected.fill(TWMap::seaColor());
        // DrawChildren without DrawWindowBackground keeps the widget's own background off the
        // image, leaving the sea colour filled in above wherever no country is drawn.
        fresh.render(&expected, {}, {}, QWidget::DrawChildren);
        QCOMPARE(cached.size(), expected.size());
        // Counts pixels whose grey value differs by more than 8 in either direction. Small
        // differences in edge smoothing are tolerated; a misplaced coastline is not.
        int differing = 0;
        for (int y = 0; y < cached.height(); ++y)
            for (int x = 0; x < cached.width(); ++x)
                differing += qGray(cached.pixel(x, y)) - qGray(expected.pixel(x, y)) > 8 ||
                             qGray(expected.pixel(x, y)) - qGray(cached.pixel(x, y)) > 8;
        // Fewer than one pixel in a thousand may differ: at 800 x 600 that is fewer than 480 of
        // 480000.
        QVERIFY2(differing < cached.width() * cached.height() / 1000, qPrintable(QString::number(differing)));

        // A pan beyond the margin, a zoom and a resize draw the countries again.
        shown.map->viewer()->panBy(QPointF(-400, 0));
        shown.map->grab();
        QCOMPARE(countries->layerRenders(), renders + 2);
        wheel(*shown.map, QPointF(300, 300), 1);
        shown.map->grab();
        QCOMPARE(countries->layerRenders(), renders + 3);
        shown.map->resize(1200, 900);
        shown.map->grab();
        QCOMPARE(countries->layerRenders(), renders + 4);
    }

    // A map drawn ahead of time, then shown, paints what a map built and shown at once paints;
    // at the size it was prepared for it draws no country again, at another it draws them anew.
    void aPreparedMapPaintsAsAFreshOne_data() {
        QTest::addColumn<QSize>("preparedFor");
        // Country drawings expected after the one made by prepareFirstPaint: none if its size
        // still fits, one if the shown size differs.
        QTest::addColumn<int>("laterRenders");
        QTest::newRow("the size it shows at") << QSize(800, 600) << 0;
        QTest::newRow("another size") << QSize(700, 640) << 1;
    }

    void aPreparedMapPaintsAsAFreshOne() {
        QFETCH(QSize, preparedFor);
        QFETCH(int, laterRenders);
        // A captioned point, a captioned group, a plain group and a node far off screen.
        const QList<MapNode> nodes{nodeAt(world(), {450, 250}, "h", "Holonode"),
                                   nodeAt(world(), {500, 300}, "a", "Pu1"),
                                   nodeAt(world(), {501, 300}, "b"),
                                   nodeAt(world(), {500, 301}, "c", "Pu2"),
                                   nodeAt(world(), {560, 340}, "d"),
                                   nodeAt(world(), {562, 340}, "e"),
                                   nodeAt(world(), {100, 100}, "far", "Slave")};
        TWMap prepared(nodes, {}, {});
        // Runs before the widget is resized or shown. The two checks that follow prove that the
        // countries were drawn at this point and at the requested size.
        prepared.prepareFirstPaint(preparedFor);
        QCOMPARE(prepared.simpleMap()->layerRenders(), 1);
        QCOMPARE(prepared.simpleMap()->cachedLayerSize(), preparedFor);
        prepared.resize(800, 600);
        prepared.show();
        QVERIFY(QTest::qWaitForWindowExposed(&prepared));
        const QImage shownPrepared = prepared.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The grab has painted the shown map by now, so the total is 1 for the matching size and 2
        // for 700 x 640.
        QCOMPARE(prepared.simpleMap()->layerRenders(), 1 + laterRenders);

        Shown fresh(nodes);
        QCOMPARE(prepared.transformationController().value(), fresh.transform());
        // Compares the marker layouts as text before the pixels, so a layout mismatch is reported
        // with its values instead of merely as two unequal images.
        QCOMPARE(describe(prepared.markerLayer()->layout()), describe(fresh.map->markerLayer()->layout()));
        const QImage shownFresh = fresh.map->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shownPrepared.size(), shownFresh.size());
        // Exact equality is required here, unlike the tolerance in the test that pans a cached
        // layer.
        QVERIFY(shownPrepared == shownFresh);
    }

    void countryTapsFollowTheCachedLayer() {
        // The pixels come from the cached layer, yet taps still find the country shown there now.
        QStringList tapped;
        SimpleMap* map = nullptr;
        CanvasTouchDetector detector([&](QWidget* parent) {
            map = new SimpleMap(
                SMapWorld::instructionsMercatorJSON(), CountryBorder{Qt::black, 0.2, 1.0}, Qt::white,
                [&](const QString& code, const QString&, const GestureDetails&) { tapped << code; });
            map->setParent(parent);
            // Turns on the cached layer, without which the render counts below would not show
            // whether a pan reuses pixels.
            map->setCachedLayer(Qt::blue);
            return map;
        });
        detector.resize(600, 400);
        detector.show();
        QVERIFY(QTest::qWaitForWindowExposed(&detector));
        map->resize(detector.size());
        // France's drawing point (482, 307) at the view's top-left corner, at scale 4.
        map->setViewTransform(QTransform(4, 0, 0, 4, -482 * 4 + 10, -307 * 4 + 10));
        map->repaint();
        const int renders = map->layerRenders();
        // Moves the view by (100, 50), which takes the point in France from (10, 10) to (110, 60).
        map->setViewTransform(QTransform(4, 0, 0, 4, -482 * 4 + 110, -307 * 4 + 60));
        map->repaint();
        // An unchanged count shows that the second paint came from the layer drawn for the first
        // view. Otherwise the taps below would not test a moved layer.
        QCOMPARE(map->layerRenders(), renders);
        // The tap is handed to the detector directly, with no mouse events involved.
        detector.addTapUp({110, 60});
        QCOMPARE(tapped, QStringList{QStringLiteral("fr")});
        detector.addTapUp({10, 10}); // where France was before the pan
        // Position (10, 10) now shows drawing point (457, 294.5). Whatever is there may report a
        // tap of its own, so the check counts "fr" instead of comparing the whole list.
        QCOMPARE(tapped.count(QStringLiteral("fr")), 1);
    }

    void markersKeepTheirSizeWhileZooming() {
        Shown shown({nodeAt(world(), {500, 300}, "a"), nodeAt(world(), {510, 300}, "b")});
        // Copied by value, because the zoom below replaces the layout it comes from.
        const QPointF anchor = shown.displays()[0].anchor;
        const double apart = shown.displays()[1].anchor.x() - anchor.x();
        // The markers start 40 pixels apart, so a square reaching 12 pixels from the first anchor
        // does not touch the second disc of radius 7.5.
        const int pixelsBefore = accentPixels(*shown.map, anchor, 12);
        QVERIFY(pixelsBefore > 100); // a disc of radius 7.5 covers about 177 pixels
        wheel(*shown.map, anchor, 7);
        const double scale = shown.transform().m11();
        // Seven notches from scale 4 must end between 15 and 20, which is a factor of roughly 1.21
        // to 1.26 per notch.
        QVERIFY(scale > 15 && scale < 20);
        QCOMPARE(shown.displays().size(), size_t(2));
        // The wheel was turned over this marker, and the point under the pointer is the fixed
        // point of the zoom.
        QVERIFY((shown.displays()[0].anchor - anchor).manhattanLength() < 1e-6);
        // Distances between markers grow with the map even though the markers do not: 40 pixels at
        // scale 4 become 40 * scale / 4.
        QVERIFY(std::abs(shown.displays()[1].anchor.x() - anchor.x() - apart * scale / 4) < 1e-6);
        QCOMPARE(shown.displays()[0].box.size(), QSizeF(15, 15));
        // A few pixels of slack, since a tiny shift of the anchor can change the smoothing at the
        // disc's edge.
        QVERIFY(std::abs(accentPixels(*shown.map, anchor, 12) - pixelsBefore) <= 4);
    }

    void zoomingInSplitsAGroup() {
        // 3 drawing units apart: 12 pixels at the initial view, 24 after zooming twice as far.
        Shown shown({nodeAt(world(), {500, 300}, "a"), nodeAt(world(), {503, 300}, "b")});
        QCOMPARE(shown.map->markerLayer()->layout().markers.groups.size(), 1);
        // Screen point (320, 300) is where node "a" lies, and 2 is a factor on the current scale,
        // taking it from 4 to 8. The later call with 0.5 undoes it about the same point, so the
        // group has to form again.
        shown.map->viewer()->zoomAt({320, 300}, 2);
        QCOMPARE(shown.map->markerLayer()->layout().markers.groups.size(), 0);
        QCOMPARE(shown.map->markerLayer()->layout().markers.points.size(), 2);
        shown.map->viewer()->zoomAt({320, 300}, 0.5);
        QCOMPARE(shown.map->markerLayer()->layout().markers.groups.size(), 1);
    }

    void scaleStaysBetweenOneAndHundred() {
        Shown shown({});
        // Going from 4 to 100 needs about 17 notches at 1.21 per notch, and from 100 to 1 about
        // 25. Both turns overshoot on purpose, so the results show the limits and not where the
        // wheel happened to stop.
        wheel(*shown.map, {400, 300}, 40);
        QCOMPARE(shown.transform().m11(), 100.0);
        wheel(*shown.map, {400, 300}, -60);
        QCOMPARE(shown.transform().m11(), 1.0);
        // The 1009 x 651 drawing fits in 800 x 600 at scale 1 along neither axis: no gap at the edges.
        QVERIFY(shown.transform().dx() <= 0 && shown.transform().dx() >= 800 - 1009);
        // With the size of the drawing at scale 1, dx may lie from -209 to 0 and dy from -51 to 0.
        // Outside those ranges a strip beyond the drawing would be visible.
        QVERIFY(shown.transform().dy() <= 0 && shown.transform().dy() >= 600 - 651);
    }

    void panningStopsAtTheDrawingsEdges() {
        Shown shown({});
        // Each drag moves the map by (600, 400). Starting from offset (-1680, -900), three drags
        // already reach both edges, and the fourth must change nothing.
        drag(*shown.map, {100, 100}, {700, 500});
        drag(*shown.map, {100, 100}, {700, 500});
        drag(*shown.map, {100, 100}, {700, 500});
        drag(*shown.map, {100, 100}, {700, 500});
        QCOMPARE(shown.transform(), QTransform(4, 0, 0, 4, 0, 0));
        for (int i = 0; i < 12; ++i)
            drag(*shown.map, {700, 500}, {100, 100});
        // The far limit is 800 - 4036 = -3236 across and 600 - 2604 = -2004 down. At (-600, -400)
        // per drag, six drags get there and the remaining six push against the limit.
        QCOMPARE(shown.transform(), QTransform(4, 0, 0, 4, 800 - 4 * 1009, 600 - 4 * 651));
    }

    void dragPansByTheMovement() {
        Shown shown({});
        drag(*shown.map, {400, 300}, {350, 260});
        // The offset changes by the full (-50, -40). No part of the movement is lost to a
        // threshold at which the drag is recognised.
        QCOMPARE(shown.transform(), QTransform(4, 0, 0, 4, -1730, -940));
    }

    void tapsGoToTheTopmostMarker() {
        // A group of two at drawing (500, 300) and a single node 18 pixels to its right: the
        // single's box overlaps the group's box and lies above it.
        Shown shown({nodeAt(world(), {500, 300}, "g1"), nodeAt(world(), {504.5, 300}, "single"),
                     nodeAt(world(), {500, 300}, "g2")});
        // The nodes at the same place merge, while "single" at 18 pixels is just beyond the
        // cluster distance of 17 and stays on its own.
        QCOMPARE(shown.displays().size(), size_t(2));
        QVERIFY(shown.displays()[0].isGroup);
        const QPoint group = shown.displays()[0].anchor.toPoint();

        QTest::mouseClick(shown.map->viewer(), Qt::LeftButton, {}, group);
        // The group reports its ids in node list order, although "single" stands between them in
        // the list.
        QCOMPARE(shown.groupTaps, (QList<QStringList>{{"g1", "g2"}}));
        // The group's box reaches 20 pixels from its anchor, and the single's box covers 10.5 to
        // 25.5. At 14 both are hit, and the display that comes later in the list wins.
        QTest::mouseClick(shown.map->viewer(), Qt::LeftButton, {}, group + QPoint(14, 0)); // in both boxes
        QCOMPARE(shown.nodeTaps, QStringList{"single"});
        // The point lies about 27 pixels from the anchor yet inside the 40 x 40 box: the whole
        // square answers taps, not a circle of radius 20.
        QTest::mouseClick(shown.map->viewer(), Qt::LeftButton, {}, group + QPoint(-19, 19)); // group's corner
        QCOMPARE(shown.groupTaps.size(), 2);
        QTest::mouseClick(shown.map->viewer(), Qt::LeftButton, {}, group + QPoint(60, 60)); // nothing there
        QCOMPARE(shown.nodeTaps.size(), 1);
        QCOMPARE(shown.groupTaps.size(), 2);
        // Starts on the centre of the single marker, so a press that was counted as a tap
        // regardless of movement would show up in nodeTaps.
        drag(*shown.map, group + QPoint(18, 0), group + QPoint(80, 40)); // a drag is no tap
        QCOMPARE(shown.nodeTaps.size(), 1);
        QCOMPARE(shown.groupTaps.size(), 2);
    }

    void newNodesKeepTheView() {
        Shown shown({nodeAt(world(), {500, 300}, "a")});
        // Zooms and then drags, so that the view differs from the initial one in both scale and
        // offset. Otherwise a reset by setNodes could go unnoticed.
        shown.map->viewer()->zoomAt({100, 100}, 3);
        drag(*shown.map, {400, 300}, {300, 250});
        // A copy and not a reference, which would follow the controller and make the comparison
        // below hold whatever happened.
        const QTransform view = shown.transform();
        shown.map->setNodes(
            {nodeAt(world(), {500, 300}, "a", "Pu1"), nodeAt(world(), {600, 300}, "b", "Master")});
        QCOMPARE(shown.transform(), view);
        QCOMPARE(shown.displays().size(), size_t(2));
        QCOMPARE(shown.displays()[0].caption, QStringLiteral("Pu1"));
        QCOMPARE(shown.displays()[1].caption, QStringLiteral("Master"));
    }

    void shownAgainStartsFromTheInitialView() {
        Shown shown({});
        shown.map->viewer()->zoomAt({100, 100}, 3);
        QVERIFY(shown.transform() != TWMap::initialTransformation());
        shown.map->hide();
        shown.map->show();
        QCOMPARE(shown.transform(), TWMap::initialTransformation());
    }

    // A pan moves the kept layout instead of grouping again; what shows must be exactly what a
    // fresh layout for the same view shows, also where pairs lie right at the cluster distance.
    void aPanMovesTheLayoutExactlyAsAFreshOne_data() {
        QTest::addColumn<int>("shape");
        // Number of steps for which shiftLayout must accept the move. Fifteen views make fourteen
        // steps, and the zoom is never a shift, so 13 is the most possible. With pairs exactly at
        // the cluster distance, the ten pans before the zoom must be refused, leaving the three
        // after it.
        QTest::addColumn<int>("shifts");
        // Fourteen steps, one of them a zoom.
        QTest::newRow("spread") << 0 << 13;
        QTest::newRow("crowded") << 1 << 13;
        QTest::newRow("pairs exactly 17 apart, until the zoom") << 2 << 3;
        QTest::newRow("some positions not finite") << 3 << 13;
        QTest::newRow("far from the origin") << 4 << 0;
    }
    void aPanMovesTheLayoutExactlyAsAFreshOne() {
        QFETCH(int, shape);
        QFETCH(int, shifts);
        // A fixed seed per shape gives the same positions on every run. Adding or removing a draw
        // in the loop shifts all later positions, and the expected counts may then no longer hold.
        QRandomGenerator random(quint32(77 + shape));
        QList<MapNode> nodes;
        std::vector<QPointF> drawing;
        for (int i = 0; i < 400; ++i) {
            // Drawn for every node, even where a shape replaces it. In shape 2 the first 40 nodes
            // form 20 pairs at x = 254 and 258.25, which scale 4 puts at 1016 and 1033; the rows
            // are 8.5 * 4 = 34 pixels apart, so a pair does not join the next one.
            QPointF at(random.bounded(1009.0), random.bounded(651.0));
            if (shape == 1)
                at = QPointF(500 + random.bounded(40.0), 300 + random.bounded(30.0));
            else if (shape == 2 && i < 40) // pairs 17 apart on screen across x = 1024, a binade
                at = QPointF(i % 2 ? 258.25 : 254, 30 + 8.5 * (i / 2));
            else if (shape == 2) // 17 screen pixels at scale 4, on exact binary fractions
                at = QPointF(4.25 * random.bounded(40), 4.25 * random.bounded(30));
            else if (shape == 3 && i % 7 == 0)
                at = QPointF(std::numeric_limits<double>::infinity(), 10);
            else if (shape == 4)
                at = QPointF(3e6 + random.bounded(100.0), random.bounded(100.0));
            drawing.push_back(at);
            // The layout takes its positions from `drawing`, matched to the nodes by index, so the
            // latitude and longitude here are mere fillers. Every ninth node gets a label, so
            // captions are compared as well.
            nodes.append(MapNode{double(i), 0, i % 9 == 0 ? QStringLiteral("Pu%1").arg(i) : QString(),
                                 QString::number(i)});
        }
        // Pans by awkward amounts, a zoom, and pans again.
        // A small translation leaves the sums their full precision, so that rounding differs
        // on either side of a binade.
        QList<QTransform> views{QTransform(4, 0, 0, 4, 0.3, -0.2)};
        // Each view is built from the one before it, so rounding carries along the chain. The
        // translation is multiplied on the right and thus applies after the scale: steps are
        // screen pixels, not drawing units.
        for (double step : {0.1, 1.0 / 3, -7.25, 1e-9, -0.3, 0.01, 2.0 / 3, -1.0 / 7, 0.45, 250.5})
            views << views.back() * QTransform::fromTranslate(step, -step / 2);
        // The change of scale spreads points apart, so the old grouping cannot be moved along.
        // Neighbours at 17 pixels in shape 2 are now 4.25 * 6.5 = 27.625 apart, clear of the
        // cluster distance.
        views << QTransform(6.5, 0, 0, 6.5, -2900.7, -1500.2);
        for (double step : {0.7, -11.0, 1.0 / 7})
            views << views.back() * QTransform::fromTranslate(step, step);

        // `kept` goes through the whole sequence, so shifts are applied on top of earlier shifts,
        // as in a long pan.
        MarkerLayout kept = TWMapMarker::layoutMarkers(nodes, drawing, views.front());
        int shifted = 0;
        for (qsizetype v = 1; v < views.size(); ++v) {
            // True means `kept` has been moved in place to the new view. On false the layout must
            // be built anew, as the else branch does.
            if (TWMapMarker::shiftLayout(kept, drawing, views[v - 1], views[v]))
                ++shifted;
            else
                kept = TWMapMarker::layoutMarkers(nodes, drawing, views[v]);
            const MarkerLayout fresh = TWMapMarker::layoutMarkers(nodes, drawing, views[v]);
            // The raw clusters are compared besides the visible text, because a later shift starts
            // from them: a difference here might otherwise surface only some steps on.
            QCOMPARE(kept.clusters.members, fresh.clusters.members);
            QCOMPARE(kept.clusters.starts, fresh.clusters.starts);
            QCOMPARE(describe(kept), describe(fresh));
        }
        // Equal layouts alone would also pass if every step were refused and rebuilt. The count
        // pins down which steps take the shortcut.
        QCOMPARE(shifted, shifts);
        // Makes sure that this row really has groups at the first view, so that the comparison
        // covers more than single points.
        if (shape == 2)
            QVERIFY(!TWMapMarker::layoutMarkers(nodes, drawing, views.front()).markers.groups.isEmpty());
    }

    void markerBoxesAndCaptions() {
        // At scale 2 these land at x = 200, 400 and 404, all at y = 200. The last two are 4 pixels
        // apart and merge, with the group's anchor at their mean, 402.
        const std::vector<QPointF> positions{{100, 100}, {200, 100}, {202, 100}};
        const QList<MapNode> nodes{MapNode{0, 0, "Holonode", "h"}, MapNode{0, 1, "", "x"},
                                   MapNode{0, 2, "Pu2", "y"}};
        const MarkerLayout layout = TWMapMarker::layoutMarkers(nodes, positions, QTransform::fromScale(2, 2));
        QCOMPARE(layout.displays.size(), size_t(2));
        // Groups come before single points in `displays`, even though the single node is first in
        // the node list.
        const MapPointDisplay& group = layout.displays[0];
        QVERIFY(group.isGroup);
        QCOMPARE(group.box, QRectF(402 - 20, 200 - 20, 40, 40));
        QCOMPARE(group.captionBottomLeft, QPointF(402 + 20, 200 - 10));
        // One member has an empty label, which adds nothing to the caption, yet the count still
        // includes it.
        QCOMPARE(group.caption, QStringLiteral("Pu2"));
        QCOMPARE(group.countText, QStringLiteral("2"));
        const MapPointDisplay& single = layout.displays[1];
        QVERIFY(!single.isGroup);
        QCOMPARE(single.box, QRectF(200 - 7.5, 200 - 7.5, 15, 15));
        QCOMPARE(single.captionBottomLeft, QPointF(200 + 4.5, 200 - 2.5));
        QCOMPARE(single.caption, QStringLiteral("Holonode"));
    }
};

// Supplies a main function that creates the QApplication and runs the slots. The moc file included
// after it is needed because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestTWMap)
#include "test_tw_map.moc"
