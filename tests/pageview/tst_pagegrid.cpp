/*
 * Checks how the layout grid of a page is found, stored and used. ComputeGrid takes the page's
 * record from the INI file if it is usable, and otherwise derives a default grid from the picture,
 * which it may also store. ReadGridSettingForBook answers the same question for the book build
 * without writing. Further tests cover the sideways compensation for the binding, its own records,
 * and the snapping of shapes to grid lines. The tests share only iniPath(), which lies in a
 * temporary folder made afresh for each test and data row, so a record found there was written by
 * that same run.
 */
#include "pageview/pagegrid.h"
#include "platform/privateprofile.h"
#include "platform/savefile.h"
#include "platform/sinks.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

// Lets the setting and the state be used as columns of test data, which need a known meta type.
Q_DECLARE_METATYPE(PageGridSetting)
Q_DECLARE_METATYPE(GridRecordState)

namespace QTest {
// QCOMPARE prints a mismatch with this and then frees the string with delete[], so it has to be a
// copy made by qstrdup and not a pointer into the temporary byte array. The numbers are base x,
// base y, columns and rows.
template <> char *toString(const PageGridSetting &setting)
{
    return qstrdup(QStringLiteral("{%1, %2, %3, %4}")
                       .arg(setting.nBaseX)
                       .arg(setting.nBaseY)
                       .arg(setting.nCols)
                       .arg(setting.nRows)
                       .toLatin1()
                       .constData());
}

// Prints left, top, right, bottom, the order in which the tests write their rectangles. The caller
// frees the string, as above.
template <> char *toString(const PixelRect &rect)
{
    return qstrdup(QStringLiteral("(%1, %2, %3, %4)")
                       .arg(rect.left)
                       .arg(rect.top)
                       .arg(rect.right)
                       .arg(rect.bottom)
                       .toLatin1()
                       .constData());
}
} // namespace QTest

class TestPageGrid : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void defaultGrids_data();
    void defaultGrids();
    void defaultGridIsStored();
    void storedRecordIsUsed();
    void unusableRecordGivesDefaultGrid_data();
    void unusableRecordGivesDefaultGrid();
    void blankPageHasOnlyItsStoredGrid_data();
    void blankPageHasOnlyItsStoredGrid();
    void pictureSmallerThanMargins_data();
    void pictureSmallerThanMargins();
    void recordsTheReaderRefusesAreNotWritten_data();
    void recordsTheReaderRefusesAreNotWritten();
    void failedWritesSayWhy_data();
    void failedWritesSayWhy();
    void noPicture();
    void readForBook_data();
    void readForBook();
    void compensation_data();
    void compensation();
    void compensationKeepsValues();
    void compensationRecords();
    void snapping();

