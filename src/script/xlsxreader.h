#pragma once

// The .xlsx back end of CWorkbook: the package is read with libzip, its parts
// (workbook, relationships, shared strings, worksheets) with QXmlStreamReader.
// Parts are read with a size cap, so a package that inflates without end is
// refused instead of filling memory.

#include "script/workbook.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

struct zip;

class CXlsxReader : public CWorkbook
{
public:
    CXlsxReader() = default;
    ~CXlsxReader() override;

    bool Open(const QString &path, QString *error);
    bool LoadSheet(int index, CWorkbookSheet &sheet, QString *error) override;

    // The most uncompressed bytes one part may hold.
    static constexpr qint64 kMaxPartSize = 256 * 1024 * 1024;
    void SetMaxPartSize(qint64 bytes) { m_maxPartSize = bytes; }

private:
    bool ReadPart(zip *archive, const QString &name, QByteArray &bytes, QString *error,
        bool required = true) const;
    bool ReadWorkbook(QString *error);
    bool ReadSharedStrings(QString *error);

    QString m_path;
    zip *m_zip = nullptr;
    QStringList m_sheetParts;
    QString m_sharedStringsPart;
    bool m_sharedStringsRead = false;
    QStringList m_sharedStrings;
    bool m_date1904 = false;
    qint64 m_maxPartSize = kMaxPartSize;
};

std::unique_ptr<CWorkbook> OpenXlsxWorkbook(const QString &path, QString *error);
