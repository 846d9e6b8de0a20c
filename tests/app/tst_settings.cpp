/*
 * Tests how the g_ settings globals are loaded from and saved to the program's ini file. Most
 * tests work on CSettings and CIniFile directly: they put a file in a fresh temporary folder, load
 * it, and check the globals or the bytes a save leaves behind. The last two start a real main
 * frame and close it, to see what becomes of an ini file too large to be read. As the globals are
 * shared by the whole process, they are reset before each test, and again inside a test where the
 * values must come from the file.
 */
#include "helper_frame.h"

#include "app/appstate.h"
#include "app/settings.h"
#include "app/widgets/mainframe.h"
#include "base/inifile.h"
#include "base/runlog.h"
#include "platform/codec.h"
#include "platform/privateprofile.h"
#include "platform/programfolder.h"
#include "platform/savefile.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <cstring>

// Qt Test runs each private slot as a test of its own, except init() and the slots ending in
// _data, which supply the rows for the slot of the same name.
class TestSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void defaultsWithoutFile();
    void readsWindowsProgramFile();
    void roundTrip();
    void booleanSpellings_data();
    void booleanSpellings();
    void emptyValueGivesDefault();
    void damagedCustomIgnored();
    void failedSaveKeepsTheOldFile();
    void saveKeepsOtherLinesAndLeavesNoDraft();
    void guideLinesKeyIsAnInteger_data();
    void guideLinesKeyIsAnInteger();
    void oversizedProgramIniIsKeptAndToldOnce();
    void programIniGrownDuringTheRunIsToldAtClose();

private:
    // Built from m_dir on every call, so it needs init() to have run. It only names the file: a
    // test that wants one there must write or copy it first.
    QString iniPath() const { return m_dir->path() + QStringLiteral("/program.ini"); }
    // The program folder of the frame tests: the test's own folder.
    void useProgramFolder();
    // The caller owns the frame, so the end of the caller's scope destroys it.
    std::unique_ptr<CMainFrame> startFrame();
    // Replaced for every test; dropping the old object deletes its folder with everything in it,
    // so no ini file carries over.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Holds the QSettings files of the frame tests. It stays null until useProgramFolder() is
    // called.
    std::unique_ptr<QTemporaryDir> m_profile;
};

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Grows the file past what the ini layer takes, keeping its text in front.
bool growPastLimit(const QString &path)
{
    // ReadWrite matters here: WriteOnly alone would truncate the file and lose the text that has
    // to stay in front. The new size is 70 * 1024 * 1024 = 73400320 bytes.
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.resize(qint64(70) * 1024 * 1024);
}

} // namespace

// Must run before the frame is started and before GetProgramIniPath() is asked, so that both see
// the test's folder instead of the user's own.
void TestSettings::useProgramFolder()
{
    // The variable is set before the reset, so that the next lookup of the program folder finds
    // the new value.
    qputenv("QUORVEL_HOME", m_dir->path().toUtf8());
    ResetProgramFolder();
    m_profile = std::make_unique<QTemporaryDir>();
    // setPath() affects only QSettings objects created afterwards, so this too has to come before
    // the frame. The organization and application names then choose the file inside that folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_profile->path());
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QCoreApplication::setApplicationName(QStringLiteral("Quorvel"));
}

std::unique_ptr<CMainFrame> TestSettings::startFrame()
{
    return startShownFrame();
}

// Qt Test calls this before every test function and every data row. If the check fails, the test
// itself is not run.
void TestSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    ResetApplicationState();
}

