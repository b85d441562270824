// Grouping of markers: the single-linkage rule with the 17-pixel threshold, and the grid
// grouping giving exactly the result of comparing every pair.

#include "app/components/map/map_grouping.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <deque>
#include <limits>

// Lets test data columns carry a MapGrouping, which addColumn() and QFETCH handle through the
// meta-type system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(MapGrouping)

namespace {

// Points refer to their nodes; these live until the test ends.
MapPoint point(double x, double y, QString label = {}, QString id = {}) {
    // A deque keeps its elements in place when it grows at the end, so the pointers handed out
    // earlier stay valid. With a vector they would dangle after a reallocation.
    static std::deque<MapNode> nodes;
    nodes.push_back(MapNode{0, 0, std::move(label), std::move(id)});
    return MapPoint{&nodes.back(), x, y};
}

QStringList ids(const QList<MapPoint>& points) {
    QStringList result;
    for (const MapPoint& p : points)
        result << p.node->id;
    return result;
}

// Writes each cluster as its point indices in brackets: clusters of points 0 and 2 and of point 5
// give "[0 2] [5]". Order is kept, so two equal texts mean equal order as well.
QString describe(const PointClusters& clusters) {
    QStringList parts;
    for (qsizetype k = 0; k < clusters.count(); ++k) {
        QStringList members;
        for (int index : clusters.cluster(k))
            members << QString::number(index);
        parts << u'[' + members.join(u' ') + u']';
    }
    return parts.join(u' ');
}

// Point sets that stress the grouping: crowds, exact 17-pixel lattices, duplicates, points on
// cell borders, and positions that are huge or not finite.
std::vector<QPointF> randomPoints(QRandomGenerator& random, int shape, int count) {
    std::vector<QPointF> points;
    points.reserve(size_t(count));
    const double d = MapMarkers::clusterDistance;
    for (int i = 0; i < count; ++i) {
        switch (shape) {
        case 0: // spread over a screen
            points.emplace_back(random.bounded(1280.0), random.bounded(800.0));
            break;
        case 1: // crowded, with negative positions
            points.emplace_back(random.bounded(200.0) - 100, random.bounded(120.0) - 60);
            break;
        case 2: // lattice 17 apart (sometimes diagonal 8,15 = 17), some sites left empty
            // One point in three goes to the 8 by 15 lattice, the others to the 17 by 17 one. All
            // coordinates are whole numbers, so distances such as the root of 64 + 225 = 289 hit
            // the threshold exactly, without rounding.
            if (random.bounded(3) == 0)
                points.emplace_back(8.0 * random.bounded(20) - 40, 15.0 * random.bounded(20));
            else
                points.emplace_back(d * random.bounded(25) - 100, d * random.bounded(25) - 100);
            break;
        case 3: // duplicates of a few positions
            // Only 4 x 3 = 12 different positions exist, so larger sets consist mostly of repeats.
            // Neighbouring columns are exactly 17 apart.
            points.emplace_back(d * random.bounded(4), 3.0 * random.bounded(3));
            break;
        case 4: // on and around the grid's cell borders (cells are 18 wide)
            // The x value lies just left of a border, on it or just right of it. The y value lies
            // on a border or 17 beyond it, still inside the same cell.
            points.emplace_back(18.0 * random.bounded(30) + (random.bounded(3) - 1) * 1e-9,
                                18.0 * random.bounded(30) + random.bounded(2) * 17.0);
            break;
        case 5: { // chains of points a little under or exactly 17 apart
            // Half of the steps are exactly 17, the others more than 16 and at most 17, so each
            // step stays within linking distance.
            const double step = random.bounded(2) ? d : d - random.bounded(1.0);
            // About one point in ten starts a new chain at a random x. All points keep y = 0, so
            // chains can run into each other and merge.
            points.emplace_back(points.empty() || random.bounded(10) == 0 ? random.bounded(2000.0)
                                                                          : points.back().x() + step,
                                points.empty() ? 0.0 : points.back().y());
            break;
        }
        default: { // mixed with the unusual
            // Five of the twenty kinds are unusual, which leaves about three quarters ordinary
            // points to form clusters around them. At 1e300 an added 10 is lost to rounding, so
            // those points coincide; at 3e10 the offsets below 40 survive and produce real
            // neighbours.
            const int kind = int(random.bounded(20));
            const double inf = std::numeric_limits<double>::infinity();
            if (kind == 0)
                points.emplace_back(std::numeric_limits<double>::quiet_NaN(), 5.0);
            else if (kind == 1)
                points.emplace_back(inf, inf);
            else if (kind == 2)
                points.emplace_back(-inf, 3.0);
            else if (kind == 3)
                points.emplace_back(1e300 + random.bounded(2) * 10.0, -1e300);
            else if (kind == 4)
                points.emplace_back(3e10 + random.bounded(40.0), 3e10);
            else
                points.emplace_back(random.bounded(300.0), random.bounded(300.0));
        }
        }
    }
    return points;
}

} // namespace

