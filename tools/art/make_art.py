#!/usr/bin/env python3
"""Draws narlo's pictures: the picture-button pictures, the loop pictures, the busy animation,
the donation badge and the application icon.

Every picture is written as SVG text here and rasterised with rsvg-convert (librsvg2-bin);
ImageMagick's convert assembles the animated GIF and flattens the badge. The results are committed in
resources/, so building narlo needs none of these tools.

    python3 tools/art/make_art.py            # writes into resources/ beside this tools/ folder
    python3 tools/art/make_art.py --out DIR  # writes into DIR instead
"""

import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile

# One palette for the whole set: aqua on top, light slate below, a dark slate rim.
WINDOW_BG = "#c0dcc0"  # the main window's colour, RGB 192, 220, 192
AQUA_TOP = "#b2e1ec"
AQUA_MID = "#6aaac0"
SLATE_LOW = "#3f7089"
RIM = "#2f5a6e"
SHADOW = "#173645"
ROSE_TOP = "#ff9ab6"
ROSE_LOW = "#d9406c"
GREY_TOP = "#eef1f3"
GREY_MID = "#c3cbd0"
GREY_LOW = "#98a4ac"
GREY_RIM = "#7d8a92"
OFF_RED = "#c9484f"

GLYPH_STROKE = 2.4  # stroke weight of every line glyph on a 32 px button

# ---------------------------------------------------------------------------------------------
# Shared pieces


def gradient(gid, stops, x1=0, y1=0, x2=0, y2=1):
  parts = "".join(f'<stop offset="{o}" stop-color="{c}" stop-opacity="{a}"/>' for o, c, a in stops)
  return f'<linearGradient id="{gid}" x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}">{parts}</linearGradient>'


def svg(width, height, body, defs=""):
  return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
          f'viewBox="0 0 {width} {height}"><defs>{defs}</defs>{body}</svg>')


def disc_defs(kind):
  """Gradients of the round button face: 'aqua', 'bright' (hover), 'grey' (off)."""
  if kind == "grey":
    face = [(0, GREY_TOP, 1), (0.55, GREY_MID, 1), (1, GREY_LOW, 1)]
  elif kind == "bright":
    face = [(0, "#e2f8fc", 1), (0.55, "#9fd6e6", 1), (1, "#5f97b0", 1)]
  else:
    face = [(0, AQUA_TOP, 1), (0.55, AQUA_MID, 1), (1, SLATE_LOW, 1)]
  gloss = [(0, "#ffffff", 0.75), (1, "#ffffff", 0.0)]
  return gradient("face", face) + gradient("gloss", gloss)


def disc(kind):
  """The round face shared by every picture button. The button is 31 px wide, so the face
  keeps clear of the picture's last column."""
  rim = GREY_RIM if kind == "grey" else RIM
  return (f'<circle cx="15.5" cy="16" r="14" fill="url(#face)" stroke="{rim}" stroke-width="1"/>'
          '<ellipse cx="15.5" cy="8.8" rx="9.4" ry="5.2" fill="url(#gloss)"/>')


def with_shadow(glyph, opacity=0.45):
  """A glyph in white with a soft dark copy 0.8 px below it, so it reads on the light top."""
  shadow = glyph.replace("GLYPH", SHADOW)
  white = glyph.replace("GLYPH", "#ffffff")
  return f'<g transform="translate(0,0.8)" opacity="{opacity}">{shadow}</g>{white}'


def stroked(path, width=GLYPH_STROKE):
  return (f'<path d="{path}" fill="none" stroke="GLYPH" stroke-width="{width}" '
          'stroke-linecap="round" stroke-linejoin="round"/>')


def filled(path):
  return (f'<path d="{path}" fill="GLYPH" stroke="GLYPH" stroke-width="1.2" '
          'stroke-linejoin="round"/>')


HEART = ("M15.5 22.6 C10.4 19.2 8.6 16.4 8.8 13.6 C9.0 10.9 11.2 9.6 13.1 9.9 "
         "C14.3 10.1 15.1 10.9 15.5 11.8 C15.9 10.9 16.7 10.1 17.9 9.9 "
         "C19.8 9.6 22.0 10.9 22.2 13.6 C22.4 16.4 20.6 19.2 15.5 22.6 Z")

