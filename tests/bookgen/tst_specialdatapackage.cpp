// Special-data packages written from a small project, unscrambled with the
// test key file and read back by a reader of its own that checks every
// pointer against the block it must lie in; Cancel, refusals and failures
// leave no package behind.

#include "bookgen/bookfile.h"
#include "bookgen/generation.h"
#include "bookgen/keyfile.h"
#include "bookgen/mediascratch.h"
#include "bookgen/scrambler.h"
#include "bookgen/specialdatapackage.h"
#include "helper_groupedpictures.h"
#include "helper_groupedvoices.h"
#include "helper_unscramble.h"
#include "platform/codec.h"
#include "platform/sinks.h"
#include "script/helper_scriptkinds.h"
#include "script/scriptlist.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// Set up before main() runs, so dataPath must work without an application object.
const QString kKeyFile = QuorvelTest::dataPath(u"/keys/test-book-keys.ini");

quint32 u32(const QByteArray &bytes, qint64 at)
{
    return ReadU32(bytes, at);
}

// The caller must leave two bytes after the offset; the position is used as it is.
quint16 u16(const QByteArray &bytes, qint64 at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

// One of the package's five blocks as offsets from the start of the package: a head, a table of
// 32-byte records, then the data the records point to. Read sets start, end and indexLength first,
// and the block's own reader then sets head and records, which both tests below rely on.
struct Block
{
    quint32 start = 0, end = 0, indexLength = 0;
    quint32 records = 0, head = 0; // table of records of 32 bytes
    // True for the address of a whole record of the table. With start 592, head 16 and 6 records
    // the table runs from 608 to 800: 640 is record 1, 624 lies between two records, and 800 is
    // already data. The lower bound is tested first, so the unsigned subtraction cannot wrap.
    bool HoldsRecord(quint32 pointer) const
    {
        return pointer >= start + head && pointer + 32 <= start + head + 32 * records
            && (pointer - start - head) % 32 == 0;
    }
    // Data may begin where the table ends and must finish inside the block. The sum is made in 64
    // bits, because 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass.
    bool HoldsData(quint32 offset, quint32 size) const
    {
        return offset >= start + head + 32 * records && quint64(offset) + size <= end;
    }
};

// The package as its reader sees it; every check failure is a text.
struct Package
{
    QByteArray data;
    Block text, voice, picture, name, spd;
    QStringList faults;

    // Findings are gathered and the reading goes on, so one run shows the whole damage and not
    // just its first sign.
    void fault(const QString &text) { faults << text; }

    // Returns false only where nothing can be read: the file does not open, or its length is
    // impossible. Other findings go to faults, so a caller has to look at both the result and the
    // list.
    bool Read(const QString &path, const ScramblerKey &key)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray raw = file.readAll();
        data = Unscramble(raw, key);
        if (raw.left(512) != data.left(512))
            fault(QStringLiteral("head not plain"));
        const qint64 total = data.size();
        // The package is a multiple of 16 bytes and holds at least the 512-byte head, five index
        // entries of 16 and the 16-byte trailer, 608 in all. A shorter one ends the reading here,
        // since the fixed offsets below would lie past its end.
        if (total % 16 || total < 512 + 80 + 16)
            return fault(QStringLiteral("length %1").arg(total)), false;
        if (data.mid(total - 16, 4) != "size" || u32(data, total - 12) != quint32(total)
            || data.mid(total - 8, 8) != "The end!")
            fault(QStringLiteral("trailer"));
        if (data.mid(4, 4) != "game" || u32(data, 16) != 5)
            fault(QStringLiteral("head tag"));
        // Word 0 of the head is the sum of the other 127 words, wrapping at 32 bits.
        quint32 sum = 0;
        for (int w = 1; w < 128; ++w)
            sum += u32(data, 4 * w);
        if (sum != u32(data, 0))
            fault(QStringLiteral("head checksum"));
        // The length in the head leaves out padding and trailer. A length of 1000 is padded by 8
        // to 1008, and the trailer makes 1024; a length that is already a multiple of 16 gets no
        // padding, which the outer % 16 sees to.
        const quint32 length = u32(data, 12);
        if (quint64(length) + (16 - length % 16) % 16 + 16 != quint64(total))
            fault(QStringLiteral("padding"));
        // Both arrays follow the order of the index, so they have to be changed together. Tags
        // fill four bytes, with a zero behind the shorter ones such as "img".
        const char *tags[] = { "text", "voic", "img", "name", "spd" };
        Block *blocks[] = { &text, &voice, &picture, &name, &spd };
        for (int i = 0; i < 5; ++i) {
            const int at = 512 + 16 * i;
            if (data.mid(at, 4) != QByteArray(tags[i]).leftJustified(4, '\0'))
                fault(QStringLiteral("index tag %1").arg(i));
            blocks[i]->start = u32(data, at + 4);
            blocks[i]->indexLength = u32(data, at + 8);
        }
        // The first block follows head and index directly: 512 + 5 x 16 = 592.
        if (text.start != 592)
            fault(QStringLiteral("text block at %1").arg(text.start));
        // The index gives no end, so a block ends where the next one starts and the last one at
        // the head's length. This needs the starts of all five blocks and therefore its own loop,
        // and it has to run before the block readers, which use the ends.
        for (int i = 0; i < 5; ++i) {
            blocks[i]->end = i < 4 ? blocks[i + 1]->start : length;
            if (blocks[i]->end < blocks[i]->start)
                fault(QStringLiteral("block %1 order").arg(i));
        }
        if (u32(data, 8) != spd.start)
            fault(QStringLiteral("head spd offset"));
        // "spd" comes last because its pointers are checked against the tables of the other four
        // blocks, whose record counts and head sizes are known only after their readers have run.
        ReadText();
        // Voice and picture blocks share one layout apart from the place of the record count, at
        // 16 in the first and at 12 in the second.
        ReadTable(voice, "voic", 20, 16);
        ReadTable(picture, "img", 20, 12);
        ReadNames();
        ReadSpd();
        return true;
    }

    // The length in the text head and in the index counts the head and the text bytes but not the
    // record table. Six records with 100 bytes of text fill 16 + 192 + 100 = 308 bytes, and both
    // fields say 116. Word 0 of the head is the sum of the three words after it.
    void ReadText()
    {
        text.head = 16;
        text.records = u32(data, text.start + 12);
        const quint32 bytes = text.end - text.start - 16 - 32 * text.records;
        if (data.mid(text.start + 4, 4) != "text" || u32(data, text.start + 8) != 16 + bytes
            || text.indexLength != 16 + bytes)
            fault(QStringLiteral("text head"));
        quint32 sum = 0;
        for (int w = 1; w < 4; ++w)
            sum += u32(data, text.start + 4 * w);
        if (sum != u32(data, text.start))
            fault(QStringLiteral("text checksum"));
        for (quint32 r = 0; r < text.records; ++r) {
            const quint32 at = text.start + 16 + 32 * r;
            if (!text.HoldsData(u32(data, at), u32(data, at + 4)))
                fault(QStringLiteral("text record %1").arg(r));
        }
    }

    // Checks the tag and that a record's data lies inside the block. An offset of 0xFFFFFFFF marks
    // a record without data, as a missing media file leaves it, and is accepted.
    void ReadTable(Block &block, const char *tag, quint32 head, int countAt)
    {
        block.head = head;
        block.records = u32(data, block.start + countAt);
        if (data.mid(block.start + 4, 4) != QByteArray(tag).leftJustified(4, '\0'))
            fault(QStringLiteral("%1 head").arg(tag));
        for (quint32 r = 0; r < block.records; ++r) {
            const quint32 at = block.start + head + 32 * r;
            const quint32 offset = u32(data, at), size = u32(data, at + 4);
            if (offset != 0xFFFFFFFF && !block.HoldsData(offset, size))
                fault(QStringLiteral("%1 record %2").arg(tag).arg(r));
        }
    }

    // A name record holds 13, then offset and size, and the size counts the closing zero byte. The
    // order of the conditions matters: the place and the size of the data are tested before its
    // last byte is read, as a size of 0 would look at the byte in front of it.
    void ReadNames()
    {
        name.head = 64;
        name.records = u32(data, name.start + 12);
        if (data.mid(name.start + 4, 4) != "name" || u32(data, name.start + 8) != 64
            || name.indexLength != 64)
            fault(QStringLiteral("name head"));
        for (quint32 r = 0; r < name.records; ++r) {
            const quint32 at = name.start + 64 + 32 * r;
            const quint32 offset = u32(data, at + 4), size = u32(data, at + 8);
            if (u32(data, at) != 13 || !name.HoldsData(offset, size) || size == 0
                || data.at(offset + size - 1) != '\0')
                fault(QStringLiteral("name record %1").arg(r));
        }
    }

    // The pointer must be that of a checked name record. The last byte is the closing zero and is
    // left out of the decoded text.
    QString NameOf(quint32 pointer) const
    {
        const quint32 offset = u32(data, pointer + 4);
        return cp936::decode(data.mid(offset, u32(data, pointer + 8) - 1));
    }

    // Checks a pointer together with its count. 0xFFFFFFFF goes with a count of 0, and a real
    // pointer with a count of at least 1 whose records all lie in the block's table: in a table of
    // 6, a pointer to record 5 with a count of 2 fails at the second step. With a wrong count of 0
    // the one record pointed at is still checked.
    void CheckPointer(quint32 pointer, quint32 count, const Block &block, const QString &what)
    {
        if (pointer == 0xFFFFFFFF) {
            if (count != 0)
                fault(what + QStringLiteral(": absent with a count"));
            return;
        }
        // A pointer names records: the next row's are not this row's.
        if (count == 0)
            fault(what + QStringLiteral(": %1 with a count of 0").arg(pointer));
        for (quint32 i = 0; i < std::max<quint32>(count, 1); ++i) {
            if (!block.HoldsRecord(pointer + 32 * i))
                fault(what + QStringLiteral(": %1 outside").arg(pointer));
        }
    }

    // Walks the special data from the 64-byte head over the group entries to the row entries and
    // their records. A group entry holds the address of its row table, the length of table and
    // records together, the attribute and the number of rows. The second word of the head repeats
    // where the group entries start.
    void ReadSpd()
    {
        const quint32 groups = u32(data, spd.start + 16);
        if (data.mid(spd.start, 4) != "game" || u32(data, spd.start + 4) != spd.start + 64
            || u32(data, spd.start + 8) != spd.end - spd.start
            || spd.indexLength != spd.end - spd.start)
            fault(QStringLiteral("spd head"));
        for (quint32 g = 0; g < groups; ++g) {
            const quint32 at = spd.start + 64 + 32 * g;
            const quint32 table = u32(data, at), length = u32(data, at + 4);
            const quint32 attr = u32(data, at + 8), rows = u32(data, at + 12);
            // A group's rows must lie behind the group entries, end inside the block and fit into
            // the group's own length.
            if (table < spd.start + 64 + 32 * groups || quint64(table) + length > spd.end
                || 32 * rows > length)
                fault(QStringLiteral("group %1").arg(g));
            for (quint32 r = 0; r < rows; ++r) {
                const quint32 entry = table + 32 * r;
                const quint32 record = u32(data, entry), size = u32(data, entry + 4);
                // A row without a name has 0 here, unlike the other pointers, which use
                // 0xFFFFFFFF. The name is checked before rows without a record are skipped, since
                // such a row can still be named, as row 7 of the fixture is.
                const quint32 namePointer = u32(data, entry + 12);
                if (namePointer && !name.HoldsRecord(namePointer))
                    fault(QStringLiteral("name pointer %1").arg(namePointer));
                if (record == 0xFFFFFFFF || size == 0)
                    continue;
                // A record belongs to its group: it starts after the group's row table and ends
                // within the group's length.
                if (record < table + 32 * rows || quint64(record) + size > quint64(table) + length)
                    fault(QStringLiteral("row record %1/%2").arg(g).arg(r));
                CheckRecord(attr, record, size, QStringLiteral("group %1 row %2").arg(g).arg(r));
            }
        }
    }

    // Picks the record's layout by the group's attribute bits. An attribute outside the four masks
    // is passed over without a check, so a new kind of record needs its own branch here.
    void CheckRecord(quint32 attr, quint32 record, quint32 size, const QString &what)
    {
        if (attr & 0x01) {
            // A song has a text pair and two voice pairs, each a 32-bit pointer followed by a
            // 32-bit count.
            CheckPointer(u32(data, record), u32(data, record + 4), text, what + " text");
            CheckPointer(u32(data, record + 8), u32(data, record + 12), voice, what + " voice 0");
            CheckPointer(u32(data, record + 16), u32(data, record + 20), voice, what + " voice 1");
        } else if (attr & 0x14) {
            // The file's bytes follow the 32-byte record at once, so the stored offset is known
            // from the record's own address.
            const quint32 offset = u32(data, record), length = u32(data, record + 4);
            if (offset != record + 32 || quint64(offset) + length > spd.end)
                fault(what + QStringLiteral(" game file"));
        } else if (attr & 0xFA8) {
            // Counts are 16 bits wide here, and those of text and voices stand side by side at 4
            // and 6, before the voice pointer at 8. Bit 0x20 adds a second picture pair at 20 and
            // 24.
            CheckPointer(u32(data, record), u16(data, record + 4), text, what + " text");
            CheckPointer(u32(data, record + 8), u16(data, record + 6), voice, what + " voice");
            CheckPointer(
                u32(data, record + 12), u16(data, record + 16), picture, what + " picture");
            if (attr & 0x20)
                CheckPointer(
                    u32(data, record + 20), u16(data, record + 24), picture, what + " right");
        } else if (attr & 0x40) {
            // An egg is 32 bytes of head and 32 for each item, so three items make 128 bytes.
            const quint32 items = u32(data, record + 4);
            if (size != 32 + 32 * items)
                fault(what + QStringLiteral(" egg size"));
            // The egg's head names a single picture and stores no count, so the count CheckPointer
            // wants is made up here: 0 for an absent picture, otherwise 1.
            const quint32 eggPicture = u32(data, record);
            CheckPointer(
                eggPicture, eggPicture == 0xFFFFFFFF ? 0 : 1, picture, what + " egg picture");
            for (quint32 i = 0; i < items; ++i) {
                const quint32 at = record + 32 + 32 * i;
                CheckPointer(u32(data, at), u32(data, at + 4), picture, what + " item picture");
                CheckPointer(u32(data, at + 8), u32(data, at + 12), voice, what + " item voice");
            }
        }
    }
};

