/*
 * Builds the fixed-size frame records of a book file in memory and writes them through the
 * generation context. The Make functions fill a zeroed buffer at fixed byte offsets; where a
 * record carries a checksum, it is stored after the other fields. The Write functions put the
 * result into the file and turn a failed write into ctx.Fail. The block directory is written
 * twice: WriteBlockDirectory reserves its space, and FillBlockDirectory overwrites it once
 * ctx.positions and the heads of the blocks are known. ReadBookSpan stands apart and reads a byte
 * range back out of a plain or enciphered book.
 */
#include "bookgen/bookcontainer.h"

#include "base/helpers.h"
#include "base/inifile.h"
#include "bookgen/bookfields.h"
#include "bookgen/headrecord.h"
#include "pageview/pagegrid.h"
#include "script/scriptlist.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// The cast keeps the two's-complement bits, so -1 is stored as 0xFFFF and reads back as -1 from a
// signed 16-bit field.
void putI16(QByteArray &record, int offset, qint16 value)
{
    PutU16(record, offset, std::uint16_t(value));
}

// Does no bounds check: the caller must hold at least offset + 4 bytes. FillBlockDirectory reads
// 12 bytes to take the word at +8.
std::uint32_t readU32(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<std::uint32_t>(bytes.constData() + offset);
}

// The page-number locating of "垂直网格定位": the mode byte and the six x
// positions in the order one-digit, two-digit, three-digit (left before
// right). The positions count only in mode 1; the mode falls back to 0 when
// a left position is negative as a signed byte.
struct PageNumberLocating
{
    int mode = 0;
    std::uint8_t positions[6] = {};
};

PageNumberLocating pageNumberLocating(const GridCompensation &grid, bool wholeMode)
{
    PageNumberLocating result;
    const GridLocating &locating = grid.locating;
    // With wholeMode off just the low byte decides, so 0x101 counts as mode 1. With it on, 0x101
    // is a different mode and is returned with all positions zero.
    const int mode = wholeMode ? locating.nLocateMode : (locating.nLocateMode & 0xFF);
    result.mode = mode;
    if (mode != 1)
        return result;
    const quint8 *x = locating.byPageNumX;
    // The source array keeps its last two pairs the other way round: elements 4 and 5 move to the
    // middle and elements 2 and 3 to the end.
    const std::uint8_t ordered[6] = { x[0], x[1], x[4], x[5], x[2], x[3] };
    std::copy(std::begin(ordered), std::end(ordered), result.positions);
    // A left position of 128 or more is negative as a signed byte, for example 0x80 is -128. This
    // resets the mode alone; the positions stay filled in and MakeBookInfoBlock still stores them.
    if (std::int8_t(x[0]) < 0 || std::int8_t(x[2]) < 0 || std::int8_t(x[4]) < 0)
        result.mode = 0;
    return result;
}

} // namespace

QByteArray DirectoryTag(int entry)
{
    static const char *const tags[kDirectoryEntries]
        = { "bkif", "abt", "seif", "name", "text", "voic", "voca", "pic", "spic", "pags", "vdeo",
              "ctnt", "ziv", "img", "spd", "tutr", "KKDa" };
    // Four zero bytes to start with pad a short tag such as "abt" and are also the result for an
    // entry out of range. No tag is longer than four characters, so the copy fits.
    QByteArray tag(4, '\0');
    if (entry >= 0 && entry < kDirectoryEntries)
        std::memcpy(tag.data(), tags[entry], std::strlen(tags[entry]));
    return tag;
}

