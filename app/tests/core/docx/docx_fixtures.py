"""Makes and inspects Word documents for the Word-layer tests.

Runs under Debian's /usr/bin/python3 with its python3-docx, an independent
reader and writer of the format; stdlib zipfile makes the broken packages.

  docx_fixtures.py rich OUT          a python-docx document with the markup the reader must handle
  docx_fixtures.py prefixed OUT      the main part written with another prefix and a default namespace
  docx_fixtures.py no-document OUT   a zip with no main document part
  docx_fixtures.py bad-xml OUT       a main document part that is not well-formed
  docx_fixtures.py bad-utf8 OUT      a main document part with a byte that is not UTF-8
  docx_fixtures.py bad-crc OUT       a main document part whose bytes do not match their checksum
  docx_fixtures.py deep OUT          a paragraph nested 100000 levels deep
  docx_fixtures.py bomb OUT          a part that inflates to 300 MiB
  docx_fixtures.py lying-bomb OUT    the same, with headers that claim 1000 bytes
  docx_fixtures.py rubies OUT        paragraphs with readings set over their words (w:ruby)
  docx_fixtures.py read IN OUT       paragraphs as python-docx sees them, after a package check
  docx_fixtures.py runs IN OUT       the UTF-8 size of each run's text, paragraph by paragraph
  docx_fixtures.py parts IN OUT      each part's name and SHA-256, in package order
"""

import hashlib
import posixpath
import sys
import zipfile

import docx
from docx.enum.text import WD_ALIGN_PARAGRAPH
from docx.opc.constants import RELATIONSHIP_TYPE as RT
from docx.oxml import parse_xml
from docx.oxml.ns import nsdecls

W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
RECORD = "\x1e"
FIELD = "\x1f"


def xml(fragment):
    return parse_xml(fragment)


def make_rich(out):
    d = docx.Document()
    d.sections[0].header.paragraphs[0].text = "HeaderText"

    p = d.add_paragraph()
    r = p.add_run("Plain")
    r.add_tab()
    r.add_text("Tabbed")
    r.add_break()
    r.add_text("Broken")

    p = d.add_paragraph("Visit ")
    rid = p.part.relate_to("https://example.invalid/", RT.HYPERLINK, is_external=True)
    p._p.append(xml(
        f'<w:hyperlink {nsdecls("w", "r")} r:id="{rid}"><w:r><w:t>Example</w:t></w:r></w:hyperlink>'))
    p._p.append(xml(f'<w:r {nsdecls("w")}><w:t xml:space="preserve"> now</w:t></w:r>'))

    table = d.add_table(rows=1, cols=1)
    table.cell(0, 0).text = "CellText"

    p = d.add_paragraph("Keep ")
    p._p.append(xml(
        f'<w:ins {nsdecls("w")} w:id="1" w:author="t" w:date="2024-01-01T00:00:00Z">'
        '<w:r><w:t xml:space="preserve">added </w:t></w:r></w:ins>'))
    p._p.append(xml(
        f'<w:del {nsdecls("w")} w:id="2" w:author="t" w:date="2024-01-01T00:00:00Z">'
        '<w:r><w:delText xml:space="preserve">removed </w:delText></w:r></w:del>'))
    p._p.append(xml(f'<w:r {nsdecls("w")}><w:t>end</w:t></w:r>'))

    p = d.add_paragraph()
    p._p.append(xml(
        f'<w:smartTag {nsdecls("w")} w:uri="urn:x" w:element="place"><w:r><w:t>Tokyo</w:t></w:r></w:smartTag>'))
    p._p.append(xml(
        f'<w:sdt {nsdecls("w")}><w:sdtPr><w:text/></w:sdtPr>'
        '<w:sdtContent><w:r><w:t>Content</w:t></w:r></w:sdtContent></w:sdt>'))

    p = d.add_paragraph()
    p._p.append(xml(
        f'<w:r {nsdecls("w")}><w:ruby><w:rubyPr><w:rubyAlign w:val="distributeSpace"/></w:rubyPr>'
        '<w:rt><w:r><w:t>かんじ</w:t></w:r></w:rt>'
        '<w:rubyBase><w:r><w:t>漢字</w:t></w:r></w:rubyBase></w:ruby></w:r>'))
    p.add_run("です")

    p = d.add_paragraph()
    p._p.append(xml(
        f'<w:r {nsdecls("w")} xmlns:v="urn:schemas-microsoft-com:vml"><w:pict><v:shape><v:textbox><w:txbxContent>'
        '<w:p><w:r><w:t>BoxText</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></w:r>'))
    p.add_run("After")

    p = d.add_paragraph("Centered")
    p.alignment = WD_ALIGN_PARAGRAPH.CENTER

    d.add_paragraph(" spaced ")

    p = d.add_paragraph("A")
    p._p.append(xml(
        f'<w:moveFrom {nsdecls("w")} w:id="3" w:author="t"><w:r><w:t>old</w:t></w:r></w:moveFrom>'))
    p._p.append(xml(
        f'<w:moveTo {nsdecls("w")} w:id="4" w:author="t"><w:r><w:t>new</w:t></w:r></w:moveTo>'))
    p._p.append(xml(
        f'<w:fldSimple {nsdecls("w")} w:instr=" PAGE "><w:r><w:t>7</w:t></w:r></w:fldSimple>'))
    p._p.append(xml(
        f'<w:r {nsdecls("w")}><w:fldChar w:fldCharType="begin"/></w:r>'))
    p._p.append(xml(
        f'<w:r {nsdecls("w")}><w:instrText xml:space="preserve"> DATE </w:instrText></w:r>'))
    p._p.append(xml(
        f'<w:r {nsdecls("w")}><w:fldChar w:fldCharType="separate"/></w:r>'))
    p._p.append(xml(
        f'<w:r {nsdecls("w")}><w:t>today</w:t><w:br w:type="page"/><w:t>Z</w:t></w:r>'))
    p._p.append(xml(
        f'<w:r {nsdecls("w")}><w:fldChar w:fldCharType="end"/></w:r>'))

    d.element.body.insert(len(d.element.body) - 1, xml(
        f'<w:sdt {nsdecls("w")}><w:sdtPr/><w:sdtContent>'
        '<w:p><w:r><w:t>BlockSdt</w:t></w:r></w:p></w:sdtContent></w:sdt>'))

    d.save(out)


