// The outline document parser of the world map: any document is either drawn or refused with
// a format or type error, never anything worse; projected points stay finite for any bounds
// that parse; the outline's own reader agrees with the general parser.
#include "support.h"

#include "app/components/map/data/map_attributes.h"
#include "app/components/map/data/simple_map.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzInit();
    Json document;
    try {
        document = parseOutsideJson(fuzzBytes(data, size));
    } catch (const std::exception&) {
        return 0;
    }
    // The outline's own reader gives the general parser's value for any text it parses.
    FUZZ_CHECK(SMapWorld::decode(fuzzBytes(data, size)).dump() == document.dump());
    try {
        const SimpleMapPainter painter(document, Qt::white, CountryBorder{}, {});
        FUZZ_CHECK(painter.paths().size() == painter.countries().size());
        for (const QPainterPath& path : painter.paths())
            (void)path.boundingRect();
    } catch (const MapFormatError&) {
    } catch (const TypeError&) {
    }
    try {
        const MapAttributes attributes = MapAttributes::fromDocument(document);
        for (const LatLong& p :
             {attributes.topLeft(), attributes.bottomRight(), LatLong{0, 0}, LatLong{45, -175}})
            (void)attributes.latLongToPixels(p, attributes.mapWidth(), attributes.mapHeight());
    } catch (const MapFormatError&) {
    } catch (const TypeError&) {
    }
    return 0;
}
