#pragma once

// The per-language long and short file names of a book: the project's
// names/names.mln, a flat sequence of 256-byte records (int32 language code,
// 128-byte long name, 124-byte short name, code page 936, zero-filled).

#include <QList>
#include <QString>
#include <QStringList>

struct LanguageName
{
    QString language; // the language's text, as the dialog lists it
    QString longName;
    QString shortName;
};

class LanguageNames
{
public:
    static constexpr qsizetype kRecordSize = 256;
    static constexpr qsizetype kLongNameBytes = 128;
    static constexpr qsizetype kShortNameBytes = 124;

    // The languages in code order (code 0 .. 13).
    static const QStringList &Languages();
    // "undefined" for a code outside 0..13.
    static QString LanguageFromCode(int code);
    // 0 for a text that is no language of the table.
    static int CodeFromLanguage(const QString &language);

    // <projectFolder>names/names.mln
    static QString FilePath(const QString &projectFolder);

    // Reads whole records; a trailing part shorter than a record is ignored.
    // A missing file is an empty list, not an error. Rows whose language is
    // already listed are left out and their languages go to *duplicates.
    static bool Read(
        const QString &path, QList<LanguageName> *rows, QStringList *duplicates, QString *error);
    // Writes all rows in order, replacing the file as a whole; makes the
    // names/ folder when it is missing.
    static bool Write(const QString &path, const QList<LanguageName> &rows, QString *error);
    // One record's bytes.
    static QByteArray EncodeRecord(const LanguageName &row);
};
