/*
 * Checks a playlist held in memory and the .kpl file it is saved to, from adding rows to loading
 * damaged bytes. Files are made in one temporary folder shared by the tests, so the names used
 * there have to stay distinct. Layout tests build the bytes with PlaylistFileBytes() and look at
 * fixed little-endian offsets, while the damage tests patch such bytes, write them out and load
 * them. Round trips go through SavePlaylist() and LoadPlaylist(). A change of the file format has
 * to be carried into the offsets of fileLayout() and of the damage rows.
 */
#include "ui/playlist.h"

#include "platform/codec.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

// QTest runs the slots in declared order on one object. A slot whose name ends in _data is not a
// test itself: it supplies the rows for the slot of the same name.
class TestPlaylist : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void uniquePathsAndNumbers();
    void hotItemFollowsDeletions();
    void addFolder();
    void addFolderSurvivesLinkLoop();
    void roundTrip();
    void fileLayout();
    void emptyListFile();
    void savesAtMost520();
    void headerValidity_data();
    void headerValidity();
    void damagedFiles_data();
    void damagedFiles();
    void longPathsAndWindowsFiles();
    void unwritableTarget();

private:
    QString touch(const QString &relative);
    // Lives as long as the test object and is deleted with its content, so files of one test are
    // still there for the next.
    QTemporaryDir m_dir;
};

// Creates a one-byte file below m_dir, with its parent folders, and returns its full path, or an
// empty string if it cannot be opened. The content does not matter, because folders are searched
// by file name.
QString TestPlaylist::touch(const QString &relative)
{
    const QString path = m_dir.filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write("x");
    return path;
}

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file, so a size check
// should come before intAt().
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file is closed and flushed when f goes out of scope, so a load right after the call sees the
// bytes. Opening with WriteOnly empties an existing file, which lets the damage rows reuse one
// name.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Reads four bytes without a bounds check: the array must hold at least offset + 4 bytes.
qint32 intAt(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}

void putInt(QByteArray &bytes, int offset, qint32 value)
{
    // data() detaches the array from its copies, so patching one copy leaves the array it was
    // copied from unchanged. The damage rows depend on this.
    qToLittleEndian<qint32>(value, bytes.data() + offset);
}

} // namespace

void TestPlaylist::uniquePathsAndNumbers()
{
    CPlaylist list;
    QVERIFY(list.AddPlaylistRow(QStringLiteral("a.mp3"), QStringLiteral("/m/a.mp3")));
    // Paths are compared without regard to case, so this is the row above again, and the different
    // title does not help.
    QVERIFY(!list.AddPlaylistRow(QStringLiteral("A"), QStringLiteral("/M/A.MP3")));
    // The file extension decides too: .avi and .rmi are refused, while .mp3, .wav and .wma are
    // taken.
    QVERIFY(!list.AddPlaylistRow(QStringLiteral("v"), QStringLiteral("/m/v.avi")));
    QVERIFY(!list.AddPlaylistRow(QStringLiteral("r"), QStringLiteral("/m/r.rmi")));
    QVERIFY(list.AddPlaylistRow(QStringLiteral("b"), QStringLiteral("/m/b.wav")));
    QVERIFY(list.AddPlaylistRow(QStringLiteral("c"), QStringLiteral("/m/c.wma")));
    QCOMPARE(list.GetItemCount(), 3);
    QCOMPARE(list.GetListCellText(2, CPlaylist::NumberColumn), QStringLiteral("3"));
    // Numbers are not renumbered: after a deletion they repeat.
    QVERIFY(list.DeleteItem(0));
    QVERIFY(list.AddPlaylistRow(QStringLiteral("d"), QStringLiteral("/m/d.mp3")));
    QStringList numbers;
    for (int row = 0; row < list.GetItemCount(); ++row)
        numbers << list.GetListCellText(row, CPlaylist::NumberColumn);
    // Deleting the first of 1, 2, 3 leaves 2 and 3. The new row is then the third of the list and
    // gets 3 as well.
    QCOMPARE(numbers, QStringList({ "2", "3", "3" }));
    // A negative row reads row 0; a row past the end reads nothing.
    QCOMPARE(list.GetListCellText(-1, CPlaylist::PathColumn), QStringLiteral("/m/b.wav"));
    QCOMPARE(list.GetListCellText(9, CPlaylist::PathColumn), QString());
    QCOMPARE(
        list.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("歌名"));
    QCOMPARE(
        list.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("路径"));
}

