// The frame of the book file: exact records of the standard header, the book
// information, the directory, the section info and the trailer, and reading
// a finished book through whole enciphered sectors.

#include "helper_blockfixture.h"
#include "helper_bookreader.h"

#include "bookgen/bookcontainer.h"
#include "pageview/pagegrid.h"
#include "platform/codec.h"
#include "script/scriptlist.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using bookreader::Checksum;
using bookreader::I32;
using bookreader::U16;
using bookreader::U32;

namespace {

// Month, day, hour and minute have one digit each, so the written texts 20240305 and 202403050907
// also prove the padding with zeros.
const QDateTime kNow(QDate(2024, 3, 5), QTime(9, 7, 31));
// The length is given because the first byte is zero; without it the array would end there and be
// empty.
const QByteArray kAdapter("\x00\x1A\x2B\x3C\x4D\xFF", 6);

// Neighbouring fields mostly get different values, some of them negative, so that a swapped offset
// or a lost sign shows up in bookInformation().
BookInfo sampleBook()
{
    BookInfo book;
    book.setTitle(QStringLiteral("快乐英语"));
    book.setPublisher(QStringLiteral("示例出版社"));
    book.setIsbn(QStringLiteral("978-7-1234"));
    book.nEdition = -1;
    book.nPrintRun = 3;
    book.nTotalPages = 64;
    book.nWidthMm = 185;
    book.nHeightMm = 260;
    book.nThicknessMm = 6;
    book.nGrooveHeight = 10;
    book.nBodyStartPage = -2;
    // Any value but 0 or 1 would do: the block must store it as 1.
    book.bFirstPageLeft = 5;
    book.nBinding = 1;
    book.nLayout = 1;
    book.nPagesBeforeZero = -3;
    book.nGrooveVersion = 1;
    book.nGrooveHeight2 = 12;
    book.nBlankPageCount = 1;
    book.wBlankPages[0] = (10 << 6) | 2;
    book.nGrade = 5;
    book.nCourse = 1;
    book.nShowText = 0;
    book.nVolume = 2;
    book.setPronunciation(QStringLiteral("uk"));
    book.nBookType = 3;
    book.nTrainingType = -1;
    book.nPublisherIndex = 7;
    book.nQuizType = 2;
    book.nListeningUnit = 3;
    book.nBlackEdgeLeft = 12;
    book.nBlackEdgeRight = 9;
    for (int i = 0; i < 8; ++i)
        book.anTrim[i] = qint16(10 * i - 5);
    book.setAbout(QStringLiteral("关于这本书"));
    return book;
}

// Each reference gives a page row followed by an outline row that acts as a decoy. Its text begins
// like a page reference and its attribute names a section, so code that does not look for "page"
// in the number column gets wrong ranges.
QList<ScriptRow> pageRows(const QStringList &references)
{
    QList<ScriptRow> rows;
    for (const QString &reference : references) {
        ScriptRow row;
        row.cells[SCRIPT_COL_NUMBER] = QStringLiteral("page");
        row.cells[SCRIPT_COL_ATTR] = reference;
        rows.append(row);
        ScriptRow outline;
        outline.cells[SCRIPT_COL_NUMBER] = QStringLiteral("1");
        outline.cells[SCRIPT_COL_TEXT] = QStringLiteral("p9 is not a reference");
        outline.cells[SCRIPT_COL_ATTR] = QStringLiteral("en,pref");
        rows.append(outline);
    }
    return rows;
}

} // namespace

class TestBookContainer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void deviceCode_data();
    void deviceCode();
    void trailer_data();
    void trailer();
    void standardHeader();
    void bookInformation();
    void bookInformationLocating_data();
    void bookInformationLocating();
    void trimIniReplacesBlackEdges();
    void aboutBlock();
    void sectionInfo_data();
    void sectionInfo();
    void directory();
    void readBookSpan();
    void readBookSpanRefuses_data();
    void readBookSpanRefuses();
};