class Reporter : public GenerationReporter
{
public:
    void Log(const QString &text, int step) override
    {
        // The step goes in first. A "%1" inside the logged text is then left alone, because the
        // text is put in by the last arg call.
        lines << QStringLiteral("%1 %2").arg(step).arg(text);
    }
    void SetStatusText(const QString &) override { }
    void SetJobStatus(const QString &) override { }
    QStringList lines;
};

// Cancels once the progress text starts with the given step.
class CancellingProgress : public ProgressSink
{
public:
    explicit CancellingProgress(const QString &at = QString())
        : m_at(at)
    { }
    void setRange(int, int) override { }
    void setText(const QString &text) override
    {
        texts << text;
        // Without a step this sink must not cancel, and the test for an empty one is needed
        // because every text starts with an empty string. The flag stays set, and the run learns
        // of it when it next asks isCancelled.
        if (!m_at.isEmpty() && text.startsWith(m_at))
            m_cancelled = true;
    }
    void step() override { ++steps; }
    bool isCancelled() const override { return m_cancelled; }
    QStringList texts;
    int steps = 0;

private:
    QString m_at;
    bool m_cancelled = false;
};

// The record of the "spd" row with the given name; 0 when there is none.
quint32 recordNamed(const Package &package, const QString &wanted)
{
    // Takes the first match in the order of groups and rows. 0 cannot be a real record, as the
    // package's head lies there. A row that is found but has no data gives 0xFFFFFFFF, so callers
    // test for both values.
    const QByteArray &d = package.data;
    for (quint32 g = 0; g < u32(d, package.spd.start + 16); ++g) {
        const quint32 table = u32(d, package.spd.start + 64 + 32 * g);
        for (quint32 r = 0; r < u32(d, package.spd.start + 64 + 32 * g + 12); ++r) {
            // Rows without a name are skipped before NameOf, which would otherwise take the
            // package's head for a name record.
            const quint32 name = u32(d, table + 32 * r + 12);
            if (name && package.NameOf(name) == wanted)
                return u32(d, table + 32 * r);
        }
    }
    return 0;
}

