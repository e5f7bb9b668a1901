#!/usr/bin/env python3
"""Draws every picture the program loads from its resource folder.

Run from anywhere:  python3 resource/make_artwork.py
Needs ImageMagick's `convert` and the Liberation fonts (Debian: imagemagick,
fonts-liberation). The output is deterministic (no time stamps in the files),
so re-running it leaves git clean unless the drawing changed. The pictures are
committed; the build only copies them.

Style: flat, one palette, shapes drawn at 4x and scaled down for smooth edges.
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FONT = "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"

# Palette
NAVY_DARK = "#1b3552"
NAVY = "#24476b"
NAVY_LIGHT = "#2f5f8c"
BODY = "#e2ecf0"          # main screen body, also the caption background (226,236,240)
PAGE = "#e3ecf1"          # wizard page background (227,236,241)
LINE = "#c5cfd1"          # separators (197,207,209)
PANEL = "#c5ced3"         # toolbar panel grey (197,206,211)
SLOT_GREY = "#a5adaf"     # disk label background (165,173,175)
WHITE = "#ffffff"
INK = "#2b3a4a"
BLUE = "#2f80c0"
TEAL = "#1f9e96"
ORANGE = "#ee8a2e"
RED = "#d64541"
GREEN = "#3a9d4a"
PURPLE = "#7656c2"
AMBER = "#f2b233"
SLATE = "#56677a"

S = 4  # supersampling factor for small pictures


def run(args):
    subprocess.run(["convert"] + args, check=True)


def out(path):
    full = os.path.join(HERE, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    return full


def save_png(args, path):
    """args build the image; the file is written without time stamps."""
    run(args + ["-strip", "-define", "png:exclude-chunks=date,time", "PNG32:" + out(path)])


def sc(v):
    return v * S


def draw_small(w, h, prims, path, background="none"):
    """Draws primitives given in final-size coordinates at 4x, then scales down."""
    args = ["-size", "%dx%d" % (w * S, h * S), "xc:" + background]
    for p in prims:
        args += p(S)
    args += ["-filter", "Box", "-resize", "%dx%d!" % (w, h)]
    save_png(args, path)


# Primitive builders: each returns a function of the scale giving convert args.
def rrect(x0, y0, x1, y1, r, fill, stroke="none", sw=0):
    return lambda s: ["-fill", fill, "-stroke", stroke, "-strokewidth", str(sw * s),
                      "-draw", "roundrectangle %g,%g %g,%g %g,%g" % (x0 * s, y0 * s, x1 * s, y1 * s, r * s, r * s)]


def rect(x0, y0, x1, y1, fill):
    return lambda s: ["-fill", fill, "-stroke", "none",
                      "-draw", "rectangle %g,%g %g,%g" % (x0 * s, y0 * s, x1 * s - 1, y1 * s - 1)]


def circle(cx, cy, r, fill, stroke="none", sw=0):
    return lambda s: ["-fill", fill, "-stroke", stroke, "-strokewidth", str(sw * s),
                      "-draw", "circle %g,%g %g,%g" % (cx * s, cy * s, (cx + r) * s, cy * s)]


def poly(points, fill, stroke="none", sw=0):
    return lambda s: ["-fill", fill, "-stroke", stroke, "-strokewidth", str(sw * s),
                      "-draw", "polygon " + " ".join("%g,%g" % (x * s, y * s) for x, y in points)]


def polyline(points, stroke, sw):
    return lambda s: ["-fill", "none", "-stroke", stroke, "-strokewidth", str(sw * s),
                      "-draw", "polyline " + " ".join("%g,%g" % (x * s, y * s) for x, y in points)]


def line(x0, y0, x1, y1, stroke, sw):
    return lambda s: ["-fill", "none", "-stroke", stroke, "-strokewidth", str(sw * s),
                      "-draw", "line %g,%g %g,%g" % (x0 * s, y0 * s, x1 * s, y1 * s)]


def arc(x0, y0, x1, y1, a0, a1, stroke, sw):
    return lambda s: ["-fill", "none", "-stroke", stroke, "-strokewidth", str(sw * s),
                      "-draw", "arc %g,%g %g,%g %g,%g" % (x0 * s, y0 * s, x1 * s, y1 * s, a0, a1)]


def ellipse(cx, cy, rx, ry, fill):
    return lambda s: ["-fill", fill, "-stroke", "none",
                      "-draw", "ellipse %g,%g %g,%g 0,360" % (cx * s, cy * s, rx * s, ry * s)]


def text(x, y, size, fill, content, font=FONT):
    return lambda s: ["-font", font, "-pointsize", str(size * s), "-fill", fill, "-stroke", "none",
                      "-annotate", "+%g+%g" % (x * s, y * s), content]


def lighten(hex_colour, amount):
    c = hex_colour.lstrip("#")
    rgb = [int(c[i:i + 2], 16) for i in (0, 2, 4)]
    rgb = [round(v + (255 - v) * amount) if amount > 0 else round(v * (1 + amount)) for v in rgb]
    return "#%02x%02x%02x" % tuple(rgb)


# ---------------------------------------------------------------------------
# Tool buttons: 64x64 rounded tiles with a white pictogram; "_on" is lighter
# with a soft ring.

W = "#ffffff"


def glyph_play():
    return [circle(32, 32, 16, "none", W, 3.5), poly([(27, 23), (27, 41), (42, 32)], W)]


def glyph_upload():
    return [poly([(32, 14), (43, 26), (36, 26), (36, 38), (28, 38), (28, 26), (21, 26)], W),
            polyline([(16, 36), (16, 48), (48, 48), (48, 36)], W, 4)]


def glyph_netdrive():
    return [rrect(15, 15, 49, 33, 4, W),
            circle(42, 24, 2.2, lighten(BLUE, -0.2)), rect(20, 22, 34, 26, lighten(BLUE, -0.2)),
            line(32, 33, 32, 42, W, 3), line(18, 42, 46, 42, W, 3),
            circle(18, 46, 3.5, W), circle(32, 46, 3.5, W), circle(46, 46, 3.5, W)]


def glyph_folder():
    return [poly([(13, 20), (26, 20), (30, 24), (51, 24), (51, 47), (13, 47)], W),
            circle(40, 40, 7, TEAL, W, 2), circle(40, 40, 2.2, W),
            line(36, 36, 44, 44, W, 1.6)]


def glyph_p2p():
    return [circle(18, 20, 5, W), circle(46, 20, 5, W), circle(32, 46, 5, W),
            line(18, 20, 46, 20, W, 2.5), line(18, 20, 32, 46, W, 2.5), line(46, 20, 32, 46, W, 2.5),
            poly([(27, 26), (37, 26), (37, 32), (41, 32), (32, 40), (23, 32), (27, 32)], lighten(GREEN, -0.25))]


def glyph_box():
    return [poly([(14, 26), (32, 20), (50, 26), (50, 46), (32, 52), (14, 46)], W),
            poly([(14, 26), (32, 32), (50, 26)], "none", lighten(ORANGE, -0.3), 2),
            line(32, 32, 32, 52, lighten(ORANGE, -0.3), 2),
            poly([(28, 8), (36, 8), (36, 15), (40, 15), (32, 23), (24, 15), (28, 15)], W)]


def glyph_cloud():
    return [circle(25, 34, 9, W), circle(36, 29, 11, W), circle(45, 37, 7, W),
            rrect(16, 34, 52, 44, 5, W)]


def glyph_exchange():
    return [poly([(22, 12), (32, 24), (26, 24), (26, 38), (18, 38), (18, 24), (12, 24)], W),
            poly([(42, 52), (52, 40), (46, 40), (46, 26), (38, 26), (38, 40), (32, 40)], W)]


def glyph_list_download():
    return [rect(14, 16, 36, 20, W), rect(14, 26, 32, 30, W), rect(14, 36, 28, 40, W), rect(14, 46, 30, 50, W),
            poly([(40, 16), (48, 16), (48, 34), (53, 34), (44, 45), (35, 34), (40, 34)], W)]


def glyph_page():
    return [poly([(18, 12), (40, 12), (48, 20), (48, 52), (18, 52)], W),
            poly([(40, 12), (40, 20), (48, 20)], lighten(SLATE, 0.4)),
            rect(23, 26, 43, 29, SLATE), rect(23, 33, 43, 36, SLATE), rect(23, 40, 36, 43, SLATE)]


def glyph_gallery():
    return [rrect(12, 16, 52, 48, 4, W),
            poly([(16, 44), (27, 30), (35, 40), (40, 34), (48, 44)], lighten(PURPLE, -0.1)),
            circle(42, 24, 3.5, AMBER)]


def glyph_pulse():
    return [rrect(13, 18, 51, 46, 5, "none", W, 3),
            polyline([(16, 34), (24, 34), (28, 25), (33, 42), (37, 30), (40, 34), (48, 34)], W, 3)]


TOOLS = [
    ("mediaplay", BLUE, glyph_play),
    ("dorvik", TEAL, glyph_upload),
    ("networkdrive", NAVY_LIGHT, glyph_netdrive),
    ("sharedfolder", "#2a9d8f", glyph_folder),
    ("btdownload", GREEN, glyph_p2p),
    ("dropbox", ORANGE, glyph_box),
    ("quorvcloud", "#3b8fd9", glyph_cloud),
    ("emule", "#8a6d3b", glyph_exchange),
    ("pyload", "#4d7f3a", glyph_list_download),
    ("wordpress", SLATE, glyph_page),
    ("gallery", PURPLE, glyph_gallery),
    ("smart", RED, glyph_pulse),
]


def tool_tile(colour, glyph, hover):
    base = lighten(colour, 0.18) if hover else colour
    prims = []
    if hover:
        prims.append(rrect(1, 1, 63, 63, 16, lighten(colour, 0.65)))
    else:
        prims.append(rrect(4, 6, 60, 62, 14, "#00000022"))  # soft drop shadow
    prims.append(rrect(4, 4, 60, 60, 14, base))
    prims.append(rrect(4, 4, 60, 30, 14, "#ffffff22"))      # gentle top highlight
    prims.append(rect(4, 24, 60, 30, base))
    return prims + glyph()


def make_tools():
    for name, colour, glyph in TOOLS:
        draw_small(64, 64, tool_tile(colour, glyph, False), "tool/%s.png" % name)
        draw_small(64, 64, tool_tile(colour, glyph, True), "tool/%s_on.png" % name)


# ---------------------------------------------------------------------------
# Device pictures: a little NAS box, 120x100, transparent background.
# Bays, body colour and the colour band vary by model class.

GRAPHITE = "#3a4450"
SILVER = "#c9d2d9"
PEARL = "#f4f6f8"

DEVICES = [
    # file, bays, body, band
    ("rvm170_p.png", 1, SILVER, BLUE),
    ("rvm480_p.png", 1, GRAPHITE, BLUE),
    ("rvm480plus_p.png", 1, GRAPHITE, TEAL),
    ("rvm490_p.png", 1, PEARL, BLUE),
    ("rvm530s_p.png", 2, SILVER, BLUE),
    ("rvm560_p.png", 2, GRAPHITE, BLUE),
    ("rvm560s_p.png", 2, GRAPHITE, TEAL),
    ("rvm590_p.png", 2, PEARL, TEAL),
    ("rvm590v2_p.png", 2, GRAPHITE, ORANGE),
    ("rvx930_p.png", 4, GRAPHITE, ORANGE),
    ("rvm-8600_p.png", 4, SILVER, BLUE),
    ("rvm-8601_p.png", 4, GRAPHITE, PURPLE),
    ("qd-hub2_p.png", 2, PEARL, PURPLE),
    ("qd-hub4_p.png", 4, PEARL, PURPLE),
    ("krl900_p.png", 4, GRAPHITE, RED),
]


def device_prims(bays, body, band):
    width = {1: 52, 2: 76, 4: 108}[bays]
    x0 = (120 - width) / 2
    x1 = x0 + width
    y0, y1 = 10, 90
    dark = body == GRAPHITE
    edge = lighten(body, -0.25)
    top = lighten(body, 0.25 if dark else 0.5)
    bay_fill = lighten(body, -0.35) if dark else lighten(body, -0.12)
    bay_line = lighten(body, 0.2) if dark else lighten(body, -0.3)
    prims = [ellipse(60, 93, width / 2 + 6, 4, "#00000030"),      # shadow
             rrect(x0, y0, x1, y1, 7, body, edge, 1),
             rrect(x0 + 1, y0 + 1, x1 - 1, y0 + 9, 6, top),          # top light
             rect(x0 + 1, y0 + 6, x1 - 1, y0 + 9, body)]
    # Front: status bar with LEDs and the colour band
    prims.append(rect(x0 + 6, y0 + 12, x1 - 6, y0 + 15, band))
    prims.append(circle(x0 + 9, y0 + 21, 1.6, "#4cd964"))
    prims.append(circle(x0 + 15, y0 + 21, 1.6, "#4cd964" if bays > 1 else AMBER))
    prims.append(circle(x1 - 9, y0 + 21, 2.6, "none", lighten(body, -0.45) if not dark else "#9aa6b2", 1))
    # Drive bays
    gap = 3
    bx0, bx1 = x0 + 6, x1 - 6
    bw = (bx1 - bx0 - gap * (bays - 1)) / bays
    for i in range(bays):
        l = bx0 + i * (bw + gap)
        prims.append(rrect(l, y0 + 28, l + bw, y1 - 8, 2.5, bay_fill, bay_line, 0.6))
        for k in range(5):
            yy = y0 + 34 + k * 6
            prims.append(line(l + bw * 0.25, yy, l + bw * 0.75, yy, bay_line, 0.8))
        prims.append(circle(l + bw / 2, y1 - 14, 1.2, band))
    return prims


def make_devices():
    for name, bays, body, band in DEVICES:
        draw_small(120, 100, device_prims(bays, body, band), name)


# ---------------------------------------------------------------------------
# Small icons

def make_icons():
    # Header buttons of the main screen (white on the dark header)
    draw_small(24, 24, [circle(12, 12, 10.5, "#ffffff26", "#ffffffaa", 1.2),
                        text(8.3, 17.5, 14, W, "?")], "hk_help.png")
    close = [circle(12, 12, 10.5, "#ffffff26", "#ffffffaa", 1.2),
             line(8, 8, 16, 16, W, 2), line(16, 8, 8, 16, W, 2)]
    draw_small(24, 24, close, "hk_close.png")
    draw_small(24, 24, close, "dorvik_hk_close.png")
    # Configuration gear
    import math
    pts = []
    for i in range(16):
        a = math.pi * 2 * i / 16
        r = 9.5 if i % 2 == 0 else 7.2
        pts.append((10 + r * math.cos(a), 10 + r * math.sin(a)))
    # 40 wide: the gear on the left, room on the right where the caption is painted,
    # so the arrow beside the caption (button right edge + 92) clears the text.
    draw_small(40, 20, [poly(pts, W), circle(10, 10, 6.8, W), circle(10, 10, 3, NAVY_LIGHT)],
               "i_configuration.png")
    draw_small(10, 6, [poly([(0.5, 0.5), (9.5, 0.5), (5, 5.5)], W)], "arrow_down.png")

    # Popup icons, 48x48
    draw_small(48, 48, [circle(24, 24, 21, BLUE), circle(24, 14, 3.2, W), rrect(21, 20, 27, 37, 2.5, W)],
               "popup_i_message.png")
    warn = lambda sz: [poly([(sz / 2, sz * 0.06), (sz * 0.97, sz * 0.9), (sz * 0.03, sz * 0.9)], AMBER,
                            lighten(AMBER, -0.2), sz * 0.03),
                       rrect(sz * 0.455, sz * 0.32, sz * 0.545, sz * 0.64, sz * 0.04, W),
                       circle(sz / 2, sz * 0.76, sz * 0.055, W)]
    draw_small(48, 48, warn(48), "popup_i_warning.png")
    draw_small(28, 28, warn(28), "i_warning.png")
    draw_small(48, 48, [circle(24, 24, 21, RED), line(16, 16, 32, 32, W, 4.5), line(32, 16, 16, 32, W, 4.5)],
               "popup_i_error.png")
    draw_small(10, 10, [circle(5, 5, 4, BLUE), circle(4, 4, 1.4, "#ffffff66")], "dot.png")

    # Toolbar pictures, 16x16
    draw_small(16, 16, [rrect(1, 4, 9, 12, 1.5, BLUE), line(9, 8, 15, 8, BLUE, 2), circle(13, 8, 2, "none", BLUE, 1.5)],
               "toolbar/connect.png")
    draw_small(16, 16, [arc(2.5, 2.5, 13.5, 13.5, 40, 330, GREEN, 2.2),
                        poly([(10.5, 1), (15, 5.5), (9.5, 6.5)], GREEN)], "toolbar/refresh.png")
    draw_small(16, 16, [rrect(3, 2, 6.5, 14, 1, NAVY_LIGHT), rrect(9.5, 2, 13, 14, 1, NAVY_LIGHT)], "toolbar/pause.png")
    draw_small(16, 16, [poly([(4, 2), (14, 8), (4, 14)], GREEN)], "toolbar/resume.png")
    draw_small(16, 16, [rect(2, 3, 14, 5, RED), rect(6, 1.5, 10, 3, RED),
                        poly([(3.5, 5.5), (12.5, 5.5), (11.5, 15), (4.5, 15)], RED),
                        line(6.5, 7.5, 6.5, 13, W, 1), line(9.5, 7.5, 9.5, 13, W, 1)], "toolbar/delete.png")
    draw_small(16, 16, [poly([(1, 3), (6, 3), (7.5, 5), (15, 5), (15, 14), (1, 14)], AMBER),
                        rect(1, 7, 15, 14, lighten(AMBER, 0.2))], "toolbar/folder.png")
    draw_small(16, 16, [line(11, 1.5, 7, 9, "#8a6d3b", 1.8),
                        poly([(3, 9), (11, 9), (13, 15), (1, 15)], TEAL)], "toolbar/cleanup.png")


# ---------------------------------------------------------------------------
# Disk-layout pictures of the wizard's volume page: 568x116 on the page colour,
# grey label boxes where the page puts the sizes (slots at 1,2 and 142,2, 102x36;
# the total at 380,2).

def disk(x, shade):
    return [rrect(x, 0, x + 104, 115, 8, "#ffffff", LINE, 1),
            rect(x + 1, 2, x + 103, 38, SLOT_GREY),
            rrect(x + 22, 48, x + 82, 108, 6, shade),
            circle(x + 52, 76, 18, lighten(shade, 0.25)), circle(x + 52, 76, 4, lighten(shade, -0.3)),
            line(x + 52, 76, x + 70, 94, lighten(shade, 0.6), 2.5)]


def layout_picture(kind):
    prims = disk(0, SLATE) + disk(141, SLATE)
    # result volume
    prims += [rrect(379, 0, 567, 115, 8, "#ffffff", LINE, 1), rect(380, 2, 566, 38, SLOT_GREY)]
    arrow = [line(262, 76, 360, 76, BLUE, 4), poly([(356, 68), (370, 76), (356, 84)], BLUE)]
    if kind == "individual":
        arrow = [line(262, 60, 360, 60, BLUE, 3), poly([(356, 53), (368, 60), (356, 67)], BLUE),
                 line(262, 92, 360, 92, BLUE, 3), poly([(356, 85), (368, 92), (356, 99)], BLUE)]
        prims += [rrect(396, 48, 466, 106, 6, BLUE), rrect(480, 48, 550, 106, 6, BLUE)]
    elif kind == "jbod":
        prims += [rrect(396, 50, 550, 104, 6, TEAL), line(473, 54, 473, 100, "#ffffff", 2)]
    elif kind == "raid0":
        prims += [rrect(396, 50, 550, 104, 6, ORANGE)]
        for i in range(6):
            x = 404 + i * 24
            prims.append(rect(x, 58, x + 16, 96, lighten(ORANGE, 0.35) if i % 2 else lighten(ORANGE, -0.15)))
    elif kind == "raid1":
        prims += [rrect(396, 50, 466, 104, 6, GREEN), rrect(480, 50, 550, 104, 6, GREEN),
                  line(468, 72, 478, 72, GREEN, 2.5), line(468, 82, 478, 82, GREEN, 2.5)]
    return prims + arrow


def make_layouts():
    for kind in ("individual", "jbod", "raid0", "raid1"):
        draw_small(568, 116, layout_picture(kind), "hdd_%s.png" % kind, background=PAGE)


# ---------------------------------------------------------------------------
# Window backgrounds

def header(w, h_title, h_bar, title):
    """Dark title band with the product mark, then a lighter menu band."""
    return [
        "(", "-size", "%dx%d" % (w, h_title), "gradient:%s-%s" % (NAVY, NAVY_DARK), ")",
        "-geometry", "+0+0", "-composite",
        "(", "-size", "%dx%d" % (w, h_bar), "gradient:%s-%s" % (NAVY_LIGHT, NAVY), ")",
        "-geometry", "+0+%d" % h_title, "-composite",
        "-fill", "#ffffff22", "-draw", "line 0,%d %d,%d" % (h_title, w, h_title),
        # product mark: three bramble berries
        "-fill", "#7fc4ee", "-draw", "circle 19,19 19,25",
        "-fill", "#4fa3dc", "-draw", "circle 27,15 27,20",
        "-fill", "#a6dcff", "-draw", "circle 27,24 27,28",
        "-font", FONT, "-pointsize", "15", "-fill", WHITE, "-annotate", "+42+27", title,
    ]


def make_backgrounds():
    # Main screen, 750x550: header, menu band, white information card, tool shelf.
    w, h = 750, 550
    args = ["-size", "%dx%d" % (w, h), "xc:" + BODY] + header(w, 44, 38, "NAS Bramble Utility")
    args += ["-fill", "#00000010", "-stroke", "none", "-draw", "roundrectangle 277,94 737,272 10,10",
             "-fill", WHITE, "-stroke", LINE, "-strokewidth", "1",
             "-draw", "roundrectangle 275,92 735,268 10,10",
             "-stroke", "none", "-fill", BLUE, "-draw", "rectangle 275,102 278,258",
             "-stroke", LINE, "-draw", "line 20,306 730,306",
             "-stroke", "#ffffff", "-draw", "line 20,307 730,307",
             "-fill", "none", "-stroke", NAVY_DARK, "-draw", "rectangle 0,0 %d,%d" % (w - 1, h - 1)]
    save_png(args, "main_bg.png")

    # Upload-queue window, 650x490: header for the painted title, list area below.
    w, h = 650, 490
    args = ["-size", "%dx%d" % (w, h), "xc:" + BODY] + header(w, 44, 42, "NAS Bramble Utility")
    args += ["-fill", "none", "-stroke", LINE, "-draw", "rectangle 19,89 630,471",
             "-stroke", NAVY_DARK, "-draw", "rectangle 0,0 %d,%d" % (w - 1, h - 1)]
    save_png(args, "dorvik_bg.png")


# ---------------------------------------------------------------------------
# Drop window pictures, 72x96. Pixels of exactly (255,3,3) are outside the
# window's outline, so the outline is drawn without smoothing against that red.

OUTSIDE = "#ff0303"


def drop_picture(working, path):
    w, h = 72, 96
    inner = [rrect(0, 0, w - 1, h - 1, 14, NAVY_DARK),
             rrect(2, 2, w - 3, h - 3, 12, NAVY)]
    if working:
        inner += [rect(4, 6, 68, 60, "#0b1a2a"), rect(4, 56, 68, 57, "#23415f")]
        icon_y = 62
    else:
        icon_y = 32
    # tray with an arrow dropping in
    inner += [poly([(36, icon_y + 2), (46, icon_y + 13), (40, icon_y + 13), (40, icon_y + 22),
                    (32, icon_y + 22), (32, icon_y + 13), (26, icon_y + 13)], "#7fc4ee"),
              polyline([(20, icon_y + 18), (20, icon_y + 28), (52, icon_y + 28), (52, icon_y + 18)], WHITE, 3)]
    args = ["-size", "%dx%d" % (w * S, h * S), "xc:none"]
    for p in inner:
        args += p(S)
    args += ["-filter", "Box", "-resize", "%dx%d!" % (w, h),
             # hard outline: alpha below half is outside
             "-channel", "A", "-threshold", "50%", "+channel",
             "-background", OUTSIDE, "-alpha", "remove", "-alpha", "off"]
    save_png(args, path)


def make_drop_window():
    drop_picture(False, "icons/Dorvik/Dorvik.png")
    drop_picture(True, "icons/Dorvik/Dorvik_working.png")


# ---------------------------------------------------------------------------
# Loading animation: 12 dots, a bright head running round, on the page colour.

def make_loading():
    import math
    frames = []
    n = 12
    for f in range(n):
        prims = []
        for i in range(n):
            a = 2 * math.pi * i / n - math.pi / 2
            age = (f - i) % n
            alpha = max(0.15, 1.0 - age * 0.12)
            colour = "#2f80c0%02x" % int(alpha * 255)
            prims.append(circle(16 + 11 * math.cos(a), 16 + 11 * math.sin(a), 2.6, colour))
        frame = out("_frame%02d.png" % f)
        args = ["-size", "%dx%d" % (32 * S, 32 * S), "xc:" + PAGE]
        for p in prims:
            args += p(S)
        args += ["-filter", "Box", "-resize", "32x32!", "-strip", frame]
        run(args)
        frames.append(frame)
    run(["-delay", "8", "-loop", "0", "-dispose", "None"] + frames +
        ["-transparent", PAGE, "+repage", "-strip", out("loading.gif")])
    for frame in frames:
        os.remove(frame)


# ---------------------------------------------------------------------------
# Application icon for the menu bar and the dock: 128x128, also as XPM
# (256 colours, two characters a pixel) to compile into the program.

def make_app_icon():
    prims = [rrect(6, 6, 122, 122, 26, NAVY),
             rrect(6, 6, 122, 64, 26, NAVY_LIGHT), rect(6, 44, 122, 64, NAVY_LIGHT),
             rrect(30, 30, 98, 104, 10, PEARL, lighten(PEARL, -0.25), 1.5),
             rect(38, 40, 90, 45, TEAL),
             circle(43, 53, 2.6, "#4cd964"), circle(51, 53, 2.6, "#4cd964"),
             rrect(38, 62, 62, 96, 3, lighten(PEARL, -0.12), lighten(PEARL, -0.3), 1),
             rrect(66, 62, 90, 96, 3, lighten(PEARL, -0.12), lighten(PEARL, -0.3), 1),
             circle(96, 96, 15, "#7fc4ee", NAVY, 3), circle(106, 86, 10, "#4fa3dc", NAVY, 3)]
    draw_small(128, 128, prims, "app_icon.png")
    run([out("app_icon.png"), "-background", NAVY, "-alpha", "remove", "-colors", "255",
         "-strip", "xpm:" + out("app_icon.xpm")])


def main():
    if subprocess.run(["convert", "-version"], capture_output=True).returncode != 0:
        sys.exit("ImageMagick's convert is needed")
    make_tools()
    make_devices()
    make_icons()
    make_layouts()
    make_backgrounds()
    make_drop_window()
    make_loading()
    make_app_icon()


if __name__ == "__main__":
    main()
