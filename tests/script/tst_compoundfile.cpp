// The compound document reader on documents built here byte by byte (so that
// every table can be damaged on purpose) and on workbooks saved by
// LibreOffice.
#include "script/cellvaluetext.h"
#include "script/compoundfile.h"
#include "script/workbook.h"
#include "script/xlsreader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// These top values are marks in the sector tables, not positions: kNone is a free sector or an
// absent link, kEnd closes a chain, and the other two label the sectors that hold the tables
// themselves.
constexpr quint32 kNone = 0xFFFFFFFF;
constexpr quint32 kEnd = 0xFFFFFFFE;
constexpr quint32 kFatMark = 0xFFFFFFFD;
constexpr quint32 kDifatMark = 0xFFFFFFFC;

// One directory slot. left, right and child are indexes into the vector of entries, which are also
// the slot numbers in the written directory. Entries of one storage hang together through left and
// right, and the storage's child names the entry where that tree starts.
struct Entry
{
    QString name;
    quint8 type = 2; // 1 storage, 2 stream, 5 root
    quint32 left = kNone, right = kNone, child = kNone;
    QByteArray data;
    quint32 start = kEnd; // filled by the builder
};

// Where the builder put things, for tests that damage them afterwards.
struct Layout
{
    quint32 firstDirectorySector = 0;
    // In table order: element k covers sectors 128k to 128k + 127.
    std::vector<quint32> fatSectors;
    quint32 firstMiniFatSector = kEnd;
    // File position of the table entry that holds the sector's successor. Sector 130 is entry 2 of
    // the second table sector, so 8 bytes into it. The + 1 skips the 512-byte header. The sector
    // must be one the table covers.
    quint64 fatEntryOffset(quint32 sector) const
    {
        return (quint64(fatSectors[sector / 128]) + 1) * 512 + 4 * (sector % 128);
    }
    static quint64 sectorOffset(quint32 sector) { return (quint64(sector) + 1) * 512; }
    quint64 entryOffset(int entry) const
    {
        // The directory is written in consecutive sectors.
        return sectorOffset(firstDirectorySector) + 128 * quint64(entry);
    }
};

// Writes in place, so b must already hold at least at + 4 bytes.
void Put32(QByteArray &b, quint64 at, quint32 v)
{
    qToLittleEndian(v, b.data() + at);
}