void TestPlaylist::hotItemFollowsDeletions()
{
    CPlaylist list;
    for (const char *name : { "a", "b", "c", "d" })
        list.AddPlaylistRow(QString::fromLatin1(name), QStringLiteral("/m/%1.mp3").arg(name));
    // The hot item is a row index that has to keep pointing at the same title. With c hot at row
    // 2, deleting row 0 moves c to row 1, and the index follows.
    list.SetHotItem(2);
    list.DeleteItem(0);
    QCOMPARE(list.HotItem(), 1);
    QCOMPARE(list.Title(list.HotItem()), QStringLiteral("c"));
    // This deletes the hot row itself. The mark is dropped to -1 rather than passed to the row
    // that moves up into its place.
    list.DeleteItem(1);
    QCOMPARE(list.HotItem(), -1);
    // Two rows are left, so 7 is out of range and leaves no hot item.
    list.SetHotItem(7);
    QCOMPARE(list.HotItem(), -1);
    // A valid hot row is set first, so that the -1 below comes from clearing the list.
    list.SetHotItem(0);
    list.DeleteAllItems();
    QCOMPARE(list.HotItem(), -1);
    QCOMPARE(list.rowCount(), 0);
}

void TestPlaylist::addFolder()
{
    touch(QStringLiteral("music/one.mp3"));
    // The extension in capitals checks that the folder search ignores case as well.
    touch(QStringLiteral("music/Two.WAV"));
    touch(QStringLiteral("music/notes.txt"));
    touch(QStringLiteral("music/sub/three.wma"));
    touch(QStringLiteral("music/sub/deeper/four.mp3"));
    const QString folder = m_dir.filePath(QStringLiteral("music"));

    CPlaylist flat;
    // Without subfolders one.mp3 and Two.WAV count; notes.txt has the wrong extension.
    QCOMPARE(flat.AddPlaylistFolder(folder, false), 2);
    QStringList titles;
    for (int row = 0; row < flat.GetItemCount(); ++row)
        titles << flat.Title(row);
    // The order in which the folder is read is not part of the check, so the titles are sorted.
    // Capitals sort before small letters, which puts Two first. The titles carry no extension.
    titles.sort();
    QCOMPARE(titles, QStringList({ "Two", "one" }));

    CPlaylist deep;
    // The folder is given with a trailing slash here and without one below. Both must lead to the
    // same stored paths, or the second call would add the four files again.
    QCOMPARE(deep.AddPlaylistFolder(folder + QLatin1Char('/'), true), 4);
    QVERIFY(deep.ContainsPath(m_dir.filePath(QStringLiteral("music/sub/deeper/four.mp3"))));
    // Adding again adds nothing.
    QCOMPARE(deep.AddPlaylistFolder(folder, true), 0);
    QCOMPARE(deep.AddPlaylistFolder(m_dir.filePath(QStringLiteral("none")), true), 0);
}

void TestPlaylist::addFolderSurvivesLinkLoop()
{
    touch(QStringLiteral("loop/a.mp3"));
    const QString folder = m_dir.filePath(QStringLiteral("loop"));
    // The link lies in the folder it points to, so a search that followed it blindly would find
    // a.mp3 again under again/a.mp3, again/again/a.mp3 and so on. The count of 1 shows that the
    // search ends and adds the file once.
    QVERIFY(QFile::link(folder, folder + QStringLiteral("/again")));
    CPlaylist list;
    QCOMPARE(list.AddPlaylistFolder(folder, true), 1);
}

