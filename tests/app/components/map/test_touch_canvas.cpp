// Taps on drawn shapes: topmost shape first, and only the latest painting answers.

#include "app/components/map/canvas/canvas_touch_detector.h"
#include "app/components/map/canvas/path_shape.h"
#include "app/components/map/canvas/touchy_canvas.h"

#include <QPainter>
#include <QTest>

namespace {

QPainterPath rectPath(QRectF rect) {
    QPainterPath path;
    path.addRect(rect);
    return path;
}

// Wraps a point as a finished tap, so ShapeHandler can be tested directly without a widget or
// mouse events.
Gesture tapAt(QPointF point) {
    return {GestureType::onTapUp, std::make_shared<TapUpDetails>(point)};
}

// A details type that getPointFromGestureDetail does not accept. The name returned here has to
// reappear in the error text.
class LongPressDetails : public GestureDetails {
public:
    QString typeName() const override { return QStringLiteral("LongPressDetails"); }
};

// Paints with a scale of 2 and an offset of (10, 20) one square, `square`, in painting units.
// The recorded taps say which run's square answered, and where in painting units.
class PaintedWidget : public QWidget {
public:
    using QWidget::QWidget;

    // Public so that a test can move the square between two paintings; the change shows from the
    // next paint on.
    QRectF square{0, 0, 50, 50};
    // A window may be painted more than once while it is being shown, so tests read this count
    // instead of assuming a number.
    int runs = 0;
    QStringList taps;
    QList<QPointF> positions;

protected:
    void paintEvent(QPaintEvent*) override {
        ++runs;
        QPainter painter(this);
        // Translating before scaling maps a unit (x, y) to the pixel (10 + 2x, 20 + 2y). In the
        // reverse order the offset would be doubled to (20, 40).
        painter.translate(10, 20);
        painter.scale(2, 2);
        TouchyCanvas canvas(this, painter);
        // The name is fixed when the shape is drawn, not when it is tapped. A leftover shape from
        // an earlier run would therefore report its own number and give itself away.
        canvas.drawPath(rectPath(square), {Qt::red},
                        [this, name = QStringLiteral("run%1").arg(runs)](const GestureDetails& details) {
                            taps.append(name);
                            positions.append(TouchCanvasUtil::getPointFromGestureDetail(details));
                        });
    }
};

} // namespace

// Tests at two levels: some hand gestures straight to a ShapeHandler, others send clicks or taps
// through a CanvasTouchDetector to a PaintedWidget. At the upper level the order matters: shapes
// exist only after a paint, so a test shows the detector, waits for its window and repaints before
// it taps. The child is created by the detector's builder with the detector as its parent, so
// `painted` is valid only while the detector lives.
class TestTouchCanvas : public QObject {
    Q_OBJECT
private slots:
    void topmostShapeAnswers_data() {
        QTest::addColumn<QPointF>("tap");
        QTest::addColumn<QStringList>("answered");
        QTest::newRow("in both: the later one") << QPointF(15, 15) << QStringList{"upper"};
        QTest::newRow("only in the lower") << QPointF(2, 2) << QStringList{"lower"};
        QTest::newRow("only in the upper") << QPointF(25, 25) << QStringList{"upper"};
        QTest::newRow("in none") << QPointF(50, 50) << QStringList{};
    }
    // The lower square covers 0 to 20 and the upper one 10 to 30, so they share 10 to 20. A tap at
    // (15, 15) is in both and has to call just the shape added last.
    void topmostShapeAnswers() {
        QFETCH(QPointF, tap);
        QFETCH(QStringList, answered);
        QStringList calls;
        ShapeHandler handler;
        handler.addShape(std::make_unique<PathShape>(
            rectPath({0, 0, 20, 20}), ShapePaint{},
            TouchCanvasUtil::getGestureCallbackMap([&](const GestureDetails&) { calls << "lower"; })));
        handler.addShape(std::make_unique<PathShape>(
            rectPath({10, 10, 20, 20}), ShapePaint{},
            TouchCanvasUtil::getGestureCallbackMap([&](const GestureDetails&) { calls << "upper"; })));
        handler.handleGestureEvent(tapAt(tap));
        QCOMPARE(calls, answered);
    }