// A version-3 compound document (512-byte sectors, 64-byte mini sectors):
// entry 0 is the root; streams under 4096 bytes go to the mini stream, after
// `miniPadding` unused mini sectors.
QByteArray BuildCompoundFile(
    std::vector<Entry> entries, Layout *layout = nullptr, int miniPadding = 0)
{
    // One table entry is added for each sector of the file, so an entry's index is also its
    // sector's place after the header. The bytes must therefore be appended in the order the
    // numbers are given out: streams, directory, mini table, allocation table, then DIFAT sectors.
    std::vector<quint32> fat;
    // Reserves neighbouring sectors and links them into a chain. 1100 bytes take three: with 5 in
    // use they are 5, 6 and 7, linked 5 to 6, 6 to 7, and 7 to kEnd. Zero bytes take no sector and
    // give kEnd.
    auto allocate = [&](quint64 bytes) {
        const quint32 count = quint32((bytes + 511) / 512);
        if (count == 0)
            return kEnd;
        const quint32 first = quint32(fat.size());
        for (quint32 i = 0; i < count; ++i)
            fat.push_back(i + 1 < count ? first + i + 1 : kEnd);
        return first;
    };

    // Padding fills the bytes and the table alike, so that mini sector n still lies at byte 64n of
    // the mini stream.
    QByteArray mini(miniPadding * 64, '\0');
    std::vector<quint32> miniFat(size_t(miniPadding), kEnd);
    for (Entry &e : entries) {
        // An empty stream keeps its start of kEnd, and the larger ones get whole sectors further
        // down.
        if (e.type != 2 || e.data.size() >= 4096 || e.data.isEmpty())
            continue;
        const quint32 count = quint32((e.data.size() + 63) / 64);
        // This start counts mini sectors, not file sectors. In the sample, Small's 100 bytes take
        // mini sectors 0 and 1, Just4095 takes 2 to 65, and Inner begins at 66.
        e.start = quint32(miniFat.size());
        for (quint32 i = 0; i < count; ++i)
            miniFat.push_back(i + 1 < count ? e.start + i + 1 : kEnd);
        QByteArray padded = e.data;
        padded.resize(count * 64, '\0');
        mini += padded;
    }
    QByteArray body;
    auto place = [&](const QByteArray &data) {
        const quint32 first = allocate(quint64(data.size()));
        QByteArray padded = data;
        padded.resize(((data.size() + 511) / 512) * 512, '\0');
        body += padded;
        return first;
    };
    // The root entry's own data is the mini stream, so it can be placed only after the loop above
    // has collected every small stream, and before the directory records its start and size.
    // entries is a copy, so the caller's root stays as it was.
    entries[0].data = mini;
    entries[0].start = place(mini);
    for (Entry &e : entries) {
        if (e.type == 2 && e.data.size() >= 4096)
            e.start = place(e.data);
    }
    QByteArray directory;
    for (const Entry &e : entries) {
        QByteArray slot(128, '\0');
        for (int i = 0; i < e.name.size() && i < 31; ++i)
            qToLittleEndian<quint16>(e.name[i].unicode(), slot.data() + 2 * i);
        // The length is in bytes and counts the closing zero: "Same" gives (4 + 1) * 2 = 10. An
        // empty name gives length 0 and type 0, which marks the slot as free.
        qToLittleEndian<quint16>(
            e.name.isEmpty() ? 0 : quint16((e.name.size() + 1) * 2), slot.data() + 64);
        slot[66] = char(e.name.isEmpty() ? 0 : e.type);
        slot[67] = 1;
        // damaged() patches the finished file at these same offsets, so the two places must change
        // together.
        Put32(slot, 68, e.left);
        Put32(slot, 72, e.right);
        Put32(slot, 76, e.child);
        Put32(slot, 116, e.start);
        Put32(slot, 120, quint32(e.data.size()));
        directory += slot;
    }
    const quint32 dirSector = place(directory);
    QByteArray miniFatBytes;
    for (quint32 v : miniFat) {
        char b[4];
        qToLittleEndian(v, b);
        miniFatBytes.append(b, 4);
    }
    const quint32 miniFatSector = miniFat.empty() ? kEnd : place(miniFatBytes);
    const quint32 miniFatCount = quint32((miniFatBytes.size() + 511) / 512);

    // FAT and DIFAT sectors cover themselves too.
    const quint32 dataSectors = quint32(fat.size());
    // The tables need entries for their own sectors, so their count depends on itself and is
    // raised until it fits. With 128 data sectors, one table sector makes 129 entries, which need
    // two; two make 130, which still fit.
    quint32 fatCount = 1, difatCount = 0;
    for (;;) {
        // The header lists the first 109 table sectors and each DIFAT sector 127 more: 110 to 236
        // need one DIFAT sector, 237 need two.
        difatCount = fatCount > 109 ? (fatCount - 109 + 126) / 127 : 0;
        const quint32 need = (dataSectors + fatCount + difatCount + 127) / 128;
        if (need <= fatCount)
            break;
        fatCount = need;
    }
    std::vector<quint32> fatSectors, difatSectors;
    for (quint32 i = 0; i < fatCount; ++i) {
        fatSectors.push_back(quint32(fat.size()));
        fat.push_back(kFatMark);
    }
    for (quint32 i = 0; i < difatCount; ++i) {
        difatSectors.push_back(quint32(fat.size()));
        fat.push_back(kDifatMark);
    }
    // Fills the last table sector with free marks; the writing loop below reads fatCount * 128
    // entries.
    fat.resize(size_t(fatCount) * 128, kNone);

    QByteArray header(512, '\0');
    const char signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    std::memcpy(header.data(), signature, 8);
    qToLittleEndian<quint16>(0x3E, header.data() + 24);
    qToLittleEndian<quint16>(3, header.data() + 26);
    qToLittleEndian<quint16>(0xFFFE, header.data() + 28);
    // The sizes are stored as powers of two: 2^9 = 512 for sectors, and 2^6 = 64 for mini sectors
    // on the next line.
    qToLittleEndian<quint16>(9, header.data() + 30);
    qToLittleEndian<quint16>(6, header.data() + 32);
    Put32(header, 44, fatCount);
    Put32(header, 48, dirSector);
    // The size from which a stream gets whole sectors. It has to agree with the two 4096
    // comparisons above.
    Put32(header, 56, 4096);
    Put32(header, 60, miniFatSector);
    Put32(header, 64, miniFat.empty() ? 0 : miniFatCount);
    Put32(header, 68, difatCount ? difatSectors[0] : kEnd);
    Put32(header, 72, difatCount);
    for (quint32 i = 0; i < 109; ++i)
        Put32(header, 76 + 4 * i, i < fatCount ? fatSectors[i] : kNone);

    QByteArray file = header + body;
    for (quint32 k = 0; k < fatCount; ++k) {
        QByteArray sector(512, '\0');
        for (int i = 0; i < 128; ++i)
            Put32(sector, 4 * i, fat[k * 128 + i]);
        file += sector;
    }
    for (quint32 k = 0; k < difatCount; ++k) {
        // Bytes of 0xFF read as kNone.
        QByteArray sector(512, '\xFF');
        for (quint32 i = 0; i < 127; ++i) {
            // The header holds numbers 0 to 108, so the first DIFAT sector starts at 109 and the
            // second at 236.
            const quint32 n = 109 + k * 127 + i;
            Put32(sector, 4 * i, n < fatCount ? fatSectors[n] : kNone);
        }
        // The last of the 128 numbers is the link to the next DIFAT sector, which is why only 127
        // are usable.
        Put32(sector, 508, k + 1 < difatCount ? difatSectors[k + 1] : kEnd);
        file += sector;
    }
    if (layout) {
        layout->firstDirectorySector = dirSector;
        layout->fatSectors = fatSectors;
        layout->firstMiniFatSector = miniFatSector;
    }
    return file;
}

