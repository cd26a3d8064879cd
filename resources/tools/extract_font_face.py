#!/usr/bin/python3
"""Takes one face out of a font collection (.ttc) and writes it as a font file of its own.

usage: extract_font_face.py COLLECTION FAMILY OUTPUT
The face is chosen by its family name (name id 1), so a reordered collection still gives the same
face. Its outlines and tables are kept as published.
"""
import sys

from fontTools.ttLib import TTCollection


def main() -> int:
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    collection_path, family, output = sys.argv[1:]
    collection = TTCollection(collection_path, lazy=True)
    for face in collection.fonts:
        if face["name"].getDebugName(1) == family:
            face.save(output)
            return 0
    names = ", ".join(str(face["name"].getDebugName(1)) for face in collection.fonts)
    print(f"{collection_path}: no face of family '{family}' (has: {names})", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
