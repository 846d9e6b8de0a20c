/*
 * Puts a textbook's page JPEGs into the book file as two blocks of one layout, large pictures
 * first, then small: a head, one 32-byte record per page or cover, then the picture bytes. One
 * writer object does each block, steered by a table of texts and a size flag. It gathers the bytes
 * in a scratch file and fills the records in memory, with offsets worked out for where the bytes
 * will end up. The book file must therefore not grow between the moment the block start is taken
 * and the moment the scratch data is appended.
 */
#include "bookgen/textbookpictureblock.h"

#include "base/helpers.h"
#include "bookgen/generation.h"
#include "bookgen/mediascratch.h"
#include "bookgen/scriptparsing.h"
#include "pageview/pagepictures.h"
#include "platform/regularfile.h"

#include <QByteArray>
#include <QImageReader>

#include <cerrno>

static_assert(kTextbookPictureHeadSize == 16 && kTextbookPictureRecordSize == 32);

namespace {

// The texts one of the two blocks logs; the small block words a few of them
// differently and leaves missing pages' records zero.
struct BlockTexts
{
    // Used for the covers only. Page pictures are looked up from the project folder and the large
    // flag.
    const char *folder;
    const char *tag;
    bool large;
    const char16_t *missingFrontMatter;
    const char16_t *missingPage;
    const char16_t *pageStatus;
    const char16_t *missingBackCover;
    const char16_t *scratchFailed;
    const char16_t *recordsFailed;
};

const BlockTexts kLarge { "picture", "pic", true, u"负 %1 页没有相应图片???",
    u"第 %1 页没有相应图片!", u"正在处理第 %1 张图", u"封底页面不存在!注意!!!",
    u"创建临时图片文件失败!", u"写入图片索引出错误!" };
const BlockTexts kSmall { "smallPic", "spic", false, u"负 %1 页没有相应图片",
    u"第 %1 页没有相应图片", u"处理第%1张图片", u"(小图)封底页面不存在!注意!!!",
    u"创建临时图片文件失败!", u"写入小图索引出现错误!程序中断!" };

QByteArray TextbookPictureHead(const char *tag, std::uint32_t size, std::uint32_t count)
{
    QByteArray head(kTextbookPictureHeadSize, '\0');
    PutText(head, 4, 4, QByteArray(tag));
    PutU32(head, 8, size);
    PutU32(head, 12, count);
    // Comes last, since the checksum is taken from the fields set above; it covers 16 / 4 = 4
    // words.
    StoreBlockChecksum(head, kTextbookPictureHeadSize / 4);
    return head;
}

class TextbookPictureWriter
{
public:
    TextbookPictureWriter(GenerationContext &ctx, const BlockTexts &texts)
        : m_ctx(ctx)
        , m_texts(texts)
        , m_folder(JoinPath(ctx.snapshot.projectFolder, QString::fromLatin1(texts.folder)))
    { }

    // Writes the block at the end of the file; *offset and *length get
    // where it lies. False on a failed write (logged) or a stop.
    bool Write(int step, std::uint32_t *offset, std::uint32_t *length, int *frontCover);

private:
    bool store(int record, const QString &path);
    void markMissing(int record);
    QString cover(const char *name) const
    {
        const QString path = JoinPath(m_folder, QString::fromUtf8(name));
        return FileExists(path) ? path : QString();
    }

