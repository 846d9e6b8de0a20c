#pragma once

// The choice lists of the book wizard. They come from zev/书本选项.ini in the
// program folder (sections 书本类型, 培训类型, 课程, 年级, 出版社: the entry
// names in file order, up to the first empty one), or from built-in lists
// when that file has no section at all.

#include <QString>
#include <QStringList>

struct BookOptions
{
    bool fromFile = false;
    QStringList bookTypes; // "未定义" first
    QStringList trainingTypes; // "未定义" first
    QStringList courses;
    QStringList grades;
    QStringList publishers;

    static BookOptions Load(const QString &optionFilePath);
    // zev/书本选项.ini in the given program folder.
    static QString PathIn(const QString &programFolder);
};