void TestSettings::defaultsWithoutFile()
{
    CIniFile ini(iniPath());
    // With no file there is no First key to read, and that counts as a first run.
    QVERIFY(CSettings::IsFirstRun(ini));
    CSettings::Load(ini);
    QCOMPARE(g_showGrid, true);
    QCOMPARE(g_showCells, true);
    QCOMPARE(g_showPageFrame, true);
    QCOMPARE(g_gridColor, COLORREF(0xF08C7D));
    QCOMPARE(g_cellColor, COLORREF(0xFF0000));
    QCOMPARE(g_pageFrameColor, COLORREF(0x561EEC));
    QCOMPARE(g_fillColor, COLORREF(0xFFFFFF));
    QCOMPARE(g_penColor, COLORREF(0xFF0000));
    QCOMPARE(g_hiddenOutlineColor, COLORREF(0));
    QCOMPARE(g_cutOutDoneColor, COLORREF(0x00FF00));
    QCOMPARE(g_showLeftPage, true);
    QCOMPARE(g_showRightPage, true);
    // The axes cross over between the two sets of names: g_gridHeightUm sets g_cellWidth and
    // g_gridWidthUm sets g_cellHeight. For example 6500 / 25400 * 100 = 25.59 and 3500 / 25400 *
    // 100 = 13.78.
    QCOMPARE(g_gridWidthUm, 3500);
    QCOMPARE(g_gridHeightUm, 6500);
    QVERIFY(g_bookKeyFile.isEmpty()); // the default key file
    QCOMPARE(g_gridWidth, 72);
    QCOMPARE(g_gridHeight, 27);
    QCOMPARE(g_gridLineWidth, 1);
    QCOMPARE(g_cellLineWidth, 2);
    QCOMPARE(g_pageLineWidth, 2);
    QCOMPARE(g_quizTwoPages, true);
    QCOMPARE(g_autoTurnToLeft, true);
    QCOMPARE(g_showHiddenOutlines, true);
    QCOMPARE(g_invertOnClickOnly, false);
    QCOMPARE(g_leftBaseX, 39);
    QCOMPARE(g_leftBaseY, 18);
    QCOMPARE(g_rightBaseX, 39);
    QCOMPARE(g_rightBaseY, 18);
    QCOMPARE(g_showOutlineInfoBox, true);
    QCOMPARE(g_warnIntersect, true);
    QCOMPARE(g_exitToTray, false);
    QCOMPARE(g_uiStyle, 4);
    QCOMPARE(g_hideSingleTab, false);
    QCOMPARE(g_editOutlineMode, 1);
    QCOMPARE(g_outlineTextMode, 0);
    QCOMPARE(g_afterGenerate, 0);
    QCOMPARE(g_zShowsGuideLines, true);
    // 6500 um at 100 dpi along x, 3500 um along y.
    QVERIFY(qAbs(g_cellWidth - 25.590551181102363) < 1e-9);
    QVERIFY(qAbs(g_cellHeight - 13.779527559055119) < 1e-9);
    QCOMPARE(g_userCustom.nCopyMode, 0);
    QVERIFY(!QFile::exists(iniPath())); // reading creates nothing
}

