#pragma once

#include "app/components/map/map_node.h"

#include <QList>
#include <QPointF>

#include <span>
#include <vector>

// A node placed on the screen (logical pixels of the marker layer). It refers to the node,
// which lives in the node list the markers were made from: points are copied around on every
// pan step, and a pointer keeps that cheap.
struct MapPoint {
    const MapNode* node = nullptr;
    double x = 0;
    double y = 0;

    const QString& label() const { return node->label; }
};

Q_DECLARE_TYPEINFO(MapPoint, Q_RELOCATABLE_TYPE);

double averageValue(std::span<const double> values);

// A cluster of at least two points.
struct MapPointGroup {
    // In the order the grouping collected them.
    QList<MapPoint> points;
    double x = 0;
    double y = 0;
    // The members' non-empty labels, joined with ", ".
    QString names;
    QString countText;

    static MapPointGroup of(QList<MapPoint> members);
};
Q_DECLARE_TYPEINFO(MapPointGroup, Q_RELOCATABLE_TYPE);

// Clusters as lists of point indices: cluster k is members[starts[k]] up to (excluding)
// members[starts[k + 1]], or the end for the last one.
struct PointClusters {
    std::vector<int> members;
    std::vector<int> starts;
    // Some pair lies within a hair of the distance, or the positions are so large that their
    // rounding is coarse: moving every point by the same amount might change the clusters.
    // Only the grid grouping clears it.
    bool fragile = true;
    // Positions up to this size round finely enough for the clear cases to stay clear.
    static constexpr double fragileCoordinate = 1e6;

    qsizetype count() const { return qsizetype(starts.size()); }
    std::span<const int> cluster(qsizetype k) const;
};

// Single-linkage clustering: points at most `distance` apart (Euclidean, the bound included)
// are linked, and a cluster is everything reachable through links. Clusters come in the order
// of their first point; a cluster lists its first point, then the points linked to it in input
// order, then those linked to the second member, and so on.
//
// clusterPointsPairwise compares every pair (quadratic); clusterPointsGrid looks only at the
// neighbouring cells of a grid and gives exactly the same result in near-linear time.
PointClusters clusterPointsPairwise(std::span<const QPointF> positions, double distance);
PointClusters clusterPointsGrid(std::span<const QPointF> positions, double distance);

enum class MapGrouping { grid, pairwise };

// The markers for one list of points: groups of nearby points, and the points that belong
// to no group.
class MapMarkers {
public:
    static constexpr double clusterDistance = 17.0;

    MapMarkers() = default;
    explicit MapMarkers(QList<MapPoint> points, MapGrouping grouping = MapGrouping::grid);
    // The markers of `clusters` (of the same points).
    MapMarkers(QList<MapPoint> points, const PointClusters& clusters);
    // Moves the points to `positions` (indexed like the points the markers were made from),
    // keeping the clusters: the groups' centres follow.
    void moveTo(const PointClusters& clusters, std::span<const QPointF> positions);

    QList<MapPointGroup> groups;
    QList<MapPoint> points;
};
