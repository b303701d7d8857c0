"""Monthly sales report: the writing half of a report generator.

A `Service` subclass reads orders from its database connection (an in-memory SQLite
database here), fills one sheet per region plus a summary sheet with typed values,
formulas, styles, merged titles, column widths, row heights, hidden rows and comments,
searches what it built, and writes the book's JSON and a styled .xlsx file.

    python examples/report.py [OUTPUT.json]      # default: out/report.json in the repository;
                                                 # the .xlsx goes beside it (out/report.xlsx)

`build_report()` and `write_report()` are importable, so a reading example can reuse the
report this one writes.
"""

from __future__ import annotations

import datetime as dt
import sqlite3
import sys
from pathlib import Path
from typing import Any

import tabulon
from tabulon import Service, Sheet
from reading import run_reading_demo

REPO_ROOT = Path(__file__).resolve().parent.parent
DEFAULT_OUTPUT = REPO_ROOT / "out" / "report.json"

REGIONS = ("North", "South", "East", "West")
PRODUCTS = (("Widget", 12.5), ("Gadget", 40.0), ("Gizmo", 7.25), ("Doohickey", 99.9))
HEADER = ("Order", "Date", "Product", "Quantity", "Unit price", "Amount", "Paid")
LARGE_ORDER = 2000.0  # amounts above this get a reviewer's comment

# The formats behind the cells' style ids, for the .xlsx file.
REPORT_STYLES = {
    "title": {"bold": True, "font_size": 14, "font_color": "#1F3864"},
    "header": {"bold": True, "bg_color": "#D9E1F2", "align": "center", "valign": "center",
               "border": "thin", "border_color": "#8EA9DB"},
    "date": {"num_format": "yyyy-mm-dd hh:mm"},
    "money": {"num_format": "#,##0.00"},
    "total": {"bold": True, "num_format": "#,##0.00", "border": "medium"},
    "note": {"italic": True, "font_color": "#808080"},
}