// Cuts volume, course and grade to one byte, recodes course and grade, then packs the parts.
// Volume 1, course 0, grade 2 and publisher 5 give course code 1 and grade code 14: the low byte
// is 1 | 1 << 2 = 5, and the result is 0x00050E05.
std::uint32_t PackDeviceCode(int volume, int course, int grade, int publisherIndex)
{
    const std::uint8_t volumeByte = std::uint8_t(volume);
    const std::uint8_t courseByte = std::uint8_t(course);
    const std::uint8_t gradeByte = std::uint8_t(grade);
    int courseCode = courseByte;
    // Courses 0 to 3 are renumbered to 1, 5, 3 and 2; from 4 on the number is used as it is, so
    // course 5 shares its code with course 1.
    switch (courseByte) {
    case 0:
        courseCode = 1;
        break;
    case 1:
        courseCode = 5;
        break;
    case 2:
        courseCode = 3;
        break;
    case 3:
        courseCode = 2;
        break;
    default:
        break;
    }
    int gradeCode;
    // Three runs of grades map to separate offsets: 0 to 3 become 12 to 15, 4 to 9 become 7 to 12,
    // and 10 upwards starts at 1. Grades 0 and 9 both give 12, so the code cannot be turned back
    // into a grade without doubt.
    if (gradeByte <= 3)
        gradeCode = gradeByte + 12;
    else if (gradeByte <= 9)
        gradeCode = gradeByte + 3;
    else
        gradeCode = gradeByte - 9;
    // The mask keeps the course code inside bits 2 to 7; bits of a code above 63 are dropped
    // instead of running into the grade byte.
    const std::uint32_t low
        = std::uint32_t(volumeByte & 3) | (std::uint32_t(courseCode << 2) & 0xFC);
    return low | (std::uint32_t(gradeCode & 0xFF) << 8)
        | (std::uint32_t(std::uint16_t(publisherIndex)) << 16);
}

QByteArray MakeStandardHeader(const BookInfo &book, const QDateTime &now)
{
    QByteArray header(kStandardHeaderSize, '\0');
    PutText(header, 4, 4, QByteArrayLiteral("HIF"));
    PutU32(header, 8, kStandardHeaderSize);
    PutU32(header, 16, 0x00030200);
    PutU32(header, 20, book.nTextEncoding == 1 ? 255 : 0);
    PutU16(header, 28, 130);
    PutU32(header, 32, 201003);
    PutText(header, 36, 4, QByteArrayLiteral("0000"));
    PutText(header, 44, 16, QByteArrayLiteral("QZT LTD."));
    PutText(header, 64, 8, now.date().toString(QStringLiteral("yyyyMMdd")).toLatin1());
    PutText(header, 72, 128, FieldBytes(book.szTitle, sizeof book.szTitle));
    // Must follow every field above, since the checksum covers them. The count is in 4-byte words,
    // 256 / 4 = 64, and the first word of the record is left free for it.
    StoreBlockChecksum(header, kStandardHeaderSize / 4);
    return header;
}

// Changes the buffer in place, which must be the full 256 bytes from MakeStandardHeader. The
// checksum has to be stored again because the two fields set here belong to the words it covers.
void FinishStandardHeader(QByteArray &header, std::uint32_t totalLength)
{
    PutU32(header, 12, totalLength);
    PutU32(header, 60, 13);
    StoreBlockChecksum(header, kStandardHeaderSize / 4);
}

BookInfoFiles ReadBookInfoFiles(const QString &projectFolder)
{
    BookInfoFiles files;
    // The folder name is joined without a separator, so projectFolder must already end with one.
    const QString trimIni = projectFolder + QStringLiteral("picture/裁边信息.ini");
    if (FileExists(trimIni)) {
        const CIniFile ini(trimIni);
        files.hasTrimIni = true;
        // A key missing from an existing file yields 0, and that 0 still replaces the value of the
        // book record, because MakeBookInfoBlock looks at hasTrimIni alone.
        files.blackEdgeLeft = ini.GetInt(QStringLiteral("黑边"), QStringLiteral("左页左边"), 0);
        files.blackEdgeRight = ini.GetInt(QStringLiteral("黑边"), QStringLiteral("左页右边"), 0);
    }
    return files;
}