void TestPlaylist::roundTrip()
{
    CPlaylist list;
    list.AddPlaylistRow(QStringLiteral("第一首.mp3"), QStringLiteral("/音乐/第一首.mp3"));
    list.AddPlaylistRow(QStringLiteral("two"), QStringLiteral("/m/two.wav"));
    const QString path = m_dir.filePath(QStringLiteral("我的播放列表.kpl"));
    QString error;
    QVERIFY2(SavePlaylist(path, WriteRoot(), list, &error), qPrintable(error));

    CPlaylist loaded;
    // This row differs from the saved second path in case alone. Loading must skip that path, so
    // the list grows from one row to two, and the first song lands in row 1.
    loaded.AddPlaylistRow(QStringLiteral("already"), QStringLiteral("/M/TWO.WAV"));
    QVERIFY(LoadPlaylist(path, loaded));
    // Appended, listed paths skipped.
    QCOMPARE(loaded.GetItemCount(), 2);
    QCOMPARE(loaded.Title(1), QStringLiteral("第一首.mp3"));
    QCOMPARE(loaded.Path(1), QStringLiteral("/音乐/第一首.mp3"));

    // Saving again writes the file anew: it does not grow.
    const qint64 size = QFileInfo(path).size();
    QVERIFY(SavePlaylist(path, WriteRoot(), list));
    QVERIFY(SavePlaylist(path, WriteRoot(), list));
    QCOMPARE(QFileInfo(path).size(), size);
}

void TestPlaylist::fileLayout()
{
    // The layout is a 108-byte header, an index of 10400 bytes for 520 entries of 20 bytes, and
    // the texts from 10508 on. Texts are stored without terminators, so their lengths in the index
    // are the one way to tell where they end.
    CPlaylist list;
    list.AddPlaylistRow(QStringLiteral("歌"), QStringLiteral("/a/b.mp3"));
    list.AddPlaylistRow(QStringLiteral("t2"), QStringLiteral("/c.wav"));
    const QByteArray bytes = PlaylistFileBytes(list);
    const QByteArray title = cp936::encode(QStringLiteral("歌"));
    // The sum is the fixed part, then path and title of entry 0, then path and title of entry 1:
    // "/c.wav" has 6 bytes and "t2" has 2.
    QCOMPARE(bytes.size(), 10508 + 8 + title.size() + 6 + 2);
    QCOMPARE(intAt(bytes, 0), 1); // complete
    // The text has 26 characters, and the rest of its 32-byte field is filled with zeros.
    QCOMPARE(bytes.mid(4, 32), QByteArray("outline with playlist 2010").leftJustified(32, '\0'));
    QCOMPARE(intAt(bytes, 36), 0x01000001);
    QCOMPARE(intAt(bytes, 40), 2);
    QCOMPARE(bytes.mid(44, 64), QByteArray(64, '\0'));
    // Entry 0: path at 10508, the title right after it; entry 1 after that.
    QCOMPARE(intAt(bytes, 108), 1);
    // Within an entry the path offset, path length, title offset and title length follow the first
    // number. The title offset is 10508 + 8 = 10516.
    QCOMPARE(intAt(bytes, 112), 10508);
    QCOMPARE(intAt(bytes, 116), 8);
    QCOMPARE(intAt(bytes, 120), 10516);
    QCOMPARE(intAt(bytes, 124), int(title.size()));
    QCOMPARE(bytes.mid(10508, 8), QByteArray("/a/b.mp3"));
    QCOMPARE(bytes.mid(10516, title.size()), title);
    // Entry 1 begins at 108 + 20 = 128, so its path offset is at 132.
    QCOMPARE(intAt(bytes, 132), 10516 + int(title.size()));
    // Two entries take 40 bytes, and the unused rest of the index must be zero.
    QCOMPARE(bytes.mid(108 + 40, 10400 - 40), QByteArray(10400 - 40, '\0'));
}

void TestPlaylist::emptyListFile()
{
    CPlaylist list;
    const QString path = m_dir.filePath(QStringLiteral("empty.kpl"));
    QVERIFY(SavePlaylist(path, WriteRoot(), list));
    const QByteArray bytes = readAll(path);
    QCOMPARE(bytes.size(), 10508);
    QCOMPARE(intAt(bytes, 0), 1);
    QCOMPARE(intAt(bytes, 40), 0);
    // The index has its full size even without entries, so the file ends where the texts would
    // begin.
    QCOMPARE(bytes.mid(108), QByteArray(10400, '\0'));
    CPlaylist loaded;
    // The file is complete, yet loading it reports failure: a load that finds no entries does not
    // count as a success.
    QVERIFY(!LoadPlaylist(path, loaded));
    QCOMPARE(loaded.GetItemCount(), 0);
}

