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
constexpr double cellLimit = 1 << 30;

inline std::int64_t cellCoordinate(double value, double cellSize) {
    return std::int64_t(std::clamp(std::floor(value / cellSize), -cellLimit, cellLimit - 1));
}

inline std::uint64_t cellKey(std::int64_t cx, std::int64_t cy) {
    return (std::uint64_t(cx + (std::int64_t(1) << 30)) << 32) | std::uint64_t(cy + (std::int64_t(1) << 30));
}

// Open-addressing table from cell key to dense cell number.
class CellTable {
public:
    explicit CellTable(size_t expected) {
        size_t capacity = 16;
        while (capacity < expected * 2)
            capacity *= 2;
        _keys.assign(capacity, 0);
        _cells.assign(capacity, -1);
        _mask = capacity - 1;
    }

    int find(std::uint64_t key) const {
        for (size_t slot = hash(key);; slot = (slot + 1) & _mask) {
            if (_cells[slot] < 0)
                return -1;
            if (_keys[slot] == key)
                return _cells[slot];
        }
    }

    // The cell's number, making a new one (`next`) when the key is new.
    int insert(std::uint64_t key, int next) {
        for (size_t slot = hash(key);; slot = (slot + 1) & _mask) {
            if (_cells[slot] < 0) {
                _keys[slot] = key;
                _cells[slot] = next;
                return next;
            }
            if (_keys[slot] == key)
                return _cells[slot];
        }
    }

private:
    size_t hash(std::uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> 20) & _mask; }

    std::vector<std::uint64_t> _keys;
    std::vector<int> _cells;
    size_t _mask;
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

    // Cell of every point; points without a finite position are near nothing and stay out.
    std::vector<std::int64_t> cx(n), cy(n);
    std::vector<int> cellOf(n, -1);
    CellTable table(n);
    int cellCount = 0;
    for (size_t i = 0; i < n; ++i) {
        const QPointF& p = positions[i];
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            continue;
        cx[i] = cellCoordinate(p.x(), cellSize);
        cy[i] = cellCoordinate(p.y(), cellSize);
        cellOf[i] = table.insert(cellKey(cx[i], cy[i]), cellCount);
        if (cellOf[i] == cellCount)
            ++cellCount;
    }

    // Points grouped by cell. Each cell keeps its unvisited points at the front of its range
    // so that a visited point is never looked at again.
    std::vector<int> cellStart(size_t(cellCount) + 1, 0), cellLive(size_t(cellCount), 0);
    for (size_t i = 0; i < n; ++i)
        if (cellOf[i] >= 0)
            ++cellLive[size_t(cellOf[i])];
    for (size_t c = 0; c < size_t(cellCount); ++c)
        cellStart[c + 1] = cellStart[c] + cellLive[c];
    std::vector<int> items(size_t(cellStart.back())), slot(n, -1);
    {
        std::vector<int> fill(cellStart.begin(), cellStart.end() - 1);
        for (size_t i = 0; i < n; ++i) {
            if (cellOf[i] < 0)
                continue;
            slot[i] = fill[size_t(cellOf[i])]++;
            items[size_t(slot[i])] = int(i);
        }
    }
    auto retire = [&](int i) {
        const int c = cellOf[size_t(i)];
        if (c < 0)
            return;
        const int last = cellStart[size_t(c)] + --cellLive[size_t(c)];
        const int moved = items[size_t(last)];
        items[size_t(slot[size_t(i)])] = moved;
        slot[size_t(moved)] = slot[size_t(i)];
        items[size_t(last)] = i;
        slot[size_t(i)] = last;
    };

    // The 3 x 3 neighbourhood of each cell, looked up once.
    std::vector<int> neighbours(size_t(cellCount) * 9, -2);
    auto neighbourhood = [&](int point) -> const int* {
        int* row = &neighbours[size_t(cellOf[size_t(point)]) * 9];
        if (row[0] == -2) {
            int j = 0;
            for (std::int64_t dy = -1; dy <= 1; ++dy)
                for (std::int64_t dx = -1; dx <= 1; ++dx)
                    row[j++] = table.find(
                        cellKey(std::clamp<std::int64_t>(cx[size_t(point)] + dx, -(1 << 30), (1 << 30) - 1),
                                std::clamp<std::int64_t>(cy[size_t(point)] + dy, -(1 << 30), (1 << 30) - 1)));
        }
        return row;
    };

    PointClusters result;
    result.members.reserve(n);
    std::vector<char> visited(n, 0);
    std::vector<int> found;
    for (int q = 0; q < int(n); ++q) {
        if (visited[size_t(q)])
            continue;
        visited[size_t(q)] = 1;
        retire(q);
        result.starts.push_back(int(result.members.size()));
        result.members.push_back(q);
        for (size_t k = size_t(result.starts.back()); k < result.members.size(); ++k) {
            const int m = result.members[k];
            if (cellOf[size_t(m)] < 0)
                continue;
            const QPointF at = positions[size_t(m)];
            const int* cells = neighbourhood(m);
            found.clear();
            for (int j = 0; j < 9; ++j) {
                const int c = cells[j];
                if (c < 0)
                    continue;
                // The clamp can make two neighbours the same cell; look at each cell once.
                if (std::find(cells, cells + j, c) != cells + j)
                    continue;
                const int begin = cellStart[size_t(c)];
                const int end = begin + cellLive[size_t(c)];
                for (int t = begin; t < end; ++t) {
                    const int p = items[size_t(t)];
                    if (isNear(at, positions[size_t(p)], distance))
                        found.push_back(p);
                }
            }
            // The pairwise scan meets the linked points in input order.
            std::sort(found.begin(), found.end());
            for (int p : found) {
                visited[size_t(p)] = 1;
                retire(p);
                result.members.push_back(p);
            }
        }
    }
    return result;
}

MapMarkers::MapMarkers(const QList<MapPoint>& input, MapGrouping grouping) {
    std::vector<QPointF> positions;
    positions.reserve(size_t(input.size()));
    for (const MapPoint& point : input)
        positions.emplace_back(point.x, point.y);
    const PointClusters clusters = grouping == MapGrouping::grid
                                       ? clusterPointsGrid(positions, clusterDistance)
                                       : clusterPointsPairwise(positions, clusterDistance);
    for (qsizetype k = 0; k < clusters.count(); ++k) {
        const std::span<const int> members = clusters.cluster(k);
        if (members.size() == 1) {
            points.append(input[members[0]]);
            continue;
        }
        QList<MapPoint> collected;
        collected.reserve(qsizetype(members.size()));
        for (int index : members)
            collected.append(input[index]);
        groups.append(MapPointGroup::of(std::move(collected)));
    }
}
