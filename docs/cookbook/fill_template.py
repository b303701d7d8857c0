"""Filling a template: open a workbook someone else designed, write this month's figures
into its input cells and save it; its formats, formulas, conditional formats, validation
and everything else it holds stay as they were."""

import os
import sys
import tempfile

import tabulon

REGIONS = ("North", "South", "East", "West")
FIGURES = {"North": (1250, 1310, 1405), "South": (980, 1020, 995), "East": (1105, 1190, 1260),
           "West": (860, 905, 940)}


def make_template(path):
    """Stands in for the finance team's template: a styled layout with empty input cells."""
    book = tabulon.Book()
    sheet = book.add_sheet("Quarter")
    sheet.cell(1, 1, "Sales by region").style = "title"
    sheet.add_merge_cells(1, 1, 1, 5)
    sheet.cell(2, 1, "Quarter:").style = "label"
    sheet.write_rows([["Region", "Month 1", "Month 2", "Month 3", "Total"]], start_row=3)
    for col in range(1, 6):
        sheet.cell(3, col).style = "header"
    for row, region in enumerate(REGIONS, start=4):
        sheet.cell(row, 1, region).style = "region"
        for col in range(2, 5):
            sheet.cell(row, col).style = "input"          # empty, formatted input cells
        total = sheet.cell(row, 5)
        total.formula = f"=SUM(B{row}:D{row})"
        total.style = "total"
    sheet.add_conditional_format(4, 7, 5, 5, {"type": "data_bar", "bar_color": "#63BE7B"})
    sheet.add_data_validation(4, 7, 2, 4, {"validate": "decimal", "criteria": ">=", "value": 0,
                                           "error_message": "Sales are never negative"})
    sheet.set_freeze_panes(4, 2)
    sheet.set_width_column(1, 14)
    for col in range(2, 6):
        sheet.set_width_column(col, 12)
    book.to_xlsx(path, styles={
        "title": {"bold": True, "font_size": 14, "font_color": "#1F3864"},
        "label": {"italic": True, "font_color": "#595959"},
        "header": {"bold": True, "font_color": "#FFFFFF", "bg_color": "#1F3864", "align": "center"},
        "region": {"bold": True},
        "input": {"num_format": "#,##0", "bg_color": "#FFF2CC", "border": "thin", "border_color": "#BFBFBF"},
        "total": {"num_format": "#,##0", "bold": True},
    })


with tempfile.TemporaryDirectory() as folder:
    template_path = os.path.join(folder, "template.xlsx")
    make_template(template_path)
    book = tabulon.Book.from_xlsx(template_path)

sheet = book.get_sheet_name("Quarter")
sheet.cell(2, 2, "Q2 2024")
for row in range(4, 4 + len(REGIONS)):
    region = sheet.find_value_by_coords(row, 1)
    for col, amount in enumerate(FIGURES[region], start=2):
        sheet.cell(row, col).set_value_integer(amount)   # the cell keeps the template's format
book.to_xlsx(sys.argv[1] if len(sys.argv) > 1 else "fill_template.xlsx")  # no styles needed
