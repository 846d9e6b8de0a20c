#include "platform/folderlock.h"

#include "platform/savefile.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The folders this process holds, by real place. A flock belongs to one
// open descriptor: a second descriptor of a held folder would stand against
// this process's own hold, so every hold of a folder shares one.
QMutex g_holdsMutex;
std::map<QString, std::weak_ptr<FolderHold>> g_holds;

QString realFolder(const QString &folder)
{
    if (folder.isEmpty())
        return QString();
    QString real = RealPlace(folder);
    while (real.size() > 1 && real.endsWith(u'/'))
        real.chop(1);
    return real;
}

int openFolder(const QString &real)
{
    return ::open(QFile::encodeName(real).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool lock(int descriptor, int operation)
{
    int status;
    do
        status = ::flock(descriptor, operation);
    while (status != 0 && errno == EINTR);
    return status == 0;
}

// This process's hold of the folder, if any; g_holdsMutex is locked.
std::shared_ptr<FolderHold> ownHold(const QString &real)
{
    const auto it = g_holds.find(real);
    return it == g_holds.end() ? nullptr : it->second.lock();
}

} // namespace

FolderHold::FolderHold(QString folder, int descriptor)
    : m_folder(std::move(folder))
    , m_descriptor(descriptor)
{ }

FolderHold::~FolderHold()
{
    {
        QMutexLocker locker(&g_holdsMutex);
        const auto it = g_holds.find(m_folder);
        if (it != g_holds.end() && it->second.expired())
            g_holds.erase(it);
    }
    ::close(m_descriptor);
}

std::shared_ptr<FolderHold> HoldFolder(const QString &folder)
{
    const QString real = realFolder(folder);
    if (real.isEmpty())
        return nullptr;
    std::shared_ptr<FolderHold> hold; // released after the mutex, never under it
    QMutexLocker locker(&g_holdsMutex);
    hold = ownHold(real);
    if (hold)
        return hold;
    const int descriptor = openFolder(real);
    if (descriptor < 0)
        return nullptr;
    // Blocks only while another process clears the folder: a short wait.
    if (!lock(descriptor, LOCK_SH)) {
        ::close(descriptor);
        return nullptr;
    }
    hold.reset(new FolderHold(real, descriptor));
    g_holds[real] = hold;
    return hold;
}

bool RunIfFolderAlone(const QString &folder, const std::function<void()> &run)
{
    const QString real = realFolder(folder);
    if (real.isEmpty())
        return false;
    std::shared_ptr<FolderHold> held; // released after the mutex, never under it
    QMutexLocker locker(&g_holdsMutex);
    held = ownHold(real);
    if (held) {
        // The own hold turns exclusive and back. The system drops the shared
        // lock when the exclusive one is refused: it is taken again at once.
        const bool alone = lock(held->m_descriptor, LOCK_EX | LOCK_NB);
        if (alone)
            run();
        lock(held->m_descriptor, LOCK_SH);
        return alone;
    }
    const int descriptor = openFolder(real);
    if (descriptor < 0)
        return false;
    const bool alone = lock(descriptor, LOCK_EX | LOCK_NB);
    if (alone)
        run();
    ::close(descriptor);
    return alone;
}