def loop_glyph():
  """Two arrows chasing each other round a rounded rectangle."""
  top = stroked("M9 18.2 V14.8 Q9 12 11.8 12 H19.6") + filled("M22.9 12 L19.3 9.3 L19.3 14.7 Z")
  bottom = stroked("M22 13.8 V17.2 Q22 20 19.2 20 H11.4") + filled("M8.1 20 L11.7 17.3 L11.7 22.7 Z")
  return top + bottom


LOOP = loop_glyph()

GLYPHS = {
    "play": filled("M12.6 9.8 L22.2 16 L12.6 22.2 Z"),
    "stop": '<rect x="10.6" y="11.1" width="9.8" height="9.8" rx="1.6" fill="GLYPH"/>',
    "previous": '<rect x="8.4" y="10.6" width="2.4" height="10.8" rx="0.8" fill="GLYPH"/>' +
                filled("M16.2 11 L11.6 16 L16.2 21 Z") + filled("M21.6 11 L17 16 L21.6 21 Z"),
    "next": '<rect x="20.2" y="10.6" width="2.4" height="10.8" rx="0.8" fill="GLYPH"/>' +
            filled("M14.8 11 L19.4 16 L14.8 21 Z") + filled("M9.4 11 L14 16 L9.4 21 Z"),
    "search": '<circle cx="14" cy="14.4" r="4.6" fill="none" stroke="GLYPH" stroke-width="2.4"/>' +
              stroked("M17.6 18 L21.6 22", 3.2),
    "playlist": stroked("M8.6 11 H16.6") + stroked("M8.6 15.4 H16.6") + stroked("M8.6 19.8 H13.6") +
                stroked("M21.4 20.2 V10 L23.4 11.6", 1.9) +
                '<ellipse cx="19.4" cy="20.6" rx="2.5" ry="2" transform="rotate(-20 19.4 20.6)" fill="GLYPH"/>',
    "radio": '<circle cx="15.5" cy="16" r="2.3" fill="GLYPH"/>' +
             stroked("M11.6 12.1 A5.5 5.5 0 0 0 11.6 19.9") + stroked("M19.4 12.1 A5.5 5.5 0 0 1 19.4 19.9") +
             stroked("M8.6 9.1 A9.7 9.7 0 0 0 8.6 22.9") + stroked("M22.4 9.1 A9.7 9.7 0 0 1 22.4 22.9"),
    "love": stroked(HEART, 2.2),
    "download": stroked("M15.5 8.6 V17.6") + stroked("M11.4 13.8 L15.5 17.9 L19.6 13.8") +
                stroked("M9.4 19.2 V22.2 H21.6 V19.2"),
    "loop": LOOP,
}


def button(name):
  return svg(32, 32, disc("aqua") + with_shadow(GLYPHS[name]), disc_defs("aqua"))


def love_hover():
  heart = (f'<g transform="translate(0,0.8)" opacity="0.45"><path d="{HEART}" fill="{SHADOW}"/></g>'
           f'<path d="{HEART}" fill="url(#rose)" stroke="#ffffff" stroke-width="1.8" stroke-linejoin="round"/>')
  defs = disc_defs("bright") + gradient("rose", [(0, ROSE_TOP, 1), (1, ROSE_LOW, 1)])
  return svg(32, 32, disc("bright") + heart, defs)


def loop_off():
  glyph = LOOP.replace("GLYPH", "#6f7f88")
  slash = (f'<path d="M9.2 22.6 L21.8 9.4" stroke="#ffffff" stroke-width="4.2" stroke-linecap="round"/>'
           f'<path d="M9.2 22.6 L21.8 9.4" stroke="{OFF_RED}" stroke-width="2.2" stroke-linecap="round"/>')
  return svg(32, 32, disc("grey") + f'<g opacity="0.85">{glyph}</g>' + slash, disc_defs("grey"))


# ---------------------------------------------------------------------------------------------
# Busy animation: twelve rounded spokes, a bright head sweeping round with a fading tail.

BUSY_FRAMES = 24
BUSY_SPOKES = 12


def mix(a, b, t):
  """The colour t of the way from a to b."""
  ca = [int(a[i:i + 2], 16) for i in (1, 3, 5)]
  cb = [int(b[i:i + 2], 16) for i in (1, 3, 5)]
  return "#" + "".join(f"{round(x + (y - x) * t):02x}" for x, y in zip(ca, cb))


