#pragma once

// The .xlsx back end of CWorkbook: the package is read with libzip, its small
// parts (workbook, relationships) with QXmlStreamReader, the two big ones
// (shared strings, worksheets) with a scanner of its own as they inflate.
// All parts read from one package together are held to one cap on what they
// inflate to, so a small package that inflates without end, in one part or
// in several, is refused instead of filling memory.

#include "script/workbook.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

struct zip;

class CXlsxReader : public CWorkbook
{
public:
    CXlsxReader() = default;
    ~CXlsxReader() override;

    bool Open(const QString &path, QString *error);
    // The same for a package held in memory; name stands for it in messages.
    bool Open(const QByteArray &package, const QString &name, QString *error);
    bool LoadSheet(int index, CWorkbookSheet &sheet, QString *error) override;

    // The most uncompressed bytes all parts read from the package may hold
    // together, counted over the reader's life (the workbook part, the
    // relationships, the shared strings and every worksheet loaded). A script
    // workbook inflates to a few megabytes; the cap leaves room for the
    // largest sheet a spreadsheet program writes without letting a crafted
    // package take gigabytes.
    static constexpr qint64 kMaxInflatedSize = 256 * 1024 * 1024;
    void SetMaxInflatedSize(qint64 bytes) { m_maxInflatedSize = bytes; }
    qint64 InflatedSize() const { return m_inflated.load(); }

    // How much of a part is inflated at a time: the two big parts are
    // scanned as they inflate, never held whole. Small values let tests and
    // the fuzzer cut every construct at a chunk's end.
    static constexpr qsizetype kDefaultScanChunk = 1 << 20;
    void SetScanChunkSize(qsizetype bytes) { m_scanChunk = std::max<qsizetype>(bytes, 16); }

private:
    // A handle of its own on the package (a libzip archive serves one
    // thread at a time); null with *error set.
    zip *OpenArchive(QString *error) const;
    bool ReadPart(zip *archive, const QString &name, QByteArray &bytes, QString *error,
        bool required = true) const;
    bool ReadWorkbook(QString *error);
    bool ReadSharedStrings(QString *error);
    enum class PieceResult { Read, Failed, ScanWhole };
    PieceResult ReadSharedStringPieces(zip *archive, QString *error);
    bool ReadSharedStringsInOrder(zip *archive, QString *error);

    QString m_path;
    QByteArray m_package; // the package when it is read from memory
    bool m_inMemory = false;
    zip *m_zip = nullptr;
    QStringList m_sheetParts;
    QString m_sharedStringsPart;
    bool m_sharedStringsRead = false;
    // The table in the pieces it was read in, one after the other.
    std::vector<QStringList> m_sharedStrings;
    bool m_date1904 = false;
    qint64 m_maxInflatedSize = kMaxInflatedSize;
    qsizetype m_scanChunk = kDefaultScanChunk;
    // Added to by the shared-strings thread and the sheet's at once.
    mutable std::atomic<qint64> m_inflated { 0 };
};

std::unique_ptr<CWorkbook> OpenXlsxWorkbook(const QString &path, QString *error);