    GenerationContext &m_ctx;
    const BlockTexts &m_texts;
    QString m_folder;
    MediaScratchFile m_scratch;
    QByteArray m_records;
    // File offset at which the first picture byte will lie. It depends on the record count, so it
    // is fixed before the first picture is stored.
    std::uint32_t m_dataStart = 0;
};

// Copies one JPEG to the scratch file and fills its record: offset at 0, byte count at 4, "jpg" at
// 8, height at 12, width at 14; the rest stays zero. Height comes before width. False ends the
// whole block.
bool TextbookPictureWriter::store(int record, const QString &path)
{
    // Only the pixel size is needed: the header is enough to learn it.
    RegularFile file(path);
    QImageReader reader(&file, "jpg");
    // A header that cannot be read gives 0 x 0; the file is still copied and gets its record.
    const QSize size = reader.size().isValid() ? reader.size() : QSize(0, 0);
    // Taken before the append, while the scratch size is still the start of this picture.
    const std::uint32_t offset = m_dataStart + m_scratch.Size();
    qint64 appended = 0;
    if (!m_scratch.AppendFile(path, 0, &appended))
        return m_ctx.Fail(QStringLiteral("写入图片临时文件出错! ") + m_scratch.ErrorString());
    // Added in 64 bits, since a 32-bit sum would wrap and pass the test. As every earlier picture
    // passed it too, the offset taken above has not wrapped.
    if (quint64(m_dataStart) + m_scratch.Size() > 0xFFFFFFFFull)
        return m_ctx.Fail(QStringLiteral("书本数据超过4GB，无法生成!"));
    const int at = record * kTextbookPictureRecordSize;
    PutU32(m_records, at, offset);
    PutU32(m_records, at + 4, std::uint32_t(appended));
    PutText(m_records, at + 8, 4, QByteArrayLiteral("jpg"));
    PutU16(m_records, at + 12, std::uint16_t(size.height()));
    PutU16(m_records, at + 14, std::uint16_t(size.width()));
    return true;
}

void TextbookPictureWriter::markMissing(int record)
{
    // The device tells a missing large page by its offset; a missing small
    // page keeps a zero record.
    if (m_texts.large)
        PutU32(m_records, record * kTextbookPictureRecordSize, kNoData);
}

// Records lie in the order front cover, pages before page 1, body pages, back cover. With both
// covers, 10 pages in total and 2 of them before page 1, there are 12 records: 0 is the front
// cover, 1 and 2 are pages -1 and 0, 3 to 10 the body, 11 the back cover.
bool TextbookPictureWriter::Write(
    int step, std::uint32_t *offset, std::uint32_t *length, int *frontCover)
{
    const BookInfo &book = m_ctx.snapshot.bookInfo;
    const QString frontPath = cover("封面.jpg");
    const QString backPath = cover("封底.jpg");
    const int front = frontPath.isEmpty() ? 0 : 1;
    const int back = backPath.isEmpty() ? 0 : 1;
    const int totalPages = std::max(0, int(book.nTotalPages));
    // A cover that is absent takes no record, so without a front cover every page moves down by
    // one.
    const int count = totalPages + front + back;
    // Pages before page 1 take their records first; a book record that
    // claims more of them than pages gets none beyond its pages.
    int frontMatter = std::max(0, int(book.nPagesBeforeZero));
    if (frontMatter > totalPages) {
        m_ctx.report.Log(QStringLiteral("零页之前的页数( %1 )超过书本总页数( %2 )，多出的页不写入!")
                             .arg(frontMatter)
                             .arg(totalPages),
            -2);
        // Keeps the body page count below from going negative and the record numbers inside the
        // table.
        frontMatter = totalPages;
    }

    *offset = m_ctx.file.End();
    const std::uint32_t tableSize = std::uint32_t(count) * kTextbookPictureRecordSize;
    // With 12 records the data starts 16 + 384 = 400 bytes behind the block start.
    m_dataStart = *offset + kTextbookPictureHeadSize + tableSize;
    m_records = QByteArray(qsizetype(tableSize), '\0');
    m_scratch.SetStopCheck(m_ctx.StopCheck());
    if (!m_scratch.Open(m_ctx.snapshot.projectFolder, QString::fromUtf16(kMediaScratchName)))
        return m_ctx.Fail(
            QString::fromUtf16(m_texts.scratchFailed) + u' ' + m_scratch.ErrorString());

    if (front) {
        if (!store(0, frontPath))
            return false;
        // Set only once the cover is stored; the small block passes null.
        if (frontCover)
            *frontCover = 1;
    } else {
        m_ctx.report.Log(QStringLiteral("封面页不存在,注意!!!"), -2);
    }

    const CScriptRowParser parser(m_ctx.snapshot);
    int firstPage = parser.GetFirstScriptPageRef();
    // Only a script that starts before page 1 has its early pages looked up here; the body then
    // starts at page 1. Otherwise the body starts at the script's own first page.
    if (firstPage < 1) {
        // Runs from -(n - 1) to 0: for 2 pages, -1 and 0.
        for (int page = -(frontMatter - 1); page <= 0 && frontMatter > 0; ++page) {
            if (m_ctx.Stopped())
                return false;
            // Page 0 gets the last record of this group: with a front cover and 2 pages, page -1
            // gives 1 + 2 - 1 - 1 = 1 and page 0 gives 2.
            const int record = front + frontMatter - 1 + page;
            const QString path
                = GetPagePicturePath(m_ctx.snapshot.projectFolder, page, m_texts.large);
            if (path.isEmpty()) {
                m_ctx.report.Log(
                    QString::fromUtf16(m_texts.missingFrontMatter).arg(qAbs(page)), -2);
                markMissing(record);
                continue;
            }
            m_ctx.report.SetStatusText(
                QStringLiteral("正在处理第 %1 页的图片: %2 ").arg(page).arg(path));
            if (!store(record, path))
                return false;
        }
        firstPage = 1;
    }

    const int bodyPages = totalPages - frontMatter;
    for (int i = 0; i < bodyPages; ++i) {
        if (m_ctx.Stopped())
            return false;
        const int page = firstPage + i;
        const int record = front + frontMatter + i;
        const QString path = GetPagePicturePath(m_ctx.snapshot.projectFolder, page, m_texts.large);
        if (path.isEmpty()) {
            m_ctx.report.Log(QString::fromUtf16(m_texts.missingPage).arg(page), -2);
            // The page keeps its place in the table, so later pages do not shift.
            markMissing(record);
            continue;
        }
        m_ctx.report.SetStatusText(QString::fromUtf16(m_texts.pageStatus).arg(page));
        if (!store(record, path))
            return false;
    }

    if (back) {
        if (!store(count - 1, backPath))
            return false;
    } else {
        m_ctx.report.Log(QString::fromUtf16(m_texts.missingBackCover), -2);
    }

    if (!m_scratch.Flush())
        return m_ctx.Fail(QStringLiteral("写入图片临时文件出错! ") + m_scratch.ErrorString());
    // The head's space and the records go in first, so that the data appended next lands at the
    // offset the records were computed from. The head stays zero until the length is known.
    if (!m_ctx.file.WriteAt(*offset, QByteArray(kTextbookPictureHeadSize, '\0') + m_records))
        return m_ctx.Fail(QString::fromUtf16(m_texts.recordsFailed));
    qint64 data = 0;
    if (!m_scratch.AppendTo(m_ctx.file, &data))
        return m_ctx.Fail(QStringLiteral("追加图片数据出错! ") + m_ctx.file.ErrorString());
    *length = kTextbookPictureHeadSize + tableSize + std::uint32_t(data);
    if (!m_ctx.file.WriteAt(
            *offset, TextbookPictureHead(m_texts.tag, *length, std::uint32_t(count)))) {
        if (m_texts.large)
            return m_ctx.Fail(QStringLiteral("写入图片(大)头信息出错!"));
        return m_ctx.Fail(QStringLiteral("写入小图头失败( %1 )").arg(m_ctx.file.ErrorString()));
    }
    m_ctx.report.Log(
        m_texts.large ? QStringLiteral("写入大图完成!") : QStringLiteral("保存小图完成!"), step);
    // The small block opens a scratch file of the same name, so this one is given up first.
    m_scratch.Release();
    return true;
}

} // namespace

