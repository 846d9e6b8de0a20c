#pragma once

// The "浏览器" pane: shows local files (the month's run log, reports). Blank
// until the main frame navigates it.

#include <QTextBrowser>

class CWebBrowserView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit CWebBrowserView(QWidget *parent = nullptr);

    // Shows a local file: text files as they are (UTF-8), HTML as HTML.
    // Returns false, leaving the pane as it was, when the file cannot be read.
    bool Navigate(const QString &path);
    QString CurrentPath() const { return m_path; }

private:
    QString m_path;
};
