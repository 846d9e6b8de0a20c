#pragma once

// The special-data cell of a script row (column 7): items key=value separated
// by ";", a value in parentheses may itself hold ";".

#include <QList>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

struct SpecialData
{
    QString strFile; // "file": project folder + "data/" + value, "\" read as "/"
    std::uint32_t dwAttr = 0; // "attr": OR of g_specialAttrTable masks
    QList<QPoint> pPos; // "pos": one pair per ";"-item; an item without two numbers is (0, 0)
    int nPosCount = 0;
    int nMa = 0;
    int nMi = 0;
    int nNum = 0;
    QString strName;
    QString strFolder;
    int nPghFirst = 0;
    int nPghLast = 0;
    std::map<int, int> mapLines; // "line": ranges a -> b
    std::uint8_t bFlags = 0; // 0x1 "text", 0x2 "voice"
};

// Rows of the special data that share one attribute value.
struct SpecialDataGroup
{
    int nAttr = 0;
    int nCount = 0;
    std::vector<int> rows;
    QString strName;
};

// Fills the record from the cell text; projectFolder ends with '/'. Returns
// true when at least one key=value pair was read. An empty text leaves the
// record as it is.
bool ParseSpecialDataText(const QString &text, const QString &projectFolder, SpecialData *out);
