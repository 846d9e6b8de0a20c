/*
 * Loads the beginning of a local file into a text browser, as HTML or plain text depending on the
 * suffix.
 */
#include "ui/widgets/webbrowserview.h"

#include "platform/regularfile.h"

#include <QFile>
#include <QFileInfo>

CWebBrowserView::CWebBrowserView(QWidget *parent)
    : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("Web Browser"));
    setOpenExternalLinks(true);
    setOpenLinks(true);
}

bool CWebBrowserView::Navigate(const QString &path)
{
    // Opened before the view is touched, so a failed open leaves the old content and m_path in
    // place.
    RegularFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Logs can grow for a month; a view never needs more than a few megabytes.
    const QByteArray data = file.read(8 * 1024 * 1024);
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString text = QString::fromUtf8(data);
    if (suffix == QLatin1String("htm") || suffix == QLatin1String("html"))
        setHtml(text);
    else
        setPlainText(text);
    m_path = path;
    return true;
}
