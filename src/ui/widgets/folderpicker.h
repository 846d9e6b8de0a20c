#pragma once

// The folder picker: the desktop's folder dialog, modal over its owner. After
// IDOK the chosen folder is in m_szSelectedPath.

#include "ui/messageboxflags.h"

#include <QString>

class QFileDialog;
class QWidget;

// Browse flags callers pass (kept for their meaning; the dialog always lets
// the user type a path and always has the current style).
inline constexpr unsigned BIF_STATUSTEXT = 0x04;
inline constexpr unsigned BIF_EDITBOX = 0x10;
inline constexpr unsigned BIF_NEWDIALOGSTYLE = 0x40;

class CFolderDialog
{
public:
    // initialFolder empty: the dialog opens at its default place.
    CFolderDialog(const QString &title, const QString &initialFolder, QWidget *owner,
        unsigned flags = BIF_EDITBOX | BIF_NEWDIALOGSTYLE);
    virtual ~CFolderDialog() = default;

    // IDOK with m_szSelectedPath set, IDCANCEL when the user cancelled, -1
    // when the choice is not a folder of the file system.
    int DoModal();

    QString m_szInitialFolder;
    QString m_szSelectedPath;

protected:
    // Called with the dialog before it runs (tests answer it here).
    virtual void OnInitialized(QFileDialog &dialog);

private:
    QString m_title;
    QWidget *m_owner;
    unsigned m_flags;
};
