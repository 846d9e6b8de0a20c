#pragma once

// How cell values become the texts of script and tutoring lists, in one
// place. Two rule sets exist side by side on purpose: workbooks opened
// through CWorkbook give values as a spreadsheet server's raw values do
// (numbers as doubles, "%.2f" with trailing zeros trimmed, "True"/"False"),
// while the built-in .xls reader has its own ("%d", "%.6lf").

#include <QString>

struct CellValue;
class CXlsCell;

// The text of a workbook value: empty -> "", text -> itself, number -> "%.2f"
// with ".00" dropped, else a final "0" dropped (3.50 -> "3.5", 3.00 -> "3",
// 3.25 -> "3.25"), boolean -> "True" / "False", error -> its sheet text
// ("#DIV/0!", "#N/A", ...).
QString WorkbookValueText(const CellValue &value);

// The text of a built-in reader's cell: empty -> "", integer -> "%d", real ->
// "%.6lf", 8-bit text -> decoded from code page 936, 16-bit text -> itself.
QString BuiltInCellText(const CXlsCell &cell);
