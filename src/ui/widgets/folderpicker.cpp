/*
 * Runs a modal folder dialog and turns its outcome into a return code. The selected path is
 * written only on IDOK, so after a cancel or -1 it keeps its earlier value.
 */
#include "ui/widgets/folderpicker.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

CFolderDialog::CFolderDialog(
    const QString &title, const QString &initialFolder, QWidget *owner, unsigned flags)
    : m_szInitialFolder(initialFolder)
    , m_title(title)
    , m_owner(owner)
    , m_flags(flags)
{ }

void CFolderDialog::OnInitialized(QFileDialog &) { }

int CFolderDialog::DoModal()
{
    // Without an owner the active window takes its place, if there is one.
    QWidget *owner = m_owner ? m_owner : QApplication::activeWindow();
    QFileDialog dialog(owner, m_title);
    dialog.setObjectName(QStringLiteral("folderDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!m_szInitialFolder.isEmpty())
        dialog.setDirectory(m_szInitialFolder);
    // Called after the settings above, so an override can still change them.
    OnInitialized(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return IDCANCEL;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || !QFileInfo(chosen.first()).isDir())
        return -1;
    m_szSelectedPath = chosen.first();
    return IDOK;
}