void TestPlaylist::savesAtMost520()
{
    CPlaylist list;
    // One row more than the index has room for. The list itself takes it, and the limit applies on
    // saving.
    for (int i = 0; i < 521; ++i)
        list.AddPlaylistRow(QStringLiteral("t%1").arg(i), QStringLiteral("/m/%1.mp3").arg(i));
    QCOMPARE(list.GetItemCount(), 521);
    const QString path = m_dir.filePath(QStringLiteral("big.kpl"));
    QVERIFY(SavePlaylist(path, WriteRoot(), list));
    QCOMPARE(intAt(readAll(path), 40), 520);
    CPlaylist loaded;
    QVERIFY(LoadPlaylist(path, loaded));
    QCOMPARE(loaded.GetItemCount(), 520);
    // Rows count from 0, so 519 is the last one kept; what is dropped is the end of the list,
    // /m/520.mp3.
    QCOMPARE(loaded.Path(519), QStringLiteral("/m/519.mp3"));
}

void TestPlaylist::headerValidity_data()
{
    QTest::addColumn<QByteArray>("magic");
    QTest::addColumn<qint32>("version");
    QTest::addColumn<bool>("valid");
    // A header is valid if its text is the beginning of the expected one, the empty text included,
    // and its version is new enough. The rows show 0x01000001 and 0x02000000 accepted and
    // 0x01000000 refused.
    QTest::newRow("written") << QByteArray("outline with playlist 2010") << 0x01000001 << true;
    QTest::newRow("empty magic") << QByteArray() << 0x01000001 << true;
    QTest::newRow("beginning of the magic") << QByteArray("outline with") << 0x02000000 << true;
    QTest::newRow("other text") << QByteArray("playlist") << 0x01000001 << false;
    QTest::newRow("longer than the magic")
        << QByteArray("outline with playlist 2010 x") << 0x01000001 << false;
    QTest::newRow("old version") << QByteArray("outline with playlist 2010") << 0x01000000 << false;
    // All 32 bytes are used, so the check must not read on past the field in search of a
    // terminating zero.
    QTest::newRow("full field, no terminator") << QByteArray(32, 'o') << 0x01000001 << false;
}

void TestPlaylist::headerValidity()
{
    QFETCH(QByteArray, magic);
    QFETCH(qint32, version);
    QFETCH(bool, valid);
    PlaylistHeader header;
    // Starts from a header that is valid in its other fields, so that text and version alone
    // decide the result.
    InitPlaylistHeader(header);
    std::memset(header.szMagic, 0, sizeof header.szMagic);
    // Copies at most the 32 bytes of the field. A shorter text is ended by the zeros set just
    // before.
    std::memcpy(header.szMagic, magic.constData(), size_t(qMin<qsizetype>(magic.size(), 32)));
    header.nVersion = version;
    QCOMPARE(IsPlaylistHeaderValid(header), valid);
}

