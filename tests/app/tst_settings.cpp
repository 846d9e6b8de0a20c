#include "app/appstate.h"
#include "app/settings.h"
#include "base/inifile.h"
#include "platform/codec.h"
#include "platform/programfolder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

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

private:
    QString iniPath() const { return m_dir->path() + QStringLiteral("/program.ini"); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    ResetApplicationState();
}

void TestSettings::defaultsWithoutFile()
{
    CIniFile ini(iniPath());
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
    QCOMPARE(g_showLeftPage, true);
    QCOMPARE(g_showRightPage, true);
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

void TestSettings::readsWindowsProgramFile()
{
    const QString fixture = QStringLiteral(QUORVEL_TEST_DATA "/app/windows_program.ini");
    QVERIFY(QFile::copy(fixture, iniPath()));
    CIniFile ini(iniPath());
    QVERIFY(!CSettings::IsFirstRun(ini));
    g_gridCompensated = true;
    CSettings::Load(ini);
    QCOMPARE(g_showGrid, true); // "y"
    QCOMPARE(g_showCells, true); // "TRUE"
    QCOMPARE(g_showPageFrame, false); // "1" is not a yes
    QCOMPARE(g_gridColor, COLORREF(255));
    QCOMPARE(g_cellColor, COLORREF(65280));
    QCOMPARE(g_hiddenOutlineColor, COLORREF(0xFFFFFFFF));
    QCOMPARE(g_showHiddenOutlines, false); // forced off by the colour -1
    QCOMPARE(g_showLeftPage, false);
    QCOMPARE(g_gridWidthUm, 4000);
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
    QCOMPARE(g_zShowsGuideLines, false);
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
    QVERIFY(bytes.contains("[State_width_3001]\r\n0=55\r\n"));
    QVERIFY(!bytes.contains("\n\n"));
}

void TestSettings::roundTrip()
{
    CIniFile ini(iniPath());
    CSettings::Load(ini);
    g_showGrid = false;
    g_gridColor = 0x123456;
    g_penColor = 0xFFFFFF;
    g_gridHeightUm = 7000;
    g_gridWidth = 80;
    g_leftBaseX = -3;
    g_exitToTray = true;
    g_uiStyle = 7;
    g_hideSingleTab = true;
    g_afterGenerate = 1;
    g_userCustom.nCopyMode = 1;
    g_userCustom.reserved[1019] = 0x5A;
    g_bookKeyFile = QStringLiteral("/密钥/test-book-keys.ini");
    QVERIFY(CSettings::Save(ini));
    QVERIFY(!CSettings::IsFirstRun(ini));
    QCOMPARE(ini.GetString(QStringLiteral("设置"), QStringLiteral("First")), QStringLiteral("No"));
    QCOMPARE(
        ini.GetString(QStringLiteral("设置"), QStringLiteral("显示网格")), QStringLiteral("No"));
    QCOMPARE(ini.GetString(QStringLiteral("设置"), QStringLiteral("画笔颜色")),
        QStringLiteral("16777215"));

    ResetApplicationState();
    CSettings::Load(ini);
    QCOMPARE(g_showGrid, false);
    QCOMPARE(g_gridColor, COLORREF(0x123456));
    QCOMPARE(g_penColor, COLORREF(0xFFFFFF));
    QCOMPARE(g_gridHeightUm, 7000);
    QVERIFY(qAbs(g_cellWidth - 7.0 * 3.937007874015748) < 1e-9);
    QCOMPARE(g_gridWidth, 80);
    QCOMPARE(g_leftBaseX, -3);
    QCOMPARE(g_exitToTray, true);
    QCOMPARE(g_uiStyle, 7);
    QCOMPARE(g_hideSingleTab, true);
    QCOMPARE(g_afterGenerate, 1);
    QCOMPARE(g_userCustom.nCopyMode, 1);
    QCOMPARE(int(g_userCustom.reserved[1019]), 0x5A);
    QCOMPARE(g_bookKeyFile, QStringLiteral("/密钥/test-book-keys.ini"));
}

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

void TestSettings::emptyValueGivesDefault()
{
    CIniFile ini(iniPath());
    QVERIFY(ini.WriteString(QStringLiteral("设置"), QStringLiteral("显示网格"), QString()));
    QVERIFY(ini.WriteString(QStringLiteral("设置"), QStringLiteral("系统托盘"), QString()));
    CSettings::Load(ini);
    QCOMPARE(g_showGrid, true);
    QCOMPARE(g_exitToTray, false);
}

void TestSettings::damagedCustomIgnored()
{
    CIniFile ini(iniPath());
    g_userCustom.nSnapOnEdit = 1;
    QVERIFY(ini.WriteStruct(
        QStringLiteral("用户习惯"), QStringLiteral("Custom"), &g_userCustom, sizeof g_userCustom));
    QString text = ini.GetString(QStringLiteral("用户习惯"), QStringLiteral("Custom"));
    text.replace(text.size() - 2, 2, QStringLiteral("00")); // wrong checksum
    QVERIFY(ini.WriteString(QStringLiteral("用户习惯"), QStringLiteral("Custom"), text));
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

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