// Qt Test runs each private slot as a test, once for every row of its _data partner if it has one.
// Tests that pass no grouping to MapMarkers exercise its default.
class TestMapGrouping : public QObject {
    Q_OBJECT

    static void addGroupings() {
        // Shared by several _data slots. This function is not a slot itself, so Qt Test does not
        // run it as a test.
        QTest::addColumn<MapGrouping>("grouping");
        QTest::newRow("grid") << MapGrouping::grid;
        QTest::newRow("pairwise") << MapGrouping::pairwise;
    }

private slots:
    void threshold_data() {
        QTest::addColumn<MapGrouping>("grouping");
        QTest::addColumn<QPointF>("second");
        QTest::addColumn<int>("groups");
        for (auto [name, grouping] :
             {std::pair{"grid", MapGrouping::grid}, {"pairwise", MapGrouping::pairwise}}) {
            // The limit is inclusive: exactly 17 still groups, both along an axis and as the
            // diagonal of 8 and 15.
            QTest::addRow("%s: 17.0 apart", name) << grouping << QPointF(17.0, 0) << 1;
            QTest::addRow("%s: 17.0 apart diagonally", name) << grouping << QPointF(8, 15) << 1;
            QTest::addRow("%s: 17.01 apart", name) << grouping << QPointF(17.01, 0) << 0;
            // Each axis differs by less than 17, but the distance is about 17.013. A rule that
            // looked at the axes separately would wrongly group these.
            QTest::addRow("%s: 12.03 and 12.03", name) << grouping << QPointF(12.03, 12.03) << 0;
        }
    }
    void threshold() {
        QFETCH(MapGrouping, grouping);
        QFETCH(QPointF, second);
        QFETCH(int, groups);
        const MapMarkers markers(
            {point(100, 100, {}, "a"), point(100 + second.x(), 100 + second.y(), {}, "b")}, grouping);
        QCOMPARE(markers.groups.size(), groups);
        // A grouped point must not also be listed as a single one: either both are in the group or
        // both are in points.
        QCOMPARE(markers.points.size(), groups ? 0 : 2);
    }

    void chainOfThreeIsOneGroup_data() { addGroupings(); }
    void chainOfThreeIsOneGroup() {
        QFETCH(MapGrouping, grouping);
        // A-C are 20 apart; B links them. C comes first in the input.
        const MapMarkers markers({point(20, 0, "", "C"), point(0, 0, "", "A"), point(10, 0, "", "B")},
                                 grouping);
        QCOMPARE(markers.groups.size(), 1);
        QVERIFY(markers.points.isEmpty());
        const MapPointGroup& group = markers.groups.front();
        // Members appear in the order they are reached: C starts the group, B is its neighbour,
        // and A is found only through B. This is not the input order, which was C, A, B.
        QCOMPARE(ids(group.points), (QStringList{"C", "B", "A"}));
        QCOMPARE(group.countText, QStringLiteral("3"));
        // The mean of 20, 0 and 10.
        QCOMPARE(group.x, 10.0);
    }

    void identicalPositionsGroup_data() { addGroupings(); }
    void identicalPositionsGroup() {
        QFETCH(MapGrouping, grouping);
        // A distance of 0 has to link as well, and two nodes at one place must count as two
        // members.
        const MapMarkers markers({point(5.5, 7.25, "", "a"), point(5.5, 7.25, "", "b")}, grouping);
        QCOMPARE(markers.groups.size(), 1);
        QCOMPARE(markers.groups.front().countText, QStringLiteral("2"));
        QCOMPARE(markers.groups.front().x, 5.5);
        QCOMPARE(markers.groups.front().y, 7.25);
    }

    void captionNamesOnlyLabelledMembers_data() {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("names");
        QTest::newRow("all empty") << QStringList{"", ""} << "";
        QTest::newRow("one of two") << QStringList{"Pu1", ""} << "Pu1";
        QTest::newRow("second of two") << QStringList{"", "Master"} << "Master";
        // The empty label in the middle must leave neither a gap nor a second comma.
        QTest::newRow("member order") << QStringList{"Slave", "", "Pu1"} << "Slave, Pu1";
    }
    void captionNamesOnlyLabelledMembers() {
        QFETCH(QStringList, labels);
        QFETCH(QString, names);
        QList<MapPoint> points;
        // Places the points one pixel apart, at x = 50, 51 and 52 at most, so they always form a
        // single group.
        for (const QString& label : labels)
            points << point(50 + points.size(), 50, label);
        const MapMarkers markers(points);
        QCOMPARE(markers.groups.size(), 1);
        QCOMPARE(markers.groups.front().names, names);
    }