QByteArray mp3WithTag(char fill)
{
    // An ID3v2 header of 10 bytes whose last byte gives 10 more bytes of tag, then 300 bytes of
    // sound: 320 in the file, of which 300 may reach the package. The length is passed because the
    // literal holds zero bytes, where a plain C string would end.
    QByteArray tag("ID3\x03\x00\x00\x00\x00\x00\x0A", 10);
    tag += QByteArray(10, 'T');
    return tag + QByteArray(300, fill);
}

} // namespace

// Runs the generator on one small project that init builds anew for each test and each data row.
// Tests change the script or the files first, then run the generator and read the package back.
// Many expected addresses are counted from the fixture's rows, so changing a row in init means
// counting the records again in the tests.
class TestSpecialDataPackage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void packageReadsBack();
    void dataIsSharedAndNamesStayInside();
    void noteRowBeforeTheEgg_data();
    void noteRowBeforeTheEgg();
    void noteSoundsWhereverTheProjectLies_data();
    void noteSoundsWhereverTheProjectLies();
    void noteRowsOwnRecords_data();
    void noteRowsOwnRecords();
    void groupsAfterAnEmptyGroup_data();
    void groupsAfterAnEmptyGroup();
    void picturesNameTheirOwnRecords_data();
    void picturesNameTheirOwnRecords();
    void cancelLeavesNoFile_data();
    void cancelLeavesNoFile();
    void stopAfterTheLastPieceKeepsTheFile_data();
    void stopAfterTheLastPieceKeepsTheFile();
    void refusals_data();
    void refusals();
    void linksOutOfTheFolder_data();
    void linksOutOfTheFolder();
    void unreadableSourceFails();

private:
    void writeFile(const QString &name, const QByteArray &bytes);
    void writeMedia();
    void writeNoteSounds(const QStringList &notes);
    int insertNoteRow(const QString &notes, const QString &special);
    void addRow(const QStringList &cells);
    SpdPackageResult run(ProgressSink &progress);
    // The script's rows written as a script of that kind and read back
    // into the list ("list" leaves them as they are): "", or what failed.
    QString readThrough(const QString &kind);
    QString writeAndRead(Package *package, quint32 *noteRecord = nullptr);

    // Holds the book folder, with the target beside it. Giving it a new value in init deletes the
    // folder of the test before.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Ends with a slash, because names are joined to it without one.
    QString m_folder;
    QString m_target;
    ScramblerKey m_key {};
    CScriptList m_script;
    Reporter m_report;
};

// Runs once before the tests. If the key cannot be loaded, Qt Test runs none of them, as no
// package could be unscrambled.
void TestSpecialDataPackage::initTestCase()
{
    BookKeys keys;
    QString error;
    QVERIFY2(LoadBookKeyFile(kKeyFile, &keys, &error), qPrintable(error));
    m_key = keys.scrambler;
}

// Makes the folders on the way, so callers can name a file in a new subfolder. A failed QVERIFY
// leaves just this helper; the test is marked as failed but its own code goes on.
void TestSpecialDataPackage::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_folder + name;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Appends a row: the first cell goes in with InsertItem, the others are set column by column, so
// the order of the cells is that of the script's columns.
void TestSpecialDataPackage::addRow(const QStringList &cells)
{
    const int row = m_script.InsertItem(m_script.GetItemCount(), cells.value(0));
    for (int c = 1; c < cells.size(); ++c)
        m_script.SetItemText(row, c, cells.at(c));
}

// Each sound file holds "note " and its own name. A test can then tell from the bytes in the
// package which note a record plays.
void TestSpecialDataPackage::writeNoteSounds(const QStringList &notes)
{
    for (const QString &note : notes)
        writeFile(QStringLiteral("notes/%1/%2.wav").arg(QString::fromUtf8("中音"), note),
            "note " + note.toUtf8());
}

// A note row before the egg row (row 5): its voice records follow the six
// of rows 1 to 4.
int TestSpecialDataPackage::insertNoteRow(const QString &notes, const QString &special)
{
    const int egg = 5;
    // Tests reach the note row's voices by record number (6 and up), which is right only with the
    // row at this place. A moved egg row stops the program here instead of giving puzzling wrong
    // addresses later.
    if (m_script.GetItemText(egg, SCRIPT_COL_TEXT) != QStringLiteral("彩蛋"))
        qFatal("the fixture's egg row moved");
    const int row = m_script.InsertItem(egg, QStringLiteral("8"));
    const QStringList cells { "8", "", "音符", "spd", notes, "", "", special };
    for (int c = 1; c < cells.size(); ++c)
        m_script.SetItemText(row, c, cells.at(c));
    return row;
}

// s1 and s2 carry an ID3 tag and s3 does not, and their contents differ so that stored bytes show
// which voice they are. There is no s4, which row 3 names. secret.dat goes into the folder above
// the book, where the package must not fetch it.
void TestSpecialDataPackage::writeMedia()
{
    writeFile(QStringLiteral("eng/s1.mp3"), mp3WithTag('a'));
    writeFile(QStringLiteral("eng/s2.mp3"), mp3WithTag('b'));
    writeFile(QStringLiteral("eng/s3.wav"), QByteArray(123, 'w'));
    for (const char *name : { "a.png", "b.png", "c.png", "d.png", "right.png" }) {
        QImage image(12, 7, QImage::Format_RGB32);
        image.fill(Qt::red);
        QDir().mkpath(m_folder + QStringLiteral("image"));
        QVERIFY(image.save(m_folder + QStringLiteral("image/") + QLatin1String(name)));
    }
    writeFile(QStringLiteral("data/draw.dat"), QByteArray(77, 'd'));
    writeFile(QStringLiteral("../secret.dat"), QByteArray("secret"));
}

