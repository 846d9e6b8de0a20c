// The book viewer's model on books made here byte by byte (so each record
// the viewer shows can be placed, and damaged, on purpose) and on a book the
// generator builds from the example project: the lines of every block, lazy
// reading, escaping, each book deciphered with its own cipher type, and a
// clear "数据错误" line for every kind of damage, never a crash.

#include "helper_bookreader.h"

#include "bookgen/bookcipher.h"
#include "bookgen/bookdatatree.h"
#include "bookgen/bookgenerator.h"
#include "bookgen/buildlogreporter.h"
#include "bookgen/generation.h"
#include "bookgen/keyfile.h"
#include "platform/codec.h"

#include <QBuffer>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <functional>

namespace {

// A book file under construction; records are placed at the end.
class Bytes
{
public:
    // Records are known by their offset in this array. Offsets stay valid while the book grows,
    // whereas a pointer into the data could be left dangling by the next Append().
    QByteArray data;

    // Returns where the bytes begin, which is the value other records store as a position.
    qint64 Append(const QByteArray &bytes)
    {
        const qint64 at = data.size();
        data += bytes;
        return at;
    }
    qint64 Zeros(qint64 size) { return Append(QByteArray(size, '\0')); }
    // Overwrites four bytes in place, little-endian whatever the host. The bytes have to exist
    // already, so callers reserve a record with Zeros() and then set its fields.
    void U32(qint64 at, quint32 value) { qToLittleEndian(value, data.data() + at); }
    void U16(qint64 at, quint16 value) { qToLittleEndian(value, data.data() + at); }
    // Replaces as many bytes as it is given, so nothing behind them moves and offsets noted
    // earlier still hold.
    void Put(qint64 at, const QByteArray &bytes) { data.replace(at, bytes.size(), bytes); }
    // The outer modulo keeps a size that already fits unchanged. With 1000 bytes, 1000 % 512 is
    // 488 and 24 zeros are added; with 1024 bytes none are, where 512 - 0 alone would add a whole
    // sector.
    void PadToSector() { data.append(QByteArray((512 - data.size() % 512) % 512, '\0')); }
};

// Where the parts of a made book lie.
struct Layout
{
    qint64 a = 0; // standard header
    qint64 directory = 0;
    // Positions count from the start of the file. In each pair the first is the head of the block
    // and the second its first record; a block that a book does not have stays 0.
    qint64 text = 0, textRecords = 0;
    qint64 voice = 0, voiceRecords = 0;
    qint64 vocabulary = 0;
    qint64 special = 0;
    qint64 pages = 0, page = 0, outline = 0, question = 0;
    qint64 oldPageInfo = 0, oldOutline = 0;
    qint64 oldVocabulary = 0;
};

QByteArray Cp(const char *text)
{
    // Book texts are stored in code page 936, where a Chinese character takes two bytes. Sizes in
    // the records count these bytes: 你好 has 4, "Hello <b>&" has 10.
    return cp936::encode(QString::fromUtf8(text));
}

// The frame: standard header at a, directory at a + 1280 with the entries
// the viewer reads, filled by FinishDirectory.
void StartFrame(Bytes &b, Layout &l)
{
    l.a = b.data.size();
    b.Zeros(256);
    // The length of 4 takes in the literal's closing zero, so the tag fills its four bytes.
    b.Put(l.a + 4, QByteArray("HIF", 4));
    b.Zeros(1024); // book information
    // 256 + 1024 bytes lie between header and directory. With the header at 0 this gives 1280, the
    // 0x500 seen in the expected damage messages.
    l.directory = b.Zeros(1024);
    b.Put(l.directory + 4, QByteArray("BIF", 4));
}

void FinishDirectory(Bytes &b, const Layout &l)
{
    // Pairs a directory entry number with the block it points to. Entries are 12 bytes long behind
    // a 16-byte head and hold the position at 4, so entry 4 is written at 16 + 48 + 4 = 68.
    const struct
    {
        int entry;
        qint64 at;
    } entries[]
        = { { 4, l.text }, { 5, l.voice }, { 6, l.vocabulary }, { 9, l.pages }, { 14, l.special } };
    for (const auto &e : entries)
        b.U32(l.directory + 16 + 12 * e.entry + 4, quint32(e.at));
    // The checksum comes last because it covers the positions just written; an entry changed
    // afterwards no longer agrees with it.
    b.U32(l.directory, ComputeBlockChecksum(b.data.constData() + l.directory, 256));
}

qint64 TextBlock(Bytes &b, Layout &l, const QList<QByteArray> &texts, const QList<quint32> &attrs)
{
    // Lays out a 16-byte head with the count at 12, then all records, then the texts. Returns the
    // first record, from which callers reach record i by adding 32 * i.
    l.text = b.Zeros(16);
    b.Put(l.text + 4, "text");
    b.U32(l.text + 12, quint32(texts.size()));
    // All records are reserved before the first text is appended; otherwise the texts would come
    // between them and the steps of 32 bytes would miss.
    l.textRecords = b.Zeros(32 * texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        const qint64 record = l.textRecords + 32 * i;
        if (!texts[i].isEmpty()) {
            b.U32(record, quint32(b.Append(texts[i])));
            b.U32(record + 4, quint32(texts[i].size()));
        } else {
            // An empty text keeps its record, so the numbers of later texts do not shift, but has
            // 0xFFFFFFFF as position. The viewer shows no line for it.
            b.U32(record, 0xFFFFFFFF);
        }
        // value() gives 0 past the end of the list, so a caller may pass fewer attributes than
        // texts, or none.
        b.U32(record + 8, attrs.value(i));
    }
    return l.textRecords;
}

qint64 VoiceBlock(Bytes &b, Layout &l, int count)
{
    // The voice head is 20 bytes with the count at 16, unlike the text block with 16 bytes and the
    // count at 12.
    l.voice = b.Zeros(20);
    b.Put(l.voice + 4, "voic");
    b.U32(l.voice + 16, quint32(count));
    l.voiceRecords = b.Zeros(32 * count);
    for (int i = 0; i < count; ++i) {
        const qint64 record = l.voiceRecords + 32 * i;
        // Each record gets its own position and size, so a line in the tree shows which record it
        // came from: voice 1 has 0x1001 and 11. No sound is stored there; the viewer only prints
        // the values.
        b.U32(record, 0x1000 + quint32(i));
        b.U32(record + 4, 10 + quint32(i));
        b.U32(record + 8, 1);
        b.Put(record + 12, "mp3");
        b.U32(record + 16, quint32(i));
        b.U16(record + 20, 1);
        // Stored as 0xFFFB in 16 bits. The viewer is expected to show -5, which proves that it
        // reads the field as signed.
        b.U16(record + 22, quint16(-5));
    }
    return l.voiceRecords;
}

// A learning-computer book (no head record, plain): four texts (the last a
// tutoring text), two voices, one vocabulary word, two special-data entries
// and one page whose outline has two voices, one text, special data with a
// tutoring entry, and a question with two answers and three texts.
QByteArray LearningBook(Layout *layout = nullptr)
{
    Bytes b;
    Layout l;
    StartFrame(b, l);
    // The text takes 4 bytes, the marker the next 4, then come 16 bytes of marker data and the
    // final x, 25 bytes in all. The alignment value 3 therefore goes to offset 4 + 4 = 8, the
    // start of the marker data.
    QByteArray tutor = Cp("教辅") + QByteArray("\xFF\xFF\x84\x80", 4) + QByteArray(16, '\0') + "x";
    qToLittleEndian<qint32>(3, tutor.data() + 4 + 4);
    // The fourth text is empty on purpose, to show that a record without text is skipped. The
    // attribute 0x4000 on the fifth makes the viewer treat it as a tutoring text.
    TextBlock(
        b, l, { Cp("Hello <b>&"), Cp("你好"), Cp("three"), {}, tutor }, { 0, 0, 0, 0, 0x4000 });
    VoiceBlock(b, l, 2);

    l.vocabulary = b.Zeros(16);
    b.Put(l.vocabulary + 4, "voca");
    b.U32(l.vocabulary + 12, 1);
    // The group has to follow the block head directly: damagedBooks_data() reaches its word
    // position as vocabulary + 16 + 12.
    const qint64 group = b.Zeros(48);
    const qint64 word = b.Zeros(32);
    // One word, first page 2, last page 3. The three values differ so that the line for the group
    // would show a mix-up of the fields.
    b.U32(group, 1);
    b.U32(group + 4, 2);
    b.U32(group + 8, 3);
    b.U32(group + 12, quint32(word));
    b.U32(word, quint32(l.voiceRecords)); // English voice
    b.U32(word + 8, quint32(l.textRecords)); // English text
    b.U32(word + 12, quint32(l.textRecords + 32)); // Chinese text

    l.special = b.Zeros(20);
    b.Put(l.special + 4, "spd");
    b.U32(l.special + 8, 3);
    // The three entries are reserved in one piece, and what they point to is appended behind them.
    // That keeps them 32 bytes apart for the writes at entries + 32 and entries + 64.
    const qint64 entries = b.Zeros(3 * 32);
    const qint64 payload = b.Zeros(52);
    // Every payload field has a different value, so learningComputerBook() can tell from the one
    // line it yields whether each was read from the right place.
    b.U32(payload, 0x111);
    b.U16(payload + 4, 4);
    b.U16(payload + 6, 6);
    b.U32(payload + 8, 0x888);
    b.U32(payload + 12, 0xCCC);
    b.U16(payload + 16, 16);
    b.U32(entries, quint32(payload));
    b.U32(entries + 4, 52);
    // The attribute decides how the viewer reads the data behind an entry: 0x100 gives the line of
    // counts and positions, 0x40 the egg, 0x1000 the tutoring entry.
    b.U32(entries + 8, 0x100);
    const qint64 egg = b.Zeros(32);
    b.U32(egg + 4, 7);
    b.U32(entries + 32, quint32(egg));
    b.U32(entries + 32 + 4, 32);
    b.U32(entries + 32 + 8, 0x40);
    // The tutoring entry an outline names, with one text.
    const qint64 tutorEntry = b.Zeros(32);
    // 4 * 32 steps to the fifth text record, the one with the marker in it.
    b.U32(tutorEntry + 4, quint32(l.textRecords + 4 * 32));
    b.U16(tutorEntry + 8, 1);
    b.U32(entries + 64, quint32(tutorEntry));
    b.U32(entries + 64 + 8, 0x1000);
    b.U16(entries + 64 + 16, 2);
    b.U16(entries + 64 + 18, 1);
    b.U16(entries + 64 + 20, 3);

    l.pages = b.Zeros(16);
    b.Put(l.pages + 4, "pags");
    b.U32(l.pages + 12, 1);
    // The list of page positions stands directly behind the 16-byte head, so the only page's
    // position is at pages + 16, where one of the damage cases overwrites it.
    const qint64 index = b.Zeros(4);
    l.page = b.Zeros(64);
    b.U32(index, quint32(l.page));
    b.Put(l.page, "page");
    b.U32(l.page + 8, 5);
    b.U32(l.page + 28, 1);
    // The outline has to follow the 64-byte page record at once. No field of the page holds its
    // position, so nothing may be appended between the two.
    l.outline = b.Zeros(128);
    b.Put(l.outline, "rect");
    b.U32(l.outline + 40, 0x400000);
    // The viewer prints the whole word, 2 * 65536 + 2 = 131074, but takes the number of voice
    // records from the upper half. The word for the texts at 56 is built alike and prints as
    // 65537.
    b.U32(l.outline + 44, 0x00020002);
    // The lower half is the number before the point and the upper half the one behind it.
    b.U32(l.outline + 52, 0x00010003); // 3.1
    b.U32(l.outline + 56, 0x00010001);
    b.U32(l.outline + 68, quint32(l.textRecords));
    // Only the first voice record is named; the second is the one that follows it in the voice
    // block. The text position works the same way.
    b.U32(l.outline + 76, quint32(l.voiceRecords));
    b.U32(l.outline + 112, quint32(entries + 64));
    l.question = b.Zeros(32 + 4);
    b.U32(l.page + 52, quint32(l.question));
    b.U32(l.question, 1);
    // A question is 64 bytes long and is followed by its answers of 48 bytes each, here two.
    const qint64 entry = b.Zeros(64 + 2 * 48);
    b.U32(l.question + 32, quint32(entry));
    b.U32(entry, 0xFFFFFFFF);
    // Two answers and three texts. The texts run on from the record named at 20, so they are the
    // first three of the text block.
    b.U16(entry + 16, 2);
    b.U16(entry + 18, 3);
    b.U32(entry + 20, quint32(l.textRecords));
    b.U32(entry + 64, 5);
    b.U16(entry + 64 + 6, 10);
    b.U16(entry + 64 + 48 + 6, 20);

    // Can only run once every block has been placed, since it copies their positions out of the
    // layout.
    FinishDirectory(b, l);
    b.PadToSector();
    if (layout)
        *layout = l;
    return b.data;
}

// A point-read-machine book: head record, address record, standard header
// at 596, empty new blocks, an old page with one outline of 150 voice pairs
// and one text pair, an old vocabulary word; enciphered with cipherType.
QByteArray PointReadBook(unsigned cipherType, Layout *layout = nullptr)
{
    Bytes b;
    Layout l;
    b.Zeros(512);
    b.Put(0, "head");
    b.Put(36, Cp("小书"));
    b.U32(108, 2);
    b.data[104] = char(cipherType);
    b.data[136] = 1;
    // These 84 bytes put the standard header at 512 + 84 = 596, or 0x254, the address the tests
    // look for.
    b.Zeros(36 + 48); // address record and section heads
    StartFrame(b, l);
    // Tells the reader where the standard header lies. It stands in the head record, which is left
    // unenciphered.
    b.U32(340, quint32(l.a));
    TextBlock(b, l, {}, {});
    VoiceBlock(b, l, 0);
    l.vocabulary = b.Zeros(16);
    l.pages = b.Zeros(16);
    b.Put(l.pages + 4, "pags");

    l.oldPageInfo = b.Zeros(12 + 4);
    b.Put(l.oldPageInfo, "pags");
    b.U32(l.oldPageInfo + 8, 1);
    const qint64 page = b.Zeros(48 + 4);
    b.U32(l.oldPageInfo + 12, quint32(page));
    b.U32(page + 8, 3);
    b.U32(page + 28, 1);
    // A 32-byte head, 2 bytes, 150 voice pairs of 8 bytes and one text pair, 1242 bytes in all.
    // The text pair starts at 32 + 2 + 1200 = 1234, so it is found only if all 150 voice pairs are
    // stepped over.
    l.oldOutline = b.Zeros(32 + 2 + 150 * 8 + 8);
    b.U32(page + 48, quint32(l.oldOutline));
    b.Put(l.oldOutline, "rect");
    b.U32(l.oldOutline + 12, 150);
    b.data[l.oldOutline + 24] = 1;
    b.U32(l.oldOutline + 28, 2);
    const qint64 textPair = l.oldOutline + 32 + 2 + 150 * 8;
    b.U32(textPair, quint32(b.Append("abc")));
    b.U32(textPair + 4, 3);

    // Head, one group and one word in a single piece: the group starts at 12 and the word at 12 +
    // 20 = 32.
    l.oldVocabulary = b.Zeros(12 + 20 + 24);
    b.Put(l.oldVocabulary, "writ");
    b.U32(l.oldVocabulary + 8, 1);
    b.U32(l.oldVocabulary + 12, 1);
    b.U32(l.oldVocabulary + 12 + 12, quint32(l.oldVocabulary + 32));
    b.U32(l.oldVocabulary + 32 + 8, quint32(b.Append("word")));
    b.U32(l.oldVocabulary + 32 + 12, 4);
    // The address record at 512 leads to the old blocks. It lies in the enciphered part, so it has
    // to be filled in before the sectors are enciphered.
    b.U32(512 + 16, quint32(l.oldPageInfo));
    b.U32(512 + 24, quint32(l.oldVocabulary));

    FinishDirectory(b, l);
    b.PadToSector();
    const BookKeys keys = bookreader::TestKeys();
    // The first 512 bytes stay plain, because the reader needs the cipher type at 104 before it
    // can decipher anything. Padding and the directory checksum come before this step: the cipher
    // works on sectors and the checksum is taken over plain bytes.
    EncryptBookSectors(keys.sectors, cipherType, b.data.data() + 512, size_t(b.data.size() - 512));
    if (layout)
        *layout = l;
    return b.data;
}

CBookDataTree::KeyProvider TestKeyProvider()
{
    // Hands over only the sector keys, which is all that the viewer asks for; returning true tells
    // it that they are set.
    return [](BookSectorKeys *keys, QString *) {
        *keys = bookreader::TestKeys().sectors;
        return true;
    };
}

// The opened buffer is handed to the tree, which can go on reading from it when a branch is
// fetched later, long after this function has returned.
QModelIndex Load(CBookDataTree &tree, const QByteArray &bytes, const QString &name = "book.tia")
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return tree.LoadBook(std::move(buffer), name);
}

