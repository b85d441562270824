// One pan or zoom step of the world map's marker layer: place every node on the screen, group
// the markers and lay them out. The quadratic grouping (every pair compared) against the grid
// grouping, for 100, 1,000 and 10,000 nodes at zoom 1 and 4; and, for scale, the painting of a
// whole 1280 x 800 frame of the map.

#include "app/components/map/data/simple_map.h"
#include "app/components/map/map_viewer.h"
#include "app/components/map/transformation_controller.h"
#include "app/components/map/tw_map.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <array>

namespace {

constexpr QSize viewport(1280, 800);

// Nodes spread over the world the way servers are: most around cities, the rest anywhere
// between the polar circles. Fixed seed, so every run measures the same nodes.
QList<MapNode> worldNodes(int count) {
    struct City {
        double latitude, longitude;
    };
    static constexpr std::array<City, 40> cities{{
        {48.86, 2.35},    {51.51, -0.13},  {52.37, 4.90},    {50.11, 8.68},    {59.33, 18.07},
        {40.42, -3.70},   {41.90, 12.50},  {52.23, 21.01},   {55.76, 37.62},   {41.01, 28.98},
        {40.71, -74.01},  {38.90, -77.04}, {41.88, -87.63},  {34.05, -118.24}, {37.77, -122.42},
        {47.61, -122.33}, {43.65, -79.38}, {19.43, -99.13},  {-23.55, -46.63}, {-34.60, -58.38},
        {-33.45, -70.67}, {4.71, -74.07},  {6.52, 3.38},     {-1.29, 36.82},   {-26.20, 28.05},
        {30.04, 31.24},   {25.20, 55.27},  {19.08, 72.88},   {28.61, 77.21},   {1.35, 103.82},
        {13.76, 100.50},  {-6.21, 106.85}, {22.32, 114.17},  {31.23, 121.47},  {39.90, 116.40},
        {37.57, 126.98},  {35.68, 139.69}, {-33.87, 151.21}, {-37.81, 144.96}, {-36.85, 174.76},
    }};
    QRandomGenerator random(20240611);
    QList<MapNode> nodes;
    nodes.reserve(count);
    for (int i = 0; i < count; ++i) {
        double latitude, longitude;
        if (random.bounded(10) < 7) {
            const City& city = cities[random.bounded(int(cities.size()))];
            latitude = city.latitude + (random.generateDouble() - 0.5) * 6;
            longitude = city.longitude + (random.generateDouble() - 0.5) * 8;
        } else {
            latitude = random.generateDouble() * 120 - 55;
            longitude = random.generateDouble() * 360 - 180;
        }
        nodes.append(MapNode{latitude, longitude, i % 997 == 0 ? QStringLiteral("Pu1") : QString(),
                             QStringLiteral("node-%1").arg(i)});
    }
    return nodes;
}

const MapAttributes& world() {
    static const MapAttributes attributes =
        MapAttributes::fromDocument(SMapWorld::instructionsMercatorJSON());
    return attributes;
}

// The view at `zoom`: 1 is the whole drawing centred in the viewport, 4 the map's first view.
QTransform viewAt(int zoom) {
    if (zoom == 4)
        return TWMap::initialTransformation();
    return QTransform(zoom, 0, 0, zoom, (viewport.width() - 1009.0 * zoom) / 2,
                      (viewport.height() - 651.0 * zoom) / 2);
}

void panStep(benchmark::State& state, MapGrouping grouping) {
    const QList<MapNode> nodes = worldNodes(int(state.range(0)));
    const QTransform view = viewAt(int(state.range(1)));
    int step = 0;
    size_t groups = 0;
    for (auto _ : state) {
        // Every step pans by a pixel, as a drag does.
        const QTransform panned = view * QTransform::fromTranslate(step++ % 40, 0);
        const std::vector<QPointF> drawing =
            TWMapMarker::projectNodes(nodes, world(), world().mapWidth(), world().mapHeight());
        const MarkerLayout layout = TWMapMarker::layoutMarkers(nodes, drawing, panned, grouping);
        groups = size_t(layout.markers.groups.size());
        benchmark::DoNotOptimize(layout.displays.data());
    }
    state.counters["groups"] = double(groups);
}

void BM_PanStepPairwise(benchmark::State& state) {
    panStep(state, MapGrouping::pairwise);
}
void BM_PanStepGrid(benchmark::State& state) {
    panStep(state, MapGrouping::grid);
}

// A whole frame as the screen sees it: sea, countries and markers, painted into an image.
void BM_PaintFrame(benchmark::State& state) {
    TWMap map(worldNodes(int(state.range(0))), {}, {});
    map.resize(viewport);
    map.show();
    const QTransform view = viewAt(int(state.range(1)));
    QImage frame(viewport, QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        map.viewer()->setTransformation(view * QTransform::fromTranslate(-(step++ % 40), 0));
        QPainter painter(&frame);
        map.render(&painter);
    }
}

// The world outline document decoded from its text: by its own reader (as the map does), and by
// the general JSON parser for comparison.
QByteArray outlineText() {
    QFile file(QStringLiteral(":/map/world_outline.json"));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void BM_OutlineDecode(benchmark::State& state) {
    const QByteArray text = outlineText();
    for (auto _ : state)
        benchmark::DoNotOptimize(SMapWorld::decode(text));
}

void BM_OutlineGeneralParse(benchmark::State& state) {
    const QByteArray text = outlineText();
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(text.constBegin(), text.constEnd()));
}

} // namespace

BENCHMARK(BM_PanStepPairwise)->ArgsProduct({{100, 1000, 10000}, {1, 4}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanStepGrid)->ArgsProduct({{100, 1000, 10000}, {1, 4}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutlineDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutlineGeneralParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFrame)->ArgsProduct({{0, 1000, 10000}, {1, 4, 20}})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