// Without the i / 251 term the bytes would repeat every 256, all 512-byte sectors of a stream
// would look alike, and sectors read in the wrong order would still compare equal.
QByteArray Pattern(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed * 13 + i / 251) & 0xFF);
    return b;
}

// Root -> Workbook (big), Small, Exact4096, Just4095, storage Dir -> Inner.
std::vector<Entry> SampleEntries()
{
    // Seven slots of 128 bytes take two directory sectors, which the "dirloop" damage needs. The
    // sizes 4095 and 4096 lie on either side of the mini stream limit.
    std::vector<Entry> e(7);
    e[0] = { QStringLiteral("Root Entry"), 5, kNone, kNone, 1, {}, kEnd };
    e[1] = { QStringLiteral("Workbook"), 2, kNone, 2, kNone, Pattern(5000, 1), kEnd };
    e[2] = { QStringLiteral("Small"), 2, kNone, 3, kNone, Pattern(100, 2), kEnd };
    e[3] = { QStringLiteral("Exact4096"), 2, kNone, 4, kNone, Pattern(4096, 3), kEnd };
    e[4] = { QStringLiteral("Just4095"), 2, kNone, 5, kNone, Pattern(4095, 4), kEnd };
    e[5] = { QStringLiteral("Dir"), 1, kNone, kNone, 6, {}, kEnd };
    e[6] = { QStringLiteral("Inner"), 2, kNone, kNone, kNone, Pattern(300, 6), kEnd };
    return e;
}

