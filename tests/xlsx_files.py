"""Hand-made .xlsx files for the reading tests: minimal packages assembled from XML
strings, written with or without data descriptors, or as a zip64 archive, so that each
form a real file can take is tested on its own."""

import io
import struct
import zipfile
import zlib

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
TYPES = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"


def relationships(entries):
    items = "".join(f'<Relationship Id="{rid}" Type="{TYPES}{kind}" Target="{target}"/>'
                    for rid, kind, target in entries)
    return f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{PKG}">{items}</Relationships>'


def worksheet(body, prefix=""):
    """A worksheet part; `prefix` ("x:") writes every element with a namespace prefix."""
    if prefix:
        return (f'<{prefix}worksheet xmlns:{prefix[:-1]}="{MAIN}" xmlns:r="{REL}">{body}</{prefix}worksheet>')
    return f'<worksheet xmlns="{MAIN}" xmlns:r="{REL}">{body}</worksheet>'


def package(sheets, strings=None, styles=None, date1904=False, absolute=False, workbook_part="xl/workbook.xml",
            extra=None):
    """Parts of a workbook: `sheets` is a list of (name, state, xml or None for a missing
    part); targets are absolute ("/xl/...") when `absolute`, else relative."""
    folder = workbook_part.rsplit("/", 1)[0]
    rels = []
    parts = {}
    sheet_items = []
    for i, (name, state, xml) in enumerate(sheets, 1):
        target = f"worksheets/sheet{i}.xml"
        rels.append((f"rId{i}", "worksheet", f"/{folder}/{target}" if absolute else target))
        state_attr = f' state="{state}"' if state else ""
        sheet_items.append(f'<sheet name="{name}" sheetId="{i}"{state_attr} r:id="rId{i}"/>')
        if xml is not None:
            parts[f"{folder}/{target}"] = xml
    if strings is not None:
        rels.append(("rIdS", "sharedStrings", "/" + folder + "/sharedStrings.xml" if absolute else "sharedStrings.xml"))
        items = "".join(s if s.startswith("<si>") else f"<si><t xml:space=\"preserve\">{s}</t></si>" for s in strings)
        parts[f"{folder}/sharedStrings.xml"] = f'<sst xmlns="{MAIN}" count="{len(strings)}" uniqueCount="{len(strings)}">{items}</sst>'
    if styles is not None:
        rels.append(("rIdT", "styles", "styles.xml"))
        parts[f"{folder}/styles.xml"] = styles
    pr = '<workbookPr date1904="1"/>' if date1904 else ""
    parts[workbook_part] = (f'<workbook xmlns="{MAIN}" xmlns:r="{REL}">{pr}<sheets>{"".join(sheet_items)}</sheets>'
                            f'</workbook>')
    rels_name = f"{folder}/_rels/{workbook_part.rsplit('/', 1)[1]}.rels"
    parts[rels_name] = relationships(rels)
    parts["_rels/.rels"] = relationships([("rId1", "officeDocument", ("/" if absolute else "") + workbook_part)])
    ct = "application/vnd.openxmlformats-officedocument.spreadsheetml."
    overrides = [(workbook_part, "sheet.main+xml")]
    overrides += [(name, "worksheet+xml") for name in parts if "/worksheets/" in name]
    overrides += [(name, "sharedStrings+xml") for name in parts if name.endswith("sharedStrings.xml")]
    overrides += [(name, "styles+xml") for name in parts if name.endswith("styles.xml")]
    parts["[Content_Types].xml"] = (
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        + "".join(f'<Override PartName="/{name}" ContentType="{ct}{kind}"/>' for name, kind in overrides)
        + "</Types>")
    parts.update(extra or {})
    return parts


def styles(formats, custom=()):
    """A styles part whose cell formats use the number format ids `formats`;
    `custom` is a list of (id, format code) definitions."""
    fmts = "".join(f'<numFmt numFmtId="{i}" formatCode="{code}"/>' for i, code in custom)
    xfs = "".join(f'<xf numFmtId="{i}" fontId="0" fillId="0" borderId="0" xfId="0"/>' for i in formats)
    return (f'<styleSheet xmlns="{MAIN}"><numFmts count="{len(custom)}">{fmts}</numFmts>'
            f'<cellStyleXfs count="1"><xf numFmtId="22"/></cellStyleXfs><cellXfs count="{len(formats)}">{xfs}</cellXfs>'
            f'</styleSheet>')


class _Unseekable(io.RawIOBase):
    def __init__(self):
        self.buffer = io.BytesIO()

    def writable(self):
        return True

    def seekable(self):
        return False

    def write(self, data):
        return self.buffer.write(data)


def zip_bytes(parts, descriptors=False):
    """A deflated zip of `parts`; with `descriptors`, sizes and CRCs follow each entry's
    data in a data descriptor, as streaming writers do."""
    sink = _Unseekable() if descriptors else io.BytesIO()
    with zipfile.ZipFile(sink, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, text in parts.items():
            archive.writestr(name, text.encode() if isinstance(text, str) else text)
    return (sink.buffer if descriptors else sink).getvalue()


def zip64_bytes(parts):
    """A zip64 archive: every size and offset saturated in the classic records and given
    in zip64 extra fields, and the directory found through the zip64 end records."""
    out = io.BytesIO()
    central = []
    for name, text in parts.items():
        data = text.encode() if isinstance(text, str) else text
        packer = zlib.compressobj(6, zlib.DEFLATED, -15)
        packed = packer.compress(data) + packer.flush()
        crc = zlib.crc32(data)
        offset = out.tell()
        encoded = name.encode()
        local_extra = struct.pack("<HHQQ", 1, 16, len(data), len(packed))
        out.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 8, 0, 0, crc, 0xFFFFFFFF, 0xFFFFFFFF,
                              len(encoded), len(local_extra)))
        out.write(encoded + local_extra + packed)
        central.append((encoded, crc, len(data), len(packed), offset))
    directory_at = out.tell()
    for encoded, crc, size, packed, offset in central:
        extra = struct.pack("<HHQQQ", 1, 24, size, packed, offset)
        out.write(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 8, 0, 0, crc, 0xFFFFFFFF, 0xFFFFFFFF,
                              len(encoded), len(extra), 0, 0, 0, 0, 0xFFFFFFFF))
        out.write(encoded + extra)
    directory_size = out.tell() - directory_at
    record_at = out.tell()
    out.write(struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, len(central), len(central), directory_size,
                          directory_at))
    out.write(struct.pack("<IIQI", 0x07064B50, 0, record_at, 1))
    out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0))
    return out.getvalue()