bool WriteTextbookPictureBlock(GenerationContext &ctx, int step)
{
    BlockPositions &positions = ctx.positions;
    if (ctx.snapshot.bookInfo.nDevice == kProjectPointReadMachine) {
        // This device kind gets neither block, which counts as success.
        positions.lPicture = positions.lSmallPicture = kNoData;
        positions.lPictureLen = positions.lSmallPictureLen = 0;
        return true;
    }

    positions.bFrontCover = 0;
    // Both cover flags describe the large pictures; covers in the small folder do not change them.
    positions.bBackCover
        = FileExists(JoinPath(ctx.snapshot.projectFolder, QStringLiteral("picture/封底.jpg"))) ? 1
                                                                                               : 0;
    {
        TextbookPictureWriter large(ctx, kLarge);
        if (!large.Write(step, &positions.lPicture, &positions.lPictureLen, &positions.bFrontCover))
            return false;
    }
    if (ctx.Stopped())
        return false;

    ctx.report.Log(QStringLiteral("生成课本图片(小)"), step);
    if (!FolderExists(JoinPath(ctx.snapshot.projectFolder, QStringLiteral("smallPic")))) {
        ctx.report.Log(QStringLiteral("小图文件夹不存在,不用写入!"), -1);
        // Taken before the append moves the end of the file. The offset then names a head with
        // zero size and zero records.
        positions.lSmallPicture = ctx.file.End();
        positions.lSmallPictureLen = 0;
        if (!ctx.file.Append(TextbookPictureHead("spic", 0, 0)))
            return ctx.Fail(QStringLiteral("写入小图头失败( %1 )").arg(ctx.file.ErrorString()));
        return true;
    }
    TextbookPictureWriter small(ctx, kSmall);
    return small.Write(step, &positions.lSmallPicture, &positions.lSmallPictureLen, nullptr);
}
