#include "app/components/map/map_grouping.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

double averageValue(std::span<const double> values) {
    double sum = 0;
    for (double value : values)
        sum += value;
    return sum / double(values.size());
}

MapPointGroup MapPointGroup::of(QList<MapPoint> members) {
    MapPointGroup group;
    // The sums of averageValue, in the same order, without copying the values out first.
    double sumX = 0;
    double sumY = 0;
    for (const MapPoint& point : std::as_const(members)) {
        sumX += point.x;
        sumY += point.y;
        if (!point.label().isEmpty()) {
            if (!group.names.isEmpty())
                group.names += QStringLiteral(", ");
            group.names += point.label();
        }
    }
    group.x = sumX / double(members.size());
    group.y = sumY / double(members.size());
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

// isNear without a square root for all but the pairs on the boundary: a squared distance
// clearly below or above the bound decides the same way the rounded root does.
struct NearTest {
    double distance, below, above;
    explicit NearTest(double d) : distance(d), below(-1), above(-1) {
        // A negative or NaN bound is near nothing, as the root test says.
        if (d >= 0) {
            below = d * d * (1 - 1e-12);
            above = d * d * (1 + 1e-12);
        }
    }
    bool decide(double squared) const {
        if (squared < below)
            return true;
        if (squared > above)
            return false;
        return std::sqrt(squared) <= distance;
    }
};

// The band of squared distances, around the bound, where the rounding of a moved position
// could change the outcome (for coordinates up to PointClusters::fragileCoordinate).
struct FragileBand {
    double below, above;
    explicit FragileBand(double d)
        : below(d >= 1 ? d * d * (1 - 1e-7) : 0),
          above(d >= 1 ? d * d * (1 + 1e-7) : std::numeric_limits<double>::infinity()) {}
};

// Cell coordinates are clamped so that they fit in 31 bits each; far-away points then share
// the border cells, which costs time but never a link (distances are always tested exactly).
constexpr std::int32_t cellLimit = 1 << 30;

inline std::int32_t cellCoordinate(double value, double inverseCellSize) {
    return std::int32_t(
        std::clamp(std::floor(value * inverseCellSize), -double(cellLimit), double(cellLimit - 1)));
}

inline bool atCellLimit(std::int32_t c) {
    return c <= -cellLimit + 1 || c >= cellLimit - 2;
}

inline std::int32_t clampCell(std::int64_t c) {
    return std::int32_t(std::clamp<std::int64_t>(c, -cellLimit, cellLimit - 1));
}

// Scratch space of the grid grouping. It runs on every pan step, so its arrays are kept and
// reused instead of being allocated (and faulted in) again each time.
struct GridWorkspace {
    std::vector<std::int32_t> cx, cy;
    std::vector<int> cellOf, cellStart, cellLive, items, slot, neighbours, found;
    // Positions in the order of `items`, so that a cell's points are scanned from one place.
    std::vector<double> itemX, itemY;
    std::vector<char> visited;
    // The cells by their coordinates: a table that wraps the plane like a torus, each entry a
    // chain of the cells that fall on it. Neighbouring cells are neighbouring entries, and
    // with room for four entries per point most neighbours of a lone point are empty entries.
    std::vector<int> tableHead, cellNext;
    std::vector<std::int32_t> cellX, cellY;
    int widthBits = 0;
    std::uint32_t widthMask = 0, heightMask = 0;

    void resetTable(size_t expected) {
        int bits = 6;
        while ((size_t(1) << bits) < expected * 4)
            ++bits;
        widthBits = (bits + 1) / 2;
        widthMask = (std::uint32_t(1) << widthBits) - 1;
        heightMask = (std::uint32_t(1) << (bits - widthBits)) - 1;
        tableHead.assign(size_t(1) << bits, -1);
        cellNext.clear();
        cellX.clear();
        cellY.clear();
    }
    size_t entry(std::int32_t x, std::int32_t y) const {
        return size_t(std::uint32_t(x) & widthMask) | (size_t(std::uint32_t(y) & heightMask) << widthBits);
    }
    int find(std::int32_t x, std::int32_t y) const {
        int c = tableHead[entry(x, y)];
        while (c >= 0 && (cellX[size_t(c)] != x || cellY[size_t(c)] != y))
            c = cellNext[size_t(c)];
        return c;
    }
    // The cell's number, making a new one when the cell is new.
    int insert(std::int32_t x, std::int32_t y) {
        int& head = tableHead[entry(x, y)];
        for (int c = head; c >= 0; c = cellNext[size_t(c)])
            if (cellX[size_t(c)] == x && cellY[size_t(c)] == y)
                return c;
        const int c = int(cellX.size());
        cellX.push_back(x);
        cellY.push_back(y);
        cellNext.push_back(head);
        head = c;
        return c;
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
    const double inverseCellSize = 1.0 / cellSize;
    const NearTest near(distance);
    // Pairs in the wider fragile band take the exact test too, and mark the result fragile.
    const FragileBand band(distance);
    static thread_local GridWorkspace w;
    bool fragile = !(distance >= 1);

    // Cell of every point; points without a finite position are near nothing and stay out.
    w.cx.resize(n);
    w.cy.resize(n);
    w.cellOf.resize(n);
    w.resetTable(n);
    for (size_t i = 0; i < n; ++i) {
        const QPointF& p = positions[i];
        if (!std::isfinite(p.x()) || !std::isfinite(p.y())) {
            w.cellOf[i] = -1;
            continue;
        }
        if (std::abs(p.x()) >= PointClusters::fragileCoordinate ||
            std::abs(p.y()) >= PointClusters::fragileCoordinate)
            fragile = true;
        w.cx[i] = cellCoordinate(p.x(), inverseCellSize);
        w.cy[i] = cellCoordinate(p.y(), inverseCellSize);
        w.cellOf[i] = w.insert(w.cx[i], w.cy[i]);
    }
    const int cellCount = int(w.cellX.size());

    // Points grouped by cell. Each cell keeps its unvisited points at the front of its range
    // so that a visited point is never looked at again.
    w.cellLive.assign(size_t(cellCount), 0);
    for (size_t i = 0; i < n; ++i)
        if (w.cellOf[i] >= 0)
            ++w.cellLive[size_t(w.cellOf[i])];
    w.cellStart.resize(size_t(cellCount) + 1);
    w.cellStart[0] = 0;
    for (size_t c = 0; c < size_t(cellCount); ++c)
        w.cellStart[c + 1] = w.cellStart[c] + w.cellLive[c];
    const size_t placed = size_t(w.cellStart.back());
    w.items.resize(placed);
    w.itemX.resize(placed);
    w.itemY.resize(placed);
    w.slot.resize(n);
    w.found.assign(w.cellStart.begin(), w.cellStart.end() - 1); // next free place of each cell
    for (size_t i = 0; i < n; ++i) {
        if (w.cellOf[i] < 0)
            continue;
        const int at = w.found[size_t(w.cellOf[i])]++;
        w.slot[i] = at;
        w.items[size_t(at)] = int(i);
        w.itemX[size_t(at)] = positions[i].x();
        w.itemY[size_t(at)] = positions[i].y();
    }
    auto retire = [&](int i) {
        const int c = w.cellOf[size_t(i)];
        if (c < 0)
            return;
        const int last = w.cellStart[size_t(c)] + --w.cellLive[size_t(c)];
        const int from = w.slot[size_t(i)];
        const int moved = w.items[size_t(last)];
        w.items[size_t(from)] = moved;
        w.slot[size_t(moved)] = from;
        std::swap(w.itemX[size_t(from)], w.itemX[size_t(last)]);
        std::swap(w.itemY[size_t(from)], w.itemY[size_t(last)]);
        w.items[size_t(last)] = i;
        w.slot[size_t(i)] = last;
    };

    // The 3 x 3 neighbourhood of each cell, looked up when first needed. Only the clamp at the
    // far borders can make two neighbours the same cell; each is listed once.
    w.neighbours.assign(size_t(cellCount) * 9, -2);
    auto neighbourhood = [&](int point) -> const int* {
        int* row = &w.neighbours[size_t(w.cellOf[size_t(point)]) * 9];
        if (row[0] == -2) {
            const std::int32_t x = w.cx[size_t(point)];
            const std::int32_t y = w.cy[size_t(point)];
            const bool clamped = atCellLimit(x) || atCellLimit(y);
            int j = 0;
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                for (std::int64_t dx = -1; dx <= 1; ++dx) {
                    const int c = w.find(clampCell(x + dx), clampCell(y + dy));
                    const bool listed = clamped && c >= 0 && std::find(row, row + j, c) != row + j;
                    row[j++] = listed ? -1 : c;
                }
            }
        }
        return row;
    };

    PointClusters result;
    result.members.reserve(n);
    w.visited.assign(n, 0);
    // Room for every point: a member can find at most all the others.
    std::vector<int>& found = w.found;
    found.resize(n);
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
            const double mx = positions[size_t(m)].x();
            const double my = positions[size_t(m)].y();
            const int* cells = neighbourhood(m);
            // Near points are written without a branch: whether a crowded point is near is
            // a coin toss that the processor would mispredict.
            int* out = found.data();
            size_t count = 0;
            for (int j = 0; j < 9; ++j) {
                const int c = cells[j];
                if (c < 0)
                    continue;
                const size_t begin = size_t(w.cellStart[size_t(c)]);
                const size_t end = begin + size_t(w.cellLive[size_t(c)]);
                for (size_t t = begin; t < end; ++t) {
                    const double dx = w.itemX[t] - mx;
                    const double dy = w.itemY[t] - my;
                    const double squared = dx * dx + dy * dy;
                    out[count] = w.items[t];
                    if (squared >= band.below && squared <= band.above) [[unlikely]] {
                        fragile = true;
                        count += near.decide(squared) ? 1 : 0;
                    } else
                        count += squared < near.below ? 1 : 0;
                }
            }
            // The pairwise scan meets the linked points in input order.
            if (count > 1)
                std::sort(out, out + count);
            for (size_t f = 0; f < count; ++f) {
                const int p = out[f];
                w.visited[size_t(p)] = 1;
                retire(p);
                result.members.push_back(p);
            }
        }
    }
    result.fragile = fragile;
    return result;
}

