#pragma once

// The quiz type of a whole book (书本点击 / 屏幕点击): every quiz row of the
// point-read script gets the type's default attribute, and the book record
// follows when any row changed.

#include <QString>

class CScriptList;
struct BookInfo;

struct QuizTypeResult
{
    int changedRows = 0;
    // The book record was written with the new type.
    bool recordWritten = false;
    // Why the script or the book record could not be written; "" when all
    // that had to be written was.
    QString error;
};

// type: 0 book click, 1 screen click. The record in the project file and
// *info change only together: a record that could not be written leaves
// *info as it was.
QuizTypeResult SetBookQuizType(
    CScriptList &script, int type, const QString &projectFile, BookInfo *info);