QByteArray MakeBookInfoBlock(const BookInfo &book, const GridCompensation &grid,
    const BookInfoFiles &files, const QByteArray &adapter, const QDateTime &now)
{
    QByteArray block(kBookInfoBlockSize, '\0');
    PutText(block, 4, 4, QByteArrayLiteral("BKIF"));
    PutU32(block, 8, kBookInfoBlockSize);
    PutText(block, 12, 128, FieldBytes(book.szTitle, sizeof book.szTitle));
    PutText(block, 140, 256, FieldBytes(book.szPublisher, sizeof book.szPublisher));
    PutI32(block, 396, book.nEdition);
    PutI32(block, 400, book.nPrintRun);
    PutText(block, 404, 32, FieldBytes(book.szIsbn, sizeof book.szIsbn));
    PutI32(block, 436, book.nTotalPages);
    PutI32(block, 440, book.nWidthMm);
    PutI32(block, 444, book.nHeightMm);
    PutI32(block, 448, book.nThicknessMm);
    PutI32(block, 452, book.nGrooveHeight);
    // Eight 16-bit values fill +456 to +471, right up to the body start page at +472.
    for (int i = 0; i < 8; ++i)
        putI16(block, 456 + 2 * i, book.anTrim[i]);
    PutI32(block, 472, book.nBodyStartPage);
    PutU8(block, 476, book.bFirstPageLeft != 0 ? 1 : 0);
    PutU8(block, 477, std::uint8_t(book.nBinding));
    PutU8(block, 478, std::uint8_t(book.nLayout));
    // The field at +479 is one byte wide, so the mode is judged by its low byte too.
    const PageNumberLocating locating = pageNumberLocating(grid, false);
    PutU8(block, 479, std::uint8_t(locating.mode));
    PutI32(block, 480, book.nPagesBeforeZero);
    // Each one-byte position is widened to 16 bits; the six take +484 to +495.
    for (int i = 0; i < 6; ++i)
        PutU16(block, 484 + 2 * i, locating.positions[i]);
    PutI32(block, 524, book.nGrooveVersion);
    PutI32(block, 528, book.nGrooveHeight2);
    PutI32(block, 532, book.nBlankPageCount);
    // All twenty slots are stored whatever nBlankPageCount says; a reader has to use the count at
    // +532 to know how many are meant.
    for (int i = 0; i < 20; ++i)
        PutU16(block, 536 + 2 * i, book.wBlankPages[i]);
    PutU8(block, 576, std::uint8_t(book.nGrade));
    PutU8(block, 577, std::uint8_t(book.nCourse));
    // The stored flag is the reverse of the record's: 1 when nShowText is 0.
    PutU8(block, 578, book.nShowText == 0 ? 1 : 0);
    PutU8(block, 579, book.nVolume);
    PutText(block, 580, 8, QByteArrayLiteral("pvtver"));
    PutText(block, 588, 8, QByteArrayLiteral("0132dc41"));
    // The devices read the value whose low byte the text's terminator
    // overwrote.
    PutU32(block, 596, 0x0132DC00);
    // Six adapter bytes give 12 hex digits and the time adds 12 more, which fills the 24-byte
    // field. A shorter adapter address would move the time forward in the field.
    QByteArray stamp = adapter.left(6).toHex();
    stamp += now.toString(QStringLiteral("yyyyMMddHHmm")).toLatin1();
    PutText(block, 600, 24, stamp);
    PutU16(block, 624, std::uint16_t(files.hasTrimIni ? files.blackEdgeLeft : book.nBlackEdgeLeft));
    PutU16(
        block, 626, std::uint16_t(files.hasTrimIni ? files.blackEdgeRight : book.nBlackEdgeRight));
    // A bounded copy, upper-cased, with its terminator; the record stays as
    // it is.
    QByteArray pronunciation
        = FieldBytes(book.szPronunciation, sizeof book.szPronunciation).left(3);
    pronunciation.append('\0');
    UpperCaseAscii(pronunciation.data(), int(pronunciation.size()));
    PutText(block, 628, 4, pronunciation);
    putI16(block, 632, book.nBookType);
    putI16(block, 634, book.nTrainingType);
    PutU32(block, 636,
        PackDeviceCode(book.nVolume, std::uint8_t(book.nCourse), std::uint8_t(book.nGrade),
            book.nPublisherIndex));
    PutU8(block, 640, std::uint8_t(book.nQuizType));
    PutU8(block, 641, book.nListeningUnit);
    StoreBlockChecksum(block, kBookInfoBlockSize / 4);
    return block;
}

