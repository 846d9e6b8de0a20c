#pragma once

// A book's folder for the script dialog's dictionary command, and the word
// its dictionaries are made of.

#include "app/appstate.h"
#include "script/scriptlist.h"

#include <QDir>
#include <QString>

// The book's folder below projects (folder, ending in '/'), named by
// g_projectFolder, with its script of one page row in script/ (script): the
// dictionary goes into the folder above the script's. False when either
// could not be made.
struct DictionaryProject
{
    bool make(const QString &projects)
    {
        folder = projects + QStringLiteral("/书本/");
        script = folder + QStringLiteral("script/词典.script");
        CScriptList main;
        main.InsertItem(0, QStringLiteral("page"));
        if (!QDir().mkpath(folder + QStringLiteral("script")) || !main.SaveScriptFile(script))
            return false;
        g_projectFolder = folder;
        return true;
    }

    QString folder;
    QString script;
};

// words, emptied, holds the one word apple (苹果).
inline void SetAppleWord(CScriptList &words)
{
    words.DeleteAllItems();
    words.InsertItem(0, QStringLiteral("apple"));
    words.SetItemText(0, SCRIPT_COL_TEXT, QStringLiteral("苹果"));
}