// The order counts: the folder comes from the new temporary directory, and writeMedia and
// SetProjectFolder need the folder. The script is emptied because the test object and its list
// live on from test to test.
void TestSpecialDataPackage::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_folder = m_dir->path() + QStringLiteral("/book/");
    m_target = m_dir->path() + QStringLiteral("/书.spd");
    m_report.lines.clear();
    writeMedia();

    m_script.DeleteAllItems();
    m_script.SetProjectFolder(m_folder);
    // number | voice attr | text | attr | voice | video | picture | special
    addRow({ "page", "", "", "p1" });
    // Two voice groups, s1 with s2 and then s3, which become voice records 0, 1 and 2. The time
    // mark in the text is what makes it lyrics.
    addRow({ "1", "", "小星星 [00:01]", "spd,sg,kidsg", "s1,s2;s3", "", "a.png",
        "attr=kok;name=歌一" });
    addRow({ "2", "", "画画", "spd", "s1", "", "b.png,c.png",
        "attr=art;file=draw.dat;pos=10,20;name=画" });
    // Names the same data file as row 2 with a position of its own, and a voice that does not
    // exist.
    addRow(
        { "3", "", "再画", "spd", "s4", "", "b.png", "attr=art;file=draw.dat;pos=5,6;name=画二" });
    addRow({ "4", "", "连线", "spd", "s2", "", "d.png,right.png", "attr=line;name=连" });
    addRow(
        { "5", "", "彩蛋", "spd", "s1,s2;s3", "", "a.png;b.png;c.png", "attr=egg;ma=2;name=蛋" });
    // Has media but no "spd" in its attribute cell, so neither its text nor a voice record of it
    // may turn up.
    addRow({ "6", "", "不在包里", "", "s3", "", "d.png", "" });
    // From data/ this path leads to the secret.dat that writeMedia did write, so the file is there
    // to be found and has to be refused for its place.
    addRow({ "7", "", "越界", "spd", "../secret", "", "../secret.dat",
        "attr=art;file=../../secret.dat;name=坏" });
}

QString TestSpecialDataPackage::readThrough(const QString &kind)
{
    if (kind == QStringLiteral("list"))
        return QString();
    const QString path
        = scriptkinds::Write(m_dir->path() + QStringLiteral("/kept"), kind, m_script.Rows());
    if (path.isEmpty())
        return QStringLiteral("the %1 script could not be written").arg(kind);
    return scriptkinds::Read(m_script, path);
}

// The generator gets a snapshot and not m_script itself. The log goes to m_report, which init
// empties.
SpdPackageResult TestSpecialDataPackage::run(ProgressSink &progress)
{
    auto copy = m_script.Snapshot();
    return GenerateSpecialDataPackage(m_target, *copy, BookInfo(), m_key, progress, m_report);
}

// Writes the package and reads it back: "", or what failed. noteRecord
// (when given) is set to the record of the row insertNoteRow added with the
// name "音".
QString TestSpecialDataPackage::writeAndRead(Package *package, quint32 *noteRecord)
{
    CancellingProgress progress;
    const SpdPackageResult result = run(progress);
    if (result.outcome != SpdPackageOutcome::Written)
        return QStringLiteral("not written: ") + result.error;
    if (!package->Read(m_target, m_key))
        return QStringLiteral("the package cannot be read");
    if (!package->faults.isEmpty())
        return package->faults.join(u'\n');
    if (noteRecord) {
        *noteRecord = recordNamed(*package, QStringLiteral("音"));
        // 0 means that no row has the name, 0xFFFFFFFF that the row is there but got no data. Both
        // would send the tests to a wrong address.
        if (*noteRecord == 0 || *noteRecord == 0xFFFFFFFF)
            return QStringLiteral("the note row has no record");
    }
    return QString();
}

void TestSpecialDataPackage::packageReadsBack()
{
    CancellingProgress progress;
    const SpdPackageResult result = run(progress);
    QCOMPARE(int(result.outcome), int(SpdPackageOutcome::Written));
    QVERIFY(!QFile::exists(UnfinishedPath(m_target)));
    Package package;
    QVERIFY(package.Read(m_target, m_key));
    QVERIFY2(package.faults.isEmpty(), qPrintable(package.faults.join(u'\n')));
    const QByteArray &d = package.data;

    // The book info is empty, and the title field of the head shows the target's file name without
    // its ending.
    QCOMPARE(cp936::decodeField(d.constData() + 20, 32), QStringLiteral("书"));
    // Texts of the six "spd" rows, as written; the row without "spd" is
    // nowhere.
    QCOMPARE(package.text.records, 6u);
    const quint32 first = package.text.start + 16;
    QCOMPARE(
        cp936::decode(d.mid(u32(d, first), u32(d, first + 4))), QStringLiteral("小星星 [00:01]"));
    QVERIFY(u32(d, first + 8) & 0x200); // lyrics
    QVERIFY(!d.contains(cp936::encode(QStringLiteral("不在包里"))));
    // Voices lose their ID3 tag; the word at +8 is 0 and the size 20.
    QCOMPARE(u32(d, package.voice.start + 8), 0u);
    QCOMPARE(u32(d, package.voice.start + 12), 20u);
    QCOMPARE(package.voice.indexLength, 20u);
    // Voice record 0 is row 1's s1: 320 bytes on disk, 300 here without the tag. The word at 12
    // starts with the file's ending.
    const quint32 v0 = package.voice.start + 20;
    QCOMPARE(u32(d, v0 + 4), 300u);
    QCOMPARE(d.mid(u32(d, v0), 300), QByteArray(300, 'a'));
    QCOMPARE(d.mid(v0 + 12, 3), QByteArray("mp3"));
    // Names: one record per named "spd" row, in row order.
    QCOMPARE(package.name.records, 6u);
    QCOMPARE(package.NameOf(package.name.start + 64), QStringLiteral("歌一"));
    // The fifth name, index 4, is the egg's. Row 7 has the sixth, although its data is refused.
    QCOMPARE(package.NameOf(package.name.start + 64 + 32 * 4), QStringLiteral("蛋"));
    // The karaoke group: text pointer at the row's text, two voice groups.
    const quint32 groups = u32(d, package.spd.start + 16);
    // Song, art, line and egg rows make at least four groups; rows of one kind share a group, as
    // the three art rows do.
    QVERIFY(groups >= 4);
    const quint32 songTable = u32(d, package.spd.start + 64);
    QCOMPARE(u32(d, package.spd.start + 64 + 8), 1u);
    const quint32 song = u32(d, songTable);
    // A song's record is 48 bytes long, 16 more than the usual 32, and the word at 32 shows the
    // "kidsg" of the attribute cell.
    QCOMPARE(u32(d, songTable + 4), 48u);
    QCOMPARE(u32(d, songTable + 12), package.name.start + 64);
    QCOMPARE(u32(d, song), first);
    QCOMPARE(u32(d, song + 4), 1u);
    QCOMPARE(u32(d, song + 8), v0);
    QCOMPARE(u32(d, song + 12), 2u);
    // The second group starts after s1 and s2, 2 x 32 = 64 bytes behind the first voice record.
    QCOMPARE(u32(d, song + 16), v0 + 64);
    QCOMPARE(u32(d, song + 20), 1u);
    QCOMPARE(u32(d, song + 32), 1u); // kidsg
}