// Loads a file with mixed spellings, then saves it unchanged to see which text comes out.
void TestSettings::readsWindowsProgramFile()
{
    const QString fixture = QuorvelTest::dataPath(u"/app/windows_program.ini");
    QVERIFY(QFile::copy(fixture, iniPath()));
    CIniFile ini(iniPath());
    QVERIFY(!CSettings::IsFirstRun(ini));
    // Both globals start at the opposite of what is expected below, so the checks pass only if
    // Load() assigns them.
    g_gridCompensated = true;
    g_zShowsGuideLines = false;
    CSettings::Load(ini);
    QCOMPARE(g_showGrid, true); // "y"
    QCOMPARE(g_showCells, true); // "TRUE"
    QCOMPARE(g_showPageFrame, false); // "1" is not a yes
    QCOMPARE(g_gridColor, COLORREF(255));
    QCOMPARE(g_cellColor, COLORREF(65280));
    // The file holds -1, which becomes 0xFFFFFFFF as an unsigned 32-bit colour. It stands for "do
    // not show" and overrules the separate show key, as the next check proves.
    QCOMPARE(g_hiddenOutlineColor, COLORREF(0xFFFFFFFF));
    QCOMPARE(g_showHiddenOutlines, false); // forced off by the colour -1
    QCOMPARE(g_showLeftPage, false);
    QCOMPARE(g_gridWidthUm, 4000);
    // 4000 um is 4 mm, and 100 dpi is 100 / 25.4 = 3.937 pixels per mm, so the cell is about 15.75
    // high.
    QVERIFY(qAbs(g_cellHeight - 4.0 * 3.937007874015748) < 1e-9);
    QCOMPARE(g_gridCompensated, false);
    QCOMPARE(g_gridWidth, 70);
    QCOMPARE(g_gridHeight, 28);
    QCOMPARE(g_gridLineWidth, 3);
    QCOMPARE(g_quizTwoPages, false);
    QCOMPARE(g_autoTurnToLeft, true); // "yes"
    QCOMPARE(g_invertOnClickOnly, false); // "On"
    QCOMPARE(g_leftBaseX, 41);
    QCOMPARE(g_leftBaseY, 20);
    QCOMPARE(g_showOutlineInfoBox, false);
    QCOMPARE(g_exitToTray, true);
    QCOMPARE(g_uiStyle, 12); // "12abc"
    QCOMPARE(g_hideSingleTab, true); // key in another case
    QCOMPARE(g_editOutlineMode, 2);
    QCOMPARE(g_outlineTextMode, 1);
    QCOMPARE(g_afterGenerate, 2);
    QCOMPARE(g_zShowsGuideLines, true); // "1", an integer as Windows writes it
    QCOMPARE(g_userCustom.nSnapOnEdit, 1);
    QCOMPARE(g_userCustom.nCopyMode, 1);

    // Saving keeps the sections the settings do not own, in code page 936
    // with CR LF.
    QVERIFY(CSettings::Save(ini));
    QFile f(iniPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.contains(
        cp936::encode(QStringLiteral("文件1=D:\\书本\\英语三年级\\英语三年级.zuz\r\n"))));
    QVERIFY(bytes.contains(cp936::encode(QStringLiteral("显示非显示勾勒区=No\r\n"))));
    QVERIFY(bytes.contains(cp936::encode(QStringLiteral("非显示勾勒区颜色=-1\r\n"))));
    QVERIFY(bytes.contains(cp936::encode(QStringLiteral("显示定位线=1\r\n"))));
    QVERIFY(bytes.contains("[State_width_3001]\r\n0=55\r\n"));
    // A blank line in CR LF form reads "\n\r\n" at this point, so two line feeds in a row could
    // only come from bare LF endings.
    QVERIFY(!bytes.contains("\n\n"));
}

// Changes settings of each kind, saves them, wipes the globals and loads again. The values differ
// from the defaults, so a key that is not saved or not read back shows up.
void TestSettings::roundTrip()
{
    CIniFile ini(iniPath());
    CSettings::Load(ini);
    g_showGrid = false;
    g_gridColor = 0x123456;
    g_penColor = 0xFFFFFF;
    g_cutOutDoneColor = 0x0080FF;
    g_gridHeightUm = 7000;
    g_gridWidth = 80;
    // A negative number has to survive the trip through text.
    g_leftBaseX = -3;
    g_exitToTray = true;
    g_uiStyle = 7;
    g_hideSingleTab = true;
    g_afterGenerate = 1;
    g_zShowsGuideLines = false;
    g_userCustom.nCopyMode = 1;
    // A byte far into the reserved array shows that the struct is stored with its tail and not
    // just its named fields.
    g_userCustom.reserved[1019] = 0x5A;
    g_bookKeyFile = QStringLiteral("/密钥/test-book-keys.ini");
    QVERIFY(CSettings::Save(ini));
    QVERIFY(!CSettings::IsFirstRun(ini));
    // Saving writes First=No, which ends the first-run state. The checks from here to the reset
    // look at the stored text: colours are decimal, so 0xFFFFFF reads 16777215, and the guide line
    // key is 0 rather than No.
    QCOMPARE(ini.GetString(QStringLiteral("设置"), QStringLiteral("First")), QStringLiteral("No"));
    QCOMPARE(
        ini.GetString(QStringLiteral("设置"), QStringLiteral("显示网格")), QStringLiteral("No"));
    QCOMPARE(ini.GetString(QStringLiteral("设置"), QStringLiteral("画笔颜色")),
        QStringLiteral("16777215"));
    QCOMPARE(ini.GetString(QStringLiteral("用户习惯"), QStringLiteral("显示定位线")),
        QStringLiteral("0"));

    // Without this reset the checks below would pass on the values still in memory, even if Load()
    // did nothing.
    ResetApplicationState();
    CSettings::Load(ini);
    QCOMPARE(g_showGrid, false);
    QCOMPARE(g_gridColor, COLORREF(0x123456));
    QCOMPARE(g_penColor, COLORREF(0xFFFFFF));
    QCOMPARE(g_cutOutDoneColor, COLORREF(0x0080FF));
    QCOMPARE(g_gridHeightUm, 7000);
    QVERIFY(qAbs(g_cellWidth - 7.0 * 3.937007874015748) < 1e-9);
    QCOMPARE(g_gridWidth, 80);
    QCOMPARE(g_leftBaseX, -3);
    QCOMPARE(g_exitToTray, true);
    QCOMPARE(g_uiStyle, 7);
    QCOMPARE(g_hideSingleTab, true);
    QCOMPARE(g_afterGenerate, 1);
    QCOMPARE(g_zShowsGuideLines, false);
    QCOMPARE(g_userCustom.nCopyMode, 1);
    QCOMPARE(int(g_userCustom.reserved[1019]), 0x5A);
    QCOMPARE(g_bookKeyFile, QStringLiteral("/密钥/test-book-keys.ini"));
}

