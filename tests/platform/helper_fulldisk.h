#pragma once

// A small disk of the test's own (a tmpfs of 256 KiB) that the test fills,
// for what the program does when a disk has no room left. It is mounted in
// a mount namespace of the calling thread, which the programs it starts
// inherit; nothing else on the machine sees it. Needs the right to mount
// (root): the caller skips without it.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// Mounts the disk at folder (made where missing). "" or why not.
inline QString MountSmallDisk(const QString &folder)
{
    static bool ownNamespace = false;
    if (!ownNamespace) {
        if (::unshare(CLONE_NEWNS) != 0
            || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QStringLiteral("no mount namespace of the test's own");
        ownNamespace = true;
    }
    if (!QDir().mkpath(folder)
        || ::mount("quorvel-full", QFile::encodeName(folder).constData(), "tmpfs",
               MS_NOSUID | MS_NODEV, "size=256k,mode=0755")
            != 0)
        return QStringLiteral("no disk could be mounted");
    return QString();
}

inline void UnmountSmallDisk(const QString &folder)
{
    ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
}

// Fills the disk of folder with a file "filler" there until it takes no
// more, then gives back roomLeft bytes (whole blocks of 4096). "" or why
// not.
inline QString FillDisk(const QString &folder, qint64 roomLeft = 0)
{
    QFile filler(folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return QStringLiteral("the disk cannot be filled");
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) { }
    if (roomLeft > 0 && !filler.resize(filler.size() - roomLeft))
        return QStringLiteral("no room could be given back");
    return QString();
}
