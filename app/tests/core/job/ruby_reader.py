"""Reads a study sheet the way Word's format defines it, for the study-sheet tests.

Runs under Debian's /usr/bin/python3 with its python3-docx, an independent
reader of the format; the rubies are read from the paragraphs' markup, which
python-docx hands out but does not interpret.

  ruby_reader.py IN OUT   one record per paragraph (separated by U+001E), one
                          item per top-level run (U+001D), each item the run's
                          base text and its ruby (U+001F between; no ruby: empty)
"""

import sys

import docx

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"


def text_of(element):
    out = []
    for node in element.iter():
        if node.tag == W + "t":
            out.append(node.text or "")
        elif node.tag == W + "tab":
            out.append("\t")
    return "".join(out)


def main():
    document = docx.Document(sys.argv[1])
    records = []
    for paragraph in document.paragraphs:
        items = []
        for run in paragraph._p.iterchildren(W + "r"):
            ruby = run.find(W + "ruby")
            if ruby is None:
                items.append(text_of(run) + "\x1f")
            else:
                items.append(text_of(ruby.find(W + "rubyBase")) + "\x1f" + text_of(ruby.find(W + "rt")))
        records.append("\x1d".join(items))
    with open(sys.argv[2], "w", encoding="utf-8") as out:
        out.write("\x1e".join(records))


main()
