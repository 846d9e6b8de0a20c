/*
 * Reserves a zeroed head at the end of the book file, appends the language name records and then
 * overwrites the head, because size and count are known only after the records are in. The records
 * come from the project's names file or, without one, from a single default record made of the
 * book title. lFileName must already hold the file's end when the block starts, since the head is
 * rewritten at that position.
 */
#include "bookgen/filenameblock.h"

#include "base/helpers.h"
#include "platform/codec.h"
#include "script/scriptlist.h"

#include <QFileInfo>

#include <cstring>

QString LanguageNamesPath(const QString &projectFolder)
{
    // Found without regard to case, as the Windows program's file system did.
    const QString path = ResolveScriptName(projectFolder, QStringLiteral("names/names.mln"));
    return path.isEmpty() ? projectFolder + QStringLiteral("names/names.mln") : path;
}

QByteArray MakeFileNameHead(std::uint32_t size, std::uint32_t count)
{
    QByteArray head(kFileNameHeadSize, '\0');
    PutText(head, 4, 4, QByteArrayLiteral("name"));
    PutU32(head, 8, size);
    PutU32(head, 12, count);
    StoreBlockChecksum(head, kFileNameHeadSize / 4);
    return head;
}

QByteArray MakeDefaultLanguageNameRecord(const BookInfo &book)
{
    // The length is bounded by the array, so a title that fills szTitle without a zero byte is not
    // read past its end.
    const QByteArray title(book.szTitle, qsizetype(::strnlen(book.szTitle, sizeof book.szTitle)));
    QByteArray record(kLanguageNameRecordSize, '\0');
    PutU32(record, 0, 13); // 汉语
    PutText(record, 4, 128, cp936::truncateBytes(title, 128));
    PutText(record, 132, 124, cp936::truncateBytes(title, 124));
    return record;
}

bool WriteFileNameBlock(GenerationContext &ctx)
{
    const std::uint32_t at = ctx.positions.lFileName;
    if (!ctx.file.Append(QByteArray(kFileNameHeadSize, '\0')))
        return ctx.Fail(QStringLiteral("写入文件名头出错!"));

    std::uint32_t size = kFileNameHeadSize;
    std::uint32_t count = 0;
    if (ctx.snapshot.bookInfo.nTextEncoding == 0) {
        const QString names = LanguageNamesPath(ctx.snapshot.projectFolder);
        const QFileInfo info(names);
        if (info.isFile()) {
            // A names file of 512 bytes gives count 2 and, with the head, size 528.
            count = std::uint32_t(info.size() / kLanguageNameRecordSize);
            qint64 appended = 0;
            if (!ctx.file.AppendFile(names, &appended))
                return ctx.Fail(QStringLiteral("写入语言定义出错!%1").arg(ctx.file.ErrorString()));
            size += std::uint32_t(appended);
        } else {
            ctx.report.Log(QStringLiteral("语言定义不存在，写入默认的长文件名"), -2);
            if (!ctx.file.Append(MakeDefaultLanguageNameRecord(ctx.snapshot.bookInfo)))
                return ctx.Fail(QStringLiteral("写入文件名头出错!"));
            count = 1;
            size += kLanguageNameRecordSize;
        }
    }
    // Size includes the head's own 16 bytes: the default record gives 272 with count 1, a Unicode
    // book 16 with count 0.
    if (!ctx.file.WriteAt(at, MakeFileNameHead(size, count)))
        return ctx.Fail(QStringLiteral("写入文件名头出错!"));
    return true;
}
