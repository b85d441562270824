#!/usr/bin/env python3
"""Builds the world outline document (assets/map/world_outline.json) from Natural Earth's
1:110m admin-0 countries as shipped in the npm package world-atlas 2.0.2 (TopoJSON).

Run through ./regenerate, which fetches the package into a temporary directory first.
Only the Python 3 standard library is used.

What it does:
- decodes the quantised, delta-encoded arcs;
- drops Antarctica (wholly south of the drawing's bottom bound);
- merges the features without an ISO code of their own into the country that holds them
  (their shared border is dissolved), and codes Kosovo "xk";
- projects every vertex exactly like MapAttributes::latLongToPixels on a 1 x 1 drawing;
  longitudes in (-180, -169.68) belong to the right edge there, so each ring is first made
  continuous in longitude and then cut at the drawing's edges: a ring that crosses an edge
  becomes two closed rings instead of one ring that spans the whole drawing;
- writes one "m" per ring, "l" for every further vertex (the closing vertex included, so the
  outline of every part is stroked closed) and one "c" per country, countries sorted by code.
"""

import argparse
import json
import math
import sys

# Bounds of the drawing: longitude,latitude of the top-left and the bottom-right corner.
TOP_LEFT = (-169.68, 83.68)
BOTTOM_RIGHT = (190.3, -55.5)
WIDTH = 1009.0
HEIGHT = 651.0

DEG = 0.017453292519943295
QUARTER_PI = 0.7853981633974483

DROPPED = {"010"}  # Antarctica
# Features that carry no ISO code of their own: name -> numeric code of the holder, or
# the user-assigned alpha-2 code when there is no holder.
HOLDERS = {"N. Cyprus": "196", "Somaliland": "706"}
OWN_CODES = {"Kosovo": "xk"}


def mercator_y(latitude):
    return math.log(math.tan(QUARTER_PI + (latitude * DEG) / 2))


Y_TOP = mercator_y(TOP_LEFT[1])
Y_BOTTOM = mercator_y(BOTTOM_RIGHT[1])


def project(lon, lat):
    """Same arithmetic as MapAttributes::latLongToPixels (without its wrap step, which the
    caller has applied to the ring as a whole)."""
    left = TOP_LEFT[0] * DEG
    right = BOTTOM_RIGHT[0] * DEG
    x = (lon * DEG - left) / (right - left)
    y = (Y_TOP - mercator_y(lat)) / (Y_TOP - Y_BOTTOM)
    return x, y


def decode_arcs(topology):
    sx, sy = topology["transform"]["scale"]
    tx, ty = topology["transform"]["translate"]
    arcs = []
    for arc in topology["arcs"]:
        x = y = 0
        points = []
        for dx, dy in arc:
            x += dx
            y += dy
            points.append((x, y))
        arcs.append(points)
    return arcs, (lambda q: (q[0] * sx + tx, q[1] * sy + ty))


def arc_points(arcs, index):
    return arcs[index] if index >= 0 else arcs[~index][::-1]


def ring_from_arcs(arcs, indices):
    ring = []
    for index in indices:
        points = arc_points(arcs, index)
        ring.extend(points if not ring else points[1:])
    return ring


def polygons_of(geometry):
    if geometry["type"] == "Polygon":
        return [geometry["arcs"]]
    if geometry["type"] == "MultiPolygon":
        return geometry["arcs"]
    raise SystemExit(f"unexpected geometry type {geometry['type']}")


def dissolve(arcs, rings):
    """Rings (lists of arc indices) of several features as rings of their union: arcs used by
    two of the rings are the shared border and disappear; the rest is stitched back together
    at their end points (quantised integers, so the match is exact)."""
    uses = {}
    for ring in rings:
        for index in ring:
            key = index if index >= 0 else ~index
            uses[key] = uses.get(key, 0) + 1
    kept = [i for ring in rings for i in ring if uses[i if i >= 0 else ~i] == 1]
    starting_at = {}
    for index in kept:
        starting_at.setdefault(arc_points(arcs, index)[0], []).append(index)
    result = []
    unused = set(kept)
    for first in kept:
        if first not in unused:
            continue
        chain = [first]
        unused.discard(first)
        start = arc_points(arcs, first)[0]
        end = arc_points(arcs, first)[-1]
        while end != start:
            following = [i for i in starting_at.get(end, []) if i in unused]
            if not following:
                raise SystemExit("dissolve: open chain")
            chain.append(following[0])
            unused.discard(following[0])
            end = arc_points(arcs, following[0])[-1]
        result.append(chain)
    return result


def unwrap(ring):
    """The ring's longitudes made continuous: a step of more than 180 degrees between two
    vertices is a crossing of the antimeridian."""
    out = []
    offset = 0.0
    previous = None
    for lon, lat in ring:
        if previous is not None:
            step = lon - previous
            if step > 180:
                offset -= 360
            elif step < -180:
                offset += 360
        previous = lon
        out.append((lon + offset, lat))
    return out


def clip(ring, inside, intersect):
    """One Sutherland-Hodgman step against a half-plane (ring without repeated end point)."""
    out = []
    for i, current in enumerate(ring):
        before = ring[i - 1]
        if inside(current):
            if not inside(before):
                out.append(intersect(before, current))
            out.append(current)
        elif inside(before):
            out.append(intersect(before, current))
    return out


