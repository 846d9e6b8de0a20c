/*
 * Compares a script with the files of its project and writes the differences as HTML text. Two of
 * the checks walk the script rows and look for outlines or voice files, while the third walks the
 * voice folders and looks each file up in a set of the script's voice items. The walks report
 * through a few helpers that accept a null progress sink. A cancelled walk leaves its loop and
 * still builds the report from the lines gathered so far.
 */
#include "bookgen/scriptchecks.h"

#include "base/helpers.h"
#include "base/stringarrayex.h"
#include "bookgen/scriptparsing.h"
#include "platform/sinks.h"
#include "project/bookinfo.h"
#include "script/scriptlist.h"
#include "script/scripttext.h"
#include "ui/htmlconvert.h"

#include <QDir>
#include <QSet>

namespace {

void setRange(ProgressSink *progress, int upper)
{
    if (progress)
        progress->setRange(0, upper);
}

void setText(ProgressSink *progress, const QString &text)
{
    if (progress)
        progress->setText(text);
}

// Steps and answers whether the walk goes on.
bool stepOn(ProgressSink *progress)
{
    // Without a sink nobody can cancel, so the walk goes on.
    if (!progress)
        return true;
    progress->step();
    return !progress->isCancelled();
}

// The items of every voice cell, case-folded: a voice file is used when its
// id is one of them.
QSet<QString> voiceItems(const CScriptList &script)
{
    QSet<QString> items;
    for (int row = 0; row < script.GetItemCount(); ++row) {
        const QString cell = script.GetItemText(row, SCRIPT_COL_VOICE);
        // Splits at the half-width and the full-width comma and semicolon, since authors type
        // both.
        for (const QString &item :
            scripttext::splitItems(cell, { u',', u';', QChar(0xFF0C), QChar(0xFF1B) }))
            items.insert(item.toCaseFolded());
    }
    return items;
}

// The "*.mp3" files of a folder in name order, any letter case of the
// extension, as the Windows folder walk finds them.
QStringList voiceFilesIn(const QString &folder)
{
    // A missing folder counts as one without voices and adds nothing to the report.
    if (folder.isEmpty() || !FolderExists(folder))
        return {};
    return QDir(folder).entryList(
        { QStringLiteral("*.mp3") }, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
}

} // namespace

QString CompareOutlineCounts(
    const CScriptList &script, const QString &projectFolder, ProgressSink *progress)
{
    // Counting page outlines needs only the project folder, so an empty BookInfo is enough here.
    const CScriptRowParser parser(script, BookInfo(), projectFolder);
    QString study;
    QString quiz;
    setRange(progress, script.GetItemCount());
    for (int row = 0; row < script.GetItemCount(); ++row) {
        setText(progress, QStringLiteral("正在解析第%1行脚本").arg(row + 1));
        const QString keyword = script.GetItemText(row, SCRIPT_COL_NUMBER);
        const bool isPage = keyword.compare(u"page", Qt::CaseInsensitive) == 0;
        const bool isQuiz = keyword.compare(u"quiz", Qt::CaseInsensitive) == 0;
        if (!isPage && !isQuiz)
            continue;
        const QString reference = script.GetItemText(row, SCRIPT_COL_ATTR);
        const int first = ParsePageNumber(reference, true);
        const int second = ParsePageNumber(reference, false);
        // The last argument asks for distinct numbers: an outline drawn as three shapes with one
        // number counts once, and so does a number found on both pages of a pair.
        const int actual = parser.CountPageOutlines(
            first, second, isQuiz ? OUTLINE_FILE_QUIZ : OUTLINE_FILE_STUDY, true);
        const int expected = script.CountSectionOutlines(row);
        // The line goes to the text of its own mode, so the report stays grouped even when page
        // and quiz sections alternate in the script.
        if (actual != expected) {
            (isQuiz ? quiz : study)
                += QStringLiteral("<br>页%1-%2实际勾勒数:<font color=red>%3</font>"
                                  "与应勾勒数:<font color=red>%4</font>不等")
                       .arg(first)
                       .arg(second)
                       .arg(actual)
                       .arg(expected);
        }
        if (!stepOn(progress))
            break;
    }
    QString report;
    if (!study.isEmpty())
        report += QStringLiteral("<h2>学习模式:</h2><br>") + study;
    if (!quiz.isEmpty())
        report += QStringLiteral("<br><h2>测验模式:</h2><br>") + quiz;
    return report;
}

QString FindMissingVoices(const CScriptList &script, ProgressSink *progress)
{
    QString report;
    CStringArrayEx missing;
    int idCount = 0;
    // Counts every id it is asked about, but gathers missing ones without repeats: one missing id
    // used in two rows gives two report lines, a missing count of 1 and an id count of 2.
    const auto check = [&](const QString &id) {
        ++idCount;
        const QString path = script.GetVoiceFilePath(id);
        if (!path.isEmpty() && FileExists(path))
            return;
        report += QStringLiteral("<br>语音id:<font color=red>%1</font>对应的语音不存在;")
                      .arg(HtmlEscape(id));
        missing.AddUnique(id);
    };

    setRange(progress, script.GetItemCount());
    for (int row = 0; row < script.GetItemCount(); ++row) {
        setText(progress, QStringLiteral("正在分析%1行脚本").arg(row + 1));
        const QString voice = script.GetItemText(row, SCRIPT_COL_VOICE);
        // Cells holding this marker are left out of both the report and the id count.
        if (voice.isEmpty() || voice.contains(u"p999_999_"))
            continue;
        // The ids as the voices are taken: "apple;cat" names two voices
        // however it is separated. An empty item plays nothing and names
        // none; notes without a separator are looked for as written.
        const VoiceCell parsed = ParseVoiceCell(voice, script.IsFolderRow(row));
        if (parsed.count() > 0 && !parsed.noteDigits) {
            for (const QString &item : parsed.items) {
                if (!item.isEmpty())
                    check(item);
            }
        } else {
            check(voice);
        }
        if (!stepOn(progress))
            break;
    }
    // The totals are added only behind at least one finding, because an empty report tells the
    // caller that nothing is missing.
    if (!report.isEmpty())
        report += QStringLiteral("<br><br>不存在语音数目=%1,相应ID数=%2;")
                      .arg(missing.size())
                      .arg(idCount);
    return report;
}

QString FindUnusedVoiceFiles(
    const CScriptList &script, const QString &projectFolder, ProgressSink *progress)
{
    // Built once before the folders are walked, so each file costs one lookup. Both sides are
    // case-folded: "Apple.mp3" is used when a cell names "apple".
    const QSet<QString> used = voiceItems(script);
    QString report;
    // The range is fixed, as the files are listed only inside the loop; the bar shows activity and
    // not an exact share.
    setRange(progress, 1000);
    for (const QString &language : { QStringLiteral("eng"), QStringLiteral("chn") }) {
        const QString folder = ResolveScriptName(projectFolder, language);
        for (const QString &name : voiceFilesIn(folder)) {
            const QString path = JoinPath(folder, name);
            const QString id = GetFileNameOfPath(name, false);
            // The link carries the full path in its folder attribute, while the visible text shows
            // only the language and the id.
            if (!used.contains(id.toCaseFolded()))
                report += QStringLiteral("<br>语音<a folder='%1'>ID(%2)%3</a>不存在于脚本中<br>")
                              .arg(HtmlEscape(path), language, HtmlEscape(id));
            setText(progress, id);
            if (!stepOn(progress))
                break;
        }
    }
    return report;
}