// Returns an empty path when the file cannot be opened or is written short. The QFile is closed on
// return, so the bytes are on disk before a reader opens the path.
QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

} // namespace

// Each test writes a built document into a temporary folder and opens it by path, because the
// readers take file names. Tests with a _data partner run once for each of its rows.
class TestCompoundFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsStreams_data();
    void readsStreams();
    void paths();
    void miniSectorsFarIntoTheMiniStream();
    void duplicateNamesAndFreeEntries();
    void rootWithoutChildren();
    void readOnlyFileOpens();
    void damaged_data();
    void damaged();
    void difatWorkbook();
};

void TestCompoundFile::readsStreams_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("entry");
    QTest::newRow("big") << "Workbook" << 1;
    QTest::newRow("small, from the mini stream") << "Small" << 2;
    QTest::newRow("4096 bytes, big sectors") << "Exact4096" << 3;
    QTest::newRow("4095 bytes, mini sectors") << "Just4095" << 4;
    QTest::newRow("in a storage") << "Dir\\Inner" << 6;
    QTest::newRow("leading backslash") << "\\Dir\\Inner" << 6;
}

void TestCompoundFile::readsStreams()
{
    QFETCH(QString, path);
    QFETCH(int, entry);
    QTemporaryDir dir;
    const auto entries = SampleEntries();
    CCompoundFile file;
    QVERIFY2(file.Open(WriteFile(dir, "a.xls", BuildCompoundFile(entries))),
        qPrintable(file.ErrorString()));
    quint32 size = 0;
    QCOMPARE(file.GetStreamSize(path, size), int(CF_OK));
    QCOMPARE(qsizetype(size), entries[entry].data.size());
    QByteArray bytes;
    QCOMPARE(file.ReadStream(path, bytes), int(CF_OK));
    QCOMPARE(bytes, entries[entry].data);
}

// The steps build on each other: a directory entered by one call is where the later relative paths
// start, while a leading backslash starts at the root.
void TestCompoundFile::paths()
{
    QTemporaryDir dir;
    CCompoundFile file;
    QVERIFY(file.Open(WriteFile(dir, "a.xls", BuildCompoundFile(SampleEntries()))));
    QByteArray bytes;
    quint32 size = 0;
    QCOMPARE(file.ReadStream("\\Workbook", bytes), int(CF_OK));
    QCOMPARE(file.ReadStream("workbook", bytes), int(CF_STREAM_NOT_FOUND)); // case matters
    // bytes still held the Workbook data from the read before, so a failed read must empty it.
    QVERIFY(bytes.isEmpty());
    QCOMPARE(file.GetStreamSize("Inner", size), int(CF_STREAM_NOT_FOUND));
    QCOMPARE(file.GetStreamSize("", size), int(CF_STREAM_NOT_FOUND));
    QCOMPARE(file.GetStreamSize("Nope\\Inner", size), int(CF_STREAM_NOT_FOUND));

    QCOMPARE(file.ChangeDirectory(".."), int(CF_OK)); // the root stays the root
    QCOMPARE(file.ChangeDirectory("Dir"), int(CF_OK));
    QCOMPARE(file.GetStreamSize("Inner", size), int(CF_OK));
    QCOMPARE(size, 300u);
    QCOMPARE(file.GetStreamSize("Workbook", size), int(CF_STREAM_NOT_FOUND));
    QCOMPARE(file.GetStreamSize("\\Workbook", size), int(CF_OK));
    QCOMPARE(file.ChangeDirectory("Missing"), int(CF_DIRECTORY_NOT_FOUND));
    QCOMPARE(file.GetStreamSize("Inner", size), int(CF_OK)); // still in Dir
    QCOMPARE(file.ChangeDirectory("."), int(CF_OK));
    QCOMPARE(file.ChangeDirectory(".."), int(CF_OK));
    QCOMPARE(file.GetStreamSize("Workbook", size), int(CF_OK));
    QCOMPARE(file.ChangeDirectory("\\Dir\\"), int(CF_OK));
    QCOMPARE(file.ChangeDirectory("\\"), int(CF_OK));
    QCOMPARE(file.GetStreamSize("Workbook", size), int(CF_OK));
    QCOMPARE(file.GetStreamSize("\\", size), int(CF_OK)); // the root's mini stream
}