QString Text(const QModelIndex &index)
{
    return index.data().toString();
}

QStringList ChildTexts(const QAbstractItemModel &model, const QModelIndex &parent)
{
    // Sees only the lines the model has read so far. A branch not yet fetched counts as empty, so
    // deeper branches need FetchAll() first.
    QStringList texts;
    for (int row = 0; row < model.rowCount(parent); ++row)
        texts << Text(model.index(row, 0, parent));
    return texts;
}

// The first line below parent (depth first) whose text starts with prefix.
QModelIndex Find(const QAbstractItemModel &model, const QModelIndex &parent, const QString &prefix)
{
    // A line is tested before the lines below it, and those before its next sibling, so the match
    // nearest the top of the tree is returned. Like ChildTexts() it does not fetch; with no match
    // the index is invalid.
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex child = model.index(row, 0, parent);
        if (Text(child).startsWith(prefix))
            return child;
        if (const QModelIndex found = Find(model, child, prefix); found.isValid())
            return found;
    }
    return {};
}

QStringList DamagedLines(const QAbstractItemModel &model, const QModelIndex &parent)
{
    // Relies on the role and not on the wording, and keeps the order of the tree. Damage in a
    // branch that has not been fetched is not seen, so an empty result means little without
    // FetchAll() before it.
    QStringList lines;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex child = model.index(row, 0, parent);
        if (child.data(CBookDataTree::DamagedRole).toBool())
            lines << Text(child);
        lines += DamagedLines(model, child);
    }
    return lines;
}

} // namespace