    // The tap is at the centre, far from the 0.2 wide line, yet the outline answers because a
    // stroked shape is hit across its whole interior. Being opaque, it also keeps the fill beneath
    // from answering a second time.
    void samePathTwiceAnswersOnceFromTheSecond() {
        QStringList calls;
        ShapeHandler handler;
        const QPainterPath path = rectPath({0, 0, 10, 10});
        handler.addShape(std::make_unique<PathShape>(
            path, ShapePaint{Qt::white, PaintingStyle::fill},
            TouchCanvasUtil::getGestureCallbackMap([&](const GestureDetails&) { calls << "fill"; })));
        handler.addShape(std::make_unique<PathShape>(
            path, ShapePaint{Qt::gray, PaintingStyle::stroke, 0.2},
            TouchCanvasUtil::getGestureCallbackMap([&](const GestureDetails&) { calls << "outline"; })));
        handler.handleGestureEvent(tapAt({5, 5}));
        QCOMPARE(calls, QStringList{"outline"});
    }

    // A translucent shape runs its own callback and lets the search go on downwards, so both
    // answer, the upper one first.
    void translucentShapeLetsTheOneBelowAnswer() {
        QStringList calls;
        ShapeHandler handler;
        handler.addShape(std::make_unique<PathShape>(
            rectPath({0, 0, 10, 10}), ShapePaint{},
            TouchCanvasUtil::getGestureCallbackMap([&](const GestureDetails&) { calls << "below"; })));
        handler.addShape(std::make_unique<PathShape>(
            rectPath({0, 0, 10, 10}), ShapePaint{},
            TouchCanvasUtil::getGestureCallbackMap([&](const GestureDetails&) { calls << "above"; }),
            HitTestBehavior::translucent));
        handler.handleGestureEvent(tapAt({5, 5}));
        QCOMPARE(calls, (QStringList{"above", "below"}));
    }

    void strokedShapeIsHitInsideItsFill() {
        const PathShape ring(rectPath({0, 0, 100, 100}), {Qt::gray, PaintingStyle::stroke, 0.2}, {});
        QVERIFY(ring.isInside({50, 50}));
        QVERIFY(!ring.isInside({101, 50}));
    }

    // In Qt a pen of width 0 is cosmetic and stays one pixel wide at any scale. Replacing 0 by
    // 0.001 avoids that special case, while any width above zero given here is kept.
    void zeroStrokeWidthBecomesThin() {
        const PathShape zero(rectPath({0, 0, 1, 1}), {Qt::gray, PaintingStyle::stroke, 0}, {});
        QCOMPARE(zero.paint().strokeWidth, 0.001);
        const PathShape given(rectPath({0, 0, 1, 1}), {Qt::gray, PaintingStyle::stroke, 0.2}, {});
        QCOMPARE(given.paint().strokeWidth, 0.2);
    }

    // The empty callback map means that nothing is called for the upper shape, but it still ends
    // the search. Leaving out a callback is thus not a way to let taps through.
    void shapeWithoutTapActionIsStillOpaque() {
        QStringList calls;
        ShapeHandler handler;
        handler.addShape(std::make_unique<PathShape>(
            rectPath({0, 0, 10, 10}), ShapePaint{},
            TouchCanvasUtil::getGestureCallbackMap([&](const GestureDetails&) { calls << "below"; })));
        handler.addShape(
            std::make_unique<PathShape>(rectPath({0, 0, 10, 10}), ShapePaint{}, GestureCallbackMap{}));
        handler.handleGestureEvent(tapAt({5, 5}));
        QVERIFY(calls.isEmpty());
    }

