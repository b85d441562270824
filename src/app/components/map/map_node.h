#pragma once

#include <QHashFunctions>
#include <QString>
#include <QTypeInfo>

#include <functional>

// One node to show on the map. Two nodes are equal when they sit at the same position;
// label and id take no part.
struct MapNode {
    double latitude = 0;
    double longitude = 0;
    // Caption next to the marker; empty for none.
    QString label;
    // Handed back when the node is tapped.
    QString id;

    bool operator==(const MapNode& other) const {
        return latitude == other.latitude && longitude == other.longitude;
    }
};

Q_DECLARE_TYPEINFO(MapNode, Q_RELOCATABLE_TYPE);

inline size_t qHash(const MapNode& node, size_t seed = 0) {
    return qHashMulti(seed, node.latitude, node.longitude);
}

template <> struct std::hash<MapNode> {
    size_t operator()(const MapNode& node) const { return qHash(node); }
};
