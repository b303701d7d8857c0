"""Next month from last month's report: open the saved report, copy last month's sheet
for the new month, fill it in, and save; the sheets of earlier months are written back
byte for byte, and nothing the file holds may be lost silently."""

import os
import sys
import tempfile

import tabulon

SHOPS = ("Market St", "Quayside", "Old Town")
STYLES = {"header": {"bold": True, "bg_color": "#D9E1F2", "border": "thin"},
          "count": {"num_format": "#,##0"}, "bold": {"bold": True, "num_format": "#,##0"}}


def last_months_report(path):
    """Stands in for the report saved a month ago: one sheet per month."""
    book = tabulon.Book()
    for month, visitors in {"April": (455, 430, 530), "May": (470, 441, 560)}.items():
        sheet = book.add_sheet(month)
        sheet.write_rows([["Shop", "Visitors"], *[[shop, v] for shop, v in zip(SHOPS, visitors)],
                          ["Total", sum(visitors)]])
        sheet.cell(5, 2).formula = "=SUM(B2:B4)"
        for col in (1, 2):
            sheet.cell(1, col).style = "header"
        for row in range(2, 5):
            sheet.cell(row, 2).style = "count"
        sheet.cell(5, 2).style = "bold"
        sheet.set_width_column(1, 14)
    book.to_xlsx(path, styles=STYLES)


with tempfile.TemporaryDirectory() as folder:
    previous = os.path.join(folder, "report.xlsx")
    last_months_report(previous)
    book = tabulon.Book.from_xlsx(previous)

june = book.copy_sheet(book.get_sheet_name("May"))   # cells, formats and sizes come along
june.name = "June"
june.write_rows([[488], [450], [575]], start_row=2, start_col=2)
june.cell(5, 2).set_value_integer(488 + 450 + 575)      # the cached result; the formula stays
june.cell(5, 2).formula = "=SUM(B2:B4)"
# "raise": refuse to write if a part of the file could not be kept as it was
book.to_xlsx(sys.argv[1] if len(sys.argv) > 1 else "next_month.xlsx", on_loss="raise")