class TestBookDataTree : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void missingFileAndRootsInLoadOrder();
    void learningComputerBook();
    void pageOutlinesAndQuestions();
    void pointReadBookWithItsOwnCipher();
    void branchesAreReadLazily();
    void damagedBooks_data();
    void damagedBooks();
    void wrongOrMissingKeys();
    void viewerNeedsOnlyTheSectorKeys();
    void tutorTexts_data();
    void tutorTexts();
    void generatedDemoBook();
};

void TestBookDataTree::missingFileAndRootsInLoadOrder()
{
    QTemporaryDir dir;
    CBookDataTree tree;
    tree.LoadBook(dir.filePath("gone.bin"));
    // The name holds markup characters because the lines are rich text: it has to appear escaped
    // in the tree. The file that failed to load keeps its own line above this one, without
    // children.
    QFile file(dir.filePath("a<b>.tia"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(LearningBook());
    file.close();
    tree.LoadBook(file.fileName());
    QCOMPARE(ChildTexts(tree, {}),
        QStringList({ QStringLiteral("加载失败:gone.bin"), QStringLiteral("a&lt;b&gt;.tia") }));
    QVERIFY(!tree.hasChildren(tree.index(0, 0)));
}

void TestBookDataTree::learningComputerBook()
{
    Layout l;
    CBookDataTree tree;
    const QModelIndex root = Load(tree, LearningBook(&l));
    QVERIFY(root.isValid());
    // This order fixes the row numbers used below: 0 addresses, 1 texts, 2 voices, 3 vocabulary, 4
    // special data, 5 pages. A line for the book head is absent, as the book has no head record.
    QCOMPARE(ChildTexts(tree, root),
        QStringList({ QStringLiteral("<h2>数据块地址</h2>"), QStringLiteral("文本(5)"),
            QStringLiteral("语音(2)"), QStringLiteral("词汇(1)"),
            QStringLiteral("<h2>特殊数据块(3)</h2>"), QStringLiteral("<h2>页信息(1)</h2>") }));
    tree.FetchAll(root);
    QCOMPARE(DamagedLines(tree, root), QStringList());

    QCOMPARE(ChildTexts(tree, tree.index(0, 0, root)),
        QStringList(
            { QStringLiteral("新书头地址:0x0"), QStringLiteral("文本:0x%1").arg(l.text, 0, 16),
                QStringLiteral("语音:0x%1").arg(l.voice, 0, 16),
                QStringLiteral("词汇:0x%1").arg(l.vocabulary, 0, 16) }));
    // Records without text give no line; file texts are escaped; a tutoring
    // text shows its alignment marker.
    const QStringList texts = ChildTexts(tree, tree.index(1, 0, root));
    // Five records but four lines: the empty one is left out. The last line still shows its record
    // number 4, so row and record number differ from there on.
    QCOMPARE(texts.size(), 4);
    QVERIFY2(texts[0].startsWith(QStringLiteral("(0:0x0;lOffset=0x")), qPrintable(texts[0]));
    // The size of 10 counts the bytes in the file, before escaping makes the shown text longer.
    QVERIFY(texts[0].endsWith(QStringLiteral(";lSize=10)Hello &lt;b&gt;&amp;")));
    QVERIFY(texts[1].endsWith(QStringLiteral(")你好")));
    QVERIFY(texts[3].startsWith(QStringLiteral("(4:0x4000;")));
    QVERIFY(texts[3].endsWith(QStringLiteral("教辅<font color=gray>排版=3</font>x")));
    QCOMPARE(Text(tree.index(0, 0, tree.index(2, 0, root))),
        QStringLiteral("语音(0):lOffset=0x1000;lSize=10;lAttr=0x1;cExt=mp3;lTextID=0;nDelay=-5"));

    const QModelIndex group = tree.index(0, 0, tree.index(3, 0, root));
    QCOMPARE(
        Text(group), QStringLiteral("第1组词汇(词汇数:1;起始页:2;结束页:3;模块:0;单元:0;课:0)"));
    const QModelIndex word = tree.index(0, 0, group);
    QVERIFY(Text(word).startsWith(
        QStringLiteral("(0)语音:中文=0x0;英文=0x%1;").arg(l.voiceRecords, 0, 16)));
    const QStringList wordLines = ChildTexts(tree, word);
    QCOMPARE(wordLines.size(), 3);
    QCOMPARE(wordLines[0], QStringLiteral("英文(attr=0x0):Hello &lt;b&gt;&amp;"));
    QCOMPARE(wordLines[1], QStringLiteral("中文(attr=0x0):你好"));
    QCOMPARE(wordLines[2], QStringLiteral("英文语音(attr=0x1;ext=mp3;size=10;offset=0x1000"));

    // The 0x100 entry shows its payload, the 0x40 one its egg.
    const QModelIndex special = tree.index(4, 0, root);
    QCOMPARE(Text(tree.index(0, 0, tree.index(0, 0, special))),
        QStringLiteral(
            "文本:数目=4;偏移=0x00000111;语音:数目=6;偏移=0x888;图片:数目=16;偏移=0x00000ccc;"));
    QCOMPARE(Text(tree.index(0, 0, tree.index(1, 0, special))), QStringLiteral("彩蛋(7)"));
    QCOMPARE(tree.index(0, 0, root).data(CBookDataTree::ImageRole).toInt(), 0);
    QCOMPARE(special.data(CBookDataTree::ImageRole).toInt(), -1);
}

void TestBookDataTree::pageOutlinesAndQuestions()
{
    CBookDataTree tree;
    const QModelIndex root = Load(tree, LearningBook());
    tree.FetchAll(root);
    const QModelIndex pages = tree.index(5, 0, root);
    // The title counts one page, yet there are two children: the page and, after it, the question
    // area that the page names.
    QCOMPARE(tree.rowCount(pages), 2);
    const QModelIndex page = tree.index(0, 0, pages);
    QVERIFY(Text(page).startsWith(
        QStringLiteral("<b>页(0)</b>信息:页码=<font color=red>5</font>勾勒数=1;")));
    QCOMPARE(page.data(CBookDataTree::ImageRole).toInt(), 2);

    // The outline, then its two voices and its text under the page item.
    const QStringList lines = ChildTexts(tree, page);
    // One outline, two voices and one text make four lines. They are siblings below the page, not
    // children of the outline.
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[0].startsWith(QStringLiteral("<h3>勾勒(00)</h3>:勾勒号=<h2>3.1</h2>;")),
        qPrintable(lines[0]));
    QVERIFY(lines[0].contains(QStringLiteral("文本数=65537;语音数=131074;")));
    QVERIFY(lines[0].contains(QStringLiteral("<font color=red>特殊数据:属性=")));
    QVERIFY(
        lines[1].startsWith(QStringLiteral("语音(属性=0x1;扩展名=mp3;偏移地址=0x1000;大小=10")));
    // The second voice is not named by the outline. Its position 0x1001 and size 11 prove that the
    // viewer moved on by one record.
    QVERIFY(
        lines[2].startsWith(QStringLiteral("语音(属性=0x1;扩展名=mp3;偏移地址=0x1001;大小=11")));
    QVERIFY(lines[3].startsWith(QStringLiteral("文本(属性=0x0;")));
    // The voice record's text number is 0, and the viewer looks that text up and shows it below
    // the voice.
    QCOMPARE(Text(tree.index(0, 0, tree.index(1, 0, page))),
        QStringLiteral("对应的文本(ID = 0): Hello &lt;b&gt;&amp;"));
    QCOMPARE(Text(tree.index(0, 0, tree.index(3, 0, page))),
        QStringLiteral("文本(0):Hello &lt;b&gt;&amp;"));

    // Special data with its tutoring entry and text, markers dropped.
    const QModelIndex special = tree.index(0, 0, tree.index(0, 0, page));
    QCOMPARE(Text(special),
        QStringLiteral("<font color=red>特殊数据</font>:lAttr=0x1000;nMajor=2;nMinor=3"));
    const QModelIndex tutor = tree.index(0, 0, special);
    QVERIFY(Text(tutor).startsWith(QStringLiteral("教辅(0):DataType=0;TutorAttr=0;nTextCount=1;")));
    // The same text appears in the text block with its alignment value between the two parts; here
    // the marker is left out without a trace.
    QVERIFY(Text(tree.index(0, 0, tutor)).endsWith(QStringLiteral(")=教辅x")));

    const QModelIndex quiz = tree.index(1, 0, pages);
    QCOMPARE(Text(quiz), QStringLiteral("测验(新):题数=1"));
    const QModelIndex entry = tree.index(0, 0, quiz);
    QVERIFY(Text(entry).startsWith(QStringLiteral("测验(0):题型=0-0;答案数=2;")));
    const QStringList items = ChildTexts(tree, entry);
    // Two answers come first, then three texts.
    QCOMPARE(items.size(), 5);
    QVERIFY(items[0].endsWith(QStringLiteral("答案(0):页码=5;区域=(10;0;0;0)")));
    // The second answer has only its left edge set, so its page shows as 0 and not as that of the
    // first answer.
    QVERIFY(items[1].endsWith(QStringLiteral("答案(1):页码=0;区域=(20;0;0;0)")));
    QCOMPARE(items[2], QStringLiteral("文本(0)=Hello &lt;b&gt;&amp;"));
    QCOMPARE(items[3], QStringLiteral("文本(1)=你好"));
    QCOMPARE(items[4], QStringLiteral("文本(2)=three"));
}

void TestBookDataTree::pointReadBookWithItsOwnCipher()
{
    CBookDataTree tree;
    tree.SetKeyProvider(TestKeyProvider());
    // Two books with different cipher types, one after the other: each
    // reads with its own.
    const QModelIndex first = Load(tree, PointReadBook(12), "a.bin");
    Layout l;
    const QModelIndex root = Load(tree, PointReadBook(25, &l), "b.bin");
    QCOMPARE(ChildTexts(tree, {}), QStringList({ "a.bin", "b.bin" }));
    // Both books are loaded before either is read in full. The first is thus read after the second
    // has brought in its own cipher type, and would show damage if the tree kept one type for all
    // books.
    for (const QModelIndex &book : { first, root }) {
        tree.FetchAll(book);
        QCOMPARE(DamagedLines(tree, book), QStringList());
    }
    QCOMPARE(ChildTexts(tree, root),
        QStringList({ QStringLiteral("<h2>书本头</h2>"), QStringLiteral("<h2>数据块地址</h2>"),
            QStringLiteral("文本(0)"), QStringLiteral("语音(0)"), QStringLiteral("词汇(0)"),
            QStringLiteral("<h2>旧书页信息(1)</h2>"), QStringLiteral("<h2>旧书:词汇(1)</h2>"),
            QStringLiteral("<h2>页信息(0)</h2>") }));
    const QStringList head = ChildTexts(tree, tree.index(0, 0, root));
    QCOMPARE(head.first(), QStringLiteral("文件名:<font color=blue>小书</font>"));
    QCOMPARE(head.last(), QStringLiteral("首页在右=1"));
    // 0x254 is 596: the 512-byte head record and the 84 bytes behind it.
    QCOMPARE(Text(tree.index(0, 0, tree.index(1, 0, root))), QStringLiteral("新书头地址:0x254"));

    // 150 voice pairs show as 100 lines; the text pair is read from behind
    // the 150th.
    const QModelIndex oldPage = tree.index(0, 0, tree.index(5, 0, root));
    QVERIFY(Text(oldPage).startsWith(
        QStringLiteral("页(0)信息:页码=<font color=red>3</font>勾勒数=1;")));
    const QStringList outline = ChildTexts(tree, oldPage);
    QCOMPARE(outline.size(), 1 + 100 + 1);
    QVERIFY(outline[0].contains(QStringLiteral("文本数=1;语音数=150;行数=2;")));
    // Row 0 is the outline itself, so voice 99 is in row 100 and the text in row 101.
    QCOMPARE(outline[100], QStringLiteral("语音(99):语音属性=0x0;id=0"));
    QVERIFY(outline[101].startsWith(QStringLiteral("文本(0):大小=3;")));
    QCOMPARE(Text(tree.index(0, 0, tree.index(101, 0, oldPage))), QStringLiteral("abc"));

    const QModelIndex oldWord = tree.index(0, 0, tree.index(0, 0, tree.index(6, 0, root)));
    QCOMPARE(ChildTexts(tree, oldWord), QStringList({ QStringLiteral("英文文本:word") }));
}

void TestBookDataTree::branchesAreReadLazily()
{
    Bytes b;
    Layout l;
    StartFrame(b, l);
    // The texts are their own numbers, so the last line of a fetch tells how far the reading went.
    // 1000 is well above the 256 lines that one fetch yields.
    QList<QByteArray> texts;
    for (int i = 0; i < 1000; ++i)
        texts << QByteArray::number(i);
    TextBlock(b, l, texts, {});
    VoiceBlock(b, l, 0);
    l.vocabulary = b.Zeros(16);
    l.pages = b.Zeros(16);
    b.Put(l.pages + 4, "pags");
    FinishDirectory(b, l);
    CBookDataTree tree;
    const QModelIndex root = Load(tree, b.data);
    const QModelIndex text = tree.index(1, 0, root);
    QCOMPARE(Text(text), QStringLiteral("文本(1000)"));
    // The title knows the count from the block head, but no line has been read. The branch still
    // has to report children, or a view would offer no way to open it.
    QCOMPARE(tree.rowCount(text), 0);
    QVERIFY(tree.hasChildren(text));
    QVERIFY(tree.canFetchMore(text));
    tree.fetchMore(text);
    QCOMPARE(tree.rowCount(text), 256);
    QVERIFY(Text(tree.index(255, 0, text)).endsWith(QStringLiteral(")255")));
    tree.FetchAll(text);
    QCOMPARE(tree.rowCount(text), 1000);
    QVERIFY(!tree.canFetchMore(text));
}

void TestBookDataTree::damagedBooks_data()
{
    QTest::addColumn<std::function<void(Bytes &, const Layout &)>>("damage");
    QTest::addColumn<QString>("report");
    using D = std::function<void(Bytes &, const Layout &)>;
    // The directory runs from 1280 to 2304, so a file of 2000 bytes ends in the middle of it.
    QTest::newRow("truncated before the directory")
        << D([](Bytes &b, const Layout &) { b.data.truncate(2000); })
        << QStringLiteral("块地址表(0x500)超出文件(文件大小2000字节)");
    // Leaves 8 of the 16 bytes of the block head, which cuts off the page count at 12.
    QTest::newRow("truncated in the pages block")
        << D([](Bytes &b, const Layout &l) { b.data.truncate(l.pages + 8); })
        << QStringLiteral("页面块在0x");
    // Only 40 of the outline's 128 bytes remain, so none of the one announced can be read.
    QTest::newRow("truncated in a page entry")
        << D([](Bytes &b, const Layout &l) { b.data.truncate(l.outline + 40); })
        << QStringLiteral("勾勒数1超出文件，只能读出0个");
    QTest::newRow("wrong text count")
        << D([](Bytes &b, const Layout &l) { b.U32(l.text + 12, 0x7FFFFFFF); })
        << QStringLiteral("文本记录数2147483647超出文件，只能读出");
    QTest::newRow("text past the end")
        << D([](Bytes &b, const Layout &l) { b.U32(l.textRecords, 0x7FFFFF00); })
        << QStringLiteral("文本记录(0)的文本(lOffset=0x7fffff00;lSize=10)超出文件");
    // As a signed number this size is -16. No damaged line is expected here, which the empty
    // report stands for.
    QTest::newRow("negative text size")
        << D([](Bytes &b, const Layout &l) { b.U32(l.textRecords + 4, 0xFFFFFFF0); }) << QString();
    QTest::newRow("page position past the end")
        << D([](Bytes &b, const Layout &l) { b.U32(l.pages + 16, 0xFFFFFFF0); })
        << QStringLiteral("页(0)在0xfffffff0超出文件");
    QTest::newRow("outline count past the end")
        << D([](Bytes &b, const Layout &l) { b.U32(l.page + 28, 1000000); })
        << QStringLiteral("勾勒数1000000超出文件，只能读出");
    // The upper half of the word is the number of voice records, here 0xFFFF or 65535; the lower
    // half is cleared.
    QTest::newRow("voice count past the end")
        << D([](Bytes &b, const Layout &l) { b.U32(l.outline + 44, 0xFFFF0000); })
        << QStringLiteral("勾勒(0)的语音记录数65535超出文件");
    QTest::newRow("question entry past the end")
        << D([](Bytes &b, const Layout &l) { b.U32(l.question + 32, 0x10000000); })
        << QStringLiteral("测验(0)在0x10000000超出文件");
    QTest::newRow("vocabulary words past the end")
        << D([](Bytes &b, const Layout &l) { b.U32(l.vocabulary + 16 + 12, 0xFFFFFF00); })
        << QStringLiteral("词汇数1超出文件，只能读出0个");
    QTest::newRow("pages block without its tag")
        << D([](Bytes &b, const Layout &l) { b.Put(l.pages + 4, "xxxx"); })
        << QStringLiteral("页面块(0x");
    // Eight bytes cover both the checksum at 0 and the tag at 4. The message names cipher type 0
    // because this book has no head record to give one.
    QTest::newRow("directory overwritten")
        << D([](Bytes &b, const Layout &l) { b.Put(l.directory, QByteArray(8, '\x55')); })
        << QStringLiteral("块地址表(0x500)不对:书本已损坏，或者加密类型(0)与密钥不对");
    // The tag stays whole, so the directory is recognised and only the checksum is reported,
    // unlike the case above.
    QTest::newRow("directory checksum")
        << D([](Bytes &b, const Layout &l) { b.U32(l.directory, 1); })
        << QStringLiteral("块地址表校验和不对");
    // A size of 8 leaves the four bytes of the first two characters and the four of the marker,
    // but none of the marker's data.
    QTest::newRow("cut tutoring marker")
        << D([](Bytes &b, const Layout &l) { b.U32(l.textRecords + 4 * 32 + 4, 8); })
        << QStringLiteral("教辅<font color=red>数据错误</font>");
}

void TestBookDataTree::damagedBooks()
{
    QFETCH(std::function<void(Bytes &, const Layout &)>, damage);
    QFETCH(QString, report);
    Layout l;
    Bytes b;
    b.data = LearningBook(&l);
    // The damage is done to the finished book. The directory checksum is not renewed, but it stays
    // right for cases that change bytes outside the directory.
    damage(b, l);
    CBookDataTree tree;
    const QModelIndex root = Load(tree, b.data);
    tree.FetchAll(root);
    const QStringList damaged = DamagedLines(tree, root);
    if (report.isEmpty()) {
        QCOMPARE(damaged, QStringList());
        return;
    }
    if (report.contains(QStringLiteral("<font"))) { // shown inside the line itself
        // The line of the text is found by its record number and attribute, because it shows the
        // error within its own text and is not looked for among the damaged lines.
        QVERIFY(Find(tree, root, QStringLiteral("(4:0x4000;")).data().toString().endsWith(report));
        return;
    }
    // One fault may give several damaged lines. Each has to start with the error prefix, and at
    // least one has to hold the expected message.
    QVERIFY2(damaged.size() >= 1, qPrintable(report));
    bool found = false;
    for (const QString &line : damaged) {
        QVERIFY(line.startsWith(QStringLiteral("<font color=red>数据错误</font>:")));
        found = found || line.contains(report);
    }
    QVERIFY2(found, qPrintable(damaged.join('\n')));
}

void TestBookDataTree::wrongOrMissingKeys()
{
    // Another cipher type in the head record than the one the book was
    // enciphered with.
    QByteArray book = PointReadBook(12);
    // The type stands in the plain head record, so it can be changed without touching the
    // enciphered part: the bytes are in type 12 and get read as type 13.
    book[104] = char(13);
    CBookDataTree tree;
    tree.SetKeyProvider(TestKeyProvider());
    QModelIndex root = Load(tree, book, "x.bin");
    QStringList damaged = DamagedLines(tree, root);
    // One line only: reading ends at the header that makes no sense, so no further errors from
    // badly deciphered bytes follow. The head record, which is plain, is still shown.
    QCOMPARE(damaged.size(), 1);
    QVERIFY2(damaged[0].contains(
                 QStringLiteral("标准头(0x254)不对:书本已损坏，或者加密类型(13)与密钥不对")),
        qPrintable(damaged[0]));
    QCOMPARE(Text(tree.index(0, 0, root)), QStringLiteral("<h2>书本头</h2>"));

    // The provider's own message has to reach the user, with its angle brackets escaped like text
    // from a file.
    tree.SetKeyProvider([](BookSectorKeys *, QString *error) {
        *error = QStringLiteral("没有<密钥>文件");
        return false;
    });
    root = Load(tree, PointReadBook(12), "y.bin");
    damaged = DamagedLines(tree, root);
    QVERIFY(damaged.contains(QStringLiteral(
        "<font color=red>数据错误</font>:无法解密(加密类型12):没有&lt;密钥&gt;文件")));
    // The plain head record still shows; the enciphered address record
    // behind it cannot be read.
    QVERIFY(DamagedLines(tree, tree.index(0, 0, root))
                .constFirst()
                .contains(QStringLiteral("地址记录在0x200超出文件")));
}

void TestBookDataTree::viewerNeedsOnlyTheSectorKeys()
{
    // The test key file with a damaged scrambler entry: the sector keys the
    // viewer uses are whole, so it deciphers the book; a use that needs the
    // scrambler is refused, and no message shows a key value.
    QFile source(bookreader::TestKeyFilePath());
    QVERIFY(source.open(QIODevice::ReadOnly));
    QByteArray contents = source.readAll();
    // Without this check a key file with other contents would make the replacement do nothing, and
    // the part on the damaged entry would be run with a whole one.
    QVERIFY(contents.contains("k1 = 0x54B26CE3"));
    contents.replace("k1 = 0x54B26CE3", "k1 = 0x54B26CEZ");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keys.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size());
    // Closing writes out what is still buffered, so LoadBookKeyFile() finds the complete file when
    // a provider opens it.
    file.close();

    // Makes a provider for the given need. The inner function holds copies of path and need, as it
    // is called by the tree after this one has returned.
    auto provider = [path](BookKeyNeed need) {
        return [path, need](BookSectorKeys *keys, QString *error) {
            BookKeys all;
            if (!LoadBookKeyFile(path, &all, error, need))
                return false;
            *keys = all.sectors;
            return true;
        };
    };
    CBookDataTree tree;
    tree.SetKeyProvider(provider(BookKeyNeed::SectorKeys));
    QModelIndex root = Load(tree, PointReadBook(12), "a.bin");
    tree.FetchAll(root);
    QCOMPARE(DamagedLines(tree, root), QStringList());
    // Eight lines, as many as pointReadBookWithItsOwnCipher() lists for the same book with whole
    // keys.
    QCOMPARE(ChildTexts(tree, root).size(), 8);

    tree.SetKeyProvider(provider(BookKeyNeed::AllKeys));
    root = Load(tree, PointReadBook(12), "b.bin");
    const QString damaged = DamagedLines(tree, root).join('\n');
    QVERIFY2(damaged.contains(QStringLiteral("无法解密(加密类型12):书本密钥文件"))
            && damaged.contains(QStringLiteral("[scrambler]的条目k1应为8位十六进制数字")),
        qPrintable(damaged));
    // The message may name the section and the entry, but no digits of the key itself.
    QVERIFY(!damaged.contains(QLatin1String("54B26")));
}

