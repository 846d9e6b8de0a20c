/*
 * Keeps the label's settings in fields and builds the shown document from them. The setters for
 * text, link style, body style and text colour store their value and call render(), which sets the
 * whole document again, so they may be called in any order. The background takes another way,
 * through the palette's Base colour, and needs no new document. Clicked links come to
 * OnLinkClicked(), which hands the openable ones to the desktop.
 */
#include "ui/widgets/htmlstatic.h"

#include "ui/htmlconvert.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QScrollBar>
#include <QUrl>

CHtmlStatic::CHtmlStatic(const QString &text, QWidget *parent)
    : QTextBrowser(parent)
    , m_crText(colorRefFromColor(palette().color(QPalette::WindowText)))
    , m_crBk(colorRefFromColor(palette().color(QPalette::Button)))
{
    setFrameShape(QFrame::NoFrame);
    // The browser would load a file link (or a relative one) into the label
    // itself, in place of the report.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &CHtmlStatic::OnLinkClicked);
    setReadOnly(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::NoWrap);
    verticalScrollBar()->setSingleStep(40);
    // A COLORREF holds blue in its high byte, so 0xFF0000 is pure blue. This call already renders
    // once, with m_strText still empty.
    SetLinkStyles(0xFF0000, false, 0xFF0000, true);
    SetBkColor(m_crBk);
    SetHtmlText(text);
}

void CHtmlStatic::SetHtmlText(const QString &text)
{
    m_strText = text;
    render();
}

void CHtmlStatic::SetLinkStyles(
    COLORREF linkColor, bool linkUnderlined, COLORREF hoverColor, bool hoverUnderlined)
{
    Q_UNUSED(hoverColor);
    Q_UNUSED(hoverUnderlined); // Qt's rich text has no hover state for links
    m_linkStyle = QStringLiteral("a { color:%1; text-decoration:%2; }")
                      .arg(HtmlColor(linkColor),
                          linkUnderlined ? QStringLiteral("underline") : QStringLiteral("none"));
    render();
}

void CHtmlStatic::SetBodyStyle(int sizePx, const QString &face, COLORREF color)
{
    m_bodyStyle = QStringLiteral("body { font-size:%1px; color:%2; font-family:%3; }")
                      .arg(sizePx)
                      .arg(HtmlColor(color), face.isEmpty() ? QStringLiteral("宋体") : face);
    render();
}

void CHtmlStatic::SetBkColor(COLORREF color)
{
    m_crBk = color;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, colorFromColorRef(color));
    setPalette(pal);
    setAutoFillBackground(m_nBkMode == 2);
    viewport()->update();
}

void CHtmlStatic::SetBkMode(int mode, bool force)
{
    // With force the palette is set again even if the mode stays the same.
    if (mode != m_nBkMode || force) {
        m_nBkMode = mode;
        SetBkColor(m_crBk);
    }
}

void CHtmlStatic::SetWordWrap(bool wrap)
{
    setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

void CHtmlStatic::EnableVScroll(bool enable)
{
    setVerticalScrollBarPolicy(enable ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void CHtmlStatic::SetTextColor(COLORREF color)
{
    m_crText = color;
    render();
}

void CHtmlStatic::SetMargins(int x, int y)
{
    setViewportMargins(x, y, x, y);
}

bool CHtmlStatic::IsOpenableLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https" || scheme == u"mailto")
        return true;
    if (scheme != u"file")
        return false;
    // A file link shows the file; it never starts a program.
    const QFileInfo info(url.toLocalFile());
    if (info.isDir())
        return true;
    // A .desktop file can start a program without its executable bit being set, so the suffix is
    // tested too, in any letter case. A path that does not exist fails isFile() and is refused.
    return info.isFile() && !info.isExecutable()
        && info.suffix().compare(u"desktop", Qt::CaseInsensitive) != 0;
}

void CHtmlStatic::OnLinkClicked(const QUrl &url)
{
    if (IsOpenableLink(url))
        QDesktopServices::openUrl(url);
}

void CHtmlStatic::render()
{
    // The default style sheet affects only HTML set after it, so it has to come before setHtml(),
    // and a changed style needs the whole text set again.
    document()->setDefaultStyleSheet(m_linkStyle + m_bodyStyle);
    // The two-argument arg() fills both places in one pass, so a "%1" within the text stays as it
    // is.
    setHtml(QStringLiteral("<font color=\"%1\">%2</font>")
                .arg(HtmlColor(m_crText), ConvertHtmlDialect(m_strText)));
}
