/*
 * Turns typed cell values into display text under two separate rule sets, one for workbook values
 * and one for the built-in reader's cells; a type without a rule gives an empty string.
 */
#include "script/cellvaluetext.h"

#include "platform/codec.h"
#include "script/workbook.h"
#include "script/xlsreader.h"

#include <cmath>

QString WorkbookValueText(const CellValue &value)
{
    switch (value.type) {
    case CellValue::Empty:
        return QString();
    case CellValue::String:
    case CellValue::Error:
        return value.text;
    case CellValue::Boolean:
        return value.number != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case CellValue::Number: {
        // Whole numbers, the most common by far, print as "%.2f" then cut
        // would, without the formatting machinery.
        const double n = value.number;
        // Below 1e15 the conversion to qint64 is exact and cannot overflow; NaN and infinities
        // fail this test and go on to the formatting.
        if (n == std::trunc(n) && std::fabs(n) < 1e15)
            return QString::number(qint64(n));
        QString text = QString::asprintf("%.2f", n);
        // Rounding comes first: 2.999 becomes "3.00", then "3".
        if (text.endsWith(QLatin1String("00")))
            text.chop(3);
        else if (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        return text;
    }
    }
    return QString();
}

QString BuiltInCellText(const CXlsCell &cell)
{
    // The type decides which getter may be called.
    switch (cell.GetType()) {
    case XLS_CELL_INT:
        return QString::asprintf("%d", cell.GetInteger());
    case XLS_CELL_DOUBLE:
        return QString::asprintf("%.6lf", cell.GetDouble());
    case XLS_CELL_STRING:
        return cp936::decode(*cell.GetString());
    case XLS_CELL_WSTRING:
        return *cell.GetWString();
    default:
        return QString();
    }
}