void TestBookDataTree::tutorTexts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("clean");
    QTest::addColumn<QString>("rendered");
    // One letter and the four marker bytes come first, so index 5 is the start of the marker's 16
    // bytes of data, where the alignment is read.
    QByteArray align = QByteArray("a\xFF\xFF\x84\x80", 5) + QByteArray(16, '\0') + "b";
    align[5] = 7;
    // This marker has 20 bytes of data. Index 4 is its first field, shown as the link, and index 8
    // the second, shown as the id.
    QByteArray link = QByteArray("\xFF\xFF\x85\x80", 4) + QByteArray(20, '\0') + "<c>";
    link[4] = 2;
    link[8] = 9;
    // The clean form is plain text and keeps the angle brackets; only the rendered form is markup
    // and escapes them.
    QTest::newRow("plain") << Cp("读<书>") << QStringLiteral("读<书>")
                           << QStringLiteral("读&lt;书&gt;");
    QTest::newRow("alignment") << align << QStringLiteral("ab")
                               << QStringLiteral("a<font color=gray>排版=7</font>b");
    QTest::newRow("link") << link << QStringLiteral("<c>")
                          << QStringLiteral("<a msg='9'>(连接=2;id=9)</a>&lt;c&gt;");
    // Closing markers are four bytes without data and vanish from both forms: 1 + 4 + 1 + 4 makes
    // the 10 bytes.
    QTest::newRow("closing pairs") << QByteArray("x\xFF\xFE\x84\x80y\xFF\xFE\x85\x80", 10)
                                   << QStringLiteral("xy") << QStringLiteral("xy");
    // Two of the 20 bytes of data are there. The clean form drops the rest silently, while the
    // rendered form says so.
    QTest::newRow("marker cut short") << QByteArray("ab\xFF\xFF\x85\x80\x01\x02",
        8) << QStringLiteral("ab") << QStringLiteral("ab<font color=red>数据错误</font>");
    // Three bytes are not a whole marker. Both forms simply end before them, without an error.
    QTest::newRow("marker at the very end")
        << QByteArray("ab\xFF\xFF\x84", 5) << QStringLiteral("ab") << QStringLiteral("ab");
    // The length is given because the literal has a zero in it; without it the array itself would
    // already end after two letters.
    QTest::newRow("stops at zero")
        << QByteArray("ab\0cd", 5) << QStringLiteral("ab") << QStringLiteral("ab");
}