QByteArray MakeAboutBlock(const BookInfo &book)
{
    QByteArray block(kAboutBlockSize, '\0');
    PutText(block, 4, 4, QByteArrayLiteral("ABT"));
    PutU32(block, 8, kAboutBlockSize);
    // The text may use all that is left behind the 12-byte head: 1024 - 12 = 1012.
    PutText(block, 12, 1012, QByteArray(book.szAbout, sizeof book.szAbout));
    StoreBlockChecksum(block, kAboutBlockSize / 4);
    return block;
}

QByteArray FillSectionInfo(const CScriptList &script)
{
    SectionRangeBuilder pref, body, apdx, contents;
    for (int row = 0; row < script.GetItemCount(); ++row) {
        if (script.GetItemText(row, SCRIPT_COL_NUMBER).compare(u"page", Qt::CaseInsensitive) != 0)
            continue;
        const QString reference = script.GetItemText(row, SCRIPT_COL_ATTR);
        const QString lower = reference.toLower();
        // The first matching word wins, so a reference holding both "pref" and "content" counts as
        // pref. A reference with none of the three words falls to body.
        SectionRangeBuilder &range = lower.contains(u"pref") ? pref
            : lower.contains(u"apdx")                        ? apdx
            : lower.contains(u"content")                     ? contents
                                                             : body;
        range.add(ParsePageNumber(reference, true), ParsePageNumber(reference, false));
    }
    QByteArray block(kSectionInfoSize, '\0');
    PutText(block, 4, 4, QByteArrayLiteral("SEIF"));
    PutU32(block, 8, kSectionInfoSize);
    // The order of this array fixes the offsets: pref at +12, body at +20, apdx at +28 and
    // contents at +36, each as first and last page. The 20 bytes from +44 stay zero.
    const SectionRangeBuilder *ranges[] = { &pref, &body, &apdx, &contents };
    for (int i = 0; i < 4; ++i) {
        const SectionPageRange range = ranges[i]->range();
        PutI32(block, 12 + 8 * i, range.first);
        PutI32(block, 16 + 8 * i, range.last);
    }
    StoreBlockChecksum(block, kSectionInfoSize / 4);
    return block;
}

// Has the size of the finished directory, so that FillBlockDirectory can overwrite it without
// moving the blocks behind it. It carries no checksum yet.
QByteArray MakeBlockDirectoryPlaceholder()
{
    QByteArray directory(kBlockDirectorySize, '\0');
    PutText(directory, 4, 4, QByteArrayLiteral("BIF"));
    PutU32(directory, 8, kBlockDirectorySize);
    return directory;
}

