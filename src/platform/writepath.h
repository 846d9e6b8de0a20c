#pragma once

// The steps the sources of the contained write path share (savefile.cpp,
// writeplace.cpp, livefile.cpp, setasidefiles.cpp): where an operation on a
// path acts, checked against its root (savefile.h), and the looks at a name
// in a folder held open. For those sources only: every other caller goes
// through savefile.h and writeplace.h.

#include "platform/savefile.h"

#include <QString>

#include <utility>

struct stat;

namespace WritePath {

// The path made absolute and clean, by its name alone.
QString absoluteClean(const QString &path);

// Where a contained operation acts: a name in a folder, both as they really
// are. A folder inside the root is reached from the root without following
// a link, so that nothing swapped in after the check is gone through.
struct Place
{
    QString folder;
    QString name;
    QString root; // the root's real place; empty when the root is no concern
    // The root's own name where it names it through a descriptor
    // ("/proc/self/fd/7"): the root is opened by it, which leads to the
    // very folder however it is moved, never by its real place's name,
    // which a folder moved meanwhile takes away.
    QString rootOpenedBy;
};

// Decides whether an operation on path may go ahead and where it acts.
// followLast: the operation acts on what a final link names (a write), not
// on the link itself (a rename). A path that lies inside root by its name,
// by the name of the root's real place, or really, must really lie inside
// (and not be the root); any other path is not the root's business. False
// with *error ("拒绝<what><path>:<why>") when it may not.
bool placeOf(const QString &what, const QString &path, const WriteFolder &root, bool followLast,
    Place *place, QString *error);

// Opens folder for the *at calls; below root (when not empty) one folder at
// a time, never through a link; the root by rootOpenedBy when given (see
// Place). -1 with errno set on failure.
int openFolder(const QString &folder, const QString &root, const QString &rootOpenedBy = QString());

// placeOf, and the place's folder opened (openFolder): -1 with errno set
// when it cannot be, *why empty where the opening failed.
int openPlace(const QString &what, const QString &path, const WriteFolder &root, bool followLast,
    Place *place, QString *why);

// True, with the refusal in *error, when path names a folder by its form
// ("x/", "x/.", "x/.."): no file is written by such a name.
bool refusedAsFolderName(const QString &what, const QString &path, QString *error);

// What stands at name in the open folder, a link not followed; false when
// nothing does (errno says why).
bool statAt(int folder, const QString &name, struct stat *status);

// True when the two looks are of one file.
bool sameFile(const struct stat &a, const struct stat &b);

// A descriptor closed when it goes.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    { }
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1);

private:
    int m_fd;
};

} // namespace WritePath
