#pragma once

// Script and outline-list queries the main frame answers for the page view,
// the outline commands and the generator. The frame's entries call these on
// its script list and outline list; the generator calls them on its snapshot.

#include "pageview/outlinerecord.h"

#include <QString>

#include <cstdint>

class CScriptList;
class COutlineList;

class CScriptQueries
{
public:
    // outlineList may be null for callers that only ask about the script.
    explicit CScriptQueries(const CScriptList &script, COutlineList *outlineList = nullptr);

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
    COutlineList *m_outlineList;
};

// The page of the nearest reference at or above the row; NO_PAGE when none.
int FindPageNumberAbove(const CScriptList &list, int row, bool first);

// The picture in the project's "image" folder; "" when it does not exist.
QString GetImageFilePath(const QString &projectFolder, const QString &name);

// The outline list's geometry text as a shape; fields the text does not
// carry stay 0.
ShapeGeometry ParseOutlineText(const QString &text);
