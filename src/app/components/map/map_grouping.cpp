#include "app/components/map/map_grouping.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>

double averageValue(std::span<const double> values) {
    double sum = 0;
    for (double value : values)
        sum += value;
    return sum / double(values.size());
}

MapPointGroup MapPointGroup::of(QList<MapPoint> members) {
    MapPointGroup group;
    std::vector<double> xs, ys;
    xs.reserve(size_t(members.size()));
    ys.reserve(size_t(members.size()));
    QStringList names;
    for (const MapPoint& point : members) {
        xs.push_back(point.x);
        ys.push_back(point.y);
        if (!point.label().isEmpty())
            names.append(point.label());
    }
    group.x = averageValue(xs);
    group.y = averageValue(ys);
    group.names = names.join(QStringLiteral(", "));
    group.countText = QString::number(members.size());
    group.points = std::move(members);
    return group;
}

std::span<const int> PointClusters::cluster(qsizetype k) const {
    const size_t begin = size_t(starts[size_t(k)]);
    const size_t end = size_t(k) + 1 < starts.size() ? size_t(starts[size_t(k) + 1]) : members.size();
    return std::span<const int>(members).subspan(begin, end - begin);
}

namespace {

// The one distance test of both groupings, so that they agree to the last bit.
inline bool isNear(QPointF m, QPointF p, double distance) {
    const double dx = p.x() - m.x();
    const double dy = p.y() - m.y();
    return std::sqrt(dx * dx + dy * dy) <= distance;
}

// Cell coordinates are clamped so that they fit in 31 bits each; far-away points then share
// the border cells, which costs time but never a link (distances are always tested exactly).
constexpr std::int32_t cellLimit = 1 << 30;

inline std::int32_t cellCoordinate(double value, double cellSize) {
    return std::int32_t(std::clamp(std::floor(value / cellSize), -double(cellLimit), double(cellLimit - 1)));
}

inline std::uint64_t cellKey(std::int64_t cx, std::int64_t cy) {
    cx = std::clamp<std::int64_t>(cx, -cellLimit, cellLimit - 1);
    cy = std::clamp<std::int64_t>(cy, -cellLimit, cellLimit - 1);
    return (std::uint64_t(cx + cellLimit) << 32) | std::uint64_t(cy + cellLimit);
}

// Scratch space of the grid grouping. It runs on every pan step, so its arrays are kept and
// reused instead of being allocated (and faulted in) again each time.
struct GridWorkspace {
    std::vector<std::int32_t> cx, cy;
    std::vector<int> cellOf, cellStart, cellLive, items, slot, neighbours, found;
    std::vector<char> visited;
    // Open-addressing table from cell key to dense cell number.
    std::vector<std::uint64_t> keys;
    std::vector<int> cells;
    int shift = 0;
    size_t mask = 0;

    void resetTable(size_t expected) {
        size_t capacity = 16;
        int bits = 4;
        while (capacity < expected * 2) {
            capacity *= 2;
            ++bits;
        }
        keys.resize(capacity);
        cells.assign(capacity, -1);
        mask = capacity - 1;
        shift = 64 - bits;
    }
    size_t hash(std::uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> shift); }
    int find(std::uint64_t key) const {
        for (size_t at = hash(key);; at = (at + 1) & mask) {
            if (cells[at] < 0)
                return -1;
            if (keys[at] == key)
                return cells[at];
        }
    }
    // The cell's number, making a new one (`next`) when the key is new.
    int insert(std::uint64_t key, int next) {
        for (size_t at = hash(key);; at = (at + 1) & mask) {
            if (cells[at] < 0) {
                keys[at] = key;
                cells[at] = next;
                return next;
            }
            if (keys[at] == key)
                return cells[at];
        }
    }
};

} // namespace

PointClusters clusterPointsPairwise(std::span<const QPointF> positions, double distance) {
    const int n = int(positions.size());
    PointClusters result;
    result.members.reserve(size_t(n));
    std::vector<char> visited(size_t(n), 0);
    for (int q = 0; q < n; ++q) {
        if (visited[size_t(q)])
            continue;
        visited[size_t(q)] = 1;
        result.starts.push_back(int(result.members.size()));
        result.members.push_back(q);
        for (size_t k = size_t(result.starts.back()); k < result.members.size(); ++k) {
            const int m = result.members[k];
            for (int p = 0; p < n; ++p) {
                if (p == m || visited[size_t(p)])
                    continue;
                if (isNear(positions[size_t(m)], positions[size_t(p)], distance)) {
                    result.members.push_back(p);
                    visited[size_t(p)] = 1;
                }
            }
        }
    }
    return result;
}

