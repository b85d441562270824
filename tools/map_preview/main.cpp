// Shows TWMap alone in a window, with the nodes of the substitute service (or the map
// fixture), and optionally saves a screenshot rendered offscreen.
//
//   tarnwick-map-preview [--nodes FILE] [--zoom Z] [--center LAT,LNG] [--size WxH]
//                        [--route ID,ID,ID,ID,ID] [--random N] [--screenshot FILE.png]

#include "app/components/map/data/map_attributes.h"
#include "app/components/map/map_viewer.h"
#include "app/components/map/tw_map.h"
#include "app/components/theme.h"
#include "models/node_model.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QPixmap>
#include <QRandomGenerator>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

// TW_SOURCE_DIR is joined to the path when compiling, so both defaults point into the source tree
// the tool was built from. The service's own list wins when it exists.
QString defaultNodesFile() {
    const QString sim = QStringLiteral(TW_SOURCE_DIR "/src/sim/data/nodes.json");
    if (QFile::exists(sim))
        return sim;
    return QStringLiteral(TW_SOURCE_DIR "/tests/fixtures/map_nodes.json");
}

// Reads a JSON list of nodes. An unreadable file ends the program with status 2, while a single
// entry that TarnwickNode rejects with an exception is reported and left out, so the result can be
// shorter than the list.
QList<TarnwickNode> readNodes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        std::exit(2);
    }
    const QByteArray text = file.readAll();
    const Json list = Json::parse(text.constBegin(), text.constEnd());
    QList<TarnwickNode> nodes;
    for (const Json& item : list) {
        try {
            nodes.append(TarnwickNode(item));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "skipping a node: %s\n", error.what());
        }
    }
    return nodes;
}

} // namespace

int main(int argc, char** argv) {
    bool screenshot = false;
    // The arguments are scanned by hand because QApplication picks its platform plugin while it is
    // constructed, before the parser can run. A QT_QPA_PLATFORM that is already set is left as it
    // is.
    for (int i = 1; i < argc; ++i)
        screenshot = screenshot || QByteArray(argv[i]) == "--screenshot";
    if (screenshot && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    tw::installTheme();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The Tarnwick ORVA world map, alone."));
    parser.addHelpOption();
    const QCommandLineOption nodesOption(QStringLiteral("nodes"), QStringLiteral("Node list (wire form)."),
                                         QStringLiteral("file"), defaultNodesFile());
    const QCommandLineOption zoomOption(QStringLiteral("zoom"), QStringLiteral("Initial scale (1 to 100)."),
                                        QStringLiteral("scale"));
    const QCommandLineOption centerOption(QStringLiteral("center"),
                                          QStringLiteral("Position in the middle of the view."),
                                          QStringLiteral("lat,lng"));
    const QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("Window size."),
                                        QStringLiteral("WxH"), QStringLiteral("1280x800"));
    const QCommandLineOption routeOption(
        QStringLiteral("route"), QStringLiteral("Ids or addresses of Pu1, Pu2, Slave, Master, Holonode."),
        QStringLiteral("ids"));
    const QCommandLineOption randomOption(QStringLiteral("random"),
                                          QStringLiteral("Add N nodes scattered around the given ones."),
                                          QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
                                              QStringLiteral("Render offscreen, save a PNG and exit."),
                                              QStringLiteral("file"));
    parser.addOptions(
        {nodesOption, zoomOption, centerOption, sizeOption, routeOption, randomOption, screenshotOption});
    // Handles --help and unknown options itself by ending the program, so the code below sees only
    // options declared above.
    parser.process(app);

    // The position in the list decides the role: with "a,b" node a becomes Pu1 and node b Pu2.
    // Empty parts are dropped before counting, so "a,,b" means the same.
    const QStringList route = parser.value(routeOption).split(u',', Qt::SkipEmptyParts);
    const QStringList roleNames{QStringLiteral("Pu1"), QStringLiteral("Pu2"), QStringLiteral("Slave"),
                                QStringLiteral("Master"), QStringLiteral("Holonode")};
    QList<MapNode> nodes;
    for (const TarnwickNode& node : readNodes(parser.value(nodesOption))) {
        QString label;
        // Stops at the shorter of the two lists, so a sixth entry is ignored. The first match wins
        // if a node is listed twice, and a node outside the route keeps an empty label.
        for (qsizetype role = 0; role < route.size() && role < roleNames.size(); ++role) {
            if (route[role] == node.id || route[role] == node.address) {
                label = roleNames[role];
                break;
            }
        }
        nodes.append(MapNode{node.coordinatesLat, node.coordinatesLng, label, node.id});
    }
    const int extra = parser.value(randomOption).toInt();
    // A fixed seed gives the same scattering on each run with the same nodes and count, which
    // keeps screenshots comparable.
    QRandomGenerator random(7);
    // An empty list has no node to scatter around, so nothing is added then.
    for (int i = 0; i < extra && !nodes.isEmpty(); ++i) {
        // The base is drawn from the growing list, so points added earlier can serve as bases too.
        // generateDouble lies in [0, 1), which shifts the latitude by -3 up to 3 and the longitude
        // by -4 up to 4: 0.75 gives 0.75 * 6 - 3 = 1.5 degrees of latitude.
        const MapNode& near = nodes[random.bounded(int(nodes.size()))];
        nodes.append(MapNode{near.latitude + random.generateDouble() * 6 - 3,
                             near.longitude + random.generateDouble() * 8 - 4, QString(),
                             QStringLiteral("random-%1").arg(i)});
    }

    TWMap map(
        nodes, [](const QString& id) { std::printf("node tapped: %s\n", qPrintable(id)); },
        [](const QStringList& ids) { std::printf("group tapped: %s\n", qPrintable(ids.join(u' '))); });
    map.setWindowTitle(QStringLiteral("Tarnwick ORVA map preview"));
    const QStringList size = parser.value(sizeOption).split(u'x');
    // value() returns an empty string for a missing part and toInt gives 0 for text that is no
    // number, so each side falls back on its own: "1024x" opens at 1024 by 800.
    map.resize(size.value(0).toInt() > 0 ? size.value(0).toInt() : 1280,
               size.value(1).toInt() > 0 ? size.value(1).toInt() : 800);
    map.show();

    // With only one of the two options, the other takes the default given here; with neither,
    // showAt is not called and the map keeps its own first view.
    if (parser.isSet(zoomOption) || parser.isSet(centerOption)) {
        const double zoom = parser.isSet(zoomOption) ? parser.value(zoomOption).toDouble() : 4.0;
        LatLong centre{48.0, 10.0};
        if (parser.isSet(centerOption)) {
            const QStringList parts = parser.value(centerOption).split(u',');
            centre = LatLong{parts.value(0).toDouble(), parts.value(1).toDouble()};
        }
        map.showAt(centre, zoom);
    }

    if (parser.isSet(screenshotOption)) {
        // The timer fires once exec runs the event loop, which matters because app.exit has no
        // effect before that. The captured references stay valid, since main does not return until
        // exec does.
        QTimer::singleShot(0, [&] {
            const QString file = parser.value(screenshotOption);
            if (!map.grab().save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                app.exit(1);
                return;
            }
            std::printf("%s: %lld nodes, scale %.2f\n", qPrintable(file),
                        static_cast<long long>(nodes.size()), map.viewer()->scale());
            app.exit(0);
        });
    }
    return app.exec();
}