QByteArray MakeBlockDirectory(const BlockPositions &p, const DirectoryLengths &lengths)
{
    QByteArray directory = MakeBlockDirectoryPlaceholder();
    PutU32(directory, 12, kDirectoryCount);
    // A book without search data has kNoData as the position; its length is then forced to 0
    // whatever lSearchLen holds.
    const std::uint32_t searchLength = p.lSearch == kNoData ? 0 : p.lSearchLen;
    // The rows must stay in the order of DirectoryTag, because the loop below pairs tag and row by
    // index. CBookDataTree::LoadBook also finds its positions by fixed offsets into this table.
    const std::uint32_t entries[kDirectoryEntries][2] = {
        { p.lBookInfo, kBookInfoBlockSize },
        { p.lAbout, kAboutBlockSize },
        { p.lSectionInfo, kSectionInfoSize },
        { p.lFileName, lengths.fileName },
        { p.lText, p.lTextLen },
        { p.lVoice, p.lVoiceLen },
        { p.lVocabulary, p.lVocabularyLen },
        { p.lPicture, p.lPictureLen },
        { p.lSmallPicture, p.lSmallPictureLen },
        { p.lPages, lengths.pages },
        { p.lVideo, p.lVideoLen },
        { p.lContents, p.lContentsLen },
        { p.lSearch, searchLength },
        { p.lImage, p.lImageLen },
        { p.lSpecial, p.lSpecialLen },
        { p.lTutor, p.lTutorLen },
        { p.lKeyPoints, p.lKeyPointsLen },
    };
    for (int i = 0; i < kDirectoryEntries; ++i) {
        // An entry is 12 bytes: tag, position, length. Entry 4 starts at 64 with its position at
        // 68; the last one, entry 16, ends at 220.
        const int at = 16 + 12 * i;
        PutText(directory, at, 4, DirectoryTag(i));
        PutU32(directory, at + 4, entries[i][0]);
        PutU32(directory, at + 8, entries[i][1]);
    }
    StoreBlockChecksum(directory, kBlockDirectorySize / 4);
    return directory;
}

QByteArray MakeBookTrailer(std::uint32_t end)
{
    // The outer remainder turns a full 512 into 0 when the end is already aligned. An end of 1000
    // gives 512 - 488 = 24 bytes of padding and a final size of 1536; an end of 1024 gives none
    // and 1536 as well.
    const std::uint32_t pad = (kBookSector - end % kBookSector) % kBookSector;
    QByteArray trailer(int(pad) + kTrailerSize, '\0');
    // The closing 16 bytes are the word "size", the 4-byte length and the 8-byte end text.
    const int last = int(pad) + kTrailerSize - 16;
    PutText(trailer, last, 4, QByteArrayLiteral("size"));
    PutU32(trailer, last + 4, end + pad + kTrailerSize);
    PutText(trailer, last + 8, 8, QByteArrayLiteral("The end!"));
    return trailer;
}

// ---------------------------------------------------------------------------

bool WriteStandardHeader(GenerationContext &ctx, const GridCompensation &grid, QByteArray *header)
{
    std::uint32_t at = 0;
    // For this device the lead-in comes first and its return value is the header position. 0 can
    // serve as the failure mark there, since a header behind a lead-in cannot start at 0.
    if (ctx.snapshot.bookInfo.nDevice == kProjectPointReadMachine) {
        at = WriteBookHeadRecord(ctx, grid);
        if (at == 0)
            return false; // the lead-in logged why
    }
    ctx.positions.lStandardHeader = at;
    *header = MakeStandardHeader(ctx.snapshot.bookInfo, ctx.snapshot.now);
    if (!ctx.file.WriteAt(at, *header))
        return ctx.Fail(QStringLiteral("写入文件头出错!"));
    return true;
}

// Appends at the current end of the file and does not set lBookInfo itself; the position must be
// in ctx.positions before FillBlockDirectory runs.
bool WriteBookInfoBlock(GenerationContext &ctx, const GridCompensation &grid)
{
    const QByteArray block = MakeBookInfoBlock(ctx.snapshot.bookInfo, grid,
        ReadBookInfoFiles(ctx.snapshot.projectFolder), ctx.snapshot.adapterAddress,
        ctx.snapshot.now);
    if (!ctx.file.Append(block))
        return ctx.Fail(QStringLiteral("写入文件标准头出错!"));
    return true;
}