void TestBookContainer::deviceCode_data()
{
    QTest::addColumn<int>("volume");
    QTest::addColumn<int>("course");
    QTest::addColumn<int>("grade");
    QTest::addColumn<int>("publisher");
    QTest::addColumn<uint>("code");
    QTest::newRow("worked example") << 2 << 1 << 0 << 7 << 0x00070C16u;
    // course 0 -> 1, 2 -> 3, 3 -> 2, others as they are (within the byte)
    QTest::newRow("course 0") << 0 << 0 << 0 << 0 << 0x00000C04u;
    // The low byte holds the course above two bits of volume: course 2 becomes 3, and 3 << 2 | 1
    // is 0x0D.
    QTest::newRow("course 2") << 1 << 2 << 3 << 0 << 0x00000F0Du;
    // The publisher fills the upper 16 bits, and the low byte is 2 << 2 | 3 = 0x0B. The byte
    // between follows the grade but is not the plain number: grade 4 gives 0x07, grade 3 above
    // gives 0x0F.
    QTest::newRow("course 3") << 3 << 3 << 4 << 1 << 0x0001070Bu;
    QTest::newRow("course 11 grade 9") << 0 << 11 << 9 << 0 << 0x00000C2Cu;
    // 70 << 2 is 280, and 280 - 256 leaves 0x18. The overflow must not spill into the grade byte.
    QTest::newRow("course 70 wraps in the byte") << 0 << 70 << 10 << 0 << 0x00000118u;
    // Volume 7 is cut to 3, so the low byte is 4 << 2 | 3 = 0x13. The largest publisher sets the
    // top bit, which the code has to carry as unsigned.
    QTest::newRow("grade 12, volume 7 keeps 2 bits") << 7 << 4 << 12 << 0xFFFF << 0xFFFF0313u;
}

void TestBookContainer::deviceCode()
{
    QFETCH(int, volume);
    QFETCH(int, course);
    QFETCH(int, grade);
    QFETCH(int, publisher);
    QFETCH(uint, code);
    QCOMPARE(PackDeviceCode(volume, course, grade, publisher), code);
}

void TestBookContainer::trailer_data()
{
    QTest::addColumn<uint>("end");
    QTest::addColumn<int>("padding");
    // 1,000,000 is 64 bytes past a sector boundary, so 448 bytes of padding reach the next one.
    // With the 512-byte trailer the file ends at 1,000,960.
    QTest::newRow("1,000,000") << 1000000u << 448;
    // An end already on a boundary gets no padding, not a whole extra sector.
    QTest::newRow("on a sector") << 1024u << 0;
    QTest::newRow("one past") << 513u << 511;
}

void TestBookContainer::trailer()
{
    QFETCH(uint, end);
    QFETCH(int, padding);
    const QByteArray trailer = MakeBookTrailer(end);
    QCOMPARE(trailer.size(), padding + 512);
    // As many zeros as bytes means that the padding and the first 496 bytes of the last sector are
    // all zero.
    QCOMPARE(trailer.left(padding + 496).count('\0'), padding + 496);
    QCOMPARE(trailer.mid(padding + 496, 4), QByteArray("size"));
    // The size field counts the finished file, including the padding and the trailer that holds
    // it.
    QCOMPARE(U32(trailer, padding + 500), end + uint(trailer.size()));
    QCOMPARE(trailer.right(8), QByteArray("The end!"));
    QCOMPARE((end + uint(trailer.size())) % 512, 0u);
    if (end == 1000000u)
        QCOMPARE(U32(trailer, padding + 500), 1000960u);
}

