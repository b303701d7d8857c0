"""Number formats: one value shown through a dozen format codes."""

import sys

import tabulon

FORMATS = [
    ("General", None),
    ("Two decimals", "0.00"),
    ("Thousands", "#,##0"),
    ("Thousands, decimals", "#,##0.00"),
    ("Currency", '"$"#,##0.00'),
    ("Euro suffix", '#,##0.00 "€"'),
    ("Negative in red", "#,##0.00;[Red]-#,##0.00"),
    ("Percent", "0.0%"),
    ("Scientific", "0.00E+00"),
    ("Fraction", "# ?/?"),
    ("Leading zeros", "000000"),
    ("Text after", '0.0 "kg"'),
]
VALUES = (1234.5678, -1234.5678, 0.256)
HEADINGS = ("Positive", "Negative", "Small")

book = tabulon.Book()
sheet = book.add_sheet("Formats")
sheet.write_rows([["Format", "Code", *HEADINGS]])
styles = {"header": {"bold": True, "bg_color": "#E2EFDA", "border": "thin"},
          "code": {"font_name": "DejaVu Sans Mono", "font_color": "#375623"}}
for row, (label, code) in enumerate(FORMATS, start=2):
    # Text is parsed as typed input is, so "0.00" would become the number 0: a trailing
    # space keeps a code that reads as a number a text.
    sheet.write_rows([[label, f"{code} " if code else "(none)", *VALUES]], start_row=row)
    sheet.cell(row, 2).style = "code"
    if code:
        styles[f"format {row}"] = {"num_format": code}
        for col in range(3, 3 + len(VALUES)):
            sheet.cell(row, col).style = f"format {row}"
for col in range(1, 3 + len(VALUES)):
    sheet.cell(1, col).style = "header"
    sheet.set_width_column(col, 13)
sheet.set_width_column(1, 20)
sheet.set_width_column(2, 24)

book.to_xlsx(sys.argv[1] if len(sys.argv) > 1 else "number_formats.xlsx", styles=styles)
