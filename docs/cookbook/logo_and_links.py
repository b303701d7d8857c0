"""An image and hyperlinks: a logo at the top of a contact sheet, links to the web, to mail
and to a place in the book."""

import struct
import sys
import zlib

import tabulon


def logo_png(width=96, height=48):
    """A small PNG drawn in code: two coloured bars on white."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = []
    for y in range(height):
        row = bytearray(b"\0")  # filter byte
        for x in range(width):
            if 8 <= y < 20 and 8 <= x < width - 8:
                row += b"\x1f\x4e\x79"
            elif 28 <= y < 40 and 8 <= x < width // 2:
                row += b"\xe0\x7b\x39"
            else:
                row += b"\xff\xff\xff"
        rows.append(bytes(row))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows)))
            + chunk(b"IEND", b""))


book = tabulon.Book()
sheet = book.add_sheet("Contacts")
sheet.add_image(1, 1, logo_png(), x_offset=4, y_offset=4, description="Company logo")
sheet.set_height_row(1, 44)
sheet.write_rows([["Who", "Role", "Contact"]], start_row=3)
for col in range(1, 4):
    sheet.cell(3, col).style = "header"
people = [("Ines Moreau", "Sales", "mailto:ines@example.com", "ines@example.com"),
          ("Tomás Ruiz", "Support", "https://example.com/support", "Support portal"),
          ("Price list", "Internal", "#'Prices'!A1", "See the Prices sheet")]
for row, (who, role, target, text) in enumerate(people, start=4):
    sheet.write_rows([[who, role]], start_row=row)
    sheet.add_hyperlink(row, 3, target, text, tooltip=f"Open {text}")
    sheet.cell(row, 3).style = "link"
for col, width in zip(range(1, 4), (18, 12, 26)):
    sheet.set_width_column(col, width)

prices = book.add_sheet("Prices")
prices.write_rows([["Item", "Price"], ["Standard", 120], ["Premium", 240]])
prices.add_hyperlink(5, 1, "#'Contacts'!A1", "Back to the contacts")

book.to_xlsx(sys.argv[1] if len(sys.argv) > 1 else "logo_and_links.xlsx",
             styles={"header": {"bold": True, "bottom": "thin"},
                     "link": {"font_color": "#0563C1", "underline": "single"}})