void TestCompoundFile::miniSectorsFarIntoTheMiniStream()
{
    QTemporaryDir dir;
    std::vector<Entry> e(2);
    e[0] = { QStringLiteral("Root Entry"), 5, kNone, kNone, 1, {}, kEnd };
    e[1] = { QStringLiteral("Late"), 2, kNone, kNone, kNone, Pattern(200, 9), kEnd };
    CCompoundFile file;
    // Nine padding mini sectors are 576 bytes, so the stream starts in the second 512-byte sector
    // of the mini stream. A reader has to follow the root's chain to reach it.
    QVERIFY(file.Open(WriteFile(dir, "a.xls", BuildCompoundFile(e, nullptr, 9))));
    QByteArray bytes;
    QCOMPARE(file.ReadStream("Late", bytes), int(CF_OK));
    QCOMPARE(bytes, e[1].data);
}

void TestCompoundFile::duplicateNamesAndFreeEntries()
{
    // Entry 1 is free; entries 2 and 3 share a name and the lower one wins.
    QTemporaryDir dir;
    std::vector<Entry> e(5);
    // The root's child is entry 3, with 2 to its left and 4 to its right. Taking the first match
    // on the way down from the root would therefore return the wrong "Same".
    e[0] = { QStringLiteral("Root Entry"), 5, kNone, kNone, 3, {}, kEnd };
    e[1] = { QString(), 2, kNone, kNone, kNone, {}, kEnd };
    e[2] = { QStringLiteral("Same"), 2, kNone, kNone, kNone, Pattern(64, 2), kEnd };
    e[3] = { QStringLiteral("Same"), 2, 2, 4, kNone, Pattern(64, 3), kEnd };
    e[4] = { QStringLiteral("After"), 2, kNone, kNone, kNone, Pattern(5000, 4), kEnd };
    CCompoundFile file;
    QVERIFY(file.Open(WriteFile(dir, "a.xls", BuildCompoundFile(e))));
    QByteArray bytes;
    QCOMPARE(file.ReadStream("Same", bytes), int(CF_OK));
    QCOMPARE(bytes, e[2].data);
    QCOMPARE(file.ReadStream("After", bytes), int(CF_OK));
    QCOMPARE(bytes, e[4].data);
}

void TestCompoundFile::rootWithoutChildren()
{
    QTemporaryDir dir;
    std::vector<Entry> e(2);
    e[0] = { QStringLiteral("Root Entry"), 5, kNone, kNone, kNone, {}, kEnd };
    // The entry stands in the directory, but no link leads to it, so it must not be found.
    e[1] = { QStringLiteral("Orphan"), 2, kNone, kNone, kNone, Pattern(100, 1), kEnd };
    const QString path = WriteFile(dir, "a.xls", BuildCompoundFile(e));
    CCompoundFile file;
    QVERIFY(file.Open(path));
    QByteArray bytes;
    QCOMPARE(file.ReadStream("Orphan", bytes), int(CF_STREAM_NOT_FOUND));
    QCOMPARE(file.ChangeDirectory("Orphan"), int(CF_DIRECTORY_NOT_FOUND));

    // A workbook without a "Workbook" stream loads with no sheets.
    CXlsReader reader;
    QVERIFY(reader.Load(path));
    QVERIFY(!reader.GetSheet(0));
}