void TestBookContainer::standardHeader()
{
    BookInfo book = sampleBook();
    // An encoding of 1 is stored as 255 and 0 as 0; the second case is checked further down.
    book.nTextEncoding = 1;
    QByteArray header = MakeStandardHeader(book, kNow);
    QCOMPARE(header.size(), 256);
    QCOMPARE(header.mid(4, 4), QByteArray("HIF\0", 4));
    QCOMPARE(U32(header, 8), 256u);
    QCOMPARE(U32(header, 12), 0u); // until the end of the run
    QCOMPARE(U32(header, 16), 0x00030200u);
    QCOMPARE(U32(header, 20), 255u);
    QCOMPARE(U16(header, 28), 130);
    QCOMPARE(U32(header, 32), 201003u);
    QCOMPARE(header.mid(36, 4), QByteArray("0000"));
    QCOMPARE(header.mid(44, 16), QByteArray("QZT LTD.\0\0\0\0\0\0\0\0", 16));
    QCOMPARE(U32(header, 60), 0u);
    QCOMPARE(header.mid(64, 8), QByteArray("20240305"));
    // Four characters take two bytes each in code page 936, which with the terminator makes the 9
    // bytes compared.
    QCOMPARE(header.mid(72, 9), cp936::encode(QStringLiteral("快乐英语")) + '\0');
    // The stored sum sits in the record it covers. The last argument is a quarter of the record's
    // size in bytes: 64 for 256 here, 256 for the 1024-byte blocks and 16 for the 64-byte section
    // info.
    QCOMPARE(U32(header, 0), Checksum(header, 0, 64));

    // The final size is filled in afterwards, and since that changes bytes in the header, the
    // checksum must be made again.
    FinishStandardHeader(header, 123392);
    QCOMPARE(U32(header, 12), 123392u);
    QCOMPARE(U32(header, 60), 13u);
    QCOMPARE(U32(header, 0), Checksum(header, 0, 64));

    book.nTextEncoding = 0;
    QCOMPARE(U32(MakeStandardHeader(book, kNow), 20), 0u);

    // A title that fills its 128 bytes has no terminator.
    QByteArray full(128, 'T');
    // memcpy leaves no zero byte in the title, so the writer has to stop at the field's size and
    // not search for a terminator.
    std::memcpy(book.szTitle, full.constData(), 128);
    QCOMPARE(MakeStandardHeader(book, kNow).mid(72, 128), full);
}

void TestBookContainer::bookInformation()
{
    const BookInfo book = sampleBook();
    // The default grid and files leave the locating fields zero and the black edges as the record
    // has them; the two tests after this one change those inputs.
    const QByteArray b
        = MakeBookInfoBlock(book, GridCompensation(), BookInfoFiles(), kAdapter, kNow);
    QCOMPARE(b.size(), 1024);
    QCOMPARE(U32(b, 0), Checksum(b, 0, 256));
    QCOMPARE(b.mid(4, 4), QByteArray("BKIF"));
    QCOMPARE(U32(b, 8), 1024u);
    QCOMPARE(b.mid(12, 9), cp936::encode(QStringLiteral("快乐英语")) + '\0');
    QCOMPARE(b.mid(140, 11), cp936::encode(QStringLiteral("示例出版社")) + '\0');
    // An unknown edition of -1 must fill all four bytes; widened without its sign it would read
    // back as a positive number.
    QCOMPARE(I32(b, 396), -1); // sign-extended
    QCOMPARE(I32(b, 400), 3);
    QCOMPARE(b.mid(404, 10), QByteArray("978-7-1234"));
    QCOMPARE(I32(b, 436), 64);
    QCOMPARE(I32(b, 440), 185);
    QCOMPARE(I32(b, 444), 260);
    QCOMPARE(I32(b, 448), 6);
    QCOMPARE(I32(b, 452), 10);
    // The eight trims are 16-bit values from -5 to 65 in steps of 10, so both the order and the
    // negative first value are checked.
    for (int i = 0; i < 8; ++i)
        QCOMPARE(qint16(U16(b, 456 + 2 * i)), qint16(10 * i - 5));
    QCOMPARE(I32(b, 472), -2);
    QCOMPARE(quint8(b.at(476)), 1); // any nonzero flag
    QCOMPARE(quint8(b.at(477)), 1);
    QCOMPARE(quint8(b.at(478)), 1);
    QCOMPARE(quint8(b.at(479)), 0);
    QCOMPARE(I32(b, 480), -3);
    // The whole locating area is zero because the default grid does not locate by page number.
    QCOMPARE(b.mid(484, 40).count('\0'), 40);
    QCOMPARE(I32(b, 524), 1);
    QCOMPARE(I32(b, 528), 12);
    QCOMPARE(I32(b, 532), 1);
    QCOMPARE(U16(b, 536), (10 << 6) | 2);
    QCOMPARE(quint8(b.at(576)), 5);
    QCOMPARE(quint8(b.at(577)), 1);
    // The record's nShowText is 0 and the block holds 1, so the value is not copied straight
    // across.
    QCOMPARE(quint8(b.at(578)), 1); // texts shown ("是")
    QCOMPARE(quint8(b.at(579)), 2);
    QCOMPARE(b.mid(580, 8), QByteArray("pvtver\0\0", 8));
    QCOMPARE(b.mid(588, 8), QByteArray("0132dc41"));
    QCOMPARE(U32(b, 596), 0x0132DC00u);
    // The six adapter bytes as lower-case hex, then date, hour and minute. The seconds of kNow,
    // 31, are left out.
    QCOMPARE(b.mid(600, 24), QByteArray("001a2b3c4dff202403050907"));
    QCOMPARE(U16(b, 624), 12);
    QCOMPARE(U16(b, 626), 9);
    QCOMPARE(b.mid(628, 4), QByteArray("UK\0\0", 4));
    QCOMPARE(qint16(U16(b, 632)), qint16(3));
    QCOMPARE(qint16(U16(b, 634)), qint16(-1));
    QCOMPARE(U32(b, 636), PackDeviceCode(2, 1, 5, 7));
    QCOMPARE(quint8(b.at(640)), 2);
    QCOMPARE(quint8(b.at(641)), 3);
    // Everything after the last field must be zero, so no uninitialised bytes get into the file.
    QCOMPARE(b.mid(642).count('\0'), 1024 - 642);
    // The pronunciation is upper-cased on a copy: the record keeps "uk".
    QCOMPARE(book.pronunciation(), QStringLiteral("uk"));
}

