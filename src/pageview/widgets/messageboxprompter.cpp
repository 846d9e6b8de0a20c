/*
 * Escapes plain text before newlines become break tags, since the reverse order would escape the
 * tags too; HTML text skips the escaping.
 */
#include "pageview/widgets/messageboxprompter.h"

#include "ui/htmlconvert.h"
#include "ui/widgets/htmlmessagebox.h"

int MessageBoxPrompter::showMessage(
    const QString &text, unsigned type, const QString &caption, bool html)
{
    QString shown = text;
    if (!html)
        shown = HtmlEscape(text);
    shown.replace(u'\n', QStringLiteral("<br>"));
    CHtmlMessageBox box;
    return box.ShowMessage(shown, type, m_owner, caption);
}
