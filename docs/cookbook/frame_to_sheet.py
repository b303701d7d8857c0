"""From a data frame: write_frame takes any Arrow-capable frame, autofit sizes the columns."""

import sys
from datetime import datetime

import pandas as pd

import tabulon

frame = pd.DataFrame({
    "Order": [5001, 5002, 5003, 5004, 5005],
    "Customer": ["Acme Ltd", "Birch & Co", "Cobalt GmbH", "Acme Ltd", "Delta Freight Services"],
    "Placed": pd.to_datetime(["2024-05-02 10:15", "2024-05-03 16:40", "2024-05-07 09:05",
                              "2024-05-09 11:30", "2024-05-14 14:00"]),
    "Amount": [1250.0, 310.5, 88.2, 4020.0, 615.75],
    "Region": ["North", "South", "East", "North", "West"],
    "Code": ["0012", "0040", "0113", "0012", "0207"],   # strings stay text: "0012" keeps its zeros
})

book = tabulon.Book()
sheet = book.add_sheet("Orders")
sheet.write_frame(frame)                 # through the Arrow interface: no object per cell
for col in range(1, len(frame.columns) + 1):
    sheet.cell(1, col).style = "header"
for row in range(2, len(frame) + 2):
    sheet.cell(row, 3).style = "date"
    sheet.cell(row, 4).style = "money"
sheet.autofit(min_width=8)               # widths from what the cells show, formats included

assert sheet.get_values_by_range(start_row=2, end_row=2)[0][:3] == [5001, "Acme Ltd", datetime(2024, 5, 2, 10, 15)]
book.to_xlsx(sys.argv[1] if len(sys.argv) > 1 else "frame_to_sheet.xlsx", styles={
    "header": {"bold": True, "bg_color": "#DDEBF7", "border": "thin", "align": "center"},
    "date": {"num_format": "yyyy-mm-dd hh:mm"},
    "money": {"num_format": "#,##0.00"},
})