bool WriteBlockDirectory(GenerationContext &ctx)
{
    if (!ctx.file.Append(MakeBlockDirectoryPlaceholder())) {
        // Unlike the other writers here, this one adds the file's own error text and also shows
        // the message as the job status.
        const QString text = QStringLiteral("写入数据信息块错误(%1)").arg(ctx.file.ErrorString());
        ctx.report.SetJobStatus(text);
        return ctx.Fail(text);
    }
    return true;
}

bool WriteAboutBlock(GenerationContext &ctx)
{
    if (!ctx.file.Append(MakeAboutBlock(ctx.snapshot.bookInfo)))
        return ctx.Fail(QStringLiteral("写入About内容块出错!"));
    return true;
}

bool WriteTextbookPageRange(GenerationContext &ctx)
{
    const CScriptList empty;
    // Without a script an empty list stands in, so the block is still written and the blocks
    // behind it keep their order.
    const CScriptList &script = ctx.snapshot.script ? *ctx.snapshot.script : empty;
    if (!ctx.file.Append(FillSectionInfo(script)))
        return ctx.Fail(QStringLiteral("写入课本起始页信息出错!"));
    return true;
}

bool AppendBookTrailer(GenerationContext &ctx)
{
    // The padding is worked out from the end of the file at this moment, so anything appended
    // later would break the alignment and the stored length.
    if (!ctx.file.Append(MakeBookTrailer(ctx.file.End())))
        return ctx.Fail(QStringLiteral("不能512字节对齐"));
    return true;
}

// Needs the "name" and "pags" blocks complete in the file, because their lengths are read back
// from there and not from ctx.positions.
bool FillBlockDirectory(GenerationContext &ctx)
{
    const BlockPositions &p = ctx.positions;
    DirectoryLengths lengths;
    // The length fields of the blocks' own heads (+8).
    const auto headLength = [&](std::uint32_t at, const char *tag, std::uint32_t *length) {
        // A block that was not written is no error: its length keeps the default 0.
        if (at == 0 || at == kNoData)
            return true;
        QByteArray head;
        if (!ctx.file.ReadAt(at, 12, &head))
            return false;
        // The tag check catches a position that does not point at the expected block, before a
        // foreign word is taken for its length.
        if (std::memcmp(head.constData() + 4, tag, 4) != 0)
            return false;
        *length = readU32(head, 8);
        return true;
    };
    if (!headLength(p.lFileName, "name", &lengths.fileName)
        || !headLength(p.lPages, "pags", &lengths.pages))
        return ctx.Fail(QStringLiteral("读取数据块头出错，无法填写数据块信息头"));
    if (!ctx.file.WriteAt(p.lDirectory, MakeBlockDirectory(p, lengths)))
        return ctx.Fail(QStringLiteral("重新保存新的数据块出错!"));
    return true;
}

bool ReadBookSpan(QFileDevice &file, qint64 offset, qint64 length, char *destination, bool decipher,
    const BookSectorKeys &keys, unsigned cipherType)
{
    if (offset < 0 || length < 0 || offset > file.size())
        return false;
    // Widens the request to whole sectors. Offset 1000 and length 100 give start 512, span 588 and
    // size 1024, and the wanted bytes begin at 488 in the buffer.
    const qint64 start = offset - offset % kBookSector;
    const qint64 span = length + (offset - start);
    const qint64 size = (span + kBookSector - 1) / kBookSector * kBookSector;
    // Reached with size 0 just for an empty request on a sector boundary, including one exactly at
    // the end of the file.
    if (size == 0)
        return true;
    QByteArray buffer(size, '\0');
    // The full sectors must be there: a request that touches an incomplete last sector fails even
    // if the wanted bytes themselves exist.
    if (!file.seek(start) || file.read(buffer.data(), size) != size)
        return false;
    if (decipher
        && !DecryptBookSectors(keys, cipherType, buffer.data(), std::size_t(buffer.size())))
        return false;
    std::memcpy(destination, buffer.constData() + (offset - start), size_t(length));
    return true;
}
