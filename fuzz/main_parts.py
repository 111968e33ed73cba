"""Writes the main document part of each Word seed in FOLDER beside it as
NAME.xml, for fuzz_docx to wrap in a package of its own. Parts that cannot be
read, or that are too large to be a quick seed, are left out.

  main_parts.py FOLDER
"""

import pathlib
import sys
import zipfile

LARGEST = 64 * 1024

for path in sorted(pathlib.Path(sys.argv[1]).glob("*.docx")):
    try:
        with zipfile.ZipFile(path) as package:
            data = package.read("word/document.xml")
    except (KeyError, zipfile.BadZipFile):
        continue
    if len(data) <= LARGEST:
        path.with_suffix(".xml").write_bytes(data)
