/*
 * Builds the fixed-offset lead-in of a book and writes it in two passes. WriteBookHeadRecord puts
 * down the head record, an address record of zeros and the three section heads in one piece,
 * because the block positions are not known yet. RewriteBookHeadRecord has to run after those
 * positions are set in ctx.positions; it patches three head fields and replaces the zeros with the
 * real addresses. Section ranges are gathered from the script's page rows, with NO_PAGE marking an
 * absent section throughout. Records start as zeros, so bytes that are not set explicitly stay 0.
 */
#include "bookgen/headrecord.h"

#include "base/helpers.h"
#include "bookgen/bookfields.h"
#include "bookgen/gridgeneration.h"
#include "pageview/pagegrid.h"
#include "platform/codec.h"
#include "script/scriptlist.h"

#include <QtEndian>

#include <algorithm>

namespace {

// A text field copied with a bounded copy that never splits a character.
void putField(QByteArray &record, int offset, int size, const char *field, qsizetype fieldSize)
{
    PutText(record, offset, size, cp936::truncateBytes(FieldBytes(field, fieldSize), size));
}

bool joins(const SectionPageRange &before, const SectionPageRange &after)
{
    // A section ending at 6 joins one starting at 7, but not one starting at 6 or 8. The sum is
    // made in 64 bits so that the highest page number cannot overflow.
    return before.last == NO_PAGE || after.first == NO_PAGE
        || qint64(before.last) + 1 == after.first;
}

} // namespace

void SectionRangeBuilder::add(int pageFirst, int pageLast)
{
    // NO_PAGE is negative as a signed number, so std::min would always prefer it to a real page.
    // It therefore has to be replaced, not compared, when the first known page arrives.
    if (pageFirst != NO_PAGE)
        first = first == NO_PAGE ? pageFirst : std::min(first, pageFirst);
    if (pageLast != NO_PAGE)
        last = last == NO_PAGE ? pageLast : std::max(last, pageLast);
}

SectionPageRange SectionRangeBuilder::range() const
{
    if (first == NO_PAGE || last == NO_PAGE)
        return { NO_PAGE, NO_PAGE };
    return { first, last };
}

SectionPageRanges ComputeSectionPageRanges(const CScriptList &script)
{
    SectionRangeBuilder pref, main, apdx;
    for (int row = 0; row < script.GetItemCount(); ++row) {
        if (script.GetItemText(row, SCRIPT_COL_NUMBER).compare(u"page", Qt::CaseInsensitive) != 0)
            continue;
        const QString reference = script.GetItemText(row, SCRIPT_COL_ATTR).toLower();
        // The front matter is tested first, so a reference containing both words counts as "pref".
        SectionRangeBuilder &range = reference.contains(u"pref") ? pref
            : reference.contains(u"apdx")                        ? apdx
                                                                 : main;
        range.add(ParsePageNumber(reference, true), ParsePageNumber(reference, false));
    }
    SectionPageRanges ranges { pref.range(), main.range(), apdx.range(), true };
    // Only neighbours are compared. When the body is absent, both tests pass and the front matter
    // is not checked against the appendix.
    ranges.joined = joins(ranges.pref, ranges.main) && joins(ranges.main, ranges.apdx);
    return ranges;
}

QByteArray MakeSectionHead(const char *tag, const SectionPageRange &range)
{
    QByteArray head(kSectionHeadSize, '\0');
    // Exactly four bytes are taken, so the tag must have at least four characters. An absent
    // section is written with NO_PAGE in both page fields.
    PutText(head, 0, 4, QByteArray(tag, 4));
    PutU32(head, 4, kSectionHeadSize);
    PutI32(head, 8, range.first);
    PutI32(head, 12, range.last);
    return head;
}

std::uint8_t FirstPageOnRightFlag(int firstPageRef, int firstPageLeft)
{
    // Pages up to 1 are settled before parity is looked at, so page 0 is treated like page 1 and
    // not as an even page. With firstPageLeft 1, pages 1 and 3 give 0 and page 4 gives 1; any
    // other value of the flag reverses this.
    if (firstPageRef <= 1)
        return firstPageLeft != 1 ? 1 : 0;
    if (firstPageRef % 2 == 0)
        return firstPageLeft == 1 ? 1 : 0;
    return firstPageLeft != 1 ? 1 : 0;
}