MapMarkers::MapMarkers(QList<MapPoint> input, MapGrouping grouping) {
    std::vector<QPointF> positions;
    positions.reserve(size_t(input.size()));
    for (const MapPoint& point : std::as_const(input))
        positions.emplace_back(point.x, point.y);
    *this = MapMarkers(std::move(input), grouping == MapGrouping::grid
                                             ? clusterPointsGrid(positions, clusterDistance)
                                             : clusterPointsPairwise(positions, clusterDistance));
}

MapMarkers::MapMarkers(QList<MapPoint> input, const PointClusters& clusters) {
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

void MapMarkers::moveTo(const PointClusters& clusters, std::span<const QPointF> positions) {
    MapPoint* single = points.data();
    MapPointGroup* group = groups.data();
    for (qsizetype k = 0; k < clusters.count(); ++k) {
        const std::span<const int> members = clusters.cluster(k);
        if (members.size() == 1) {
            single->x = positions[size_t(members[0])].x();
            single->y = positions[size_t(members[0])].y();
            ++single;
            continue;
        }
        // The sums of MapPointGroup::of, in the same order.
        double sumX = 0;
        double sumY = 0;
        MapPoint* member = group->points.data();
        for (int index : members) {
            member->x = positions[size_t(index)].x();
            member->y = positions[size_t(index)].y();
            sumX += member->x;
            sumY += member->y;
            ++member;
        }
        group->x = sumX / double(members.size());
        group->y = sumY / double(members.size());
        ++group;
    }
}
