/*
 * Fills the book wizard's lists either from the option file or from fixed texts; whether the file
 * has a section decides which. PathIn names the option file, while Load reads whatever path it is
 * given. Grades have a fallback of their own, so that list is filled on both routes.
 */
#include "project/bookoptions.h"

#include "base/helpers.h"
#include "base/inifile.h"

namespace {
QStringList entryNames(const CIniFile &ini, const QString &section)
{
    QStringList names;
    // The section is walked by index without a count, so the first empty name ends it; if entry 0
    // is already empty, the list is empty.
    for (int i = 0;; ++i) {
        const QString name = ini.GetEntryName(section, i);
        if (name.isEmpty())
            break;
        names << name;
    }
    return names;
}

// Without grades no book could pass the wizard's first page, so the program
// carries the grades of the option file it ships.
QStringList builtInGrades()
{
    return { QStringLiteral("学前"), QStringLiteral("一年级"), QStringLiteral("二年级"),
        QStringLiteral("三年级"), QStringLiteral("四年级"), QStringLiteral("五年级"),
        QStringLiteral("六年级"), QStringLiteral("七年级"), QStringLiteral("八年级"),
        QStringLiteral("九年级"), QStringLiteral("高一"), QStringLiteral("高二"),
        QStringLiteral("高三"), QStringLiteral("其他") };
}
} // namespace

QString BookOptions::PathIn(const QString &programFolder)
{
    return JoinPath(programFolder, QStringLiteral("zev/书本选项.ini"));
}

BookOptions BookOptions::Load(const QString &optionFilePath)
{
    BookOptions options;
    const QString undefined = QStringLiteral("未定义");
    const CIniFile ini(optionFilePath);
    options.fromFile = ini.GetSectionCount() > 0;
    if (options.fromFile) {
        // The undefined choice is added here, so it heads the list even when the section gives no
        // names.
        options.bookTypes = QStringList { undefined } + entryNames(ini, QStringLiteral("书本类型"));
        options.trainingTypes
            = QStringList { undefined } + entryNames(ini, QStringLiteral("培训类型"));
        options.courses = entryNames(ini, QStringLiteral("课程"));
        options.grades = entryNames(ini, QStringLiteral("年级"));
        options.publishers = entryNames(ini, QStringLiteral("出版社"));
    } else {
        options.bookTypes = { undefined, QStringLiteral("同步教材"), QStringLiteral("培训教材") };
        options.trainingTypes
            = { undefined, QStringLiteral("剑桥培训"), QStringLiteral("新东方培训") };
        options.courses = { QStringLiteral("英语"), QStringLiteral("语文"), QStringLiteral("物理"),
            QStringLiteral("数学") };
        options.publishers = { undefined };
    }
    // Both branches can arrive here without grades: the fixed lists set none, and a file may have
    // sections but no names under 年级.
    if (options.grades.isEmpty())
        options.grades = builtInGrades();
    return options;
}