void TestBookContainer::bookInformationLocating_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("positions"); // 0-9 L R, 100+ L R, 10-99 L R
    QTest::addColumn<int>("storedMode");
    QTest::addColumn<QByteArray>("stored"); // one-, two-, three-digit, left before right
    // The input order is one-digit, three-digit, two-digit pages, and the block wants one, two,
    // three. The pairs 30 40 and 50 60 therefore change places.
    QTest::newRow("by page number") << 1 << QByteArray("\x10\x20\x30\x40\x50\x60", 6) << 1
                                    << QByteArray("\x10\x20\x50\x60\x30\x40", 6);
    // 0xC8 is -56 as a signed byte. One negative left position switches the stored mode to 0, yet
    // the positions are still written.
    QTest::newRow("negative left position") << 1 << QByteArray("\x10\x20\xC8\x40\x50\x60", 6) << 0
                                            << QByteArray("\x10\x20\x50\x60\xC8\x40", 6);
    QTest::newRow("by the groove")
        << 0 << QByteArray("\x10\x20\x30\x40\x50\x60", 6) << 0 << QByteArray(6, '\0');
}

void TestBookContainer::bookInformationLocating()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, positions);
    QFETCH(int, storedMode);
    QFETCH(QByteArray, stored);
    GridCompensation grid;
    grid.locating.nLocateMode = mode;
    std::memcpy(grid.locating.byPageNumX, positions.constData(), 6);
    const QByteArray b = MakeBookInfoBlock(sampleBook(), grid, BookInfoFiles(), kAdapter, kNow);
    QCOMPARE(int(quint8(b.at(479))), storedMode);
    // The stored bytes are widened without a sign, so 0xC8 has to appear as 200 in its 16-bit
    // field, not as 0xFFC8.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(U16(b, 484 + 2 * i), quint8(stored.at(i)));
}

