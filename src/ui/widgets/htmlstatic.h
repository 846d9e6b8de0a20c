#pragma once

// A label whose text is in the program's HTML dialect (ui/htmlconvert.h),
// with live links, optional word wrap and an optional vertical scroll bar.
// The main frame's information and next-outline panes and the about box use
// it. A link never replaces the label's text: a click opens it outside (web
// and mail links, and local files and folders that are not programs) or does
// nothing.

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

    // Whether a click on a link with this target opens it outside.
    static bool IsOpenableLink(const QUrl &url);

private:
    void OnLinkClicked(const QUrl &url);
    void render();

    QString m_strText;
    COLORREF m_crText;
    COLORREF m_crBk;
    int m_nBkMode = 2;
    QString m_linkStyle;
    QString m_bodyStyle;
};
