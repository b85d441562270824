// The outline document, its projection and the country drawing built from it.

#include "app/components/map/canvas/canvas_touch_detector.h"
#include "app/components/map/data/map_attributes.h"
#include "app/components/map/data/simple_map.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <cmath>
#include <optional>

namespace {

// The attributes are built from the outline on the first call and then shared, so the document is
// converted once however many points are projected.
const MapAttributes& world() {
    static const MapAttributes attributes =
        MapAttributes::fromDocument(SMapWorld::instructionsMercatorJSON());
    return attributes;
}

// Passing the document's own width and height makes the result come out in drawing units, the same
// units in which countryAt tests its paths. A result can therefore go straight from here into
// countryAt without any scaling.
QPointF project(double latitude, double longitude) {
    return world().latLongToPixels({latitude, longitude}, world().mapWidth(), world().mapHeight());
}

// The code of the topmost country drawn at `point` (drawing units), or "" for the sea.
QString countryAt(QPointF point) {
    // Building the painter means building a path for every country, so one painter serves all
    // calls. It reads the same document as world(), which keeps the paths and the projected points
    // in agreement.
    static const SimpleMapPainter painter(SMapWorld::instructionsMercatorJSON(), Qt::white, {}, {});
    // The last path is drawn on top, so the search runs from the end and stops at the first hit.
    // The same index is then used in countries(), which relies on both lists keeping one order.
    for (qsizetype i = painter.paths().size() - 1; i >= 0; --i) {
        if (painter.paths()[i].contains(point))
            return painter.countries()[i].code;
    }
    return {};
}

// Builds a minimal document with a single country "aa" whose outline is `instructions`. At 100 by
// 100 units a fraction turns into a percentage: "m0.1,0.1" starts at (10, 10), which keeps the
// points in the tests easy to follow.
Json documentWith(const Json& instructions) {
    return Json{{"n", "t"},
                {"u", "t"},
                {"w", 100.0},
                {"h", 100.0},
                {"g", {{"a", "0,1"}, {"b", "1,0"}}},
                {"i", Json::array({Json{{"n", ""}, {"u", "aa"}, {"i", instructions}}})}};
}

} // namespace

