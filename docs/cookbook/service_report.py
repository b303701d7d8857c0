"""A report generator: a Service subclass that owns its book and fills it from a connection."""

import sqlite3
import sys

import tabulon


class HeadcountReport(tabulon.Service):
    """One sheet per department and a summary, from the `staff` table."""

    def summary_0(self, sheets, /, **kwargs):
        summary = self._add_sheet("Summary")
        summary.write_rows([["Department", "People", "Payroll"]])
        for row, sheet in enumerate(sheets, start=2):
            people = sheet.max_row - 1
            payroll = sum(float(sheet.get_value_cell(r, 3)) for r in range(2, sheet.max_row + 1))
            summary.write_rows([[sheet.name, people, payroll]], start_row=row)
            summary.cell(row, 2).formula = f"=COUNTA('{sheet.name}'!A2:A{sheet.max_row})"
            summary.cell(row, 3).formula = f"=SUM('{sheet.name}'!C2:C{sheet.max_row})"
        return summary

    def _fmt_0(self, **kwargs):
        for sheet in self._sheets:
            for col in range(1, 4):
                sheet.cell(1, col).style = "header"
                sheet.set_width_column(col, 16)
            for row in range(2, sheet.max_row + 1):
                sheet.cell(row, 3).style = "money"

    def build(self):
        departments = [name for (name,) in self._conn_db.execute(
            "select distinct department from staff order by department")]
        sheets = []
        for department in departments:
            sheet = self._add_sheet(department)
            sheet.write_rows([["Name", "Role", "Salary"]])
            sheet.write_rows(self._conn_db.execute(
                "select name, role, salary from staff where department = ? order by name",
                (department,)), start_row=2)
            sheets.append(sheet)
        self.summary_0(sheets)
        self._fmt_0()


db = sqlite3.connect(":memory:")
db.execute("create table staff (name text, department text, role text, salary real)")
db.executemany("insert into staff values (?, ?, ?, ?)", [
    ("Ines", "Finance", "Controller", 61000.0), ("Jon", "Finance", "Analyst", 48500.0),
    ("Kemal", "Sales", "Account lead", 55250.0), ("Lea", "Sales", "Account lead", 54000.0),
    ("Mo", "Sales", "Assistant", 36200.0), ("Nils", "Support", "Engineer", 47800.0),
])

report = HeadcountReport(db)
report.build()
report.to_xlsx(sys.argv[1] if len(sys.argv) > 1 else "service_report.xlsx", styles={
    "header": {"bold": True, "bg_color": "#E2EFDA", "border": "thin"},
    "money": {"num_format": "#,##0"},
})