void TestSpecialDataPackage::dataIsSharedAndNamesStayInside()
{
    Package package;
    const QString failed = writeAndRead(&package);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QByteArray &d = package.data;
    // s1 is named by rows 1, 2 and 5: stored once, the records share it.
    const quint32 v = package.voice.start + 20;
    // Row 1 takes records 0 to 2, so row 2's s1 is record 3 and row 3's s4 is record 4. Row 2 has
    // its own record, and just the offset and size in it are those of record 0.
    QCOMPARE(u32(d, v + 32 * 3), u32(d, v)); // row 2's s1
    QCOMPARE(u32(d, v + 32 * 3 + 4), u32(d, v + 4));
    QCOMPARE(d.count(QByteArray(300, 'a')), 1);
    // The missing s4 has no data.
    QCOMPARE(u32(d, v + 32 * 4), 0xFFFFFFFFu);
    // The art group holds rows 2, 3 and 7: 3 shares 2's file, 7 names a file
    // outside data/ and gets nothing.
    quint32 art = 0;
    for (quint32 g = 0; g < u32(d, package.spd.start + 16); ++g) {
        if (u32(d, package.spd.start + 64 + 32 * g + 8) == 0x4)
            art = u32(d, package.spd.start + 64 + 32 * g);
    }
    QVERIFY(art);
    // Row 3's entry points to row 2's record, with a size of 32 against 32 + 77 = 109 where the
    // file is counted too. The positions 10,20 and 5,6 stand in the row entries, which is why two
    // rows can share a record and keep different places.
    QCOMPARE(u32(d, art + 32), u32(d, art));
    QCOMPARE(u32(d, art + 32 + 4), 32u);
    QCOMPARE(u16(d, art + 32 + 16), quint16(5));
    QCOMPARE(u32(d, art + 4), 32u + 77u);
    QCOMPARE(u16(d, art + 16), quint16(10));
    QCOMPARE(u16(d, art + 20), quint16(20));
    QCOMPARE(u32(d, art + 64), 0xFFFFFFFFu);
    QCOMPARE(d.count(QByteArray(77, 'd')), 1);
    QVERIFY(!d.contains("secret"));
    // Refusing the file is not silent: the log names the path as the script has it.
    QVERIFY(m_report.lines.join(u'\n').contains(QStringLiteral("../../secret.dat")));
}

void TestSpecialDataPackage::noteRowBeforeTheEgg_data()
{
    QTest::addColumn<QString>("notes");
    QTest::addColumn<int>("voices");
    QTest::newRow("names") << "father,mother" << 2;
    // A rest in a list keeps a record of its own, so "1,2,0" counts 3, while a cell with nothing
    // but "0" counts none.
    QTest::newRow("with a rest") << "1,2,0" << 3;
    // With commas an item is read whole, so "12" is one sound. The run of digits in the next row
    // has no commas and gives one sound for each digit, though a sound named 12 exists as well.
    QTest::newRow("items of several digits") << "12,3" << 2;
    QTest::newRow("digits") << "1234" << 4;
    QTest::newRow("no note") << "0" << 0;
}

// A note row among the package's rows takes as many voice records as it
// lists sounds, and the rows after it find their voices behind them.
void TestSpecialDataPackage::noteRowBeforeTheEgg()
{
    QFETCH(QString, notes);
    QFETCH(int, voices);
    writeNoteSounds({ "1", "2", "3", "4", "12", "father", "mother" });
    insertNoteRow(notes, QStringLiteral("folder=notes"));

    Package package;
    const QString failed = writeAndRead(&package);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QByteArray &d = package.data;
    // Rows 1 to 4 take s1, s2, s3, s1, s4, s2 (six records), the note row
    // its sounds, then the egg s1, s2, s3 and row 7 one.
    QCOMPARE(package.voice.records, quint32(6 + voices + 3 + 1));
    const quint32 v = package.voice.start + 20;
    // Without a voice, record 6 is already the egg's first and would not start with "note ".
    if (voices > 0)
        QCOMPARE(d.mid(u32(d, v + 32 * 6), u32(d, v + 32 * 6 + 4)).left(5), QByteArray("note "));
    quint32 eggRecord = 0;
    for (quint32 g = 0; g < u32(d, package.spd.start + 16); ++g) {
        const quint32 at = package.spd.start + 64 + 32 * g;
        if (u32(d, at + 8) & 0x40)
            eggRecord = u32(d, u32(d, at));
    }
    QVERIFY(eggRecord);
    // The egg's first item: s1 and s2, the records row 1 stored.
    const quint32 item = eggRecord + 32;
    QCOMPARE(u32(d, item + 12), 2u);
    QCOMPARE(u32(d, item + 8), v + 32 * quint32(6 + voices));
    QCOMPARE(u32(d, u32(d, item + 8)), u32(d, v));
    QCOMPARE(u32(d, u32(d, item + 8) + 32), u32(d, v + 32));
}

void TestSpecialDataPackage::noteSoundsWhereverTheProjectLies_data()
{
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QStringList>("sounds");
    QTest::addColumn<quint32>("attribute"); // of each note sound, as the book gives it
    QTest::newRow("names") << "father,mother" << QStringList { "father", "mother" } << 0u;
    QTest::newRow("digits") << "1234" << QStringList { "1", "2", "3", "4" } << 0u;
    // Both names contain "se", which alone gives the attribute 0x100; "father" and "mother" do
    // not.
    QTest::newRow("names with \"se\"")
        << "house,mouse" << QStringList { "house", "mouse" } << 0x100u;
}

