#pragma once

// Another instance of the program may have the same project open (an author
// double-clicks a project while a book is generating): its saves, its
// unfinished book and its scratch files are then live, even though they look
// like what a killed run leaves behind. Every process that has a folder
// open as its project says so with a shared lock on the folder itself (a
// descriptor of its real place, no file inside it), which the system drops
// when the process ends. Clearing leftovers needs the folder alone: an
// exclusive lock, which only comes when no other process holds it.

#include <QString>

#include <functional>
#include <memory>

// Held while this process has the folder open; released when the last hold
// of it goes. Two holds of one folder (by any spelling) share one lock.
class FolderHold
{
public:
    ~FolderHold();
    FolderHold(const FolderHold &) = delete;
    FolderHold &operator=(const FolderHold &) = delete;

    // The folder's real place, without a final '/'.
    const QString &folder() const { return m_folder; }

private:
    friend std::shared_ptr<FolderHold> HoldFolder(const QString &folder);
    friend bool RunIfFolderAlone(const QString &folder, const std::function<void()> &run);
    FolderHold(QString folder, int descriptor);

    QString m_folder;
    int m_descriptor;
};

// Marks folder as open in this process until the hold is dropped. Waits
// while another process is clearing it. Null when the folder cannot be
// opened.
std::shared_ptr<FolderHold> HoldFolder(const QString &folder);

// Runs run() while no other process holds folder, and returns true; returns
// false without running it when another process has the folder open (or
// it cannot be opened). This process's own hold does not count, and it is
// kept. Meanwhile no other process can take hold of the folder.
bool RunIfFolderAlone(const QString &folder, const std::function<void()> &run);