def sample_database(month: dt.date) -> sqlite3.Connection:
    """An in-memory database with a deterministic month of orders."""
    conn = sqlite3.connect(":memory:")
    conn.execute("create table orders (id integer, region text, placed text, product text, "
                 "quantity integer, unit_price real, paid integer, cancelled integer)")
    rows = []
    for n in range(1, 121):
        product, price = PRODUCTS[(n // len(REGIONS) + n) % len(PRODUCTS)]
        placed = dt.datetime(month.year, month.month, 1 + n % 28, 8 + n % 10, (n * 7) % 60)
        rows.append((1000 + n, REGIONS[n % len(REGIONS)], placed.isoformat(sep=" "), product,
                     1 + (n * 13) % 40, price, n % 3 != 0, n % 17 == 0))
    conn.executemany("insert into orders values (?, ?, ?, ?, ?, ?, ?, ?)", rows)
    return conn


class SalesReport(Service):
    """Fills the monthly sales workbook from the orders in `conn_db`."""

    month: dt.date

    def __new__(cls, conn_db: sqlite3.Connection, month: dt.date) -> SalesReport:
        self = super().__new__(cls, conn_db)
        self.month = month
        return self

    def __init__(self, conn_db: sqlite3.Connection, month: dt.date) -> None:
        pass

    def build(self) -> None:
        summary = self._add_sheet("Summary")
        regions = [self.fill_region(region) for region in REGIONS]
        self.summary_0(regions, into=summary)
        self._fmt_0(sheets=[summary, *regions])
        notes = self._copy_sheet(summary)
        notes.name = "Summary (copy for review)"

    def fill_region(self, region: str) -> Sheet:
        sheet = self._add_sheet(region)
        title = sheet.cell(1, 1, f"{region} region: orders of {self.month:%B %Y}")
        title.style = "title"
        sheet.add_merge_cells(1, 1, 1, len(HEADER))
        for col, caption in enumerate(HEADER, start=1):
            sheet.cell(2, col, caption).style = "header"

        orders = self._conn_db.execute(
            "select id, placed, product, quantity, unit_price, paid, cancelled from orders "
            "where region = ? order by placed, id", (region,)).fetchall()
        row = 2
        for order_id, placed, product, quantity, price, paid, cancelled in orders:
            row += 1
            sheet.cell(row, 1).set_value_integer(order_id)
            placed_cell = sheet.cell(row, 2)
            placed_cell.set_value_datetime(dt.datetime.fromisoformat(placed))
            placed_cell.style = "date"
            sheet.cell(row, 3, product)
            sheet.cell(row, 4).set_value_integer(quantity)
            sheet.cell(row, 5).set_value_number(price)
            amount = sheet.cell(row, 6)
            amount.set_value_number(round(quantity * price, 2))  # shown until a reader recalculates
            amount.formula = f"=D{row}*E{row}"
            amount.style = "money"
            sheet.cell(row, 7).set_value_bool(bool(paid))
            if cancelled:
                sheet.set_hidden_row(row, True)
                sheet.cell(row, 1).hidden_value = "cancelled"
            if quantity * price > LARGE_ORDER:
                sheet.add_comment(row, 6, f"Large order: {quantity} x {product}", "Reviewer")

        total = row + 1
        sheet.cell(total, 1, "Total").style = "total"
        sheet.add_merge_cells(total, total, 1, 5)
        amount = sheet.cell(total, 6)
        amount.set_value_number(round(sum(q * p for _, _, _, q, p, _, c in orders if not c), 2))
        amount.formula = f"=SUBTOTAL(109,F3:F{row})"
        amount.style = "total"
        return sheet

    def summary_0(self, sheets: list[Sheet], /, **kwargs: Any) -> None:
        summary: Sheet = kwargs["into"]
        summary.cell(1, 1, f"Sales summary, {self.month:%B %Y}").style = "title"
        summary.add_merge_cells(1, 1, 1, 4)
        for col, caption in enumerate(("Region", "Orders", "Amount", "Unpaid orders"), start=1):
            summary.cell(2, col, caption).style = "header"
        for row, sheet in enumerate(sheets, start=3):
            total = sheet.find_cell_by_str("Total")
            assert total is not None, sheet
            orders = total.row - 3
            summary.cell(row, 1, sheet.name)
            summary.cell(row, 2).set_value_integer(orders)
            amount = summary.cell(row, 3)
            amount.set_value_number(float(sheet.get_value_cell(total.row, 6)))
            amount.formula = f"='{sheet.name}'!F{total.row}"
            amount.style = "money"
            unpaid = sheet.find_cells_for_cols_by_regex("false", total.row)
            summary.cell(row, 4).set_value_integer(len(unpaid))
        last = 2 + len(sheets)
        summary.cell(last + 1, 1, "Total").style = "total"
        grand_total = summary.cell(last + 1, 3)
        grand_total.set_value_number(round(sum(float(summary.get_value_cell(r, 3)) for r in range(3, last + 1)), 2))
        grand_total.formula = f"=SUM(C3:C{last})"
        grand_total.style = "total"  # the money format of the amounts above it
        summary.add_comment(last + 1, 3, "Cancelled orders are excluded.", "Finance")
        summary.cell(last + 3, 1, f"Generated with tabulon {tabulon.version()}").style = "note"

    def _fmt_0(self, **kwargs: Any) -> None:
        for sheet in kwargs["sheets"]:
            sheet.set_height_row(1, 32.0)
            sheet.set_height_row(2, 24.0)
            # Widths that fit the headers and values as their formats show them.
            sheet.autofit(min_width=8, max_width=40)


def build_report(month: dt.date = dt.date(2024, 3, 1)) -> SalesReport:
    """Builds the report for `month` from a sample database."""
    report = SalesReport(sample_database(month), month)
    report.build()
    return report


def search_report(report: SalesReport) -> list[str]:
    """A few searches over the finished report, as readable lines."""
    lines = []
    summary = report._get_sheet_name("Summary")
    north = report._get_sheet_index(1)
    assert summary is not None and north is not None
    lines.append(f"summary: {summary!r}, {len(summary.merge_cells)} merged ranges")
    for cell in summary.find_cells_range_cols(1, 1)[2:2 + len(REGIONS)]:
        amount = summary.get_value_cell(cell.row, 3)
        lines.append(f"  {cell.value:<6} amount {float(amount):>10.2f}")
    widgets = north.find_cells_by_str("Widget")
    lines.append(f"{north.name}: {len(widgets)} Widget orders, first at {widgets[0].letter}")
    large = [c for c in north.comments if c.author == "Reviewer"]
    lines.append(f"{north.name}: {len(large)} large orders commented")
    band = north.find_cells_between_regex("Order", "Total")
    lines.append(f"{north.name}: {len(band)} cells between the header and the total")
    hidden = [r for r in range(1, north.max_row + 1) if north.get_hidden_by_row(r)]
    lines.append(f"{north.name}: hidden (cancelled) rows {hidden}")
    return lines


def write_report(report: SalesReport, path: Path) -> Path:
    """Writes the report's JSON export to `path` (parent folders created)."""
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(report.to_json(), encoding="utf-8")
    return path


def write_report_xlsx(report: SalesReport, path: Path) -> Path:
    """Writes the report as a styled spreadsheet file to `path` (parent folders created)."""
    path.parent.mkdir(parents=True, exist_ok=True)
    report.to_xlsx(path, REPORT_STYLES)
    return path


def main(argv: list[str] | None = None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    output = Path(argv[0]) if argv else DEFAULT_OUTPUT
    report = build_report()
    print(f"tabulon {tabulon.version()}: {report!r}")
    for sheet in report._sheets:
        print(f"  {sheet!r}, rows {sheet.max_row}, columns {sheet.max_column}")
    for line in search_report(report):
        print(line)
    path = write_report(report, output)
    print(f"JSON written to {path} ({path.stat().st_size} bytes)")
    xlsx = write_report_xlsx(report, path.with_suffix(".xlsx"))
    print(f"Spreadsheet written to {xlsx} ({xlsx.stat().st_size} bytes)")
    print()
    print("Reading half: searching worksheets handed over by a spreadsheet reader")
    run_reading_demo()
    return 0


if __name__ == "__main__":
    sys.exit(main())