def busy_frame(index):
  head = 360.0 * index / BUSY_FRAMES
  spokes = []
  for s in range(BUSY_SPOKES):
    angle = 360.0 * s / BUSY_SPOKES
    behind = (head - angle) % 360.0
    strength = (1.0 - behind / 360.0) ** 2.2
    opacity = 0.14 + 0.86 * strength
    rad = math.radians(angle - 90)
    x1, y1 = 75 + 27 * math.cos(rad), 75 + 27 * math.sin(rad)
    x2, y2 = 75 + 45 * math.cos(rad), 75 + 45 * math.sin(rad)
    spokes.append(f'<line x1="{x1:.2f}" y1="{y1:.2f}" x2="{x2:.2f}" y2="{y2:.2f}" stroke="{mix(AQUA_MID, RIM, strength)}" '
                  f'stroke-width="10" stroke-linecap="round" opacity="{opacity:.3f}"/>')
  return svg(150, 150, f'<rect width="150" height="150" fill="{WINDOW_BG}"/>' + "".join(spokes))


# ---------------------------------------------------------------------------------------------
# Donation badge, 98 x 41, flattened on the window's colour.


def donate():
  heart = HEART_AT(19, 20.5, 0.92)
  defs = (gradient("face", [(0, AQUA_TOP, 1), (0.55, AQUA_MID, 1), (1, SLATE_LOW, 1)]) +
          gradient("gloss", [(0, "#ffffff", 0.85), (1, "#ffffff", 0.05)]) +
          gradient("rose", [(0, ROSE_TOP, 1), (1, ROSE_LOW, 1)]))
  text = ('<text x="{x}" y="{y}" font-family="DejaVu Sans" font-weight="bold" font-size="14" '
          'fill="{fill}" letter-spacing="0.2">Donate</text>')
  body = (f'<rect width="98" height="41" fill="{WINDOW_BG}"/>'
          f'<rect x="1.5" y="3.5" width="95" height="34" rx="17" fill="url(#face)" stroke="{RIM}"/>'
          '<rect x="7" y="5.5" width="84" height="13" rx="6.5" fill="url(#gloss)"/>'
          f'<g transform="translate(0,0.8)" opacity="0.45"><path d="{heart}" fill="{SHADOW}"/></g>'
          f'<path d="{heart}" fill="url(#rose)" stroke="#ffffff" stroke-width="1.6" stroke-linejoin="round"/>' +
          f'<g opacity="0.5">{text.format(x=34, y=26.1, fill=SHADOW)}</g>' + text.format(x=34, y=25.3, fill="#ffffff"))
  return svg(98, 41, body, defs)


def HEART_AT(cx, cy, scale):
  """The button heart moved to (cx, cy) and scaled."""
  out = []
  for token in HEART.split():
    if token[0].isalpha():
      out.append(token[0])
      token = token[1:]
      if not token:
        continue
    out.append(token)
  # Coordinates come in x y pairs after each command letter.
  result, pair = [], []
  for token in out:
    if token.isalpha():
      result.append(token)
      continue
    pair.append(float(token))
    if len(pair) == 2:
      x = cx + (pair[0] - 15.5) * scale
      y = cy + (pair[1] - 16.2) * scale
      result.append(f"{x:.2f} {y:.2f}")
      pair = []
  return " ".join(result)


# ---------------------------------------------------------------------------------------------
# Application icon: two beamed notes on a rounded aqua-slate tile.


def icon(size):
  s = 256.0
  defs = (gradient("face", [(0, AQUA_TOP, 1), (0.5, AQUA_MID, 1), (1, SLATE_LOW, 1)]) +
          gradient("gloss", [(0, "#ffffff", 0.8), (1, "#ffffff", 0.04)]))
  if size >= 48:
    tile = (f'<rect x="10" y="10" width="236" height="236" rx="56" fill="url(#face)" stroke="{RIM}" '
            'stroke-width="6"/><rect x="30" y="20" width="196" height="104" rx="44" fill="url(#gloss)"/>')
    notes = ('<ellipse cx="86" cy="184" rx="29" ry="21" transform="rotate(-22 86 184)" fill="GLYPH"/>'
             '<ellipse cx="174" cy="164" rx="29" ry="21" transform="rotate(-22 174 164)" fill="GLYPH"/>'
             '<rect x="100" y="80" width="14" height="104" fill="GLYPH"/>'
             '<rect x="188" y="60" width="14" height="104" fill="GLYPH"/>'
             '<path d="M100 72 L202 50 L202 84 L100 106 Z" fill="GLYPH"/>')
    shadow_dy = 5
  else:
    # Small sizes: a tile edge on whole pixels and heavier notes that survive 16 px.
    edge = 256.0 / size
    tile = (f'<rect x="{edge * 0.5}" y="{edge * 0.5}" width="{s - edge}" height="{s - edge}" rx="{56 if size > 16 else 60}" '
            f'fill="url(#face)" stroke="{RIM}" stroke-width="{edge}"/>'
            '<rect x="28" y="18" width="200" height="104" rx="44" fill="url(#gloss)"/>')
    notes = ('<ellipse cx="84" cy="184" rx="34" ry="26" transform="rotate(-22 84 184)" fill="GLYPH"/>'
             '<ellipse cx="176" cy="162" rx="34" ry="26" transform="rotate(-22 176 162)" fill="GLYPH"/>'
             '<rect x="98" y="76" width="20" height="108" fill="GLYPH"/>'
             '<rect x="190" y="54" width="20" height="108" fill="GLYPH"/>'
             '<path d="M98 66 L210 42 L210 84 L98 108 Z" fill="GLYPH"/>')
    shadow_dy = 8
  body = (tile + f'<g transform="translate(0,{shadow_dy})" opacity="0.4">{notes.replace("GLYPH", SHADOW)}</g>' +
          notes.replace("GLYPH", "#ffffff"))
  return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" viewBox="0 0 256 256">'
          f'<defs>{defs}</defs>{body}</svg>')


