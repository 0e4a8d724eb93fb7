#!/usr/bin/python3
"""Builds the bundle's fonts from Debian's fonts-open-sans (Apache-2.0) under the family names
the style sheets use: Regular and Bold become "Korvane Rg", Light becomes "Korvane Lt"."""
import os
import shutil
from fontTools.ttLib import TTFont

SOURCE = "/usr/share/fonts/truetype/open-sans"
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fonts")
FONTS = [("OpenSans-Regular.ttf", "KorvaneRg-Regular.ttf", "Korvane Rg", "Regular"),
         ("OpenSans-Bold.ttf", "KorvaneRg-Bold.ttf", "Korvane Rg", "Bold"),
         ("OpenSans-Light.ttf", "KorvaneLt-Regular.ttf", "Korvane Lt", "Regular")]

for source, target, family, style in FONTS:
    font = TTFont(os.path.join(SOURCE, source))
    names = font["name"]
    full = f"{family} {style}" if style != "Regular" else family
    postscript = f"{family.replace(' ', '')}-{style}"
    for record in list(names.names):
        if record.nameID in (16, 17, 21, 22):
            names.removeNames(nameID=record.nameID)
    for nid, text in ((1, family), (2, style), (3, postscript), (4, full), (6, postscript)):
        names.setName(text, nid, 3, 1, 0x409)
        names.setName(text, nid, 1, 0, 0)
    font.save(os.path.join(HERE, target))
shutil.copy("/usr/share/doc/fonts-open-sans/copyright", os.path.join(HERE, "LICENSE-OpenSans.txt"))
with open(os.path.join(HERE, "NOTICE.txt"), "w", encoding="utf-8") as notice:
    notice.write("The fonts in this folder are Open Sans (Apache License 2.0, see LICENSE-OpenSans.txt),\n"
                 "taken from Debian's fonts-open-sans and changed only in their names: Regular and Bold\n"
                 "are named \"Korvane Rg\", Light is named \"Korvane Lt\".\n")