// The same project in two folders whose names differ only by "se": the
// packages are the same bytes, and a note sound's attributes are those its
// notes give, as in the book.
void TestSpecialDataPackage::noteSoundsWhereverTheProjectLies()
{
    QFETCH(QString, notes);
    QFETCH(QStringList, sounds);
    QFETCH(quint32, attribute);
    insertNoteRow(notes, QStringLiteral("folder=notes"));
    QList<QByteArray> packages;
    for (const char *place : { "hou", "house" }) {
        const QString folder = m_dir->path() + u'/' + QLatin1String(place);
        // Folder and target change before the media are written, because the helpers write below
        // m_folder. The target keeps its file name, as the name goes into the package's head.
        m_folder = folder + QStringLiteral("/book/");
        m_target = folder + QStringLiteral("/书.spd");
        writeMedia();
        writeNoteSounds(sounds);
        m_script.SetProjectFolder(m_folder);
        CancellingProgress progress;
        const SpdPackageResult result = run(progress);
        QVERIFY2(result.outcome == SpdPackageOutcome::Written, qPrintable(result.error));
        Package package;
        QVERIFY(package.Read(m_target, m_key));
        QVERIFY2(package.faults.isEmpty(), qPrintable(package.faults.join(u'\n')));
        const QByteArray &d = package.data;
        for (int k = 0; k < sounds.size(); ++k) {
            const quint32 record = package.voice.start + 20 + 32 * quint32(6 + k);
            QCOMPARE(d.mid(u32(d, record), u32(d, record + 4)), "note " + sounds.at(k).toUtf8());
            QCOMPARE(u32(d, record + 8), attribute);
        }
        // The files are compared as they lie on disk. They were scrambled with the same key, so
        // equal contents give equal bytes.
        QFile file(m_target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        packages << file.readAll();
    }
    QVERIFY2(packages.at(0) == packages.at(1), "the packages differ");
}

void TestSpecialDataPackage::noteRowsOwnRecords_data()
{
    QTest::addColumn<QString>("special");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QStringList>("sounds");
    QTest::addColumn<QList<int>>("groups"); // voices of each ";"-group
    const struct
    {
        const char *name, *notes;
        QStringList sounds;
        QList<int> groups;
    } rows[] = {
        { "digits", "1234", { "1", "2", "3", "4" }, { 4 } },
        { "names", "father,mother", { "father", "mother" }, { 2 } },
        { "groups", "1,2;3", { "1", "2", "3" }, { 2, 1 } },
        { "no note", "0", {}, { 0 } },
    };
    const struct
    {
        const char *name, *special;
    } kinds[] = {
        { "egg", "attr=egg;ma=2" },
        { "song", "attr=kok" },
        { "other", "attr=wreg" },
    };
    // Three kinds by four note cells make twelve rows. The name "音" is added to each of them
    // because writeAndRead looks the record up by it.
    for (const auto &kind : kinds) {
        for (const auto &row : rows)
            QTest::addRow("%s, %s", kind.name, row.name)
                << QString::fromUtf8(kind.special) + QStringLiteral(";folder=notes;name=音")
                << row.notes << row.sounds << row.groups;
    }
}

// A note row as an egg, a song or another special kind names, group by
// group, exactly the voice records it owns: every one of them, and none
// where its notes name no sound.
void TestSpecialDataPackage::noteRowsOwnRecords()
{
    QFETCH(QString, special);
    QFETCH(QString, notes);
    QFETCH(QStringList, sounds);
    QFETCH(QList<int>, groups);
    writeNoteSounds({ "1", "2", "3", "4", "father", "mother" });
    insertNoteRow(notes, special);
    Package package;
    quint32 record = 0;
    const QString failed = writeAndRead(&package, &record);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QByteArray &d = package.data;

    // The sounds a voice pointer and its count name.
    const auto named = [&](quint32 pointer, quint32 count) {
        QStringList played;
        for (quint32 k = 0; pointer != 0xFFFFFFFF && k < count; ++k) {
            const quint32 at = pointer + 32 * k;
            // The first 16 bytes are enough for "note father" and keep the message short when a
            // wrong pointer hits a long voice.
            played << QString::fromUtf8(d.mid(u32(d, at), std::min<quint32>(u32(d, at + 4), 16)))
                          .remove("note ");
        }
        return played;
    };
    // The note row's records follow the six of rows 1 to 4.
    const quint32 first = package.voice.start + 20 + 32 * 6;
    QStringList problems;
    // Compares count, address and sounds of one group. For "1,2;3", group 1 starts at sound 2 with
    // one voice, so its pointer must be first + 64; a group without voices must have 0xFFFFFFFF
    // and a count of 0.
    const auto expect = [&](quint32 pointer, quint32 count, int from, int voices,
                            const QString &what) {
        const quint32 wanted = voices > 0 ? first + 32 * quint32(from) : 0xFFFFFFFFu;
        const QStringList played = named(pointer, count);
        if (count != quint32(voices) || pointer != wanted || played != sounds.mid(from, voices))
            problems << QStringLiteral("%1: %2 records at %3 (%4), not %5 at %6")
                            .arg(what)
                            .arg(count)
                            .arg(pointer)
                            .arg(played.join(u'+'))
                            .arg(voices)
                            .arg(wanted);
    };
    // This kind has one pair for the whole row, with a 16-bit count, so groups do not matter and
    // all sounds are expected in one run.
    if (special.startsWith(QStringLiteral("attr=wreg"))) {
        expect(u32(d, record + 8), u16(d, record + 6), 0, int(sounds.size()),
            QStringLiteral("the row"));
    } else {
        // Group after group takes up where the last one ended. A group past the end of the list
        // has value 0, so the second group of "digits" is checked to be absent.
        int from = 0;
        for (int g = 0; g < 2; ++g) {
            const int voices = groups.value(g);
            // An egg's voice pair lies 8 bytes into the 32-byte item, a song's pairs follow each
            // other every 8 bytes. For group 1 that is record + 72 against record + 16.
            const quint32 at = special.startsWith(QStringLiteral("attr=egg"))
                ? record + 32 + 32 * quint32(g) + 8
                : record + 8 + 8 * quint32(g);
            expect(u32(d, at), u32(d, at + 4), from, voices, QStringLiteral("group %1").arg(g));
            from += voices;
        }
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

void TestSpecialDataPackage::groupsAfterAnEmptyGroup_data()
{
    QTest::addColumn<QString>("kind"); // of script the rows are read from
    QTest::addColumn<QString>("special");
    QTest::addColumn<QString>("voice");
    QTest::addColumn<QList<QStringList>>("groups"); // the sounds each group plays
    // A song has two groups, an egg here three.
    for (const QString &kind : QStringList { QStringLiteral("list") } + scriptkinds::Kinds()) {
        for (const char *special : { "attr=egg;ma=3", "attr=kok" }) {
            for (const char *row : { "", ";folder=notes" }) {
                for (const GroupedVoiceCell &cell : GroupedVoiceCells()) {
                    // Some cells have a meaning only as notes, so they are left out where the row
                    // has no "folder=".
                    if (cell.noteRowsOnly && !*row)
                        continue;
                    QList<QStringList> groups = cell.groups;
                    // The cells are written for three groups; a song stores two, so the last one
                    // is dropped from what is expected.
                    if (QByteArray(special).contains("kok"))
                        groups.removeLast();
                    QTest::addRow("%s, %s%s, %s", qPrintable(kind), special, row, cell.voice)
                        << kind
                        << QString::fromUtf8(special) + QString::fromUtf8(row)
                            + QStringLiteral(";name=音")
                        << cell.Voice() << groups;
                }
            }
        }
    }
}

// The groups of an egg or a song, in a note row or another, each name their
// own voice records, whatever groups or items before them are empty and
// whichever kind of script the rows come from; an empty group names none,
// with a count of 0.
void TestSpecialDataPackage::groupsAfterAnEmptyGroup()
{
    QFETCH(QString, kind);
    QFETCH(QString, special);
    QFETCH(QString, voice);
    QFETCH(QList<QStringList>, groups);
    const bool noteRow = special.contains(QStringLiteral("folder="));
    const QStringList sounds { "apple", "pear", "cat", "1", "2", "3" };
    writeNoteSounds(sounds);
    for (const QString &sound : sounds)
        writeFile(QStringLiteral("eng/%1.wav").arg(sound), "voice " + sound.toUtf8());
    insertNoteRow(voice, special);
    // Comes after the row is inserted, so that the row itself goes through the script file too,
    // and before the package is made from the list.
    const QString kept = readThrough(kind);
    QVERIFY2(kept.isEmpty(), qPrintable(kept));
    Package package;
    quint32 record = 0;
    const QString failed = writeAndRead(&package, &record);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QByteArray &d = package.data;

    QStringList problems;
    for (int g = 0; g < groups.size(); ++g) {
        const quint32 at = special.startsWith(QStringLiteral("attr=egg"))
            ? record + 32 + 32 * quint32(g) + 8
            : record + 8 + 8 * quint32(g);
        const quint32 pointer = u32(d, at), count = u32(d, at + 4);
        QList<QByteArray> played;
        for (quint32 k = 0; pointer != 0xFFFFFFFF && k < count; ++k)
            played << d.mid(u32(d, pointer + 32 * k), u32(d, pointer + 32 * k + 4));
        QList<QByteArray> wanted;
        // An empty name in a group stands for a record that is there but has no data. Its offset
        // of 0xFFFFFFFF lies past the end, so mid gives an empty array and the two compare equal.
        for (const QString &sound : groups.at(g))
            wanted << (sound.isEmpty() ? QByteArray()
                                       : (noteRow ? "note " : "voice ") + sound.toUtf8());
        // An empty group plays nothing whether its pointer is absent or just counted as 0, so the
        // pointer and the count are checked apart from the sounds.
        if (played != wanted || (wanted.isEmpty() && (pointer != 0xFFFFFFFF || count != 0)))
            problems << QStringLiteral("group %1: %2 records at %3 play %4")
                            .arg(g)
                            .arg(count)
                            .arg(pointer)
                            .arg(QString::fromUtf8(played.join(" + ")));
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

void TestSpecialDataPackage::picturesNameTheirOwnRecords_data()
{
    // Rows read from a list of the test's own ("list") or from a script.
    AddGroupedPictureRows(QStringList { QStringLiteral("list") } + scriptkinds::Kinds());
}

// The pictures an egg and another row name are the row's own, whatever
// items or groups before them are empty, whatever separators the cell uses
// and whichever kind of script holds it: the egg's head names the row's
// first picture and each of its groups the pictures of its own group after
// the row's, an empty group none with a count of 0; the other row's record
// names all the row's pictures with their count.
void TestSpecialDataPackage::picturesNameTheirOwnRecords()
{
    QFETCH(QString, kind);
    QFETCH(int, cell);
    const GroupedPictureCell &pictureCell = GroupedPictureCells().at(cell);
    for (const char *name : { "p", "q", "r", "s" })
        writeFile(QStringLiteral("image/%1").arg(name), GroupedPictureBytes(name));
    // Before the fixture's egg row, so that the pictures of rows 1 to 4
    // come before these and those of the egg after them.
    const QList<QStringList> rows {
        { "8", "", "图蛋", "spd", "s1", "", pictureCell.Picture(), "attr=egg;ma=3;name=图蛋" },
        { "9", "", "图识", "spd", "s2", "", pictureCell.Picture(), "attr=wreg;name=图识" },
    };
    // The rows go in at 5 and 6 and push the fixture's egg to 7.
    for (int r = 0; r < rows.size(); ++r) {
        const int row = m_script.InsertItem(5 + r, rows.at(r).at(0));
        for (int c = 1; c < rows.at(r).size(); ++c)
            m_script.SetItemText(row, c, rows.at(r).at(c));
    }
    const QString kept = readThrough(kind);
    QVERIFY2(kept.isEmpty(), qPrintable(kept));
    Package package;
    const QString failed = writeAndRead(&package);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QByteArray &d = package.data;

    QStringList problems;
    const auto pictures = [](const QStringList &names) {
        QList<QByteArray> bytes;
        for (const QString &name : names)
            bytes << GroupedPictureBytes(name);
        return bytes;
    };
    const auto check = [&](quint32 pointer, quint32 count, const QList<QByteArray> &wanted,
                           const QString &who) {
        QList<QByteArray> shown;
        for (quint32 k = 0; pointer != 0xFFFFFFFF && k < count; ++k) {
            const quint32 record = pointer + 32 * k;
            // A record without data counts as a picture that shows nothing, so the list keeps its
            // length and later pictures keep their place.
            shown << (u32(d, record) == 0xFFFFFFFF ? QByteArray()
                                                   : d.mid(u32(d, record), u32(d, record + 4)));
        }
        if (shown != wanted || (wanted.isEmpty() && (pointer != 0xFFFFFFFF || count != 0)))
            problems << QStringLiteral("%1: %2 records at %3 show %4")
                            .arg(who)
                            .arg(count)
                            .arg(pointer)
                            .arg(QString::fromUtf8(shown.join(" + ")));
    };
    const quint32 egg = recordNamed(package, QStringLiteral("图蛋"));
    QVERIFY(egg != 0 && egg != 0xFFFFFFFF);
    QCOMPARE(u32(d, egg + 4), 3u);
    // The head stores no count, so 1 is passed. This asks for at least one picture record in every
    // cell of the table, as an empty list would not agree with that count.
    check(
        u32(d, egg), 1, pictures(pictureCell.records.mid(0, 1)), QStringLiteral("the egg's head"));
    for (int g = 0; g < 3; ++g) {
        const quint32 at = egg + 32 + 32 * quint32(g);
        check(u32(d, at), u32(d, at + 4), pictures(pictureCell.EggGroup(g)),
            QStringLiteral("egg group %1").arg(g));
    }
    const quint32 other = recordNamed(package, QStringLiteral("图识"));
    QVERIFY(other != 0 && other != 0xFFFFFFFF);
    // The other kind has its picture pointer at 12 and a 16-bit count at 16, as CheckRecord reads
    // it.
    check(u32(d, other + 12), u16(d, other + 16), pictures(pictureCell.records),
        QStringLiteral("the other record"));
    // The fixture's egg after these rows still shows its own pictures.
    const quint32 fixtureEgg = recordNamed(package, QStringLiteral("蛋"));
    QVERIFY(fixtureEgg != 0 && fixtureEgg != 0xFFFFFFFF);
    QFile fixturePicture(m_folder + QStringLiteral("image/b.png"));
    QVERIFY(fixturePicture.open(QIODevice::ReadOnly));
    // The cell is "a.png;b.png;c.png": a.png belongs to the egg's head, so group 0 starts with
    // b.png.
    check(u32(d, fixtureEgg + 32), u32(d, fixtureEgg + 36), { fixturePicture.readAll() },
        QStringLiteral("the fixture's egg group 0"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

// Beginnings of the progress texts, one for each stage at which the run is stopped. They must
// match the generator's wording, because with a text that does not occur the run would finish.
void TestSpecialDataPackage::cancelLeavesNoFile_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("texts") << QStringLiteral("文本(");
    QTest::newRow("voices") << QStringLiteral("语音(");
    QTest::newRow("names") << QStringLiteral("名称(");
    QTest::newRow("special data") << QStringLiteral("特殊数据块");
}

// An old package at the target shows whether the cancelled run touched it. The folder's listing
// catches leftovers under other names too: secret.dat comes from writeMedia, and the book folder
// is not listed, being a directory.
void TestSpecialDataPackage::cancelLeavesNoFile()
{
    QFETCH(QString, step);
    // An earlier package stays as it was.
    QFile old(m_target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old package");
    old.close();
    CancellingProgress progress(step);
    QCOMPARE(int(run(progress).outcome), int(SpdPackageOutcome::Cancelled));
    QVERIFY(!QFile::exists(UnfinishedPath(m_target)));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old package"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files),
        (QStringList { QStringLiteral("secret.dat"), QStringLiteral("书.spd") }));
}

void TestSpecialDataPackage::stopAfterTheLastPieceKeepsTheFile_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("one byte") << 1;
    QTest::newRow("one piece") << int(kScrambledCopyBatch);
    // Two and a half batches make three pieces, the last one not full.
    QTest::newRow("two pieces and a half") << int(kScrambledCopyBatch * 5 / 2);
}

// The stop comes once the copy has asked before its last piece: the copy
// is whole, and still nothing is put in place, for a package and a
// dictionary alike (both are put in place by the one copy).
void TestSpecialDataPackage::stopAfterTheLastPieceKeepsTheFile()
{
    QFETCH(int, size);
    QFile old(m_target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old package");
    old.close();
    // The copy is written in blocks of 16 bytes, so 1 byte counts as 16. The next line divides by
    // the batch size rounding up, which gives the number of pieces.
    const qint64 rounded = (size + 15) / 16 * 16;
    const qint64 pieces = (rounded + kScrambledCopyBatch - 1) / kScrambledCopyBatch;
    qint64 asks = 0;
    BookFile plain;
    QVERIFY(plain.Open(UnfinishedPath(m_target), m_dir->path()));
    QVERIFY(plain.Append(QByteArray(size, 'x')));
    QString error;
    // The callback answers false as many times as there are pieces and true after that. With three
    // pieces the fourth question stops the copy, and an end count of pieces + 1 shows that the
    // question was asked once more after the last piece.
    const bool written = CommitScrambledCopy(plain, m_target, m_dir->path(), size, 0, m_key, &error,
        [&asks, pieces] { return asks++ >= pieces; });
    // Takes the plain file away, so that the listing below shows just what the copy itself left.
    plain.Discard();
    QVERIFY(!written);
    QCOMPARE(asks, pieces + 1);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old package"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files),
        (QStringList { QStringLiteral("secret.dat"), QStringLiteral("书.spd") }));
}

void TestSpecialDataPackage::refusals_data()
{
    QTest::addColumn<bool>("noSpdRows");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("outcome");
    // An empty target keeps the one init has set.
    QTest::newRow("no spd rows") << true << QString() << int(SpdPackageOutcome::NoSpdRows);
    QTest::newRow("folder missing")
        << false << QStringLiteral("/no/such/folder/x.spd") << int(SpdPackageOutcome::Failed);
}

void TestSpecialDataPackage::refusals()
{
    QFETCH(bool, noSpdRows);
    QFETCH(QString, target);
    QFETCH(int, outcome);
    // The attribute cell is what puts a row into the package, so emptying it in all rows leaves
    // nothing to write.
    if (noSpdRows) {
        for (int row = 0; row < m_script.GetItemCount(); ++row)
            m_script.SetItemText(row, SCRIPT_COL_ATTR, QString());
    }
    if (!target.isEmpty())
        m_target = target;
    CancellingProgress progress;
    const SpdPackageResult result = run(progress);
    QCOMPARE(int(result.outcome), outcome);
    QVERIFY(!QFile::exists(m_target));
    QVERIFY(!QFile::exists(UnfinishedPath(m_target)));
    if (outcome == int(SpdPackageOutcome::Failed))
        QVERIFY(!result.error.isEmpty());
    // The message is rich text, so the "<" and ">" of a file name must be escaped to be shown, and
    // of the path just the file name appears. It is checked in both data rows, whatever their
    // outcome.
    QCOMPARE(NoSpdRowsMessage(QStringLiteral("/p/a<b>.spd")),
        QStringLiteral("<font color=red>a&lt;b&gt;.spd</font>没有特殊数据，不能生成特殊数据块"));
}

void TestSpecialDataPackage::linksOutOfTheFolder_data()
{
    QTest::addColumn<QString>("name");
    // Must be the ending UnfinishedPath adds. With another one the link would not be in the way,
    // and the run would succeed.
    QTest::newRow("the plain package") << QStringLiteral(".quorvel-part");
    QTest::newRow("the package") << QString();
}

// A link beside the package, at a name the run writes, that leads out of
// the package's folder: the run fails naming it, the outside file keeps
// every byte (the plain package never reaches it) and the link stays.
void TestSpecialDataPackage::linksOutOfTheFolder()
{
    QFETCH(QString, name);
    QTemporaryDir outside;
    const QString precious = outside.filePath(QStringLiteral("precious"));
    const QByteArray bytes("the author's other work");
    {
        QFile out(precious);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    const QString link = m_target + name;
    QVERIFY(QFile::link(precious, link));
    CancellingProgress progress;
    const SpdPackageResult result = run(progress);
    QCOMPARE(int(result.outcome), int(SpdPackageOutcome::Failed));
    QVERIFY2(result.error.contains(link), qPrintable(result.error));
    QVERIFY2(result.error.contains(QStringLiteral("工程文件夹之外")), qPrintable(result.error));
    QVERIFY(QFileInfo(link).isSymLink());
    QFile out(precious);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), bytes);
    // Hidden files are listed as well, so a file put beside the linked one would show.
    QCOMPARE(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("precious") });
    // Checks the name that is not the link. With the link at the target, the plain package must be
    // cleared away; with the link at the plain package's name, no target may appear.
    if (name.isEmpty())
        QVERIFY(!QFileInfo::exists(UnfinishedPath(m_target)));
    else
        QVERIFY(!QFileInfo::exists(m_target));
}

// A media file that opens but cannot be read to its end fails the file
// with its name and the reason, instead of leaving the item cut short
// (the process's own memory file cannot be read from its first byte).
void TestSpecialDataPackage::unreadableSourceFails()
{
    // Needs Linux's /proc.
    const QString unreadable = QStringLiteral("/proc/self/mem");
    BookFile file;
    QVERIFY(file.Open(m_dir->filePath(QStringLiteral("p.part")), m_dir->path()));
    // Starts at -1, so the 0 expected below must have been set by the call.
    qint64 appended = -1;
    QVERIFY(!AppendFileFrom(file, unreadable, 0, &appended));
    QCOMPARE(appended, qint64(0));
    QVERIFY2(file.ErrorString().contains(unreadable), qPrintable(file.ErrorString()));
    // The failed read stays with the file: Close reports it too, so a caller that looks only at
    // Close still learns of it.
    QVERIFY(!file.Close());

    // The book's media scratch file, likewise.
    MediaScratchFile scratch;
    QVERIFY(scratch.Open(m_folder, QStringLiteral("Temp.~")));
    QVERIFY(!scratch.AppendFile(unreadable, 0, &appended));
    QVERIFY2(scratch.ErrorString().contains(unreadable), qPrintable(scratch.ErrorString()));

    // A file that is not there is no failure: the caller tells of it.
    BookFile other;
    QVERIFY(other.Open(m_dir->filePath(QStringLiteral("q.part")), m_dir->path()));
    QVERIFY(AppendFileFrom(other, m_folder + QStringLiteral("missing.mp3"), 0, &appended));
    QCOMPARE(appended, qint64(0));
    QVERIFY(other.Close());
}

// Starts without a GUI application; saving a QImage needs none. The class is declared in a source
// file, so the moc output is included below under this file's own base name.
QTEST_GUILESS_MAIN(TestSpecialDataPackage)
#include "tst_specialdatapackage.moc"
