#pragma once

// Saving the outline list into the outline files, the question before
// anything drops unsaved outlines, the auto-save that keeps ".tmp~" recovery
// copies after every edit, and restoring such a copy after a crash. The main
// frame's commands are thin entries into this class.

#include "pageview/outlineprompter.h"
#include "pageview/pagegrid.h"

#include <QSet>
#include <QString>

class COutlineList;

// What a save needs to know of the moment, gathered on the user-interface
// thread by the host.
struct OutlineSaveContext
{
    // The outline files of the shown pages; "" for a side without one.
    QString leftPath;
    QString rightPath;
    int workMode = 0;
    int bookLayout = 1;
    const PageGrid *grids = nullptr; // left and right
};

// The main frame's side: questions, the page view's pending edit, the status
// line and the run log.
class OutlineSaveHost : public OutlinePrompter
{
public:
    virtual OutlineSaveContext saveContext() = 0;
    // Applies an unfinished move or resize of the page view to its row.
    virtual void commitPendingEdit() { }
    // Status pane 59148.
    virtual void setStatusText(const QString &text) { Q_UNUSED(text) }
    // The monthly run log.
    virtual void writeRunLog(const QString &line);
    // False while the program ends with nobody there to press a button (a
    // signal, the session's end): what would be shown or asked goes to the
    // run log instead, with the answer taken in its place.
    virtual bool anyoneToAsk() { return true; }
};

class OutlineSaver
{
public:
    // modified is the program's "outline list has unsaved changes" flag.
    OutlineSaver(COutlineList &list, OutlineSaveHost &host, bool &modified);

    enum class Recovery {
        NoCopy,
        Declined, // the copy stays; the question comes again next time
        Restored,
        Failed, // the copy stays and the outline file is as it was
    };

    // The save command: writes the list into the outline files (asking before
    // replacing them), then drops the recovery copies and clears the modified
    // flag. True on success; layout 3 writes nothing and returns false.
    bool OnSaveOutlines();

    // IdYes, IdNo or IdCancel; a caller stops on IdCancel, which a save that
    // failed gives too, and so does any answer but Yes and No (a box closed
    // without one) or nobody there to answer.
    int AskSaveOutlines();

    // Saves for an action that goes on only with the outlines in their
    // files: false when the save failed (it has said why).
    bool SaveForAction();

    // With save, writes the recovery copies and returns non-zero on success;
    // a failure is told once for the pages shown, in a box, the status line
    // and the run log. Without save, deletes the copies and returns 0.
    // Anything at a copy's name that is no plain file (a link, a named pipe,
    // a folder, a device) is not one of the program's copies: it is never
    // written through, replaced or deleted.
    int AutoSaveOutlines(bool save);

    bool CopySingleFile(const QString &source, const QString &destination, bool ask);

    // When the outline file has a recovery copy, offers to restore it. The copy
    // is deleted only after it was copied back whole. Something at the copy's
    // name that is no plain file (a link, also one to another file of the
    // project, a pipe, a folder) is never offered; the author is told so once.
    // The page loader calls it just before it reads the file: what the file
    // then holds is noted as what this window read of it (COutlineList::
    // SeenOutlineFiles), so that a save tells another window's change.
    Recovery RecoverOutlineFile(const QString &outlinePath);

private:
    Recovery recover(const QString &outlinePath);
    int ask(const QString &text, unsigned type, const QString &caption, bool html = false);
    void removeCopy(const QString &copy);
    void reportAutoSaveFailure(
        const QString &leftCopy, const QString &rightCopy, const QString &error);

    COutlineList &m_list;
    OutlineSaveHost &m_host;
    bool &m_modified;
    // The recovery copies of the pages whose failed auto-save was told.
    QString m_autoSaveFailureTold;
    // Copies that are no plain file, told once each.
    QSet<QString> m_foreignCopiesTold;
};
