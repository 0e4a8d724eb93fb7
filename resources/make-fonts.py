#!/usr/bin/python3
"""Builds the bundle's fonts from Debian's fonts-open-sans (Apache-2.0) under the family names
the style sheets use: Regular and Bold become "Korvane Rg", Light becomes "Korvane Lt".

make-fonts.py FOLDER writes them into FOLDER (the build calls it with its own folder);
make-fonts.py --list names them, one a line, and writes nothing. Their licence and notice are
the texts beside this script in fonts/."""
import os
import sys
from fontTools.ttLib import TTFont

SOURCE = "/usr/share/fonts/truetype/open-sans"
FONTS = [("OpenSans-Regular.ttf", "KorvaneRg-Regular.ttf", "Korvane Rg", "Regular"),
         ("OpenSans-Bold.ttf", "KorvaneRg-Bold.ttf", "Korvane Rg", "Bold"),
         ("OpenSans-Light.ttf", "KorvaneLt-Regular.ttf", "Korvane Lt", "Regular")]

if len(sys.argv) != 2:
    sys.exit(f"usage: {sys.argv[0]} FOLDER | --list")
if sys.argv[1] == "--list":
    for _, target, _, _ in FONTS:
        print(target)
    sys.exit(0)
folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
for source, target, family, style in FONTS:
    # The source's own time stamp is kept, so that each build writes the same bytes.
    font = TTFont(os.path.join(SOURCE, source), recalcTimestamp=False)
    names = font["name"]
    full = f"{family} {style}" if style != "Regular" else family
    postscript = f"{family.replace(' ', '')}-{style}"
    for record in list(names.names):
        if record.nameID in (16, 17, 21, 22):
            names.removeNames(nameID=record.nameID)
    for nid, text in ((1, family), (2, style), (3, postscript), (4, full), (6, postscript)):
        names.setName(text, nid, 3, 1, 0x409)
        names.setName(text, nid, 1, 0, 0)
    font.save(os.path.join(folder, target))