void TestPlaylist::damagedFiles_data()
{
    CPlaylist list;
    list.AddPlaylistRow(QStringLiteral("one"), QStringLiteral("/m/one.mp3"));
    list.AddPlaylistRow(QStringLiteral("two"), QStringLiteral("/m/two.mp3"));
    // The rows below change copies of these bytes. Entry 0 has its path offset at 112 and its path
    // length at 116; the entry count is at 40.
    const QByteArray good = PlaylistFileBytes(list);

    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<int>("rows");
    QTest::newRow("empty file") << QByteArray() << false << 0;
    QTest::newRow("header only") << good.left(108) << false << 0;
    // The index would end at byte 10508, so 5000 bytes break off inside it. Nothing is loaded,
    // although both used entries lie within the part that is there.
    QTest::newRow("index cut short") << good.left(5000) << false << 0;
    QByteArray cut = good;
    cut.chop(3); // the last title is cut off: that entry is skipped
    QTest::newRow("texts cut short") << cut << true << 1;
    QByteArray outside = good;
    putInt(outside, 112, 0x7FFFFFF0); // entry 0's path past the end of the file
    QTest::newRow("offset outside") << outside << true << 1;
    QByteArray negative = good;
    putInt(negative, 116, -5);
    QTest::newRow("negative length") << negative << true << 1;
    QByteArray huge = good;
    putInt(huge, 40, 0x7FFFFFFF); // more entries than the index holds
    // The count is limited to the 520 entries of the index, and the 518 unused ones, being zero,
    // give no rows.
    QTest::newRow("count past the index") << huge << true << 2;
    QByteArray none = good;
    putInt(none, 40, -1);
    QTest::newRow("negative count") << none << false << 0;
    QByteArray wrong = good;
    // Byte 4 is the first character of the header text, right after the leading number.
    wrong[4] = 'X';
    QTest::newRow("wrong magic") << wrong << false << 0;
}

void TestPlaylist::damagedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, loaded);
    QFETCH(int, rows);
    const QString path = m_dir.filePath(QStringLiteral("damaged.kpl"));
    QVERIFY(writeAll(path, bytes));
    CPlaylist list;
    QString error;
    // One bad entry does not fail the load: it is skipped and the others are kept. False is
    // returned when nothing could be read, and then the error text must be set.
    QCOMPARE(LoadPlaylist(path, list, &error), loaded);
    QCOMPARE(list.GetItemCount(), rows);
    if (!loaded)
        QVERIFY(!error.isEmpty());
}

void TestPlaylist::longPathsAndWindowsFiles()
{
    // A path of 600 bytes is kept whole; a backslash path of the Windows
    // program is read with separators.
    const QString longPath = QStringLiteral("/") + QString(590, u'p') + QStringLiteral(".mp3");
    CPlaylist list;
    list.AddPlaylistRow(QStringLiteral("long"), longPath);
    list.AddPlaylistRow(QStringLiteral("win"), QStringLiteral("D:\\music\\歌.wma"));
    const QString path = m_dir.filePath(QStringLiteral("long.kpl"));
    QVERIFY(SavePlaylist(path, WriteRoot(), list));
    CPlaylist loaded;
    QVERIFY(LoadPlaylist(path, loaded));
    QCOMPARE(loaded.Path(0), longPath);
    QCOMPARE(loaded.Path(1), QStringLiteral("D:/music/歌.wma"));
    // A path the file's code page cannot hold is left out rather than
    // written as question marks.
    CPlaylist odd;
    odd.AddPlaylistRow(QStringLiteral("emoji"), QString::fromUtf16(u"/m/\U0001F3B5.mp3"));
    odd.AddPlaylistRow(QStringLiteral("ok"), QStringLiteral("/m/ok.mp3"));
    // Receives the number of rows left out, so a caller can tell the user that the file is shorter
    // than the list.
    int leftOut = 0;
    const QByteArray bytes = PlaylistFileBytes(odd, &leftOut);
    QCOMPARE(leftOut, 1);
    QCOMPARE(intAt(bytes, 40), 1);
}

void TestPlaylist::unwritableTarget()
{
    CPlaylist list;
    list.AddPlaylistRow(QStringLiteral("a"), QStringLiteral("/m/a.mp3"));
    QString error;
    // Saving does not create missing folders. It fails and gives the reason in the error text.
    QVERIFY(!SavePlaylist(
        m_dir.filePath(QStringLiteral("no/such/folder/x.kpl")), WriteRoot(), list, &error));
    QVERIFY(!error.isEmpty());
    // The error argument can be omitted, and the failures must then still be reported by the
    // return value.
    QVERIFY(!SavePlaylist(QString(), WriteRoot(), list));
    QVERIFY(!LoadPlaylist(QString(), list));
    QVERIFY(!LoadPlaylist(m_dir.filePath(QStringLiteral("missing.kpl")), list));
}

// Runs without a GUI application, so the playlist must stay usable without widgets.
QTEST_GUILESS_MAIN(TestPlaylist)
#include "tst_playlist.moc"