def ruby(base_runs, rt_runs):
    """A w:ruby run: each of `base_runs` and `rt_runs` a run's text (None: no w:t)."""
    def runs(texts):
        return "".join("<w:r/>" if t is None else f'<w:r><w:t xml:space="preserve">{t}</w:t></w:r>'
                       for t in texts)
    return (f'<w:r><w:ruby><w:rubyPr><w:rubyAlign w:val="center"/><w:hps w:val="10"/>'
            f'<w:hpsRaise w:val="18"/><w:hpsBaseText w:val="21"/><w:lid w:val="ja-JP"/></w:rubyPr>'
            f'<w:rt>{runs(rt_runs)}</w:rt><w:rubyBase>{runs(base_runs)}</w:rubyBase></w:ruby></w:r>')


def run(text):
    return f'<w:r><w:t xml:space="preserve">{text}</w:t></w:r>'


# One paragraph each; docx_test.cpp holds what each must read as, in this order.
RUBY_PARAGRAPHS = [
    # plain
    run("") + ruby(["漢字"], ["かんじ"]) + run("です"),
    # positions count code points
    run("a😀\t") + ruby(["東"], ["ひがし"]) + ruby(["京"], ["きょう"]),
    # in a hyperlink, a field result and a content control
    run("見て") + '<w:hyperlink r:id="rIdX">' + ruby(["東京"], ["とうきょう"]) + "</w:hyperlink>"
    + '<w:fldSimple w:instr=" REF x "><w:r><w:t>、</w:t></w:r>' + ruby(["大阪"], ["おおさか"])
    + "</w:fldSimple>"
    + "<w:sdt><w:sdtPr/><w:sdtContent>" + ruby(["京都"], ["きょうと"]) + "</w:sdtContent></w:sdt>",
    # an empty reading, and one without any text
    ruby(["空"], [""]) + ruby(["無"], [None]),
    # a base and a reading of several runs
    ruby(["日", "本", "語"], ["に", "ほん", "ご"]),
    # deleted text is not read, nor its ruby; a field's code is not read
    "<w:del w:id=\"1\" w:author=\"t\">" + ruby(["消"], ["け"]) + "</w:del>"
    + '<w:r><w:instrText xml:space="preserve"> PAGE </w:instrText></w:r>' + run("残"),
    # a ruby inside another's base comes after it
    '<w:r><w:ruby><w:rubyPr/><w:rt><w:r><w:t>そと</w:t></w:r></w:rt><w:rubyBase>'
    + ruby(["内"], ["うち"]) + run("側") + "</w:rubyBase></w:ruby></w:r>",
    # a base that is empty
    run("前") + ruby([], ["よみ"]) + run("後"),
]