PointClusters clusterPointsGrid(std::span<const QPointF> positions, double distance) {
    const size_t n = positions.size();
    // Cells a little wider than the distance: two points that pass the distance test are then
    // never more than one cell apart, whatever the rounding of the cell coordinates.
    const double cellSize = distance > 0 ? distance * (18.0 / 17.0) : 1.0;
    static thread_local GridWorkspace w;

    // Cell of every point; points without a finite position are near nothing and stay out.
    w.cx.resize(n);
    w.cy.resize(n);
    w.cellOf.assign(n, -1);
    w.resetTable(n);
    int cellCount = 0;
    for (size_t i = 0; i < n; ++i) {
        const QPointF& p = positions[i];
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            continue;
        w.cx[i] = cellCoordinate(p.x(), cellSize);
        w.cy[i] = cellCoordinate(p.y(), cellSize);
        w.cellOf[i] = w.insert(cellKey(w.cx[i], w.cy[i]), cellCount);
        if (w.cellOf[i] == cellCount)
            ++cellCount;
    }

    // Points grouped by cell. Each cell keeps its unvisited points at the front of its range
    // so that a visited point is never looked at again.
    w.cellLive.assign(size_t(cellCount), 0);
    for (size_t i = 0; i < n; ++i)
        if (w.cellOf[i] >= 0)
            ++w.cellLive[size_t(w.cellOf[i])];
    w.cellStart.assign(size_t(cellCount) + 1, 0);
    for (size_t c = 0; c < size_t(cellCount); ++c)
        w.cellStart[c + 1] = w.cellStart[c] + w.cellLive[c];
    w.items.resize(size_t(w.cellStart.back()));
    w.slot.resize(n);
    w.found.assign(w.cellStart.begin(), w.cellStart.end() - 1); // next free place of each cell
    for (size_t i = 0; i < n; ++i) {
        if (w.cellOf[i] < 0)
            continue;
        w.slot[i] = w.found[size_t(w.cellOf[i])]++;
        w.items[size_t(w.slot[i])] = int(i);
    }
    auto retire = [&](int i) {
        const int c = w.cellOf[size_t(i)];
        if (c < 0)
            return;
        const int last = w.cellStart[size_t(c)] + --w.cellLive[size_t(c)];
        const int moved = w.items[size_t(last)];
        w.items[size_t(w.slot[size_t(i)])] = moved;
        w.slot[size_t(moved)] = w.slot[size_t(i)];
        w.items[size_t(last)] = i;
        w.slot[size_t(i)] = last;
    };

    // The 3 x 3 neighbourhood of each cell, looked up when first needed. The clamp can make
    // two neighbours the same cell; each is listed once.
    w.neighbours.assign(size_t(cellCount) * 9, -2);
    auto neighbourhood = [&](int point) -> const int* {
        int* row = &w.neighbours[size_t(w.cellOf[size_t(point)]) * 9];
        if (row[0] == -2) {
            int j = 0;
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                for (std::int64_t dx = -1; dx <= 1; ++dx) {
                    const int c = w.find(cellKey(w.cx[size_t(point)] + dx, w.cy[size_t(point)] + dy));
                    const bool listed = std::find(row, row + j, c) != row + j;
                    row[j++] = listed ? -1 : c;
                }
            }
        }
        return row;
    };

    PointClusters result;
    result.members.reserve(n);
    w.visited.assign(n, 0);
    std::vector<int>& found = w.found;
    for (int q = 0; q < int(n); ++q) {
        if (w.visited[size_t(q)])
            continue;
        w.visited[size_t(q)] = 1;
        retire(q);
        result.starts.push_back(int(result.members.size()));
        result.members.push_back(q);
        for (size_t k = size_t(result.starts.back()); k < result.members.size(); ++k) {
            const int m = result.members[k];
            if (w.cellOf[size_t(m)] < 0)
                continue;
            const QPointF at = positions[size_t(m)];
            const int* cells = neighbourhood(m);
            found.clear();
            for (int j = 0; j < 9; ++j) {
                const int c = cells[j];
                if (c < 0)
                    continue;
                const int begin = w.cellStart[size_t(c)];
                const int end = begin + w.cellLive[size_t(c)];
                for (int t = begin; t < end; ++t) {
                    const int p = w.items[size_t(t)];
                    if (isNear(at, positions[size_t(p)], distance))
                        found.push_back(p);
                }
            }
            // The pairwise scan meets the linked points in input order.
            std::sort(found.begin(), found.end());
            for (int p : found) {
                w.visited[size_t(p)] = 1;
                retire(p);
                result.members.push_back(p);
            }
        }
    }
    return result;
}

MapMarkers::MapMarkers(QList<MapPoint> input, MapGrouping grouping) {
    std::vector<QPointF> positions;
    positions.reserve(size_t(input.size()));
    for (const MapPoint& point : std::as_const(input))
        positions.emplace_back(point.x, point.y);
    const PointClusters clusters = grouping == MapGrouping::grid
                                       ? clusterPointsGrid(positions, clusterDistance)
                                       : clusterPointsPairwise(positions, clusterDistance);
    qsizetype singles = 0;
    for (qsizetype k = 0; k < clusters.count(); ++k)
        singles += clusters.cluster(k).size() == 1 ? 1 : 0;
    points.reserve(singles);
    groups.reserve(clusters.count() - singles);
    // Every point goes to exactly one place, so it is moved there.
    for (qsizetype k = 0; k < clusters.count(); ++k) {
        const std::span<const int> members = clusters.cluster(k);
        if (members.size() == 1) {
            points.append(std::move(input[members[0]]));
            continue;
        }
        QList<MapPoint> collected;
        collected.reserve(qsizetype(members.size()));
        for (int index : members)
            collected.append(std::move(input[index]));
        groups.append(MapPointGroup::of(std::move(collected)));
    }
}
