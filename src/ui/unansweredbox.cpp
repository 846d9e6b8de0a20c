#include "ui/unansweredbox.h"

#include "base/runlog.h"
#include "ui/messageboxflags.h"

#include <QTextDocumentFragment>

int UnansweredAnswer(const QList<int> &buttons)
{
    if (buttons.isEmpty())
        return IDCANCEL;
    // 忽略 goes on without the step asked about, as 取消 and 否 do; 确定
    // only acknowledges.
    for (int id : { IDCANCEL, IDNO, IDIGNORE, IDOK }) {
        if (buttons.contains(id))
            return id;
    }
    return buttons.first();
}

int UnansweredAnswerOfType(unsigned type)
{
    switch (type & 0xF) {
    case MB_OK:
        return IDOK;
    case MB_YESNO:
        return IDNO;
    case MB_ABORTRETRYIGNORE:
        return IDIGNORE;
    default: // every other set offers 取消
        return IDCANCEL;
    }
}

namespace {

// The answer as the box's button says it; a box without buttons of its own
// was cancelled.
QString AnswerName(int id)
{
    const MessageBoxButtonText *button = MessageBoxButtonTextOf(id);
    return QString::fromUtf16((button ? button : MessageBoxButtonTextOf(IDCANCEL))->chinese);
}

} // namespace

QString UnansweredBoxLine(
    const QString &caption, const QString &text, bool html, int answer, bool shown)
{
    // Read as the box shows it: markup gone, entities decoded, one line.
    QString said = html ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
    said.replace(u'\n', u' ').replace(QChar::LineSeparator, u' ').replace(QChar::Nbsp, u' ');
    if (!caption.isEmpty())
        said = caption + u'：' + said;
    return QStringLiteral("程序结束时无人应答，%1的提示按“%2”处理:%3")
        .arg(shown ? QStringLiteral("已显示") : QStringLiteral("未显示"), AnswerName(answer), said);
}

int WriteDownUnansweredBox(const QString &caption, const QString &text, bool html, unsigned type)
{
    const int answer = UnansweredAnswerOfType(type);
    WriteMonthlyLog(UnansweredBoxLine(caption, text, html, answer));
    return answer;
}
