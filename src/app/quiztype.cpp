#include "app/quiztype.h"

#include "project/bookinfo.h"
#include "project/projectfile.h"
#include "script/scriptlist.h"

QuizTypeResult SetBookQuizType(
    CScriptList &script, int type, const QString &projectFile, BookInfo *info)
{
    QuizTypeResult result;
    result.changedRows = script.SetDefaultQuizType(type, nullptr);
    if (result.changedRows <= 0)
        return result;
    // The rows are saved as they change, without a word on failure: saved
    // once more here to know. The record follows only a script on disk.
    if (!script.SaveScriptFile(script.ScriptPath())) {
        result.error = QStringLiteral("脚本文件保存失败:%1").arg(script.ScriptPath());
        return result;
    }
    const auto change = [type](BookInfo &record) { record.nQuizType = type == 0 ? 1 : 2; };
    if (!ProjectFile(projectFile).UpdateBookInfo(*info, change, &result.error))
        return result;
    change(*info);
    result.recordWritten = true;
    return result;
}