void TestBookDataTree::tutorTexts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, clean);
    QFETCH(QString, rendered);
    QCOMPARE(CBookDataTree::CleanTutorText(bytes), clean);
    QCOMPARE(CBookDataTree::RenderTutorText(bytes), rendered);
}

void TestBookDataTree::generatedDemoBook()
{
    // The example project, generated as F5 does, read back whole.
    QTemporaryDir dir;
    // The generator runs on a copy, so the files it writes do not end up in the source tree.
    const QString folder = dir.filePath("demo/");
    QDirIterator files(QuorvelTest::sourcePath(u"/examples/demo"), QDir::Files,
        QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString from = files.next();
        const QString to = folder
            + QDir(QuorvelTest::sourcePath(u"/examples/demo")).relativeFilePath(from);
        // QFile::copy() does not create folders, so each subfolder has to be made before the first
        // file in it is copied.
        QDir().mkpath(QFileInfo(to).path());
        QVERIFY(QFile::copy(from, to));
    }
    QString error;
    std::optional<GenerationSnapshot> snapshot
        = MakeGenerationSnapshot(folder + "demo.zuz", bookreader::TestKeyFilePath(), &error);
    QVERIFY2(snapshot, qPrintable(error));
    BuildLogReporter reporter(folder, snapshot->bookInfo.title());
    const std::atomic_bool stop { false };
    const GenerationResult result = BookGenerator(*snapshot, reporter, stop).Run();
    QVERIFY2(result.outcome == GenerationResult::Succeeded, qPrintable(result.error));

    CBookDataTree tree;
    tree.SetKeyProvider(TestKeyProvider());
    const QModelIndex root = tree.LoadBook(result.bookPath);
    tree.FetchAll(root);
    QCOMPARE(DamagedLines(tree, root), QStringList());
    QCOMPARE(Text(tree.index(0, 0, tree.index(1, 0, root))), QStringLiteral("新书头地址:0x254"));
    bookreader::Book book;
    QVERIFY(bookreader::Load(result.bookPath, bookreader::TestKeys(), &book));
    // The number of texts is taken from the book by the separate test reader, so the viewer's
    // title is compared with a count it did not produce itself.
    const quint32 texts
        = bookreader::U32(book.data, book.Entry(bookreader::PaddedTag("text")).offset + 12);
    QVERIFY(texts > 0);
    QVERIFY(Find(tree, root, QStringLiteral("文本(%1)").arg(texts)).isValid());
    const QModelIndex pages = Find(tree, root, QStringLiteral("<h2>页信息("));
    QVERIFY(pages.isValid());
    QVERIFY(Find(tree, pages, QStringLiteral("<h3>勾勒(00)</h3>")).isValid());

    // The same book cut in half and with another cipher type: reported, no
    // crash.
    QFile file(result.bookPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    // A second tree keeps the damaged books apart from the one already checked.
    CBookDataTree damaged;
    damaged.SetKeyProvider(TestKeyProvider());
    const QModelIndex half = Load(damaged, bytes.left(bytes.size() / 2), "half.bin");
    damaged.FetchAll(half);
    QVERIFY(!DamagedLines(damaged, half).isEmpty());
    // Picks a type that differs from the book's own whatever the generator chose: 2, or 3 if the
    // book already has 2.
    bytes[104] = char(bytes[104] == 2 ? 3 : 2);
    const QModelIndex other = Load(damaged, bytes, "other.bin");
    QVERIFY(DamagedLines(damaged, other).join(' ').contains(QStringLiteral("与密钥不对")));
}

QTEST_GUILESS_MAIN(TestBookDataTree)
#include "tst_bookdatatree.moc"
