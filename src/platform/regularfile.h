#pragma once

// Reading a file by its name without waiting for ever on something that is
// no file: opening a named pipe for reading waits until a writer comes, and
// a device may never answer. Every file the program reads at its start,
// when it opens a project or makes a book is opened this way.

#include <QFile>
#include <QString>

// Opens path for reading without waiting, follows a link, and only when it
// leads to a regular file: what is there is looked at first, and anything
// else (a device, a named pipe, a terminal) is refused without being
// opened. The descriptor is the file looked at, whatever is put at the name
// meanwhile, and waits on reads again, as a file's descriptor does. -1
// otherwise, with *error saying why: what is there ("… 是一个命名管道(FIFO),
// 不是普通文件", a link to nothing in DanglingLinkText's words), that it was
// replaced, or the system's reason ("文件或文件夹不存在", "没有读取的权限",
// ...). *size, when given, gets the file's size at
// the opening.
int OpenRegularFileForReading(
    const QString &path, QString *error = nullptr, qint64 *size = nullptr);

// The same for a file that must be the one at the name itself (a lock
// file): a link there is refused as what it is ("… 是一个链接,不是普通文件"),
// never followed.
int OpenRegularFileAtName(const QString &path, QString *error = nullptr);

// What is at path, links followed, when something is there that is no
// regular file (NotAFileText's words); "" for a file or nothing. For the
// callers that pass over what is no file as if it were missing.
QString NotARegularFileText(const QString &path);

// "… 是一个链接,它指向的文件不存在" when path is a link whose end leads to
// nothing; "" for anything else. A read of such a name fails as of a
// missing file, which would hide from the author that a link stands there.
QString DanglingLinkText(const QString &path);

// What stands at path, links followed, where a folder is wanted and none is
// there: a link to nothing, a file ("… 是一个文件,不是文件夹"), anything else
// as NotAFileText names it ("… 是一个命名管道(FIFO),不是文件夹"), the
// system's reason when nothing is there; "" for a folder.
QString NotAFolderText(const QString &path);

// A QFile whose open() for reading goes through OpenRegularFileForReading:
// anything but a regular file fails to open, and errorString() says what is
// there. Written through it nothing is: opening for writing fails.
class RegularFile : public QFile
{
public:
    using QFile::QFile;
    bool open(OpenMode mode) override;
    void close() override;
    // The name it was opened by, while it is open by its descriptor.
    QString fileName() const override;

private:
    QString m_openedName;
};