QByteArray MakeBookHeadRecord(const BookInfo &book, const GridCompensation &grid, int firstPageRef,
    std::uint8_t cipherType, const QByteArray &adapter, const QDateTime &now)
{
    QByteArray record(kHeadRecordSize, '\0');
    PutText(record, 0, 4, QByteArrayLiteral("head"));
    // The size covers the address record behind the head as well: 512 + 36 = 548, which is also
    // where the "pref" head starts.
    PutU32(record, 4, kHeadRecordSize + 4 * 9);
    PutText(record, 8, 7, QByteArrayLiteral("outline"));
    PutText(record, 16, 3, QByteArrayLiteral("chi"));
    PutI32(record, 20, book.nDataVersion);
    PutText(record, 24, 8, now.date().toString(QStringLiteral("yyyyMMdd")).toLatin1());
    PutU32(record, 32, 200);
    putField(record, 36, 32, book.szTitle, sizeof book.szTitle);
    putField(record, 68, 32, book.szPublisher, sizeof book.szPublisher);
    // The byte behind the volume, which the viewer shows as the edition.
    PutI32(record, 100, std::int8_t(book.reserved2377[0]));
    PutU8(record, 104, cipherType);
    PutI32(record, 108, book.nTotalPages);
    PutI32(record, 112, book.nWidthMm);
    PutI32(record, 116, book.nHeightMm);
    PutI32(record, 120, book.nThicknessMm);
    PutI32(record, 124, book.nGrooveHeight);
    PutI32(record, 128, book.nBodyStartPage);
    PutU32(record, 132, 9);
    PutU8(record, 136, FirstPageOnRightFlag(firstPageRef, book.bFirstPageLeft));
    PutU8(record, 137, std::uint8_t(book.nBinding));
    PutU8(record, 138, std::uint8_t(book.nLayout));
    PutI32(record, 140, book.nPagesBeforeZero);
    PutText(record, 144, 7, QByteArrayLiteral("pvtwver"));
    PutText(record, 152, 8, QByteArrayLiteral("20110721"));
    PutU32(record, 160, 0x20110721);
    putField(record, 164, 64, book.szAbout, sizeof book.szAbout);

    const GridLocating &locating = grid.locating;
    qint32 mode = locating.nLocateMode;
    if (mode == 1) {
        const quint8 *x = locating.byPageNumX;
        // The pairs are stored in the order first, third, second, so the source bytes must not be
        // copied straight through.
        const std::uint8_t ordered[6] = { x[0], x[1], x[4], x[5], x[2], x[3] };
        for (int i = 0; i < 6; ++i)
            PutU8(record, 232 + i, ordered[i]);
        // A byte of 128 or more is negative when read as signed, and one such value at the start
        // of a pair turns the mode to 0. The six bytes are already written by then and stay in the
        // record.
        if (std::int8_t(x[0]) < 0 || std::int8_t(x[2]) < 0 || std::int8_t(x[4]) < 0)
            mode = 0;
    }
    PutI32(record, 228, mode);

    PutI32(record, 252, book.nGrooveVersion);
    PutI32(record, 256, book.nGrooveHeight2);
    PutText(record, 260, 3, QByteArrayLiteral("ID:"));
    PutText(record, 263, 6, adapter.left(6));
    PutText(record, 269, 14, now.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1());
    PutI32(record, 284, book.nBlankPageCount);
    // All 20 slots are written whatever the count says, filling 288 to 327.
    for (int i = 0; i < 20; ++i)
        PutU16(record, 288 + 2 * i, book.wBlankPages[i]);
    PutU8(record, 329, std::uint8_t(book.nGrade));
    // The plain course code is provisional; RewriteBookHeadRecord replaces this byte with the
    // result of IsScreenQuizBook.
    PutU8(record, 330, std::uint8_t(book.nCourse));
    // Stored inverted: 1 means that the text is not shown.
    PutU8(record, 331, book.nShowText == 0 ? 1 : 0);
    // Upper-cased on a copy: the book record keeps what the author typed.
    QByteArray pronunciation = FieldBytes(book.szPronunciation, sizeof book.szPronunciation);
    pronunciation.append('\0');
    UpperCaseAscii(pronunciation.data(), 4);
    // The field spans 332 to 343. RewriteBookHeadRecord later puts the quiz type at 336 and the
    // standard-header position at 340 to 343, over the end of it.
    PutText(record, 332, 12, pronunciation);
    putField(record, 344, 32, book.szIsbn, sizeof book.szIsbn);
    PutU8(record, 376, book.nVolume);
    const std::uint32_t pinyin = std::uint32_t(book.nPinyinVersion);
    // A set version carries the top bit, so 3 is stored as 0x80000003, while 0 stays a plain 0.
    PutU32(record, 380, pinyin ? pinyin | 0x80000000u : 0);
    return record;
}

