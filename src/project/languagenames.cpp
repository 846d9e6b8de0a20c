/*
 * Converts between the fixed-size records of the language name file and a list of rows. Read cuts
 * the file into records and decodes each one, and Write encodes all rows and stores them in one
 * go. Both depend on the same field offsets and on the language table, whose order defines the
 * stored codes.
 */
#include "project/languagenames.h"

#include "base/helpers.h"
#include "platform/codec.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

const QStringList &LanguageNames::Languages()
{
    // The position is the code stored in files: 英语 is 0 and 汉语 is 13. New languages belong at the
    // end, since inserting one earlier would change what existing records mean.
    static const QStringList languages {
        QStringLiteral("英语"),
        QStringLiteral("日语"),
        QStringLiteral("土耳其语"),
        QStringLiteral("韩语"),
        QStringLiteral("法语"),
        QStringLiteral("德语"),
        QStringLiteral("西班牙语"),
        QStringLiteral("俄语"),
        QStringLiteral("泰语"),
        QStringLiteral("越南语"),
        QStringLiteral("葡萄牙语"),
        QStringLiteral("意大利语"),
        QStringLiteral("阿拉伯语"),
        QStringLiteral("汉语"),
    };
    return languages;
}

QString LanguageNames::LanguageFromCode(int code)
{
    return code >= 0 && code < Languages().size() ? Languages().at(code)
                                                  : QStringLiteral("undefined");
}

int LanguageNames::CodeFromLanguage(const QString &language)
{
    // indexOf gives -1 for an unknown text, which qMax raises to 0, the same code as 英语.
    return qMax(0, int(Languages().indexOf(language)));
}

QString LanguageNames::FilePath(const QString &projectFolder)
{
    return JoinPath(projectFolder, QStringLiteral("names/names.mln"));
}

bool LanguageNames::Read(
    const QString &path, QList<LanguageName> *rows, QStringList *duplicates, QString *error)
{
    // Cleared before anything can fail, so old rows never survive a call. *duplicates is only
    // appended to.
    rows->clear();
    if (!QFileInfo::exists(path))
        return true;
    RegularFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("读取语言文件失败!\n%1\n%2").arg(path, file.errorString());
        return false;
    }
    for (;;) {
        const QByteArray record = file.read(kRecordSize);
        if (record.size() < kRecordSize)
            break;
        LanguageName row;
        // The code takes bytes 0 to 3, the long name 4 to 131 and the short name 132 to 255.
        row.language = LanguageFromCode(qFromLittleEndian<qint32>(record.constData()));
        row.longName = cp936::decodeField(record.constData() + 4, kLongNameBytes);
        row.shortName
            = cp936::decodeField(record.constData() + 4 + kLongNameBytes, kShortNameBytes);
        // Rows are compared by text, not by code. Codes 20 and 99 both read as "undefined", so the
        // second of them counts as a duplicate; the first row wins.
        const bool listed = std::any_of(rows->cbegin(), rows->cend(), [&](const LanguageName &r) {
            return r.language.compare(row.language, Qt::CaseInsensitive) == 0;
        });
        if (listed) {
            if (duplicates)
                duplicates->append(row.language);
            continue;
        }
        rows->append(row);
    }
    return true;
}

QByteArray LanguageNames::EncodeRecord(const LanguageName &row)
{
    QByteArray record(kRecordSize, '\0');
    qToLittleEndian<qint32>(CodeFromLanguage(row.language), record.data());
    cp936::encodeField(row.longName, record.data() + 4, kLongNameBytes);
    cp936::encodeField(row.shortName, record.data() + 4 + kLongNameBytes, kShortNameBytes);
    return record;
}

bool LanguageNames::Write(const QString &path, const QList<LanguageName> &rows, QString *error)
{
    // All records are built in memory first, so three rows make 768 bytes for a single write.
    QByteArray bytes;
    for (const LanguageName &row : rows)
        bytes += EncodeRecord(row);
    QString reason;
    // The folder must exist before the file is written. Either step leaves its cause in reason,
    // and a failed first step skips the second.
    if (MakePathContained(QFileInfo(path).absolutePath(), WriteRoot(), &reason)
        && WriteFileAtomically(path, WriteRoot(), bytes, &reason))
        return true;
    if (error)
        *error = QStringLiteral("创建语言文件失败!\n%1\n%2").arg(path, reason);
    return false;
}