// Only yes words count as true here. "1" and "On" give false, although this key's default is true,
// so an unknown word is a no and not a fallback to the default.
void TestSettings::booleanSpellings_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("expected");
    QTest::newRow("y") << "y" << true;
    QTest::newRow("TRUE") << "TRUE" << true;
    QTest::newRow("yes") << "yes" << true;
    QTest::newRow("1") << "1" << false;
    QTest::newRow("On") << "On" << false;
    QTest::newRow("No") << "No" << false;
}

void TestSettings::booleanSpellings()
{
    QFETCH(QString, value);
    QFETCH(bool, expected);
    CIniFile ini(iniPath());
    QVERIFY(ini.WriteString(QStringLiteral("设置"), QStringLiteral("显示网格"), value));
    CSettings::Load(ini);
    QCOMPARE(g_showGrid, expected);
}

// One key defaults to true and the other to false, so neither "empty means no" nor "empty means
// yes" could pass both checks.
void TestSettings::emptyValueGivesDefault()
{
    CIniFile ini(iniPath());
    QVERIFY(ini.WriteString(QStringLiteral("设置"), QStringLiteral("显示网格"), QString()));
    QVERIFY(ini.WriteString(QStringLiteral("设置"), QStringLiteral("系统托盘"), QString()));
    CSettings::Load(ini);
    QCOMPARE(g_showGrid, true);
    QCOMPARE(g_exitToTray, false);
}

void TestSettings::failedSaveKeepsTheOldFile()
{
    // The ini file is a link out of the folder that writes stay in.
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("quorvel.ini"));
    const QByteArray old = cp936::encode(QStringLiteral("[设置]\r\n网格颜色=1\r\nFirst=Yes\r\n"));
    {
        // The inner scope closes the file, so the text is on disk before the link is used.
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(old) == old.size());
    }
    QVERIFY(QFile::link(target, iniPath()));
    // From here writes are confined to the test folder. The link lies inside it but its target
    // does not, so reading works while the save has to fail.
    SetWriteRoot(m_dir->path());
    CIniFile ini(iniPath());
    CSettings::Load(ini);
    g_gridColor = 2;
    QString error;
    QVERIFY(!CSettings::Save(ini, &error));
    // The write root is not tied to this test, so it is lifted again for the tests that follow.
    SetWriteRoot(QString());
    QVERIFY(error.startsWith(QStringLiteral("写入文件失败")));
    // The message names the path the program was given, not the target of the link.
    QVERIFY(error.contains(iniPath()));
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), old);
}

