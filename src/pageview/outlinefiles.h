#pragma once

// Outline files: one per page picture, study outlines in oliFile/<title>.oli,
// quiz outlines in oliTest/<title>.olit, each a flat array of 56-byte
// OutlineRecords with no header. The book generator reads them back, so
// nothing but whole records in ascending number order is ever written.

#include "pageview/outlinerecord.h"

#include <QByteArray>
#include <QList>
#include <QString>

class OutlinePrompter;

// The title of a page's picture and outline files: "p%03d" for body pages,
// "f%02d" of the absolute value for front-matter (negative) pages.
QString OutlinePageTitle(int page);

// projectFolder ends with '/'. Mode 0 gives the study file, mode 1 the quiz
// file, any other mode "".
QString OutlineFileForPage(const QString &projectFolder, int page, int mode);

// The outline file of a page picture, titled after the picture's file name.
// Modes 0 and 2 give the study file, mode 1 the quiz file; an empty title "".
QString OutlineFileForImage(const QString &projectFolder, const QString &picturePath, int mode);

// The recovery copy that auto-save keeps until the next save.
QString RecoveryCopyPath(const QString &outlinePath);

// The records of an outline file. A record with a shape type or page side the
// program never writes is left out, and so is a tail shorter than a record;
// problemText says so in one message.
struct OutlineFileContent
{
    QList<OutlineRecord> records;
    int rejectedRecords = 0;
    int trailingBytes = 0;

    bool isDamaged() const { return rejectedRecords > 0 || trailingBytes > 0; }
    QString problemText(const QString &path) const;
};

// True for the shape types and sides this program reads.
bool IsValidOutlineRecord(const OutlineRecord &record);

OutlineFileContent ParseOutlineFile(const QByteArray &bytes);

// Fails with an error text when the file cannot be read; a missing file is a
// failure the page loader treats as "no outlines".
bool ReadOutlineFile(const QString &path, OutlineFileContent *content, QString *error);

QByteArray SerializeOutlineRecords(const QList<OutlineRecord> &records);

// Writes the records to a temporary file and renames it over path, so a
// failed write never leaves a truncated outline file. error gets the message
// "创建%s文件失败(错误代号:%d)".
bool WriteOutlineFile(const QString &path, const QList<OutlineRecord> &records, QString *error);

// Copies the whole of source over destination (written to a temporary file and
// renamed). With ask and an existing destination the author is asked first;
// No leaves the destination as it was. True when all was copied.
bool CopySingleFile(
    const QString &source, const QString &destination, bool ask, OutlinePrompter *prompter);
