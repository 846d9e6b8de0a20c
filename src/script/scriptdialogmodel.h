#pragma once

// What the script dialog decides without a window: which rows a search or a
// go-to finds, what the check command reports, and the choices and help
// texts of the columns. The dialog (script/widgets/scriptdialog.h) shows the results.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class CScriptList;

// Column choice of a search: 0 all columns, k only column k - 1.
QList<int> FindScriptRows(
    const CScriptList &list, const QString &text, bool matchCase, int columnChoice);

enum class ScriptGotoKind { Page = 0, Row = 1, Quiz = 2 };

struct ScriptGotoResult
{
    // The row to select; -1 when none (the message says why, or nothing
    // is said when the row simply does not exist).
    int row = -1;
    QString message;
};
ScriptGotoResult FindScriptGotoRow(const CScriptList &list, int number, ScriptGotoKind kind);

struct ScriptCheckError
{
    int row;
    int column;
    QString text;
};
// The typical errors of a script, in row order. progress (may be empty) is
// told of every row before it is examined.
QList<ScriptCheckError> CheckScriptRows(
    const CScriptList &list, const std::function<void(int row)> &progress = {});

// The 36 choices of the voice-attribute column, in their order.
QStringList VoiceAttrChoices();

// The help shown for a right click on a column; numberCell is column 0 of
// the clicked row. "\n" separates lines; "" for columns without help.
QString ScriptColumnHelp(int column, const QString &numberCell);