// A save replaces the file in one write beside it: the lines the program
// does not own stay as they were, and nothing is drafted in the system's
// temporary folder or left next to the file.
void TestSettings::saveKeepsOtherLinesAndLeavesNoDraft()
{
    // Created before TMPDIR is changed, so this folder lies in the real temporary folder. Any
    // draft made during the save would then land in it and be seen.
    QTemporaryDir systemTemp;
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", systemTemp.path().toUtf8());
    QVERIFY(QFile::copy(QuorvelTest::dataPath(u"/app/windows_program.ini"), iniPath()));
    // QFile::copy() takes over the permissions of its source, so a read-only fixture would
    // otherwise give a copy that cannot be written.
    QVERIFY(QFile::setPermissions(iniPath(), QFile::ReadOwner | QFile::WriteOwner));
    const QByteArray before = readAll(iniPath());
    CIniFile ini(iniPath());
    CSettings::Load(ini);
    g_gridColor = 0x010203;
    QVERIFY(CSettings::Save(ini));
    qputenv("TMPDIR", oldTemp);

    QVERIFY(
        QDir(systemTemp.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // Hidden entries are listed too, so a leftover draft with a leading dot would also fail the
    // check.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("program.ini") });
    const QByteArray after = readAll(iniPath());
    QCOMPARE(ini.GetInt(QStringLiteral("设置"), QStringLiteral("网格颜色"), -1), 0x010203);
    // The sections of others stay byte for byte, keys keep their spelling.
    const QByteArray others
        = before.mid(before.indexOf(cp936::encode(QStringLiteral("[最近打开文件]"))));
    // Guards the next check: every array ends with an empty one, so endsWith() would prove nothing
    // if the section had not been found.
    QVERIFY(others.size() > 20 && others.contains("[State_width_3001]\r\n"));
    QVERIFY(after.endsWith(others));
    QVERIFY(after.contains("hidesingletab=Yes\r\n"));
    // Equal counts mean that each line feed has a carriage return in front of it.
    QCOMPARE(after.count('\n'), after.count("\r\n"));
}

// A stored block that fails its checks must leave g_userCustom as it was, neither cleared nor
// partly filled.
void TestSettings::damagedCustomIgnored()
{
    CIniFile ini(iniPath());
    g_userCustom.nSnapOnEdit = 1;
    QVERIFY(ini.WriteStruct(
        QStringLiteral("用户习惯"), QStringLiteral("Custom"), &g_userCustom, sizeof g_userCustom));
    QString text = ini.GetString(QStringLiteral("用户习惯"), QStringLiteral("Custom"));
    // The last two characters hold the checksum. The data in front stays intact, so only the
    // checksum can make Load() refuse it.
    text.replace(text.size() - 2, 2, QStringLiteral("00")); // wrong checksum
    QVERIFY(ini.WriteString(QStringLiteral("用户习惯"), QStringLiteral("Custom"), text));
    // The struct now differs from the stored block in both fields: a wrongly accepted block would
    // bring back nSnapOnEdit 1 and wipe the marker 7.
    std::memset(&g_userCustom, 0, sizeof g_userCustom);
    g_userCustom.nCopyMode = 7;
    CSettings::Load(ini);
    QCOMPARE(g_userCustom.nCopyMode, 7); // previous contents kept
    QCOMPARE(g_userCustom.nSnapOnEdit, 0);
    // Wrong size too.
    QVERIFY(ini.WriteString(
        QStringLiteral("用户习惯"), QStringLiteral("Custom"), QStringLiteral("0101")));
    CSettings::Load(ini);
    QCOMPARE(g_userCustom.nCopyMode, 7);
}

// Unlike the yes/no keys, this one is read as a number: any nonzero value is true, and "0abc"
// stops at the letters and gives 0. Yes and No are still understood as words.
void TestSettings::guideLinesKeyIsAnInteger_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("expected");
    QTest::newRow("1 (Windows)") << "1" << true;
    QTest::newRow("0 (Windows)") << "0" << false;
    QTest::newRow("2") << "2" << true;
    QTest::newRow("-1") << "-1" << true;
    QTest::newRow("leading digits") << "0abc" << false;
    QTest::newRow("empty: default") << "" << true;
    // Files an earlier build of this program wrote keep their meaning.
    QTest::newRow("Yes (earlier build)") << "Yes" << true;
    QTest::newRow("No (earlier build)") << "No" << false;
}

void TestSettings::guideLinesKeyIsAnInteger()
{
    QFETCH(QString, value);
    QFETCH(bool, expected);
    CIniFile ini(iniPath());
    QVERIFY(ini.WriteString(QStringLiteral("用户习惯"), QStringLiteral("显示定位线"), value));
    // Starting from the opposite value means that Load() has to set the global in every row, also
    // in the one with the empty text.
    g_zShowsGuideLines = !expected;
    CSettings::Load(ini);
    QCOMPARE(g_zShowsGuideLines, expected);
    // (Saving writes the integer: roundTrip and readsWindowsProgramFile.)
}

void TestSettings::oversizedProgramIniIsKeptAndToldOnce()
{
    useProgramFolder();
    const QString path = GetProgramIniPath();
    QVERIFY(QFile::copy(QuorvelTest::dataPath(u"/app/windows_program.ini"), path));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    // Taken before the file grows. Cutting it back to this length later restores exactly the
    // original text.
    const qint64 saneSize = QFileInfo(path).size();
    QVERIFY(growPastLimit(path));
    const QString problem = PrivateProfile::fileProblem(path);
    QVERIFY(!problem.isEmpty());
    const QByteArray before = readAll(path);

    // Lives outside the inner scopes so that it covers both runs of the frame, from start-up to
    // close.
    BoxAnswerer boxes;
    {
        auto frame = startFrame();
        QVERIFY(frame);
        // Read as empty: every default, and the author is told without a box.
        QCOMPARE(g_uiStyle, 4);
        QCOMPARE(frame->StatusText(Indicator::Message), problem);
        QVERIFY(QString::fromUtf8(readAll(MonthlyLogPath())).contains(problem));
        // The colour is a saved setting, so a close that still wrote to the file would change its
        // bytes.
        g_gridColor = 0x123456;
        frame->ToolBar()->hide();
        QVERIFY(frame->close());
    }
    QVERIFY(boxes.texts.isEmpty()); // told once, at start-up
    QCOMPARE(readAll(path), before); // nothing written, nothing lost

    // Once the file is sane again, the next close saves to it.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(saneSize));
    file.close();
    // The first frame is gone by now. The reset removes the changed colour and the defaults it ran
    // on, so the second start has to take its values from the file.
    ResetApplicationState();
    {
        auto frame = startFrame();
        QVERIFY(frame);
        QCOMPARE(g_uiStyle, 12); // the file's own settings again
        QVERIFY(frame->StatusText(Indicator::Message) != problem);
        g_gridColor = 0x123456;
        QVERIFY(frame->close());
    }
    QVERIFY(boxes.texts.isEmpty());
    // Made without a path, it reads the program's own ini file. The new colour and the old
    // recent-file entry together show that the save kept what it does not own.
    CIniFile ini;
    QCOMPARE(ini.GetInt(QStringLiteral("设置"), QStringLiteral("网格颜色"), -1), 0x123456);
    QCOMPARE(ini.GetString(QStringLiteral("最近打开文件"), QStringLiteral("文件1")),
        QStringLiteral("D:\\书本\\英语三年级\\英语三年级.zuz"));
}

// Here the file is fine at start-up, in fact absent, and becomes too large only while the frame is
// open. Nothing was told earlier, so the close shows one box, leaves the file alone and still goes
// through.
void TestSettings::programIniGrownDuringTheRunIsToldAtClose()
{
    useProgramFolder();
    const QString path = GetProgramIniPath();
    BoxAnswerer boxes;
    auto frame = startFrame();
    QVERIFY(frame);
    QVERIFY(!QFile::exists(path));
    QFile grown(path);
    QVERIFY(grown.open(QIODevice::WriteOnly));
    grown.write(cp936::encode(QStringLiteral("[设置]\r\n网格颜色=255\r\n")));
    // Closed first, so the text is written out before growPastLimit() opens the file a second
    // time.
    grown.close();
    QVERIFY(growPastLimit(path));
    const QByteArray before = readAll(path);
    QVERIFY(frame->close());
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY(boxes.texts.first().contains(QStringLiteral("MB")));
    QCOMPARE(readAll(path), before);
}

// Supplies main() with the application object that the frame tests need. The moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