def combo_arrow():
  """The drop-down arrow of the style sheet's combo box, 7 x 4."""
  return svg(7, 4, f'<path d="M0 0 H7 L3.5 4 Z" fill="{RIM}"/>')


# ---------------------------------------------------------------------------------------------


def run(*args):
  subprocess.run(args, check=True)


def rasterise(svg_text, png_path, work):
  source = os.path.join(work, os.path.basename(png_path) + ".svg")
  with open(source, "w", encoding="utf-8") as f:
    f.write(svg_text)
  run("rsvg-convert", "-o", png_path, source)


def strip_png(path):
  """32-bit RGBA, no text chunks or dates, so regenerating gives the same bytes."""
  run("convert", path, "-strip", "-define", "png:exclude-chunks=date,time", f"PNG32:{path}")


def main():
  here = os.path.dirname(os.path.abspath(__file__))
  parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
  parser.add_argument("--out", default=os.path.normpath(os.path.join(here, "..", "..", "resources")))
  out = parser.parse_args().out
  for tool in ("rsvg-convert", "convert"):
    if not shutil.which(tool):
      sys.exit(f"{tool} is needed: apt-get install librsvg2-bin imagemagick")

  for folder in ("buttons", "pictures", "icons", "styles"):
    os.makedirs(os.path.join(out, folder), exist_ok=True)

  with tempfile.TemporaryDirectory() as work:
    for name in ("previous", "play", "stop", "next", "search", "playlist", "radio", "love", "download"):
      rasterise(button(name), os.path.join(out, "buttons", f"{name}.png"), work)
    rasterise(love_hover(), os.path.join(out, "buttons", "love_hover.png"), work)
    rasterise(button("loop"), os.path.join(out, "pictures", "loopon.png"), work)
    rasterise(loop_off(), os.path.join(out, "pictures", "loopoff.png"), work)
    rasterise(combo_arrow(), os.path.join(out, "styles", "arrow-down.png"), work)
    for size in (256, 128, 48, 32, 16):
      rasterise(icon(size), os.path.join(out, "icons", f"narlo-{size}.png"), work)

    frames = []
    for i in range(BUSY_FRAMES):
      frame = os.path.join(work, f"busy{i:02}.png")
      rasterise(busy_frame(i), frame, work)
      frames.append(frame)
    # 32 colours are plenty for one hue on a flat background; frames keep only what changed.
    run("convert", "-delay", "4", "-loop", "0", *frames, "+dither", "-colors", "32", "-fuzz", "2%",
        "-layers", "OptimizeTransparency", os.path.join(out, "busy.gif"))

    badge = os.path.join(work, "donate.png")
    rasterise(donate(), badge, work)
    # A PNG, not a JPEG: the badge is in the first frame, and Qt reads PNG itself, while a
    # JPEG first has it look for and load an image plugin.
    run("convert", badge, "-background", WINDOW_BG, "-alpha", "remove", "-alpha", "off", "-strip",
        os.path.join(out, "donate.png"))

  for folder in ("buttons", "pictures", "icons", "styles"):
    for name in os.listdir(os.path.join(out, folder)):
      if name.endswith(".png"):
        strip_png(os.path.join(out, folder, name))


if __name__ == "__main__":
  main()