private:
    // Usable only once init() has made the folder. The file itself is not created here, so a test
    // starts without any records.
    QString iniPath() const { return m_dir->filePath(QStringLiteral("网格设定.ini")); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPageGrid::init()
{
    // Runs before each test function and each row of its data. Assigning the new folder destroys
    // the previous one together with its INI file, so no record carries over from one row to the
    // next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// The base point of a left page is (1000 - 39, 1500 - 18) = (961, 1482). 961 / 25.59 gives 37
// whole columns and 1482 / 13.77 gives 107 whole rows. A right page begins at x = 39 and so has
// the same 961 pixels to fill.
void TestPageGrid::defaultGrids_data()
{
    QTest::addColumn<bool>("left");
    QTest::addColumn<int>("layout");
    QTest::addColumn<PixelRect>("rect");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    // left = 961 - trunc(37 * 25.59...) = 961 - 946; top = 1482 - trunc(107 * 13.77...) + 2
    QTest::newRow("left page") << true << 1 << PixelRect { 15, 10, 961, 1482 } << 37 << 107;
    // The grid of a right page runs to the right from its base point: 39 + 946 = 985.
    QTest::newRow("right page") << false << 1 << PixelRect { 39, 10, 985, 1482 } << 37 << 107;
    // Here the cells are 27 wide and 72 high: 18 + 72 * 27 = 1962 and 39 + 27 * 72 = 1983. The
    // result is not cut to the size of the picture.
    QTest::newRow("layout 2") << true << 2 << PixelRect { 18, 39, 1962, 1983 } << 72 << 27;
}

void TestPageGrid::defaultGrids()
{
    QFETCH(bool, left);
    QFETCH(int, layout);
    QFETCH(PixelRect, rect);
    QFETCH(int, cols);
    QFETCH(int, rows);
    GridSettings settings;
    settings.bookLayout = layout;
    PageGrid grids[2];
    GridPages pages;
    (left ? pages.leftPicture : pages.rightPicture) = QSize(1000, 1500);
    pages.leftPage = 4;
    pages.rightPage = 5;
    // Both sides are asked for, but only one has a picture. The call still returns 1, and the side
    // without a picture stays invalid.
    QCOMPARE(
        ComputeGrid(grids, GridLeftSide | GridRightSide, pages, settings, iniPath(), nullptr), 1);
    const PageGrid &grid = grids[left ? 0 : 1];
    QVERIFY(grid.bValid);
    QCOMPARE(grid.bLeft, left);
    QCOMPARE(grid.rcGrid, rect);
    QCOMPARE(grid.nCols, cols);
    QCOMPARE(grid.nRows, rows);
    QCOMPARE(grid.nImageWidth, 1000);
    QCOMPARE(grid.nWidthMm, 253);
    QCOMPARE(grid.nHeightMm, 380);
    QVERIFY(!grids[left ? 1 : 0].bValid);
}

void TestPageGrid::defaultGridIsStored()
{
    PageGrid grids[2];
    GridPages pages;
    pages.leftPicture = QSize(1000, 1500);
    // A negative page number goes into the key as it is, which gives p-3.
    pages.leftPage = -3;
    // Computing the grid of a page without a record stores the default as a side effect. The entry
    // is four little-endian 32-bit integers in hex and one checksum byte, the low byte of the sum
    // of the bytes: C1 + 03 + CA + 05 + 25 + 6B is 0x223, so 23.
    QCOMPARE(ComputeGrid(grids, GridLeftSide, pages, GridSettings(), iniPath(), nullptr), 1);
    // Base point at the spine and the bottom: (961, 1482), 37 by 107, checksum 0x23.
    QCOMPARE(
        PrivateProfile::getString(iniPath(), QStringLiteral("网格设定"), QStringLiteral("p-3")),
        QStringLiteral("C1030000CA050000250000006B00000023"));
    PageGridSetting stored;
    QCOMPARE(ReadGridSetting(iniPath(), -3, &stored), GridRecordState::Valid);
    QCOMPARE(stored, (PageGridSetting { 961, 1482, 37, 107 }));
}

void TestPageGrid::storedRecordIsUsed()
{
    // On a left page the stored x is the right edge of the grid, on a right page the left edge. 30
    // columns take 767 pixels, so page 8 reaches from 133 to 900 and page 9 from 40 to 807.
    QVERIFY(WriteGridSetting(iniPath(), 8, { 900, 1400, 30, 100 }));
    QVERIFY(WriteGridSetting(iniPath(), 9, { 40, 1400, 30, 100 }));
    PageGrid grids[2];
    GridPages pages { QSize(1000, 1500), QSize(1000, 1500), 8, 9 };
    QCOMPARE(
        ComputeGrid(grids, GridLeftSide | GridRightSide, pages, GridSettings(), iniPath(), nullptr),
        1);
    // 900 - trunc(30 * 25.59...) = 133; 1400 - trunc(100 * 13.77...) + 2 = 25
    QCOMPARE(grids[0].rcGrid, (PixelRect { 133, 25, 900, 1400 }));
    QCOMPARE(grids[1].rcGrid, (PixelRect { 40, 25, 807, 1400 }));
    QCOMPARE(grids[0].nCols, 30);
    QCOMPARE(grids[1].nRows, 100);
}

// The entries built with encodeStruct carry a correct checksum, so it is the value inside that
// makes them unusable. The first entry differs from a good record in its last byte alone, 24
// instead of 23.
void TestPageGrid::unusableRecordGivesDefaultGrid_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<GridRecordState>("state");
    QTest::newRow("bad checksum") << QStringLiteral("C1030000CA050000250000006B00000024")
                                  << GridRecordState::Damaged;
    QTest::newRow("short") << QStringLiteral("C10300") << GridRecordState::Damaged;
    // The bytes 00 00 01 00 of the column count are 65536, more than the reader accepts.
    QTest::newRow("absurd count") << QString::fromLatin1(
        PrivateProfile::encodeStruct(QByteArray::fromHex("C1030000CA05000000000100"
                                                         "6B000000"),
            16)) << GridRecordState::Damaged;
    // A negative base point marks a page without a grid of its own.
    QTest::newRow("negative base y") << QString::fromLatin1(
        PrivateProfile::encodeStruct(QByteArray::fromHex("C1030000FFFFFFFF250000006B000000"), 16))
                                     << GridRecordState::Missing;
}

void TestPageGrid::unusableRecordGivesDefaultGrid()
{
    QFETCH(QString, value);
    QFETCH(GridRecordState, state);
    QVERIFY(PrivateProfile::writeString(
        iniPath(), QStringLiteral("网格设定"), QStringLiteral("p4"), value));
    // Marker values: with a damaged or missing record the reader has to leave the caller's setting
    // alone.
    PageGridSetting stored { 1, 2, 3, 4 };
    QCOMPARE(ReadGridSetting(iniPath(), 4, &stored), state);
    QCOMPARE(stored, (PageGridSetting { 1, 2, 3, 4 }));

    CollectingWarningSink warnings;
    PageGrid grids[2];
    GridPages pages;
    pages.leftPicture = QSize(1000, 1500);
    pages.leftPage = 4;
    QCOMPARE(ComputeGrid(grids, GridLeftSide, pages, GridSettings(), iniPath(), &warnings), 1);
    QCOMPARE(grids[0].rcGrid, (PixelRect { 15, 10, 961, 1482 }));
    // Both states lead to the same default grid. They differ in what becomes of the entry: a
    // damaged one is reported and kept, one that counts as missing is replaced.
    if (state == GridRecordState::Damaged) {
        QCOMPARE(warnings.messages.size(), 1);
        QVERIFY(warnings.messages[0].contains(QStringLiteral("p4")));
        // Nothing is written back until the author sets a grid.
        QCOMPARE(
            PrivateProfile::getString(iniPath(), QStringLiteral("网格设定"), QStringLiteral("p4")),
            value);
    } else {
        // A page without its own grid is given the default one, quietly.
        QVERIFY(warnings.messages.isEmpty());
        // The entry with the negative base point has been overwritten, so the same key now reads
        // as valid.
        QCOMPARE(ReadGridSetting(iniPath(), 4, &stored), GridRecordState::Valid);
        QCOMPARE(stored, (PageGridSetting { 961, 1482, 37, 107 }));
    }
}

// In these rows a grid and a warning exclude each other: a usable record gives its grid quietly, a
// damaged one gives no grid and one warning, and an absent entry or a negative base point gives
// neither.
void TestPageGrid::blankPageHasOnlyItsStoredGrid_data()
{
    QTest::addColumn<bool>("left");
    QTest::addColumn<QString>("value"); // the page's entry, "" none
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("warningCount");
    // Base point (900, 1464), 32 columns, 100 rows.
    const QString stored = QString::fromLatin1(
        PrivateProfile::encodeStruct(QByteArray::fromHex("84030000B80500002000000064000000"), 16));
    const QString badChecksum = QStringLiteral("C1030000CA050000250000006B00000024");
    const QString absurdCount = QString::fromLatin1(
        PrivateProfile::encodeStruct(QByteArray::fromHex("C1030000CA050000000001006B000000"), 16));
    const QString negativeBase = QString::fromLatin1(
        PrivateProfile::encodeStruct(QByteArray::fromHex("C1030000FFFFFFFF250000006B000000"), 16));
    QTest::newRow("left, stored") << true << stored << true << 0;
    QTest::newRow("right, stored") << false << stored << true << 0;
    QTest::newRow("left, no entry") << true << QString() << false << 0;
    QTest::newRow("left, no grid of its own") << true << negativeBase << false << 0;
    QTest::newRow("left, bad checksum") << true << badChecksum << false << 1;
    QTest::newRow("right, bad checksum") << false << badChecksum << false << 1;
    QTest::newRow("right, short") << false << QStringLiteral("C10300") << false << 1;
    QTest::newRow("left, absurd count") << true << absurdCount << false << 1;
}

// A blank page stands in for a missing picture, and its size is a guess: it
// has the grid stored for its page or none, whatever is wrong with the entry.
// A damaged entry is still reported and left for the author to mend.
void TestPageGrid::blankPageHasOnlyItsStoredGrid()
{
    QFETCH(bool, left);
    QFETCH(QString, value);
    QFETCH(bool, valid);
    QFETCH(int, warningCount);
    const QString key = QStringLiteral("p4");
    if (!value.isEmpty())
        QVERIFY(PrivateProfile::writeString(iniPath(), QStringLiteral("网格设定"), key, value));
    GridPages pages;
    (left ? pages.leftPicture : pages.rightPicture) = QSize(1000, 1500);
    // Both page numbers are set whichever side is tested, since only the side with the picture is
    // asked for.
    pages.leftPage = pages.rightPage = 4;
    // This mark alone separates the blank page from a real picture of the same size. Without it, a
    // page with no entry would be given the default grid and have it stored.
    pages.blankSides = left ? GridLeftSide : GridRightSide;
    CollectingWarningSink warnings;
    PageGrid grids[2];
    QCOMPARE(ComputeGrid(grids, left ? GridLeftSide : GridRightSide, pages, GridSettings(),
                 iniPath(), &warnings),
        1);
    const PageGrid &grid = grids[left ? 0 : 1];
    QCOMPARE(grid.bValid, valid);
    if (valid) {
        QCOMPARE(grid.nCols, 32);
        QCOMPARE(grid.nRows, 100);
        // The stored base x of 900 is the right edge on a left page and the left edge on a right
        // page.
        QCOMPARE(left ? grid.rcGrid.right : grid.rcGrid.left, 900);
    }
    QCOMPARE(warnings.messages.size(), warningCount);
    if (warningCount)
        QVERIFY(warnings.messages[0].contains(QStringLiteral("p4")));
    // Nothing is written for the page: neither a guessed grid nor a mended
    // entry.
    QCOMPARE(PrivateProfile::getString(iniPath(), QStringLiteral("网格设定"), key), value);
}

// The number of cells that fit would come out negative here and is held at 0. Whether the default
// grid is stored depends on its base point: (-38, -17) and (39, -17) are refused, (39, 182) is
// accepted.
void TestPageGrid::pictureSmallerThanMargins_data()
{
    QTest::addColumn<bool>("left");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QString>("stale"); // what an earlier version stored, "" none
    QTest::addColumn<PixelRect>("rect");
    QTest::addColumn<bool>("stored"); // the default grid is kept as the page's record
    // left page: right = 1 - 39, left = right - 0 cells; bottom = 1 - 18, top = bottom + 2
    QTest::newRow("left page") << true << QSize(1, 1) << QString()
                               << PixelRect { -38, -15, -38, -17 } << false;
    QTest::newRow("right page") << false << QSize(1, 1) << QString()
                                << PixelRect { 39, -15, 39, -17 } << false;
    // The record holds the base point (-38, -17) and a count of -1 both ways. Because of the
    // negative base point it counts as missing and not as damaged, so it brings no warning.
    QTest::newRow("left page, stale record")
        << true << QSize(1, 1)
        << QString::fromLatin1(PrivateProfile::encodeStruct(
               QByteArray::fromHex("DAFFFFFFEFFFFFFFFFFFFFFFFFFFFFFF"), 16))
        << PixelRect { -38, -15, -38, -17 } << false;
    // Narrower than the spine margin, but tall enough for rows: 13 rows,
    // top = 182 - trunc(13 * 13.77...) + 2.
    QTest::newRow("narrow right page")
        << false << QSize(30, 200) << QString() << PixelRect { 39, 5, 39, 182 } << true;
}

void TestPageGrid::pictureSmallerThanMargins()
{
    QFETCH(bool, left);
    QFETCH(QSize, picture);
    QFETCH(QString, stale);
    QFETCH(PixelRect, rect);
    QFETCH(bool, stored);
    if (!stale.isEmpty())
        QVERIFY(PrivateProfile::writeString(
            iniPath(), QStringLiteral("网格设定"), QStringLiteral("p7"), stale));
    GridPages pages;
    (left ? pages.leftPicture : pages.rightPicture) = picture;
    pages.leftPage = pages.rightPage = 7;
    // Every opening of the page is the same: no warning, no negative count,
    // and nothing the reader would call damaged in the file.
    for (int opening = 0; opening < 2; ++opening) {
        // A fresh sink for each opening, so that a warning is charged to the pass that gave it.
        // The second pass meets whatever the first one stored.
        CollectingWarningSink warnings;
        PageGrid grids[2];
        QCOMPARE(ComputeGrid(grids, left ? GridLeftSide : GridRightSide, pages, GridSettings(),
                     iniPath(), &warnings),
            1);
        const PageGrid &grid = grids[left ? 0 : 1];
        QVERIFY(grid.bValid);
        QCOMPARE(grid.rcGrid, rect);
        QCOMPARE(grid.nCols, 0);
        QVERIFY(grid.nRows >= 0);
        QVERIFY(warnings.messages.isEmpty());
        // The reader accepts null where only the state is wanted.
        QVERIFY(ReadGridSetting(iniPath(), 7, nullptr) != GridRecordState::Damaged);
    }
    // Nothing with a base point off the page was stored.
    if (!stored)
        QCOMPARE(
            PrivateProfile::getString(iniPath(), QStringLiteral("网格设定"), QStringLiteral("p7")),
            stale);
    // The book build reads the same page without a line for the log.
    PageGridSetting setting;
    QString warning;
    // The result tells whether the page has a record of its own. After the two openings above that
    // holds just for the row whose default grid was stored.
    QCOMPARE(
        ReadGridSettingForBook(iniPath(), 7, left, picture, GridSettings(), &setting, &warning),
        stored);
    QVERIFY2(warning.isEmpty(), qPrintable(warning));
    QCOMPARE(setting.nCols, 0);
    QVERIFY(setting.nRows >= 0);
}

// Zeros are still accepted, negative numbers and a count of 65536 are not. Without the check on
// writing, 65536 columns would read back as damaged, and a negative base point as no record at
// all.
void TestPageGrid::recordsTheReaderRefusesAreNotWritten_data()
{
    QTest::addColumn<PageGridSetting>("setting");
    QTest::addColumn<bool>("written");
    QTest::newRow("valid") << PageGridSetting { 961, 1482, 37, 107 } << true;
    QTest::newRow("no cells at the page corner") << PageGridSetting { 0, 0, 0, 0 } << true;
    QTest::newRow("negative base x") << PageGridSetting { -38, 1482, 37, 107 } << false;
    QTest::newRow("negative base y") << PageGridSetting { 961, -17, 37, 107 } << false;
    QTest::newRow("negative count") << PageGridSetting { 961, 1482, -1, 107 } << false;
    QTest::newRow("absurd count") << PageGridSetting { 961, 1482, 37, 0x10000 } << false;
}

void TestPageGrid::recordsTheReaderRefusesAreNotWritten()
{
    QFETCH(PageGridSetting, setting);
    QFETCH(bool, written);
    QString error;
    // The error text has to be empty exactly when the write succeeded; otherwise it names the
    // file.
    QCOMPARE(WriteGridSetting(iniPath(), 2, setting, &error), written);
    QCOMPARE(error.isEmpty(), written);
    QVERIFY2(written || error.contains(iniPath()), qPrintable(error));
    PageGridSetting stored;
    // A refused write leaves no entry behind, so the page reads as missing.
    QCOMPARE(ReadGridSetting(iniPath(), 2, &stored),
        written ? GridRecordState::Valid : GridRecordState::Missing);
    if (written)
        QCOMPARE(stored, setting);
}

// ENOTDIR comes from a path that leads through an ordinary file, EACCES from a folder without
// write permission. The code also selects the reason expected in the messages.
void TestPageGrid::failedWritesSayWhy_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("code");
    QTest::newRow("a file in the place of the folder") << false << ENOTDIR;
    QTest::newRow("a read-only project, as an ordinary user") << true << EACCES;
}

