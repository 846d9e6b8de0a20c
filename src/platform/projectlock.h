#pragma once

// A project is edited in one window at a time. The window that opens a
// project holds its folder (the outline, grid and script files there are
// shared by every project file of the folder) for as long as the project is
// open: a flock(2) on a descriptor of the folder opened by this hold alone.
// Such a lock belongs to the open file description, so a second hold of
// the same folder is refused whether it is taken by another program or by
// another window of this one; the system drops it when the hold is let go
// or its process dies, so a killed window keeps nobody out, and no file is
// left behind. A folder is known by its identity (device and inode): any
// project file of it, and any path to it through links, is the same
// project.
//
// Where the file system gives no lock on a folder (ENOLCK, or NFS, which
// makes flock out of byte-range locks and refuses an exclusive one on a
// descriptor not open for writing), nothing is known of other windows: the
// hold is kept without a lock, and its caller says that a second window is
// not kept out.

#include <QString>

#include <sys/types.h>

class ProjectLock
{
public:
    enum class Outcome {
        Taken,
        HeldElsewhere, // another hold has the folder: another window
        NotLockable, // held without a lock; *code gives the system's reason
        NoFolder, // nothing to hold: no folder at that path
    };

    ProjectLock() = default;
    ~ProjectLock();
    ProjectLock(ProjectLock &&other) noexcept;
    ProjectLock &operator=(ProjectLock &&other) noexcept;
    ProjectLock(const ProjectLock &) = delete;
    ProjectLock &operator=(const ProjectLock &) = delete;

    // Lets go of what this holds, then holds folder (links followed)
    // without waiting. Holds nothing after HeldElsewhere and NoFolder.
    Outcome Take(const QString &folder, int *code = nullptr);
    // Lets go of the folder; nothing is written.
    void Release();

    bool IsHeld() const { return m_held; }
    // Held, and by a lock (not NotLockable).
    bool IsLocked() const { return m_fd >= 0; }
    // Why a held folder is not locked (an errno value); 0 when it is.
    int NotLockedReason() const { return m_notLocked; }
    // The folder as it was named to Take.
    const QString &Folder() const { return m_folder; }
    // True when folder is the one held, by whatever path it is named.
    bool Holds(const QString &folder) const;

private:
    int m_fd = -1;
    bool m_held = false;
    int m_notLocked = 0;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    QString m_folder;
};