def make_rubies(out):
    body = "".join(f"<w:p>{p}</w:p>" for p in RUBY_PARAGRAPHS)
    document = (f'<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="{W_NS}" '
                'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
                f"<w:body>{body}<w:tbl><w:tr><w:tc><w:p>{ruby(['表'], ['ひょう'])}</w:p></w:tc></w:tr></w:tbl>"
                "<w:sectPr/></w:body></w:document>")
    write_zip(out, minimal(document))


def runs(path, out):
    """Each run's text, read with python-docx's own parser (lxml without
    huge_tree, which refuses a text node of more than 10 MB)."""
    d = docx.Document(path)
    w = "{%s}" % W_NS
    records = []
    for p in d.paragraphs:
        sizes = []
        for r in p._p.iterchildren(w + "r"):
            sizes.append(str(sum(len((t.text or "").encode("utf-8")) for t in r.iter(w + "t"))))
        records.append(" ".join(sizes))
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(records))


def write_zip(out, parts):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts:
            z.writestr(name, data)


CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/word/document.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
    '</Types>')
RELS = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" '
    'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
    'Target="word/document.xml"/></Relationships>')


def minimal(document_xml, extra=()):
    return [("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", RELS),
            ("word/document.xml", document_xml), *extra]


def make_prefixed(out):
    body = (f'<?xml version="1.0" encoding="UTF-8"?><x:document xmlns:x="{W_NS}"><x:body>'
            '<x:p><x:r><x:t>One</x:t></x:r></x:p>'
            f'<p xmlns="{W_NS}"><r><t>Two</t><tab/><t>2</t></r></p>'
            '<x:sectPr/></x:body></x:document>')
    write_zip(out, minimal(body))


def make_bomb(out, zip64=True):
    body = f'<x:document xmlns:x="{W_NS}"><x:body><x:p/></x:body></x:document>'
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for name, data in minimal(body):
            z.writestr(name, data)
        chunk = bytes(1 << 20)
        with z.open("word/media/zeros.bin", "w", force_zip64=zip64) as f:
            for _ in range(300):
                f.write(chunk)


def make_lying_bomb(out):
    """A part whose headers claim 1000 bytes while its data inflates to 300 MiB."""
    make_bomb(out, zip64=False)
    data = bytearray(open(out, "rb").read())
    name = b"word/media/zeros.bin"
    for signature, size_at in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
        at = data.find(signature)
        while at >= 0:
            name_len_at = 26 if signature == b"PK\x03\x04" else 28
            name_at = 30 if signature == b"PK\x03\x04" else 46
            n = int.from_bytes(data[at + name_len_at:at + name_len_at + 2], "little")
            if bytes(data[at + name_at:at + name_at + n]) == name:
                data[at + size_at:at + size_at + 4] = (1000).to_bytes(4, "little")
            at = data.find(signature, at + 4)
    open(out, "wb").write(bytes(data))