void TestBookContainer::trimIniReplacesBlackEdges()
{
    QTemporaryDir dir;
    // The trailing slash matters, because the paths below are made by plain joining.
    const QString folder = dir.path() + u'/';
    // A folder without the file is no error; it only leaves hasTrimIni false.
    QVERIFY(ReadBookInfoFiles(folder).hasTrimIni == false);
    QDir().mkpath(folder + "picture");
    QFile ini(folder + "picture/裁边信息.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // Section and key names are written in code page 936, so reading them as UTF-8 would not find
    // them. Only the left edge is given.
    ini.write(cp936::encode(QStringLiteral("[黑边]\r\n左页左边=33\r\n")));
    // Closing writes the buffered text to disk before ReadBookInfoFiles opens the file itself.
    ini.close();
    const BookInfoFiles files = ReadBookInfoFiles(folder);
    QVERIFY(files.hasTrimIni);
    const QByteArray b = MakeBookInfoBlock(sampleBook(), GridCompensation(), files, kAdapter, kNow);
    QCOMPARE(U16(b, 624), 33);
    QCOMPARE(U16(b, 626), 0); // absent key: 0, not the record's value
}

void TestBookContainer::aboutBlock()
{
    BookInfo book = sampleBook();
    // Fills the field to its last byte with no terminator: the text must take up all 1012 bytes
    // after the 12-byte head and must not run past the block.
    std::memset(book.szAbout, 'a', sizeof book.szAbout);
    const QByteArray b = MakeAboutBlock(book);
    QCOMPARE(b.size(), 1024);
    QCOMPARE(b.mid(4, 4), QByteArray("ABT\0", 4));
    QCOMPARE(U32(b, 8), 1024u);
    QCOMPARE(b.mid(12), QByteArray(1012, 'a'));
    QCOMPARE(U32(b, 0), Checksum(b, 0, 256));
}

void TestBookContainer::sectionInfo_data()
{
    QTest::addColumn<QStringList>("references");
    // Pairs of first and last page; a section with no page rows holds NO_PAGE in both places.
    QTest::addColumn<QList<int>>("ranges"); // pref, body, apdx, contents
    const int none = NO_PAGE;
    QTest::newRow("body only") << QStringList { "p1-p4", "p5-p9" }
                               << QList<int> { none, none, 1, 9, none, none, none, none };
    // The range runs from the lowest page to the highest, 2 to 5, whatever the order of the rows.
    QTest::newRow("body rows out of order") << QStringList { "p4-p5",
        "p2-p3" } << QList<int> { none, none, 2, 5, none, none, none, none };
    // A star marks a page before page 1, so p*2-p*0 becomes -2 to 0. A single page such as p1 is
    // its own first and last, a row without an attribute belongs to the body, and APDX shows that
    // case does not matter.
    QTest::newRow("all sections") << QStringList { "p*2-p*0,pref", "p1,content", "p1-p20",
        "p21-p22,APDX" } << QList<int> { -2, 0, 1, 20, 21, 22, 1, 1 };
    QTest::newRow("no page rows") << QStringList {}
                                  << QList<int> { none, none, none, none, none, none, none, none };
}

void TestBookContainer::sectionInfo()
{
    QFETCH(QStringList, references);
    QFETCH(QList<int>, ranges);
    CScriptList script;
    script.SetRows(pageRows(references));
    const QByteArray b = FillSectionInfo(script);
    QCOMPARE(b.size(), 64);
    QCOMPARE(b.mid(4, 4), QByteArray("SEIF"));
    QCOMPARE(U32(b, 8), 64u);
    QCOMPARE(U32(b, 0), Checksum(b, 0, 16));
    for (int i = 0; i < 8; ++i)
        QCOMPARE(I32(b, 12 + 4 * i), ranges.at(i));
    // Eight 4-byte values after the 12-byte head end at 44, and the remaining 20 bytes are zero.
    QCOMPARE(b.mid(44).count('\0'), 20);
}

void TestBookContainer::directory()
{
    // Positions not set here are expected as 0 in the directory, while kNoData is written out as
    // the offset itself. The two stay distinguishable.
    BlockPositions p;
    p.lBookInfo = 852;
    p.lAbout = 5000;
    p.lSectionInfo = 6024;
    p.lFileName = 6088;
    p.lText = 3000;
    p.lTextLen = 1234;
    p.lSearch = kNoData;
    p.lSearchLen = 77; // not carried while there is no search data
    p.lPages = 9000;
    p.lContents = kNoData;
    p.lKeyPoints = 4500;
    // Only the blocks whose length is not already known pass it in here: the information blocks
    // have fixed sizes, and the text length travels with the positions.
    DirectoryLengths lengths;
    lengths.fileName = 784;
    lengths.pages = 400;
    const QByteArray d = MakeBlockDirectory(p, lengths);
    QCOMPARE(d.size(), 1024);
    QCOMPARE(d.mid(4, 4), QByteArray("BIF\0", 4));
    QCOMPARE(U32(d, 8), 1024u);
    QCOMPARE(U32(d, 12), 16u); // 17 entries follow
    QCOMPARE(U32(d, 0), Checksum(d, 0, 256));
    const struct
    {
        const char *tag;
        uint offset;
        uint length;
    } expected[17] = { { "bkif", 852, 1024 }, { "abt", 5000, 1024 }, { "seif", 6024, 64 },
        { "name", 6088, 784 }, { "text", 3000, 1234 }, { "voic", 0, 0 }, { "voca", 0, 0 },
        { "pic", 0, 0 }, { "spic", 0, 0 }, { "pags", 9000, 400 }, { "vdeo", 0, 0 },
        { "ctnt", kNoData, 0 }, { "ziv", kNoData, 0 }, { "img", 0, 0 }, { "spd", 0, 0 },
        { "tutr", 0, 0 }, { "KKDa", 4500, 0 } };
    for (int i = 0; i < 17; ++i) {
        // Each entry is 12 bytes, made of tag, offset and length, after a 16-byte head. Entry 4,
        // "text", therefore starts at 64, and the seventeenth ends at 220.
        const int at = 16 + 12 * i;
        QCOMPARE(d.mid(at, 4), bookreader::PaddedTag(expected[i].tag));
        QCOMPARE(U32(d, at + 4), expected[i].offset);
        QCOMPARE(U32(d, at + 8), expected[i].length);
    }
    QCOMPARE(d.mid(220).count('\0'), 1024 - 220);

    const QByteArray placeholder = MakeBlockDirectoryPlaceholder();
    QCOMPARE(placeholder.mid(4, 4), QByteArray("BIF\0", 4));
    QCOMPARE(U32(placeholder, 8), 1024u);
    // Just four bytes are not zero, so the checksum is still empty in the placeholder.
    QCOMPARE(placeholder.count('\0'), 1024 - 4); // "BIF", and 1024 in one byte
}

void TestBookContainer::readBookSpan()
{
    const BookKeys keys = bookreader::TestKeys();
    // Four sectors, so the span read below has untouched sectors on both sides.
    QByteArray plain(2048, '\0');
    for (int i = 0; i < plain.size(); ++i)
        plain[i] = char(i * 7 + 3);
    // One plain type and one from each of DES, AES and IDEA.
    for (unsigned type : { 0u, 5u, 15u, 27u }) {
        QByteArray ciphered = plain;
        QVERIFY(EncryptBookSectors(keys.sectors, type, ciphered.data(), size_t(ciphered.size())));
        QTemporaryDir dir;
        QFile file(dir.filePath("book.bin"));
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write(ciphered);
        QByteArray out(100, 'x');
        // The sector pair 512..1535 is read and deciphered; bytes 1000..1099
        // are handed back.
        QVERIFY(ReadBookSpan(file, 1000, 100, out.data(), true, keys.sectors, type));
        QCOMPARE(out, plain.mid(1000, 100));
        // With deciphering off, the same type and keys must have no effect and the bytes come back
        // as stored.
        QVERIFY(ReadBookSpan(file, 1000, 100, out.data(), false, keys.sectors, type));
        QCOMPARE(out, ciphered.mid(1000, 100));
    }
}

void TestBookContainer::readBookSpanRefuses_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("length");
    QTest::newRow("beyond the file") << qint64(3000) << qint64(4);
    QTest::newRow("negative") << qint64(-1) << qint64(4);
    // The start lies inside the 2048 bytes, but 1500 + 600 is 2100. The sectors needed would run
    // from 1024 to 2560, so the read is refused instead of giving a shortened result.
    QTest::newRow("sectors past the end") << qint64(1500) << qint64(600);
}

void TestBookContainer::readBookSpanRefuses()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, length);
    QTemporaryDir dir;
    QFile file(dir.filePath("book.bin"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.write(QByteArray(2048, 'b'));
    QByteArray out(int(std::max<qint64>(length, 0)), 'x');
    // Shares its bytes with `out` until out.data() below detaches it, so this copy keeps the old
    // content whatever the call writes.
    const QByteArray before = out;
    // Type 0 without deciphering needs no keys, so the refusal can only come from the range.
    QVERIFY(!ReadBookSpan(file, offset, length, out.data(), false, BookSectorKeys(), 0));
    // A refused read must leave the caller's buffer alone, with no partly copied bytes in it.
    QCOMPARE(out, before);
}

QTEST_GUILESS_MAIN(TestBookContainer)
#include "tst_bookcontainer.moc"