def clip_to_unit_square(ring):
    def cut_x(bound):
        return lambda a, b: (bound, a[1] + (b[1] - a[1]) * (bound - a[0]) / (b[0] - a[0]))

    def cut_y(bound):
        return lambda a, b: (a[0] + (b[0] - a[0]) * (bound - a[1]) / (b[1] - a[1]), bound)

    ring = clip(ring, lambda p: p[0] >= 0.0, cut_x(0.0))
    ring = clip(ring, lambda p: p[0] <= 1.0, cut_x(1.0))
    ring = clip(ring, lambda p: p[1] >= 0.0, cut_y(0.0))
    ring = clip(ring, lambda p: p[1] <= 1.0, cut_y(1.0))
    return ring


def signed_area(ring):
    return sum(ring[i - 1][0] * p[1] - p[0] * ring[i - 1][1] for i, p in enumerate(ring)) / 2


def place_ring(ring):
    """Projected rings (unit square) for one geographic ring (closed, first == last)."""
    continuous = unwrap(ring[:-1])
    low = min(lon for lon, _ in continuous)
    high = max(lon for lon, _ in continuous)
    pieces = []
    # The drawing spans one turn from the left bound; shifting by whole turns brings each
    # part of the ring that lies beyond an edge onto the drawing.
    for turns in range(-2, 3):
        shift = 360.0 * turns
        if high + shift < TOP_LEFT[0] or low + shift > BOTTOM_RIGHT[0]:
            continue
        projected = [project(lon + shift, lat) for lon, lat in continuous]
        clipped = clip_to_unit_square(projected)
        cleaned = []
        for point in clipped:
            if not cleaned or point != cleaned[-1]:
                cleaned.append(point)
        while len(cleaned) > 1 and cleaned[0] == cleaned[-1]:
            cleaned.pop()
        if len(cleaned) >= 3 and abs(signed_area(cleaned)) > 1e-12:
            pieces.append(cleaned)
    return pieces


def number(value):
    # Shortest text that reads back as the same double.
    return repr(float(value))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--atlas", required=True, help="countries-110m.json of world-atlas 2.0.2")
    parser.add_argument("--iso", required=True, help="iso-codes' json/iso_3166-1.json")
    parser.add_argument("--out", required=True, help="document to write")
    args = parser.parse_args()

    with open(args.atlas, encoding="utf-8") as f:
        topology = json.load(f)
    with open(args.iso, encoding="utf-8") as f:
        alpha2 = {e["numeric"]: e["alpha_2"].lower() for e in json.load(f)["3166-1"]}

    arcs, to_degrees = decode_arcs(topology)
    geometries = topology["objects"]["countries"]["geometries"]

    # Numeric code -> list of polygons (each a list of rings of arc indices).
    members = {}
    codes = {}
    for geometry in geometries:
        numeric = geometry.get("id")
        name = geometry.get("properties", {}).get("name", "")
        if numeric in DROPPED:
            continue
        if numeric is None:
            if name in OWN_CODES:
                numeric = "own:" + OWN_CODES[name]
                codes[numeric] = OWN_CODES[name]
            elif name in HOLDERS:
                numeric = HOLDERS[name]
            else:
                raise SystemExit(f"feature without a code and without a holder: {name!r}")
        else:
            if numeric not in alpha2:
                raise SystemExit(f"numeric code {numeric} ({name}) is not in iso-codes")
            codes[numeric] = alpha2[numeric]
        members.setdefault(numeric, []).append(polygons_of(geometry))

    countries = []
    for numeric, features in members.items():
        rings = [ring for feature in features for polygon in feature for ring in polygon]
        if len(features) > 1:
            rings = dissolve(arcs, rings)
        instructions = []
        for arc_ring in rings:
            geographic = [to_degrees(q) for q in ring_from_arcs(arcs, arc_ring)]
            for piece in place_ring(geographic):
                first = piece[0]
                instructions.append("m" + number(first[0]) + "," + number(first[1]))
                for x, y in piece[1:] + [first]:
                    instructions.append("l" + number(x) + "," + number(y))
        if not instructions:
            raise SystemExit(f"{codes[numeric]} lies wholly outside the drawing")
        instructions.append("c")
        countries.append({"n": "", "u": codes[numeric], "i": instructions})
    countries.sort(key=lambda c: c["u"])

    document = {
        "n": "World Map",
        "u": "tools/world_outline from world-atlas 2.0.2 (Natural Earth 1:110m, public domain)",
        "w": WIDTH,
        "h": HEIGHT,
        "g": {
            "a": f"{TOP_LEFT[0]},{TOP_LEFT[1]}",
            "b": f"{BOTTOM_RIGHT[0]},{BOTTOM_RIGHT[1]}",
        },
        "i": countries,
    }
    # One country per line keeps diffs of a regenerated document readable.
    head = {k: v for k, v in document.items() if k != "i"}
    text = json.dumps(head, separators=(",", ":"))[:-1] + ',"i":[\n'
    text += ",\n".join(json.dumps(c, separators=(",", ":")) for c in countries)
    text += "\n]}\n"
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)

    counts = {"m": 0, "l": 0, "c": 0}
    for country in countries:
        for instruction in country["i"]:
            counts[instruction[0]] += 1
    print(f"{args.out}: {len(countries)} countries, {counts['m']} m, {counts['l']} l, "
          f"{counts['c']} c, {len(text)} bytes", file=sys.stderr)


if __name__ == "__main__":
    main()