// Both the author's grid commands and the page's default grid give the
// reason the write itself met, not a guess made afterwards.
void TestPageGrid::failedWritesSayWhy()
{
    QFETCH(bool, readOnly);
    QFETCH(int, code);
    QString folder = m_dir->path();
    if (!readOnly) {
        // This file takes the folder's place, so the INI path leads through it. No user can create
        // a file there, root included, which is why this case needs no child process.
        QFile blocker(m_dir->filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        folder = blocker.fileName();
    }
    const QString ini = folder + QStringLiteral("/网格设定.ini");
    // Tries both ways of writing to the same file: the direct call for page 3, and ComputeGrid for
    // page 4, which has no record and therefore tries to store its default grid.
    const auto attempt = [&](QString *error, QStringList *warnings) {
        const bool written = WriteGridSetting(ini, 3, { 500, 900, 25, 70 }, error);
        PageGrid grids[2];
        CollectingWarningSink sink;
        ComputeGrid(
            grids, GridLeftSide, { QSize(1000, 1500), QSize(), 4, 0 }, GridSettings(), ini, &sink);
        *warnings = sink.messages;
        return written;
    };
    QString error;
    QStringList warnings;
    if (readOnly) {
        // Nobody has write permission now. The bits for others let the unprivileged child still
        // enter the folder, which a temporary folder otherwise reserves for its owner.
        QVERIFY(QFile::setPermissions(
            folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        // The child drops to an ordinary user when run as root, which no
        // permission would stop.
        int channel[2];
        // The pipe carries the messages back, since what the child puts into its copies of error
        // and warnings is not seen by the parent.
        QVERIFY(::pipe(channel) == 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // The child has to leave through _exit. Returning would carry on with the remaining tests
        // in a second process, and destroying its copy of m_dir would remove the folder that the
        // parent still uses.
        if (child == 0) {
            ::close(channel[0]);
            // The groups are dropped before the user: once the user id is given up, the process
            // may no longer change its groups. When the test is not run as root, the permissions
            // already bind the child and this is skipped.
            if (::geteuid() == 0
                && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(2);
            const bool written = attempt(&error, &warnings);
            // The error is the first line and each warning a line after it, which relies on
            // messages without line breaks of their own. The exit code tells the rest: 2 for
            // privileges not dropped, 3 for a write that succeeded after all, 4 for a message not
            // sent whole.
            const QByteArray told = (error + u'\n' + warnings.join(u'\n')).toUtf8();
            const bool sent = ::write(channel[1], told.constData(), size_t(told.size()))
                == ssize_t(told.size());
            ::_exit(written ? 3 : sent ? 0 : 4);
        }
        ::close(channel[1]);
        // Read to the end before waiting, because a child with a long message could block on a
        // full pipe. The end is seen only because the parent has closed its own writing end.
        QByteArray told;
        char buffer[4096];
        // A read of 0 is the end of the data. An interrupted read is tried again, and another
        // error ends the loop.
        for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
            if (n > 0)
                told.append(buffer, n);
            else if (errno != EINTR)
                break;
        }
        ::close(channel[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // Write permission is given back before the child's result is checked, since a failed
        // check ends the test and the folder still has to be removable.
        QVERIFY(
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // A child ended by a signal has no exit code, so this is asked before the code is read.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        // Undoes the joining done in the child. Without any warning there would still be one empty
        // line here, which passes the count below but not the search for the path.
        const QStringList lines = QString::fromUtf8(told).split(u'\n');
        error = lines.first();
        warnings = lines.mid(1);
    } else {
        QVERIFY(!attempt(&error, &warnings));
    }
    // A file where the folder should be is named as what it is.
    const QString reason = code == ENOTDIR ? QStringLiteral("%1 是一个文件，不是文件夹").arg(folder)
                                           : SystemErrorText(code);
    QVERIFY2(error.contains(ini) && error.contains(reason), qPrintable(error));
    // The page keeps its default grid, and the author is told why it was
    // not stored.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].contains(ini) && warnings[0].contains(reason),
        qPrintable(warnings[0]));
    // Neither attempt may leave an empty or partial file behind.
    QVERIFY(!QFile::exists(ini));
}

// The ownSetting column is the return value: true for the page's own record alone, so that the
// caller can tell it from a default. A warning goes with damaged entries, not with missing ones.
void TestPageGrid::readForBook_data()
{
    QTest::addColumn<QString>("value"); // "" for no key
    QTest::addColumn<bool>("left");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("ownSetting");
    QTest::addColumn<PageGridSetting>("expected");
    QTest::addColumn<bool>("warns");
    const QSize page(1000, 1500);
    // Low byte first, 84 03 is 900 and 78 05 is 1400; 1E and 64 are 30 columns and 100 rows.
    const QString stored = QString::fromLatin1(
        PrivateProfile::encodeStruct(QByteArray::fromHex("84030000780500001E00000064000000"), 16));
    QTest::newRow("stored") << stored << true << page << true
                            << PageGridSetting { 900, 1400, 30, 100 } << false;
    // The default grid of a 1000 x 1500 picture, as the page view shows it.
    QTest::newRow("missing, left page")
        << QString() << true << page << false << PageGridSetting { 961, 1482, 37, 107 } << false;
    QTest::newRow("missing, right page")
        << QString() << false << page << false << PageGridSetting { 39, 1482, 37, 107 } << false;
    QTest::newRow("damaged") << QStringLiteral("C10300") << true << page << false
                             << PageGridSetting { 961, 1482, 37, 107 } << true;
    // A negative base point marks a page without a grid of its own.
    QTest::newRow("negative base point") << QString::fromLatin1(
        PrivateProfile::encodeStruct(QByteArray::fromHex("84030000FFFFFFFF1E00000064000000"), 16))
                                         << false << page << false
                                         << PageGridSetting { 39, 1482, 37, 107 } << false;
    // Smaller than the margins: no cells, and the base point off the page.
    QTest::newRow("1x1 picture") << QString() << true << QSize(1, 1) << false
                                 << PageGridSetting { -38, -17, 0, 0 } << false;
    // No picture to measure: the device's own grid, which shifts nothing.
    QTest::newRow("damaged, no picture") << QStringLiteral("C10300") << true << QSize() << false
                                         << PageGridSetting { 0, 0, 27, 72 } << true;
}

void TestPageGrid::readForBook()
{
    QFETCH(QString, value);
    QFETCH(bool, left);
    QFETCH(QSize, picture);
    QFETCH(PageGridSetting, expected);
    QFETCH(bool, warns);
    if (!value.isEmpty())
        QVERIFY(PrivateProfile::writeString(
            iniPath(), QStringLiteral("网格设定"), QStringLiteral("p4"), value));
    PageGridSetting setting;
    // Preset so that a read without a warning has to clear the text and cannot just leave it
    // alone.
    QString warning = QStringLiteral("stale");
    // QTEST compares the result with the ownSetting column of the current row, which is why that
    // column is not fetched above.
    QTEST(ReadGridSettingForBook(iniPath(), 4, left, picture, GridSettings(), &setting, &warning),
        "ownSetting");
    QCOMPARE(setting, expected);
    QCOMPARE(!warning.isEmpty(), warns);
    if (warns) {
        QVERIFY(warning.contains(iniPath()));
        QVERIFY(warning.contains(QStringLiteral("p4")));
        // The warning also tells which grid is used instead, by its column count: 37 for the
        // measured picture, 27 without one.
        QVERIFY(warning.contains(QString::number(expected.nCols)));
    }
    // Generation reads only: nothing is stored or mended.
    QCOMPARE(PrivateProfile::getString(iniPath(), QStringLiteral("网格设定"), QStringLiteral("p4")),
        value);
}

void TestPageGrid::noPicture()
{
    PageGrid grids[2];
    QCOMPARE(ComputeGrid(grids, GridLeftSide | GridRightSide, GridPages(), GridSettings(),
                 iniPath(), nullptr),
        -1);
    // A picture is given this time, but there is no array to put the grids into. That too gives
    // -1, before a default grid is stored.
    QCOMPARE(ComputeGrid(nullptr, GridLeftSide, { QSize(10, 10), QSize(), 1, 2 }, GridSettings(),
                 iniPath(), nullptr),
        -1);
    QVERIFY(!QFile::exists(iniPath()));
}

// The six book fields are the binding (1 glued, 0 sewn), the groove version, the ratio or groove
// height, the value that version 1 uses, the page count and the front matter count. The expected
// results are shifts in whole columns for the left and the right page.
void TestPageGrid::compensation_data()
{
    QTest::addColumn<GridBookFields>("book");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    // n = 1, ratio 10: left int((0 + 10 - 5) / 6) = 0, right int((int(99 / 12) + 7) / 6) = 2
    QTest::newRow("glued v0, first page") << GridBookFields { 1, 0, 10, 0, 100, 0 } << 0 << 0 << 2;
    // The shift passes from the right page to the left one through the book: 0 and 2 at the first
    // page, 1 and 1 here, 2 and 1 near the end.
    QTest::newRow("glued v0, middle") << GridBookFields { 1, 0, 10, 0, 100, 0 } << 49 << 1 << 1;
    QTest::newRow("glued v0, late") << GridBookFields { 1, 0, 10, 0, 100, 0 } << 69 << 2 << 1;
    QTest::newRow("glued v0, last") << GridBookFields { 1, 0, 10, 0, 100, 0 } << 95 << 2 << 1;
    // 40 pages of front matter put page 0 further into the book, so it gets 1 and 1 in place of 0
    // and 2.
    QTest::newRow("glued v0, front matter counts")
        << GridBookFields { 1, 0, 10, 0, 100, 40 } << 0 << 1 << 1;
    QTest::newRow("glued v0, negative clamps to 0")
        << GridBookFields { 1, 0, -10, 0, 100, 0 } << 0 << 0 << 0;
    // T' = 110: divisors 14, 17, 21
    QTest::newRow("glued v1, front") << GridBookFields { 1, 1, 0, 10, 100, 0 } << 0 << 0 << 2;
    QTest::newRow("glued v1, middle") << GridBookFields { 1, 1, 0, 10, 100, 0 } << 49 << 1 << 1;
    QTest::newRow("glued v1, back") << GridBookFields { 1, 1, 0, 10, 100, 0 } << 60 << 1 << 1;
    QTest::newRow("glued v1, negative clamps to 0")
        << GridBookFields { 1, 1, 0, -30, 100, 0 } << 0 << 0 << 0;
    // Groove height 20 is out of range and becomes 6.66; m = 108
    QTest::newRow("sewn, late page") << GridBookFields { 0, 0, 20, 0, 100, 0 } << 100 << 1 << 0;
    QTest::newRow("sewn, first page") << GridBookFields { 0, 0, 20, 0, 100, 0 } << 0 << 0 << 0;
}

void TestPageGrid::compensation()
{
    QFETCH(GridBookFields, book);
    QFETCH(int, page);
    QFETCH(int, left);
    QFETCH(int, right);
    GridCompensationState state;
    QCOMPARE(ApplyGridCompensation(page, book, 1, &state), 1);
    QCOMPARE(int(state.wCompL), left);
    QCOMPARE(int(state.wCompR), right);
    // A column is 6.5 mm: int(6500 * w / 1000) millimetres at 100 dots per inch.
    QCOMPARE(state.dOffsetL, (6500 * left / 1000) * 0.03937007874015748 * 100);
    // The division is between integers: one column gives 6500 / 1000 = 6 mm, or 23.62 pixels, and
    // two give 13 mm, or 51.18 pixels. The sign is negative on the right side only.
    QCOMPARE(state.dOffsetR, -((6500 * right / 1000) * 0.03937007874015748 * 100));
}

void TestPageGrid::compensationKeepsValues()
{
    // The first example moves the right picture left by 13 mm: 51.18 pixels,
    // only in the view that applies the compensation.
    GridCompensationState state;
    ApplyGridCompensation(0, { 1, 0, 10, 0, 100, 0 }, 1, &state);
    QVERIFY(qAbs(state.dOffsetR + 51.181) < 0.001);
    // With 0 as the third argument the columns are still counted, 2 for the right page, but they
    // give no offset in pixels.
    GridCompensationState plain;
    ApplyGridCompensation(0, { 1, 0, 10, 0, 100, 0 }, 0, &plain);
    QCOMPARE(plain.dOffsetR, 0.0);
    QCOMPARE(plain.wCompR, quint16(2));

    // No compensation, a short sewn book, a glued book without a page count
    // and an unknown groove version keep the values of the pair before.
    for (const GridBookFields &book :
        { GridBookFields { 2, 0, 10, 0, 100, 0 }, GridBookFields { 0, 0, 10, 0, 69, 0 },
            GridBookFields { 1, 0, 10, 0, 0, 0 }, GridBookFields { 1, 5, 10, 0, 100, 0 } }) {
        // Each book starts from a copy that holds 0 and 2, so one that reset the counts would be
        // noticed in the right one.
        GridCompensationState kept = state;
        ApplyGridCompensation(30, book, 1, &kept);
        QCOMPARE(kept.wCompL, state.wCompL);
        QCOMPARE(kept.wCompR, state.wCompR);
    }
}

void TestPageGrid::compensationRecords()
{
    CollectingWarningSink warnings;
    GridCompensation read;
    // Differs from the default on purpose: reading from a file that does not exist has to reset
    // the record, not leave it as it was.
    read.offsets.nVertical = 9;
    ReadGridCompensation(iniPath(), &read, &warnings);
    QCOMPARE(read, GridCompensation());
    QVERIFY(warnings.messages.isEmpty());

    GridCompensation written;
    written.offsets = { -3, 4 };
    written.fineTune = { 1, -2 };
    written.locating.nLocateMode = 1;
    // 250 does not fit into a signed byte, so it also shows that the positions are kept unsigned.
    const quint8 positions[6] = { 10, 250, 30, 40, 50, 60 };
    std::copy_n(positions, 6, written.locating.byPageNumX);
    written.locating.byReserved[1] = 0x7F;
    QVERIFY(WriteGridCompensation(iniPath(), written));
    ReadGridCompensation(iniPath(), &read, &warnings);
    QCOMPARE(read, written);
    QCOMPARE(PrivateProfile::keyNames(iniPath(), QStringLiteral("网格补偿")),
        QStringList({ "水平和垂直网格", "垂直网格定位", "水平和垂直网格微调" }));
    // The mode takes four bytes, low byte first, followed by the six positions 0A to 3C and the
    // reserved bytes 00 and 7F. The bytes add up to 0x238, so the checksum is 38.
    QCOMPARE(PrivateProfile::getString(
                 iniPath(), QStringLiteral("网格补偿"), QStringLiteral("垂直网格定位")),
        QStringLiteral("010000000AFA1E28323C007F38"));

    QVERIFY(PrivateProfile::writeString(iniPath(), QStringLiteral("网格补偿"),
        QStringLiteral("水平和垂直网格"), QStringLiteral("0011")));
    // One unusable entry does not spoil the others: the offsets fall back to their defaults with a
    // single warning, while the locating values come back as stored.
    ReadGridCompensation(iniPath(), &read, &warnings);
    QCOMPARE(read.offsets, GridOffsets());
    QCOMPARE(read.locating, written.locating);
    QCOMPARE(warnings.messages.size(), 1);
}

void TestPageGrid::snapping()
{
    const PixelRect grid { 40, 14, 900, 900 };
    // Grid lines lie at 40, 67.5, 95 and 122.5. The flag selects the line before 100 or the one
    // after it, and 122.5 is cut to 122.
    QCOMPARE(SnapXToGrid(100, grid, 27.5, true), 95);
    QCOMPARE(SnapXToGrid(100, grid, 27.5, false), 122);
    GridSettings settings;
    settings.cellWidth = 27.5;
    settings.cellHeight = 10;
    ShapeGeometry shape;
    shape.nType = ShapeRectangle;
    shape.nX1 = 0;
    shape.nY1 = 30;
    shape.nX2 = 100;
    shape.nY2 = 45;
    // x = 0 lies left of the grid and stays, while 100 goes back to the line at 95. nLeft and
    // nRight have to follow the corners.
    SnapRectToGrid(&shape, grid, settings, true, GridAxisX);
    QCOMPARE(shape.nX1, qint16(0));
    QCOMPARE(shape.nX2, qint16(95));
    QCOMPARE(shape.nLeft, qint16(0));
    QCOMPARE(shape.nRight, qint16(95));
    QCOMPARE(shape.nY1, qint16(30)); // the other axis stays
    // Lines lie at 14, 24, 34 and 44. 30 goes to 24 although 34 is nearer, so the line before is
    // taken and not the nearest; 45 goes to 44.
    SnapRectToGrid(&shape, grid, settings, true, GridAxisY);
    QCOMPARE(shape.nY1, qint16(24));
    QCOMPARE(shape.nBottom, qint16(44));
    ShapeGeometry ellipse;
    ellipse.nType = ShapeEllipse;
    ellipse.nX1 = 100;
    // The ellipse is passed over even with both axes asked for; the same x of 100 became 95 in the
    // rectangle.
    SnapRectToGrid(&ellipse, grid, settings, true, GridAxisX | GridAxisY);
    QCOMPARE(ellipse.nX1, qint16(100));
}

QTEST_GUILESS_MAIN(TestPageGrid)
#include "tst_pagegrid.moc"
