#pragma once

// A prompter that answers from a script and records every message, for the
// tests of the outline list and the saver.

#include "pageview/outlinesaver.h"

#include <QList>
#include <QStringList>

class ScriptedPrompter : public OutlineSaveHost
{
public:
    int showMessage(
        const QString &text, unsigned type, const QString &caption, bool html = false) override
    {
        texts.append(text);
        captions.append(caption);
        types.append(type);
        htmlFlags.append(html);
        if (!answers.isEmpty())
            return answers.takeFirst();
        return (type & 0xF) == OutlinePrompter::Ok ? OutlinePrompter::IdOk : OutlinePrompter::IdNo;
    }

    OutlineSaveContext saveContext() override { return context; }
    void commitPendingEdit() override { ++commits; }
    void setStatusText(const QString &text) override { status = text; }
    void writeRunLog(const QString &line) override { logLines.append(line); }

    QList<int> answers;
    QStringList texts;
    QStringList captions;
    QList<unsigned> types;
    QList<bool> htmlFlags;
    OutlineSaveContext context;
    int commits = 0;
    QString status;
    QStringList logLines;
};
