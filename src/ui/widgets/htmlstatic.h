#pragma once

// A label whose text is in the program's HTML dialect (ui/htmlconvert.h),
// with live links, optional word wrap and an optional vertical scroll bar.
// The main frame's information and next-outline panes and the about box use
// it.

#include "platform/colorref.h"

#include <QTextBrowser>

class CHtmlStatic : public QTextBrowser
{
    Q_OBJECT
public:
    explicit CHtmlStatic(const QString &text = QString(), QWidget *parent = nullptr);

    void SetHtmlText(const QString &text);
    QString GetHtmlText() const { return m_strText; }
    void SetLinkStyles(
        COLORREF linkColor, bool linkUnderlined, COLORREF hoverColor, bool hoverUnderlined);
    void SetBodyStyle(int sizePx, const QString &face, COLORREF color);
    void SetBkColor(COLORREF color);
    // 1 keeps the background as it is, 2 fills it with the background colour.
    void SetBkMode(int mode, bool force = false);
    void SetWordWrap(bool wrap);
    void EnableVScroll(bool enable);
    void SetTextColor(COLORREF color);
    void SetMargins(int x, int y);

private:
    void render();

    QString m_strText;
    COLORREF m_crText;
    COLORREF m_crBk;
    int m_nBkMode = 2;
    QString m_linkStyle;
    QString m_bodyStyle;
};