void TestCompoundFile::readOnlyFileOpens()
{
    // A workbook open in another program, or write-protected, is still read.
    QTemporaryDir dir;
    const QString path = WriteFile(dir, "a.xls", BuildCompoundFile(SampleEntries()));
    // With read permission alone, an Open that asked for write access would fail for an ordinary
    // user.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
    CCompoundFile file;
    QVERIFY2(file.Open(path), qPrintable(file.ErrorString()));
    QByteArray bytes;
    QCOMPARE(file.ReadStream("Workbook", bytes), int(CF_OK));
}

void TestCompoundFile::damaged_data()
{
    // Each case damages one number of a good file. "open" says whether the
    // damage still lets the file open (then reading "Workbook" or "Small" fails).
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("opens");
    QTest::newRow("stream chain loops") << "loop" << true;
    QTest::newRow("stream chain leaves the table") << "outside" << true;
    QTest::newRow("stream longer than its chain") << "size" << true;
    QTest::newRow("mini sector beyond the mini stream") << "mini" << true;
    QTest::newRow("mini chain loops") << "miniloop" << true;
    // From here on the damage is to the directory, the header, the allocation table or the file's
    // length, which Open itself has to notice.
    QTest::newRow("sibling link to itself") << "cycle" << false;
    QTest::newRow("child link back to the root") << "root" << false;
    QTest::newRow("link beyond the directory") << "range" << false;
    QTest::newRow("directory chain loops") << "dirloop" << false;
    QTest::newRow("more FAT sectors than the file") << "fatcount" << false;
    QTest::newRow("FAT sector beyond the file") << "fatsector" << false;
    QTest::newRow("file cut short") << "cut" << false;
    QTest::newRow("wrong signature") << "signature" << false;
    QTest::newRow("odd sector size") << "shift" << false;
}

void TestCompoundFile::damaged()
{
    QFETCH(QString, damage);
    QFETCH(bool, opens);
    Layout layout;
    const auto entries = SampleEntries();
    QByteArray b = BuildCompoundFile(entries, &layout);
    // Read back from the finished bytes, since the builder fills in start only in its own copy of
    // the entries.
    const quint32 workbookStart
        = qFromLittleEndian<quint32>(b.constData() + layout.entryOffset(1) + 116);
    // The numbers rest on the sample. Workbook's 5000 bytes take ten sectors, so "loop" links its
    // second back to its first, and "size" claims 900000 bytes where the chain holds 5120. Small
    // begins at mini sector 0, which "miniloop" links to itself, while "mini" moves its start to
    // 5000 although only 71 mini sectors exist.
    if (damage == "loop")
        Put32(b, layout.fatEntryOffset(workbookStart + 1), workbookStart);
    else if (damage == "outside")
        Put32(b, layout.fatEntryOffset(workbookStart), 0x00FFFFFF);
    else if (damage == "size")
        Put32(b, layout.entryOffset(1) + 120, 900000);
    else if (damage == "mini")
        Put32(b, layout.entryOffset(2) + 116, 5000);
    else if (damage == "miniloop")
        Put32(b, Layout::sectorOffset(layout.firstMiniFatSector) + 4 * 0, 0);
    else if (damage == "cycle")
        Put32(b, layout.entryOffset(2) + 72, 1);
    else if (damage == "root")
        Put32(b, layout.entryOffset(6) + 76, 0);
    else if (damage == "range")
        Put32(b, layout.entryOffset(1) + 72, 4000);
    else if (damage == "dirloop")
        Put32(
            b, layout.fatEntryOffset(layout.firstDirectorySector + 1), layout.firstDirectorySector);
    else if (damage == "fatcount")
        Put32(b, 44, 100000);
    else if (damage == "fatsector")
        Put32(b, 76, 77777);
    else if (damage == "cut")
        b.truncate(b.size() / 3);
    else if (damage == "signature")
        b[0] = 'X';
    else if (damage == "shift")
        qToLittleEndian<quint16>(20, b.data() + 30);

    QTemporaryDir dir;
    const QString path = WriteFile(dir, "d.xls", b);
    CCompoundFile file;
    QCOMPARE(file.Open(path), opens);
    if (!opens) {
        QVERIFY(!file.ErrorString().isEmpty());
        QVERIFY(!file.IsOpen());
        CXlsReader reader;
        QVERIFY(!reader.Load(path));
        QVERIFY(!reader.ErrorString().isEmpty());
        return;
    }
    QByteArray workbook, small;
    const int a = file.ReadStream("Workbook", workbook);
    const int s = file.ReadStream("Small", small);
    // A damage case touches one of the two streams, so one failure is enough.
    QVERIFY(a == CF_STREAM_DAMAGED || s == CF_STREAM_DAMAGED);
    // Asked for after both reads, so an error from Workbook has to outlast the later read of
    // Small.
    QVERIFY(!file.ErrorString().isEmpty());
    // The undamaged streams stay readable.
    QByteArray inner;
    // Inner shares the mini stream with Small but has its own chain, so Small's damage must not
    // reach it.
    QCOMPARE(file.ReadStream("Dir\\Inner", inner), int(CF_OK));
}