def check_package(path):
    """What Word checks first: every part has a content type and every
    internal relationship points at a part that exists."""
    import xml.etree.ElementTree as ET
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()
        if bad:
            raise SystemExit(f"BROKEN: bad CRC in {bad}")
        names = set(z.namelist())
        types = ET.fromstring(z.read("[Content_Types].xml"))
        ct = "{http://schemas.openxmlformats.org/package/2006/content-types}"
        defaults = {e.get("Extension").lower() for e in types.iter(ct + "Default")}
        overrides = {e.get("PartName").lstrip("/").lower() for e in types.iter(ct + "Override")}
        for name in names:
            if name == "[Content_Types].xml" or name.endswith("/"):
                continue
            ext = name.rsplit(".", 1)[-1].lower()
            if name.lower() not in overrides and ext not in defaults:
                raise SystemExit(f"BROKEN: no content type for {name}")
        rel_ns = "{http://schemas.openxmlformats.org/package/2006/relationships}"
        for name in names:
            if not name.endswith(".rels"):
                continue
            folder = posixpath.dirname(posixpath.dirname(name))
            for rel in ET.fromstring(z.read(name)).iter(rel_ns + "Relationship"):
                if rel.get("TargetMode") == "External":
                    continue
                target = rel.get("Target")
                full = target.lstrip("/") if target.startswith("/") else posixpath.normpath(
                    posixpath.join(folder, target))
                if full not in names:
                    raise SystemExit(f"BROKEN: {name} points at missing {full}")
        body = ET.fromstring(z.read("word/document.xml")).find(f"{{{W_NS}}}body")
        kids = list(body)
        sect = [i for i, k in enumerate(kids) if k.tag == f"{{{W_NS}}}sectPr"]
        if sect and sect != [len(kids) - 1]:
            raise SystemExit("BROKEN: sectPr is not the last child of the body")


def read(path, out):
    check_package(path)
    d = docx.Document(path)
    records = []
    for p in d.paragraphs:
        align = "" if p.alignment is None else str(int(p.alignment))
        records.append(p.text + FIELD + align)
    with open(out, "w", encoding="utf-8", newline="") as f:
        f.write(RECORD.join(records))


def parts(path, out):
    with zipfile.ZipFile(path) as z, open(out, "w", encoding="utf-8", newline="\n") as f:
        for info in z.infolist():
            f.write(f"{info.filename} {hashlib.sha256(z.read(info)).hexdigest()}\n")


def main(argv):
    kind, *args = argv
    if kind == "rich":
        make_rich(args[0])
    elif kind == "prefixed":
        make_prefixed(args[0])
    elif kind == "no-document":
        write_zip(args[0], [("[Content_Types].xml", CONTENT_TYPES), ("word/styles.xml", "<x/>")])
    elif kind == "bad-xml":
        write_zip(args[0], minimal(f'<w:document xmlns:w="{W_NS}"><w:body><w:p></w:body></w:document>'))
    elif kind == "bad-utf8":
        write_zip(args[0], minimal(
            f'<w:document xmlns:w="{W_NS}"><w:body><w:p><w:r><w:t>'.encode() + b"\xff\xfe" +
            b"</w:t></w:r></w:p></w:body></w:document>"))
    elif kind == "bad-crc":
        with zipfile.ZipFile(args[0], "w", zipfile.ZIP_STORED) as z:
            for name, data in minimal(f'<w:document xmlns:w="{W_NS}"><w:body><w:p/></w:body></w:document>'):
                z.writestr(name, data)
        data = open(args[0], "rb").read()
        open(args[0], "wb").write(data.replace(b"<w:p/>", b"<w:q/>"))
    elif kind == "deep":
        n = 100000
        write_zip(args[0], minimal(
            f'<w:document xmlns:w="{W_NS}"><w:body><w:p>' + "<w:ins>" * n +
            "<w:r><w:t>deep</w:t></w:r>" + "</w:ins>" * n + "</w:p></w:body></w:document>"))
    elif kind == "bomb":
        make_bomb(args[0])
    elif kind == "lying-bomb":
        make_lying_bomb(args[0])
    elif kind == "rubies":
        make_rubies(args[0])
    elif kind == "runs":
        runs(args[0], args[1])
    elif kind == "read":
        read(args[0], args[1])
    elif kind == "parts":
        parts(args[0], args[1])
    else:
        raise SystemExit(f"unknown fixture {kind}")


if __name__ == "__main__":
    main(sys.argv[1:])
