#!/usr/bin/env python3
"""Draws the network of a converted database as an SVG picture: route lines
(one colour per route) and stops (dots with their codes).

  /usr/bin/python3 scripts/draw_network.py DATABASE.sqlite OUT.svg

Reads the database with GDAL's Python bindings (Debian python3-gdal); the
picture of the bundled example in the README is drawn with:

  ./build/vetrix -x examples/valdora-level2.xml -d /tmp/valdora.sqlite
  /usr/bin/python3 scripts/draw_network.py /tmp/valdora.sqlite docs/valdora-network.svg
"""
import sys
from xml.sax.saxutils import escape

from osgeo import ogr

WIDTH = 900
MARGIN = 40
LEGEND = 160  # the column on the right that names the routes
PALETTE = ["#1b9e77", "#d95f02", "#7570b3", "#e7298a", "#66a61e", "#e6ab02", "#a6761d", "#1f78b4", "#b2df8a",
           "#fb9a99", "#cab2d6", "#ff7f00"]


def read(path):
    ds = ogr.Open(path)
    if ds is None:
        sys.exit(f"cannot open {path}")
    stops = []
    for f in ds.GetLayerByName("tpl_fermate"):
        g = f.GetGeometryRef()
        if g is not None:
            stops.append((f.GetField("codice_fermata"), g.GetX(), g.GetY()))
    routes = []
    for f in ds.GetLayerByName("tpl_percorsi"):
        g = f.GetGeometryRef()
        if g is not None and g.GetPointCount() >= 2:
            routes.append((f.GetField("codice_percorso"), [(g.GetX(i), g.GetY(i)) for i in range(g.GetPointCount())]))
    routes.sort()
    return stops, routes


def draw(stops, routes):
    xs = [x for _, x, _ in stops] + [x for _, pts in routes for x, _ in pts]
    ys = [y for _, _, y in stops] + [y for _, pts in routes for _, y in pts]
    x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
    scale = min((WIDTH - LEGEND - 2 * MARGIN) / max(x1 - x0, 1), (WIDTH - 2 * MARGIN) / max(y1 - y0, 1))
    height = int((y1 - y0) * scale + 2 * MARGIN)

    def at(x, y):
        return MARGIN + (x - x0) * scale, height - MARGIN - (y - y0) * scale

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{height}" '
           f'viewBox="0 0 {WIDTH} {height}" font-family="sans-serif">',
           f'<rect width="{WIDTH}" height="{height}" fill="white"/>']
    for n, (code, pts) in enumerate(routes):
        path = " ".join("%.1f,%.1f" % at(x, y) for x, y in pts)
        colour = PALETTE[n % len(PALETTE)]
        out.append(f'<polyline class="route" points="{path}" fill="none" stroke="{colour}" stroke-width="3" '
                   f'stroke-opacity="0.8"><title>{escape(code)}</title></polyline>')
    for code, x, y in stops:
        px, py = at(x, y)
        out.append(f'<circle class="stop" cx="{px:.1f}" cy="{py:.1f}" r="4" fill="black"/>')
        out.append(f'<text x="{px + 6:.1f}" y="{py - 6:.1f}" font-size="10" fill="#333">{escape(code)}</text>')
    legend_y = 20
    for n, (code, _) in enumerate(routes):
        colour = PALETTE[n % len(PALETTE)]
        out.append(f'<line x1="{WIDTH - LEGEND + 10}" y1="{legend_y}" x2="{WIDTH - LEGEND + 40}" y2="{legend_y}" '
                   f'stroke="{colour}" stroke-width="3"/><text x="{WIDTH - LEGEND + 46}" y="{legend_y + 4}" font-size="11">{escape(code)}</text>')
        legend_y += 16
    out.append(f'<text x="{MARGIN}" y="{height - 12}" font-size="11" fill="#555">{len(stops)} stops, '
               f'{len(routes)} route lines (EPSG:3003)</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    stops, routes = read(sys.argv[1])
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write(draw(stops, routes))


if __name__ == "__main__":
    main()