    void otherDetailsAreRejected() {
        try {
            TouchCanvasUtil::getPointFromGestureDetail(LongPressDetails());
            QFAIL("no error");
        } catch (const std::invalid_argument& error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("gestureDetail.runTimeType = LongPressDetails is not recognized ! "));
        }
        QCOMPARE(TouchCanvasUtil::getPointFromGestureDetail(TapUpDetails({3, 4})), QPointF(3, 4));
    }

    // Pixel (30, 40) is unit (10, 10), well inside the square, so the silence comes from the
    // missing paint and not from a miss.
    void tapBeforeAnyPaintingCallsNothing() {
        PaintedWidget* painted = nullptr;
        CanvasTouchDetector detector([&](QWidget* parent) { return painted = new PaintedWidget(parent); });
        detector.resize(300, 200);
        detector.addTapUp({30, 40});
        QCOMPARE(painted->runs, 0);
        QVERIFY(painted->taps.isEmpty());
    }

    void clickReachesTheShapeInPaintingUnits() {
        PaintedWidget* painted = nullptr;
        CanvasTouchDetector detector([&](QWidget* parent) { return painted = new PaintedWidget(parent); });
        detector.resize(300, 200);
        detector.show();
        QVERIFY(QTest::qWaitForWindowExposed(&detector));
        detector.repaint();
        // Read after the forced repaint, so it names the latest run, whose square has to be the
        // one that answers.
        const int runs = painted->runs;
        QVERIFY(runs >= 1);
        // Painting unit (20, 30) is widget pixel (10 + 2 * 20, 20 + 2 * 30).
        QTest::mouseClick(painted, Qt::LeftButton, {}, QPoint(50, 80));
        QCOMPARE(painted->taps, QStringList{QStringLiteral("run%1").arg(runs)});
        // value(0) returns a default point when the list is empty, so a missed tap ends as a
        // failed comparison instead of an out-of-range access.
        QCOMPARE(painted->positions.value(0), QPointF(20, 30));
    }

    void onlyTheLatestPaintingAnswers() {
        PaintedWidget* painted = nullptr;
        CanvasTouchDetector detector([&](QWidget* parent) { return painted = new PaintedWidget(parent); });
        detector.resize(300, 200);
        detector.show();
        QVERIFY(QTest::qWaitForWindowExposed(&detector));
        detector.repaint();
        // The square moves from units 0 to 50 to units 60 to 110 in x. The first tap below is unit
        // (20, 20), which only the old square held, and the second is unit (80, 20), which only
        // the new one holds.
        painted->square = QRectF(60, 0, 50, 50);
        painted->repaint();
        // Where the earlier runs drew: their shapes are gone.
        detector.addTapUp({10 + 2 * 20, 20 + 2 * 20});
        QVERIFY(painted->taps.isEmpty());
        // Where the latest run drew: answered once, by it.
        detector.addTapUp({10 + 2 * 80, 20 + 2 * 20});
        QCOMPARE(painted->taps, QStringList{QStringLiteral("run%1").arg(painted->runs)});
    }

    // The press is at unit (5, 5) and the release at (25, 25), both inside the square. Only the
    // movement between them can keep this from counting as a tap.
    void dragIsNotATap() {
        PaintedWidget* painted = nullptr;
        CanvasTouchDetector detector([&](QWidget* parent) { return painted = new PaintedWidget(parent); });
        detector.resize(300, 200);
        detector.show();
        QVERIFY(QTest::qWaitForWindowExposed(&detector));
        detector.repaint();
        QTest::mousePress(painted, Qt::LeftButton, {}, QPoint(20, 30));
        QTest::mouseMove(painted, QPoint(80, 90));
        QTest::mouseRelease(painted, Qt::LeftButton, {}, QPoint(60, 70));
        QVERIFY(painted->taps.isEmpty());
    }

    // The widget paints normally without a detector above it, and a click on unit (5, 5) inside
    // the square simply has no effect.
    void paintingWithoutDetectorAnswersNothing() {
        PaintedWidget alone;
        alone.resize(100, 100);
        alone.show();
        QVERIFY(QTest::qWaitForWindowExposed(&alone));
        alone.repaint();
        QVERIFY(alone.runs >= 1);
        QTest::mouseClick(&alone, Qt::LeftButton, {}, QPoint(20, 30));
        QVERIFY(alone.taps.isEmpty());
    }
};

QTEST_MAIN(TestTouchCanvas)
#include "test_touch_canvas.moc"
