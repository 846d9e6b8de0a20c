#pragma once

// Script and outline-list queries the main frame answers for the page view,
// the outline commands and the generator. The frame's entries call these on
// its script list and outline list; the generator calls them on its snapshot.

#include <QString>

#include <array>
#include <cstdint>

class CScriptList;
class QAbstractItemModel;

// The sixteen values of an outline's shape in record order: type, box left,
// top, right, bottom, x1, y1, x2, y2, angle, x3, y3, x4, y4, two zeros.
using OutlineShapeValues = std::array<std::int16_t, 16>;

class CScriptQueries
{
public:
    // outlineList: the outline list model (column 0 the outline number); may
    // be null for callers that only ask about the script.
    explicit CScriptQueries(const CScriptList &script, QAbstractItemModel *outlineList = nullptr);

    // NO_PAGE when no "page" row names a page.
    int GetFirstScriptPageRef() const;
    int CountListedOutlines() const;
    std::uint32_t CountScriptOutlines(int page, bool quiz) const;
    int FindScriptRowInSection(int afterRow, const QString &number) const;
    int FindOutlineRowInScript(int afterRow, std::uint32_t outlineKey, bool firstSub) const;
    // Renumbers the outline-list row; true when the text changed (the frame
    // then marks the project modified).
    bool AddToOutlineNumber(int row, int delta);

    static QString GetScriptCellLower(const CScriptList &list, int row, bool attribute);
    static int GetBlockRowCount(const CScriptList &list, int row);

private:
    const CScriptList &m_script;
    QAbstractItemModel *m_outlineList;
};

// The page of the nearest reference at or above the row; NO_PAGE when none.
int FindPageNumberAbove(const CScriptList &list, int row, bool first);

// The picture in the project's "image" folder; "" when it does not exist.
QString GetImageFilePath(const QString &projectFolder, const QString &name);

OutlineShapeValues ParseOutlineText(const QString &text);