    void orderOfGroupsAndPoints() {
        // Single, group (b, d), single, group (e, f), single; groups and points keep input order.
        const MapMarkers markers({point(0, 0, "", "a"), point(100, 0, "", "b"), point(200, 0, "", "c"),
                                  point(110, 0, "", "d"), point(300, 0, "", "e"), point(305, 5, "", "f"),
                                  point(400, 0, "", "g")});
        // The pairs are 10 and about 7.1 apart, and all other gaps are at least 90. Point d comes
        // after c in the input yet belongs to the first group, because a group takes the place of
        // its first member.
        QCOMPARE(markers.groups.size(), 2);
        QCOMPARE(ids(markers.groups[0].points), (QStringList{"b", "d"}));
        QCOMPARE(ids(markers.groups[1].points), (QStringList{"e", "f"}));
        QCOMPARE(ids(markers.points), (QStringList{"a", "c", "g"}));
        // The position of a group lies midway between its two members: 300 and 305 give 302.5, 0
        // and 5 give 2.5.
        QCOMPARE(markers.groups[1].x, 302.5);
        QCOMPARE(markers.groups[1].y, 2.5);
    }

    void emptyInput() {
        const MapMarkers markers(QList<MapPoint>{});
        QVERIFY(markers.groups.isEmpty());
        QVERIFY(markers.points.isEmpty());
    }

    void nonFinitePositionsStaySingle_data() { addGroupings(); }
    void nonFinitePositionsStaySingle() {
        QFETCH(MapGrouping, grouping);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // Subtracting infinity from infinity gives NaN, and comparisons with NaN are false. So
        // even two points with the same infinite position have no distance that counts as near,
        // unlike identical finite positions.
        const MapMarkers markers(
            {point(nan, 0), point(nan, 0), point(inf, inf), point(inf, inf), point(0, 0)}, grouping);
        QVERIFY(markers.groups.isEmpty());
        QCOMPARE(markers.points.size(), 5);
    }

    // The grid must reproduce the pairwise grouping exactly: same clusters, same order, same
    // member order.
    void gridMatchesPairwise_data() {
        // The numbers select the case in randomPoints(); 6 has no case of its own and reaches the
        // default branch.
        QTest::addColumn<int>("shape");
        QTest::newRow("spread") << 0;
        QTest::newRow("crowded") << 1;
        QTest::newRow("17-pixel lattice") << 2;
        QTest::newRow("duplicates") << 3;
        QTest::newRow("cell borders") << 4;
        QTest::newRow("chains") << 5;
        QTest::newRow("unusual positions") << 6;
    }
    void gridMatchesPairwise() {
        QFETCH(int, shape);
        // The seed is fixed for each shape, so a failing round comes back with the same points on
        // the next run.
        QRandomGenerator random(quint32(1000 + shape));
        for (int round = 0; round < 150; ++round) {
            // The first 100 rounds have fewer than 60 points, possibly none, which keeps a failure
            // readable. The last 50 go up to 1499 points and fill many cells.
            const int count = round < 100 ? int(random.bounded(60)) : int(random.bounded(1500));
            const std::vector<QPointF> points = randomPoints(random, shape, count);
            const PointClusters pairwise = clusterPointsPairwise(points, MapMarkers::clusterDistance);
            const PointClusters grid = clusterPointsGrid(points, MapMarkers::clusterDistance);
            // Compares the arrays element by element, so a different order of clusters or members
            // fails even when the sets are the same.
            if (grid.members != pairwise.members || grid.starts != pairwise.starts) {
                QFAIL(qPrintable(QStringLiteral("round %1 with %2 points:\n grid     %3\n pairwise %4")
                                     .arg(round)
                                     .arg(count)
                                     .arg(describe(grid), describe(pairwise))));
            }
        }
    }

    // A hand-made case where the order of collection matters: the pairwise scan adds the
    // neighbours of each member in input order, across cells.
    void collectionOrderAcrossCells() {
        // Point 0 is the centre, with points 1 to 4 at distances of 14 or 15 on its four sides.
        // Point 5 is reached only through 1, and point 6 only through 2. With borders at multiples
        // of 18, x = 26, 40 and 55 lie in three different cells, so collecting cell by cell from
        // the left would put 2 before 1.
        const std::vector<QPointF> points{{40, 40}, {55, 40}, {26, 40}, {40, 54},
                                          {40, 26}, {70, 40}, {12, 40}};
        const PointClusters grid = clusterPointsGrid(points, 17.0);
        // The expected order is written out, so the test would also notice if both groupings
        // changed in the same way.
        QCOMPARE(describe(grid), QStringLiteral("[0 1 2 3 4 5 6]"));
        QCOMPARE(describe(grid), describe(clusterPointsPairwise(points, 17.0)));
    }
};

// Supplies main(), which runs the slots of the class. The moc include after it is needed because a
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestMapGrouping)
#include "test_map_grouping.moc"