std::uint32_t WriteBookHeadRecord(GenerationContext &ctx, const GridCompensation &grid)
{
    const GenerationSnapshot &snapshot = ctx.snapshot;
    // Without a picker the type is 0. It has to be drawn before the head record is built, which
    // stores it at 104, and the log shows the value after it is cut to a byte.
    const int drawn = snapshot.pickCipherType ? snapshot.pickCipherType() : 0;
    ctx.cipherType = std::uint8_t(drawn);
    const QString cipherText = QStringLiteral("加密类型为 %1").arg(int(ctx.cipherType));
    ctx.report.SetJobStatus(cipherText);
    ctx.report.Log(cipherText, -1);

    // Stands in for a missing script, so the code below needs no null checks; all three ranges
    // then come out absent.
    const CScriptList empty;
    const CScriptList &script = snapshot.script ? *snapshot.script : empty;
    const int firstPageRef = script.GetFirstPageRef();
    QByteArray leadIn = MakeBookHeadRecord(snapshot.bookInfo, grid, firstPageRef, ctx.cipherType,
        snapshot.adapterAddress, snapshot.now);
    // Holds the place of the address record, so the section heads land at 548, 564 and 580.
    leadIn.append(QByteArray(kAddressRecordSize, '\0'));

    ctx.positions.lPrefHead = kPrefHeadPosition;
    ctx.positions.lMainHead = kMainHeadPosition;
    ctx.positions.lApdxHead = kApdxHeadPosition;
    const QString sectionText = QStringLiteral("计算前言块头,正文块,附录块头");
    ctx.report.SetJobStatus(sectionText);
    ctx.report.Log(sectionText, -1);

    const SectionPageRanges ranges = ComputeSectionPageRanges(script);
    // A gap is only logged; the book is still written with the ranges as found.
    if (!ranges.joined)
        ctx.report.Log(QStringLiteral("前言,正文,附录页页码不连接!"), -2);
    // The start page comes from the first section present, in book order. If none is, nStartPage
    // keeps the value it had.
    for (const SectionPageRange *range : { &ranges.pref, &ranges.main, &ranges.apdx }) {
        if (range->first != NO_PAGE) {
            ctx.positions.nStartPage = range->first;
            break;
        }
    }
    ctx.report.Log(QStringLiteral("起始页 = %1").arg(ctx.positions.nStartPage), -1);

    leadIn.append(MakeSectionHead("pref", ranges.pref));
    leadIn.append(MakeSectionHead("main", ranges.main));
    leadIn.append(MakeSectionHead("apdx", ranges.apdx));
    // 512 + 36 + 3 × 16 = 596. A change to any record size must keep this sum and the three head
    // positions in step.
    Q_ASSERT(leadIn.size() == int(kLeadInSize));
    if (!ctx.file.WriteAt(0, leadIn)) {
        ctx.Fail(QStringLiteral("写入书本头信息出错!"));
        return 0;
    }
    return kLeadInSize;
}

QByteArray MakeHeadAddressRecord(const BlockPositions &p)
{
    QByteArray record(kAddressRecordSize, '\0');
    // The order is part of the format. The first entry is 0, the head record's own position, and
    // the text entry points 4 bytes past the start of its block: 1000 is stored as 1004.
    const std::uint32_t entries[9] = { 0, p.lPrefHead, p.lMainHead, p.lApdxHead, p.lOldPageInfo,
        p.lOldVoiceIndex, p.lOldVocabulary, p.lText + 4, p.lSystemVoice };
    for (int i = 0; i < 9; ++i)
        PutU32(record, 4 * i, entries[i]);
    return record;
}

bool RewriteBookHeadRecord(GenerationContext &ctx)
{
    QByteArray record;
    // Read back and patched rather than built again, so the cipher type, dates and other fields of
    // the first pass stay as they were.
    if (!ctx.file.ReadAt(0, kHeadRecordSize, &record))
        return ctx.Fail(QStringLiteral("读取旧的数据头出错!"));
    const BookInfo &book = ctx.snapshot.bookInfo;
    PutU8(record, 336, std::uint8_t(book.nQuizType));
    PutU32(record, 340, ctx.positions.lStandardHeader);
    // Grade 2 with course 11 is stored as 1, and grade 5 with course 7 stays 7.
    PutU8(record, 330, std::uint8_t(IsScreenQuizBook(book)));
    if (!ctx.file.WriteAt(0, record))
        return ctx.Fail(QStringLiteral("重新保存旧的数据头出错!"));
    // Written separately behind the head, so if this write fails the head record has already been
    // updated.
    if (!ctx.file.WriteAt(kHeadRecordSize, MakeHeadAddressRecord(ctx.positions)))
        return ctx.Fail(QStringLiteral("保存旧的数据块出错!"));
    return true;
}
