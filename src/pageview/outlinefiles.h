#pragma once

// Outline files: one per page picture, study outlines in oliFile/<title>.oli,
// quiz outlines in oliTest/<title>.olit, each a flat array of 56-byte
// OutlineRecords with no header. The book generator reads them back, so
// nothing but whole records is ever written: the shown ones in ascending
// number order, the ones the program does not show where they were.

#include "pageview/outlinerecord.h"
#include "platform/diskversion.h"

#include <QByteArray>
#include <QList>
#include <QString>

class OutlinePrompter;

// The title of a page's picture and outline files: "p%03d" for body pages,
// "f%02d" of the absolute value for front-matter (negative) pages.
QString OutlinePageTitle(int page);

// Project folders come from Windows, where names match in any letter case:
// path itself when it exists or when its folder holds no file of that name
// in another case; else that file, so that it is read and written instead
// of a second file beside it.
QString FindFileNoCase(const QString &path);

// projectFolder ends with '/'. Mode 0 gives the study file, mode 1 the quiz
// file, any other mode "". The folder and the file are found without regard
// to case; a file that exists in no case is named as written.
QString OutlineFileForPage(const QString &projectFolder, int page, int mode);

// The outline file of a page picture, titled after the picture's file name
// and found as OutlineFileForPage finds it. Modes 0 and 2 give the study
// file, mode 1 the quiz file; an empty title "".
QString OutlineFileForImage(const QString &projectFolder, const QString &picturePath, int mode);

// The outline file of a book page whose picture is picturePath (as
// OutlineFileForImage). A page whose picture is missing ("") keeps its
// outline file under the page's own name (OutlineFileForPage; modes 0 and
// 2 the study file): the records in it were outlined on the picture and
// are still the page's.
QString PageOutlineFile(
    const QString &projectFolder, int page, const QString &picturePath, int mode);

// What the book's log says of a page whose picture is missing while its
// outline file holds records: the picture is named, the records are kept.
QString MissingPagePictureText(int page, const QString &outlineFile, int records);

// The recovery copy that auto-save keeps until the next save (found in any
// case, as the outline file is).
QString RecoveryCopyPath(const QString &outlinePath);

// The outline file a recovery copy stands for; any other path as it is.
QString OutlineFileOfCopy(const QString &path);

// A record of an outline file that the program does not show: a shape type
// above 4 or a page side other than 1 and 2. The book refers to outlines by
// their index in the file, so such a record stays in the file byte for byte
// at its index, and the records after it keep theirs.
struct KeptOutlineRecord
{
    int index = 0;
    QByteArray bytes; // OutlineRecord::Size bytes as read

    friend bool operator==(const KeptOutlineRecord &, const KeptOutlineRecord &) = default;
};

// The records of an outline file: those shown, those kept aside, and the
// length of a tail shorter than a record, which is ignored; problemText says
// so in one message.
struct OutlineFileContent
{
    QList<OutlineRecord> records;
    QList<KeptOutlineRecord> keptRecords; // ascending index
    int trailingBytes = 0;

    bool isDamaged() const { return !keptRecords.isEmpty() || trailingBytes > 0; }
    QString problemText(const QString &path) const;
};

// True for the shape types and sides this program shows.
bool IsValidOutlineRecord(const OutlineRecord &record);

OutlineFileContent ParseOutlineFile(const QByteArray &bytes);

// Fails with an error text when the file cannot be read; a missing file is a
// failure the page loader treats as "no outlines".
bool ReadOutlineFile(const QString &path, OutlineFileContent *content, QString *error);

QByteArray SerializeOutlineRecords(const QList<OutlineRecord> &records);

// The bytes of an outline file: the records in the order given, with every
// kept record at its old index, that is after as many records as stood
// before it in the file. Kept records whose index lies beyond the new end
// follow the last record, in their old order.
QByteArray SerializeOutlineFile(
    const QList<OutlineRecord> &records, const QList<KeptOutlineRecord> &kept);

// Writes the records to a temporary file and renames it over path, so a
// failed write never leaves a truncated outline file. error gets the message
// "创建%s文件失败(错误代号:%d)".
bool WriteOutlineFile(const QString &path, const QList<OutlineRecord> &records, QString *error);

// As WriteOutlineFile, keeping in place the records that the outline file
// path stands for (OutlineFileOfCopy) holds and the program does not show.
// Writes nothing when that file exists but cannot be read, since its kept
// records would be lost. error gets why, in words that name the file.
bool WriteOutlineFileKeeping(
    const QString &path, const QList<OutlineRecord> &records, QString *error);

// As WriteOutlineFileKeeping for an outline file itself, but only while it
// holds `expected`, if anything is expected, and only under its writers'
// lock (WriteFileIfUnchanged): the kept records are those of the file as
// it stands under that lock. *written gets what was written.
GuardedWrite WriteOutlineFileIfUnchanged(const QString &path, const QList<OutlineRecord> &records,
    const std::optional<DiskVersion> &expected, DiskVersion *written, QString *error);

// Copies the whole of source over destination (written to a temporary file and
// renamed). With ask and an existing destination the author is asked first;
// No leaves the destination as it was. True when all was copied; else
// *error says why (not when the author said No).
bool CopySingleFile(const QString &source, const QString &destination, bool ask,
    OutlinePrompter *prompter, QString *error = nullptr);