void TestCompoundFile::difatWorkbook()
{
    // A LibreOffice workbook stream in a document whose allocation table needs
    // more than the header's 109 sector numbers.
    QByteArray stream;
    {
        CCompoundFile source;
        QVERIFY(source.Open(QuorvelTest::dataPath(u"/xls/mixed.xls")));
        QCOMPARE(source.ReadStream("Workbook", stream), int(CF_OK));
    }
    std::vector<Entry> e(3);
    e[0] = { QStringLiteral("Root Entry"), 5, kNone, kNone, 1, {}, kEnd };
    // 8 MiB fill 16384 sectors, which alone need 128 table sectors, more than the header can list.
    // Standing before Workbook, the padding also pushes that stream to sectors from 16384 on,
    // whose table entries can be found only through the DIFAT.
    e[1] = { QStringLiteral("Padding"), 2, kNone, 2, kNone, Pattern(8 * 1024 * 1024, 5), kEnd };
    e[2] = { QStringLiteral("Workbook"), 2, kNone, kNone, kNone, stream, kEnd };
    const QByteArray bytes = BuildCompoundFile(e);
    // Makes sure the document really has the longer table, or the rest would prove nothing about
    // it.
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 72) > 0, true); // DIFAT sectors
    QTemporaryDir dir;
    const QString path = WriteFile(dir, "big.xls", bytes);

    CCompoundFile file;
    QVERIFY2(file.Open(path), qPrintable(file.ErrorString()));
    QByteArray read;
    QCOMPARE(file.ReadStream("Workbook", read), int(CF_OK));
    QCOMPARE(read, stream);
    QCOMPARE(file.ReadStream("Padding", read), int(CF_OK));
    QCOMPARE(read, e[1].data);

    // The same file is read by sheet index through CXlsReader and by sheet name through CWorkbook,
    // so both are tried on the longer table.
    CXlsReader reader;
    QVERIFY(reader.Load(path));
    QCOMPARE(reader.GetSheetCount(), 5);
    QCOMPARE(BuiltInCellText(*reader.GetSheet(0)->Cell(0, 0)), QStringLiteral("Title"));
    QString error;
    auto book = CWorkbook::Open(path, &error);
    QVERIFY2(book, qPrintable(error));
    CWorkbookSheet big;
    QVERIFY(book->LoadSheet(book->FindSheet(QStringLiteral("Big")), big, &error));
    QCOMPARE(big.GetRowCount(), 1200);
    QCOMPARE(big.GetColumnCount(), 3);
}

QTEST_GUILESS_MAIN(TestCompoundFile)
#include "tst_compoundfile.moc"