// Checks run from the parsing of single numbers up to a click on a finished map. Qt Test pairs
// each slot with the slot of the same name plus "_data", and runs it once per row defined there.
// The middle tests join two independent calculations: project() turns a latitude and longitude
// into a drawing point, and countryAt() looks that point up in paths built from the outline. An
// error in the bounds, the projection or the path building shows up as a wrong country code.
class TestMapProjection : public QObject {
    Q_OBJECT
private slots:
    // The text holds the longitude first, while LatLong and the columns here put the latitude
    // first. The row "2,48" therefore has to give latitude 48 and longitude 2.
    void latLongFromString_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::newRow("top-left bound") << "-169.68,83.68" << 83.68 << -169.68;
        QTest::newRow("bottom-right bound") << "190.3,-55.5" << -55.5 << 190.3;
        QTest::newRow("integers") << "2,48" << 48.0 << 2.0;
    }
    void latLongFromString() {
        QFETCH(QString, text);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        const LatLong parsed = LatLong::fromString(text);
        QCOMPARE(parsed.latitude, latitude);
        QCOMPARE(parsed.longitude, longitude);
        // QCOMPARE above checks the two fields one by one, while these two lines check operator==
        // itself. The second one changes just the longitude, so a comparison that looked at the
        // latitude alone would fail.
        QVERIFY(parsed == (LatLong{latitude, longitude}));
        QVERIFY(!(parsed == (LatLong{latitude, longitude + 1})));
    }

    // The outline's numbers are read without the locale machinery where they are plain: every
    // number reads as QString reads it, and what QString refuses is refused.
    void numbersReadAsQStringReadsThem_data() {
        QTest::addColumn<QString>("text");
        for (const char* text : {"0.5",
                                 "-0.25",
                                 "12",
                                 ".5",
                                 "1.",
                                 "-0",
                                 "0.30000000000000004",
                                 "1e-7",
                                 "2.5E3",
                                 " 0.75 ",
                                 "+0.5",
                                 "1e400",
                                 "-1e400",
                                 "1e-400",
                                 "nan",
                                 "inf",
                                 "0x10",
                                 "1,5",
                                 "1.2.3",
                                 "",
                                 " ",
                                 "abc",
                                 "1e",
                                 "--1",
                                 "0.1234567890123456789012345678901234"})
            QTest::newRow(text) << QString::fromLatin1(text);
        // These two rows are built from UTF-16 literals because their characters lie outside
        // Latin-1, which the loop above uses to convert its texts.
        QTest::newRow("Arabic-Indic digits") << QStringLiteral("\u0661\u0662");
        QTest::newRow("full-width digit") << QStringLiteral("\uFF11");
    }
    void numbersReadAsQStringReadsThem() {
        QFETCH(QString, text);
        bool ok = false;
        // QString's own conversion of the trimmed text serves as the reference, so the rows need
        // no expected values. Its ok flag also decides which branch applies: where it refuses a
        // text, parseMapDouble has to throw.
        const double expected = text.trimmed().toDouble(&ok);
        if (!ok) {
            QVERIFY_THROWS_EXCEPTION(MapFormatError, parseMapDouble(text));
            return;
        }
        const double parsed = parseMapDouble(text);
        // Negative zero equals zero under ==, so the sign is compared separately. Without this
        // check "-0" could be read as 0 and still pass.
        QCOMPARE(std::signbit(parsed), std::signbit(expected));
        QCOMPARE(parsed, expected);
    }

    // The document is read by a reader of its own shape of JSON where it can be: every text
    // decodes to what the general parser gives, and what that parser refuses is refused.
    void decodeGivesTheGeneralParsersValue_data() {
        QTest::addColumn<QByteArray>("text");
        // The full outline is the first row, so the reader is compared on the real data as well as
        // on the short texts that each probe one detail.
        QFile file(QStringLiteral(":/map/world_outline.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTest::newRow("the built-in document") << file.readAll();
        for (const char* text :
             {"{\"w\":1009.0,\"h\":651.0,\"g\":{\"a\":\"-169.68,83.68\",\"b\":\"190.3,-55.5\"},\"i\":[]}",
              "{\"i\":[{\"n\":\"\",\"u\":\"fr\",\"i\":[\"m0.5,0.25\",\"l0.75,0.5\",\"c\"]}]}",
              " \n\t{ \"a\" : [ 1.5 , -2.5e-3 , 0.0 ] , \"b\" : { } }\r\n", "[[], {}, \"\", 1E+2, 7.0e0]",
              "{\"w\":1009}", // a whole number
              "{\"a\":true,\"b\":false,\"c\":null}", "{\"a\":\"x\\\"y\"}", "{\"a\":\"\\u00e9t\\u00e9\"}",
              "{\"a\":\"\xc3\xa9\"}",  // UTF-8 in a string
              "{\"a\":\"\xff\"}",      // not UTF-8
              "{\"a\":1.5,\"a\":2.5}", // a repeated key
              "{\"b\":1.5,\"a\":2.5}", // members kept in their order
              "[[[[[[[[[[[[[[[[[[[[[[1.5]]]]]]]]]]]]]]]]]]]]]]", "-0.0", "1e400", "1e-400", "4.9e-324",
              "0.1234567890123456789012345",
              // refused
              "", " ", "{", "{\"a\":1.5,}", "[1.5,]", "{\"a\" 1.5}", "{\"a\":1.}", "{\"a\":.5}",
              "{\"a\":+1.5}", "{\"a\":01.5}", "{\"a\":1.5e}", "{\"a\":-}", "{\"a\":\"b", "{a:1.5}",
              "[1.5] [2.5]", "{\"a\":\"tab\there\"}", "{\"a\":NaN}", "{\"a\":0x1.8p1}"})
            QTest::newRow(text) << QByteArray(text);
    }
    void decodeGivesTheGeneralParsersValue() {
        QFETCH(QByteArray, text);
        // Stays empty when the general parser refuses the text. A syntax error and a number too
        // large for a double, such as 1e400, arrive as two different exception types, and both
        // count as a refusal.
        std::optional<Json> expected;
        try {
            expected = Json::parse(text.constBegin(), text.constEnd());
        } catch (const Json::parse_error&) {
        } catch (const Json::out_of_range&) {
        }
        if (!expected) {
            // The common base class is expected here, so decode may report either kind of error.
            // The test fixes that a text is refused, not which error is raised.
            QVERIFY_THROWS_EXCEPTION(Json::exception, SMapWorld::decode(text));
            return;
        }
        const Json decoded = SMapWorld::decode(text);
        // The general == treats the integer 1009 and the float 1009.0 as equal, so the dumps are
        // compared as well: they read "1009" and "1009.0". The message is cut to 200 characters
        // because the built-in document would flood the log.
        QVERIFY2(decoded == *expected, decoded.dump().substr(0, 200).c_str());
        // Same kinds of numbers and the same member order, which == does not see.
        QCOMPARE(QByteArray::fromStdString(decoded.dump()), QByteArray::fromStdString(expected->dump()));
    }

    void latLongFromStringRejects_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("no comma") << "12.5";
        QTest::newRow("longitude not a number") << "east,12";
        QTest::newRow("latitude not a number") << "12,north";
        QTest::newRow("empty") << "";
    }
    // Each bad text has to end in MapFormatError, whether the comma is absent or just one side is
    // not a number. The rows break each side in turn, so both conversions are covered.
    void latLongFromStringRejects() {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(MapFormatError, LatLong::fromString(text));
    }

    void documentAttributes() {
        QCOMPARE(world().mapWidth(), 1009.0);
        QCOMPARE(world().mapHeight(), 651.0);
        QVERIFY(world().topLeft() == (LatLong{83.68, -169.68}));
        QVERIFY(world().bottomRight() == (LatLong{-55.5, 190.3}));
    }

    // At 45 degrees the Mercator ordinate is ln(1 + sqrt 2), about 0.8814. The last check relies
    // on the projection being odd: the values for -60 and 60 have to cancel out.
    void mercator() {
        QCOMPARE(MapAttributes::mercatorYProject(0), 0.0);
        QVERIFY(std::abs(MapAttributes::mercatorYProject(45) - 0.881373587019543) < 1e-12);
        QVERIFY(std::abs(MapAttributes::mercatorYProject(-60) + MapAttributes::mercatorYProject(60)) < 1e-12);
    }

    // The bounds are 169.68 + 190.3 = 359.98 degrees apart and are spread over 1009 units, which
    // gives the factor in the x column. For -175 the wrapped longitude is 185, so x is 354.68 /
    // 359.98 * 1009, about 994.1. A NaN in the y column means that the row makes no statement
    // about y.
    void projection_data() {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::newRow("top-left bound") << 83.68 << -169.68 << 0.0 << 0.0;
        QTest::newRow("bottom-right bound") << -55.5 << 190.3 << 1009.0 << 651.0;
        // Between -180 and the left bound a longitude belongs to the right edge...
        QTest::newRow("-175 is drawn as 185") << 0.0 << -175.0 << (185 + 169.68) / 359.98 * 1009 << qQNaN();
        QTest::newRow("-170 is drawn as 190") << 0.0 << -170.0 << (190 + 169.68) / 359.98 * 1009 << qQNaN();
        // ...but -180 itself and the left bound stay where they are.
        QTest::newRow("-180 stays left of the drawing") << 0.0 << -180.0 << -10.32 / 359.98 * 1009 << qQNaN();
        QTest::newRow("180") << 0.0 << 180.0 << 349.68 / 359.98 * 1009 << qQNaN();
    }
    void projection() {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(double, x);
        QFETCH(double, y);
        const QPointF point = project(latitude, longitude);
        QVERIFY2(std::abs(point.x() - x) < 1e-9, qPrintable(QString::number(point.x(), 'g', 17)));
        // NaN compares false with everything, so without this guard the rows that leave y open
        // would fail.
        if (!std::isnan(y))
            QVERIFY2(std::abs(point.y() - y) < 1e-9, qPrintable(QString::number(point.y(), 'g', 17)));
    }

    // States the wrap as plain ranges, independent of the exact formula in the rows above.
    // Longitude -175 lands near x = 994, between 988.8 and 1009, while -180 is not wrapped and
    // lands near -28.9, left of the drawing.
    void wrappedLongitudeLandsAtTheRightEdge() {
        QVERIFY(project(0, -175).x() > 0.98 * 1009);
        QVERIFY(project(0, -175).x() < 1009);
        QVERIFY(project(0, -180).x() < 0);
    }

    // Holds the built-in document to the form that the painter and the other tests count on:
    // sorted two-letter codes, outlines that begin with a move and end with one close, and
    // coordinates stored as fractions of the drawing's size.
    void documentShape() {
        const Json& document = SMapWorld::instructionsMercatorJSON();
        const Json& countries = document.at("i");
        QCOMPARE(countries.size(), size_t(174));
        QVERIFY(document.at("w").is_number_float());
        QVERIFY(document.at("h").is_number_float());
        const QRegularExpression code(QStringLiteral("^[a-z]{2}$"));
        QSet<QString> codes;
        QString previous;
        for (const Json& country : countries) {
            const SimpleMapInstruction instruction = SimpleMapInstruction::fromJson(country);
            QVERIFY2(code.match(instruction.code).hasMatch(), qPrintable(instruction.code));
            // The strict comparison proves two things at once: the codes are in ascending order
            // and none occurs twice.
            QVERIFY(instruction.code > previous);
            previous = instruction.code;
            codes.insert(instruction.code);
            QVERIFY(instruction.name.isEmpty());
            QVERIFY(instruction.instructions.front().startsWith(u'm'));
            QCOMPARE(instruction.instructions.back(), QStringLiteral("c"));
            // A country with several parts still has a single "c", at the very end. Each further
            // part begins with another "m", with no close before it.
            QCOMPARE(instruction.instructions.count(QStringLiteral("c")), 1);
            for (const QString& step : instruction.instructions) {
                if (step == u"c")
                    continue;
                // Dropping the leading letter leaves the coordinate pair, so "m0.5,0.25" gives
                // "0.5" and "0.25". The "c" step carries no coordinates and is skipped above.
                const QStringList xy = step.mid(1).split(u',');
                QCOMPARE(xy.size(), 2);
                for (const QString& value : xy) {
                    const double number = value.toDouble();
                    QVERIFY2(number >= 0 && number <= 1, qPrintable(instruction.code + u' ' + step));
                }
            }
        }
        for (const char* expected : {"fr", "us", "ru", "xk", "cy", "so", "fj", "za", "ls"})
            QVERIFY2(codes.contains(QLatin1String(expected)), expected);
        QVERIFY(!codes.contains(QStringLiteral("aq")));
    }

    // Points computed by latLongToPixels land on the country drawn there.
    void placesLandOnTheirCountry_data() {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QString>("code");
        QTest::newRow("Paris") << 48.8566 << 2.3522 << "fr";
        QTest::newRow("Berlin") << 52.52 << 13.405 << "de";
        QTest::newRow("Tokyo") << 35.68 << 139.69 << "jp";
        QTest::newRow("Nairobi") << -1.29 << 36.82 << "ke";
        QTest::newRow("Brasilia") << -15.79 << -47.88 << "br";
        QTest::newRow("Canberra") << -35.28 << 149.13 << "au";
        QTest::newRow("Washington") << 38.9 << -77.04 << "us";
        QTest::newRow("Anchorage") << 61.2 << -149.9 << "us";
        // East of the antimeridian, drawn at the right edge.
        QTest::newRow("Chukotka at -172") << 66.0 << -172.0 << "ru";
        QTest::newRow("Chukotka at -175") << 65.5 << -175.0 << "ru";
        QTest::newRow("Vanua Levu at -179.9") << -16.25 << -179.9 << "fj";
        // This longitude lies just left of the -169.68 bound, so it is drawn as 189.5, still
        // inside the right bound of 190.3. The island's outline has to be found at that edge, far
        // from Anchorage, which is not wrapped.
        QTest::newRow("St Lawrence Island, west part") << 63.4 << -170.5 << "us";
        // Merged into the country that holds them, and Kosovo with its own code.
        QTest::newRow("Kyrenia") << 35.3 << 33.5 << "cy";
        QTest::newRow("Hargeisa") << 9.56 << 44.06 << "so";
        QTest::newRow("Pristina") << 42.66 << 21.17 << "xk";
        // Lesotho is a hole in South Africa: the hole is not filled.
        QTest::newRow("Maseru") << -29.31 << 27.48 << "ls";
        QTest::newRow("Bloemfontein") << -29.1 << 26.2 << "za";
        QTest::newRow("North Atlantic") << 30.0 << -40.0 << "";
    }
    // countryAt returns the topmost match, so a place passes only if no country drawn later also
    // covers it. That is what makes the Maseru row meaningful: a filled hole in a later path would
    // answer in place of "ls".
    void placesLandOnTheirCountry() {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QString, code);
        QCOMPARE(countryAt(project(latitude, longitude)), code);
    }

    // The squares cover 10 to 30 and 60 to 80 on both axes, so (20, 20) and (70, 70) each lie in
    // one of them and (45, 45) lies in the gap. The first square has no "c" of its own and still
    // has to count as filled.
    void severalPartsAreFilledSeparately() {
        const Json document =
            documentWith(Json::array({"m0.1,0.1", "l0.3,0.1", "l0.3,0.3", "l0.1,0.3", "m0.6,0.6", "l0.8,0.6",
                                      "l0.8,0.8", "l0.6,0.8", "c"}));
        const SimpleMapPainter painter(document, Qt::white, {}, {});
        const QPainterPath& path = painter.paths().front();
        QVERIFY(path.contains(QPointF(20, 20)));
        QVERIFY(path.contains(QPointF(70, 70)));
        QVERIFY(!path.contains(QPointF(45, 45)));
    }

    void overlappingPartsUseTheWindingRule() {
        // Two squares drawn the same way round overlap; an even-odd fill would leave a hole.
        const Json document =
            documentWith(Json::array({"m0.1,0.1", "l0.5,0.1", "l0.5,0.5", "l0.1,0.5", "m0.3,0.3", "l0.7,0.3",
                                      "l0.7,0.7", "l0.3,0.7", "c"}));
        const SimpleMapPainter painter(document, Qt::white, {}, {});
        // The squares span 10 to 50 and 30 to 70, so (40, 40) is enclosed twice. Its winding
        // number is two in size, which is not zero and counts as inside, whereas an even count
        // would be outside under the even-odd rule.
        QVERIFY(painter.paths().front().contains(QPointF(40, 40)));
    }

    void unparsableCoordinateIsAFormatError_data() {
        QTest::addColumn<QString>("instruction");
        QTest::newRow("x") << "mx,0.5";
        QTest::newRow("y") << "l0.5,";
        QTest::newRow("no comma") << "m0.5";
    }
    void unparsableCoordinateIsAFormatError() {
        QFETCH(QString, instruction);
        // The first step is valid, so the error can come only from the row's instruction. A
        // missing comma has to give the same message as a bad number.
        const SimpleMapInstruction country{
            QStringLiteral("aa"), QString(), {QStringLiteral("m0,0"), instruction}};
        try {
            SimpleMapPainter::buildPath(country, QSizeF(10, 10));
            QFAIL("no error");
        } catch (const MapFormatError& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Invalid double"));
        }
    }

    // The "q5,5" step is skipped without an error and without leaving a point behind. If it added
    // an element, the count would exceed four and index 2 would no longer be the corner (1, 1),
    // scaled by the 10 by 20 size to (10, 20).
    void unknownInstructionsAddNothing() {
        const SimpleMapInstruction country{QStringLiteral("aa"),
                                           QString(),
                                           {QStringLiteral("m0,0"), QStringLiteral("q5,5"),
                                            QStringLiteral("l1,0"), QStringLiteral("l1,1"),
                                            QStringLiteral("c")}};
        const QPainterPath path = SimpleMapPainter::buildPath(country, QSizeF(10, 20));
        QCOMPARE(path.elementCount(), 4); // move, two lines, and the closing line
        QCOMPARE(QPointF(path.elementAt(2)), QPointF(10, 20));
    }

    // The whole chain: a click on Paris in a map scaled to fit its widget reaches "fr".
    void clickOnParisReachesFrance() {
        // Both variables are captured by reference in the map's callback, so they are declared
        // before the detector and outlive it.
        QString tapped;
        QPointF where;
        CanvasTouchDetector detector([&](QWidget* parent) {
            return new SimpleMap(
                SMapWorld::instructionsMercatorJSON(), CountryBorder{Qt::gray, 0.2}, Qt::white,
                [&](const QString& code, const QString&, const GestureDetails& details) {
                    tapped = code;
                    where = static_cast<const TapUpDetails&>(details).localPosition;
                },
                parent);
        });
        // The map fills the width at 2 * 1009 = 2018 and is then 2 * 651 = 1302 high. The 100
        // pixels left over are split evenly above and below, which is where the offset of 50 in
        // onScreen comes from.
        detector.resize(2018, 1402); // twice the natural size, and 100 pixels taller
        detector.show();
        QVERIFY(QTest::qWaitForWindowExposed(&detector));
        // Repainting at once makes sure the shapes have been drawn before the click, since taps
        // are answered from what was painted.
        detector.repaint();
        const QPointF paris = project(48.8566, 2.3522);
        const QPointF onScreen(paris.x() * 2, paris.y() * 2 + 50);
        QTest::mouseClick(&detector, Qt::LeftButton, {}, onScreen.toPoint());
        QCOMPARE(tapped, QStringLiteral("fr"));
        // The reported position has to be back in drawing units. Rounding to a whole pixel moves
        // the click by up to half a pixel per axis, a quarter of a unit at this scale, so the
        // total error stays below 1.
        QVERIFY((where - paris).manhattanLength() < 1);
    }
};

QTEST_MAIN(TestMapProjection)
#include "test_map_projection.moc"
