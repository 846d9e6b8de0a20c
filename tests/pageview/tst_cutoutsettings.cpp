/*
 * Checks how the cut-out settings travel between the program's ini file, the CutoutSettings struct
 * and the settings dialog. Reading is lenient and pulls stray values into range, while writing is
 * strict and refuses them without touching the file. The tool values are written as one group and
 * the cut-out type separately, so a full round trip needs both calls. The dialog tests press the
 * real buttons, found by object name, and then read the ini back or count the change signals. Each
 * case works on an ini path in a new temporary folder, where no file exists until the case writes
 * one.
 */
#include "base/inifile.h"
#include "pageview/cutoutcore.h"
#include "pageview/outlineprompter.h"
#include "pageview/widgets/cutoutsettingsdlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Stands in for the message box, which would wait for a user. It answers IdOk at once and keeps
// the texts, so a test can count the messages.
class RecordingPrompter : public OutlinePrompter
{
public:
    int showMessage(const QString &text, unsigned, const QString &, bool) override
    {
        texts.append(text);
        return IdOk;
    }
    QStringList texts;
};

// A missing or unreadable file gives the same empty result as an empty one. Tests that compare
// before and after therefore write a key first.
QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Has to match the section name the settings code uses; with another name the prepared values
// would go unread and the defaults would come back.
const QString kSection = QStringLiteral("抠图设置");

} // namespace

class TestCutoutSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void defaultsWithoutSection();
    void readingPullsValuesIntoRange_data();
    void readingPullsValuesIntoRange();
    void reloadKeepsSmallPictureAndType();
    void writeRefusesOutOfRange_data();
    void writeRefusesOutOfRange();
    void writeTypeAndRoundTrip();
    void stagedNameIsNotTheProgramsToRemove_data();
    void stagedNameIsNotTheProgramsToRemove();
    void dialogShowsValues();
    void applyWritesAndSignals();
    void applyRefusesBadInput_data();
    void applyRefusesBadInput();
    void backgroundColourReachesIniOnApply();
    void cancelWritesNothing();
    void severalDialogsAtOnce();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Only a path: init() does not create the file. The tests that expect nothing to be written
    // depend on that and check that it still does not exist.
    QString m_ini;
};

void TestCutoutSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_ini = m_dir->path() + QStringLiteral("/quorvel.ini");
}

// An absent file is no error. The last comparison ties the reader's fallback values to the
// struct's own initial values, so changing a default in one place alone fails here.
void TestCutoutSettings::defaultsWithoutSection()
{
    const CutoutSettings s = ReadCutoutSettings(CIniFile(m_ini));
    QCOMPARE(s.nBrushWidth, 5);
    QCOMPARE(s.nBrushType, 0);
    QCOMPARE(s.nTolerance, 32);
    QCOMPARE(s.nPriorityMode, 1);
    QCOMPARE(s.nWhiteBorder, 5);
    QCOMPARE(s.nShadowWidth, 3);
    QCOMPARE(s.nShadowAngle, 30);
    QVERIFY(s.bSmallPicture);
    QCOMPARE(s.crBackground, COLORREF(0xFFFFFF));
    QCOMPARE(s.nCutoutType, 0);
    QCOMPARE(s, CutoutSettings());
}

// Three different rules apply. Numbers such as widths, tolerance and type are held to the nearest
// limit, an unknown priority falls back to 2 from either side, and an angle is turned into the
// circle: -30 + 360 = 330.
void TestCutoutSettings::readingPullsValuesIntoRange_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("field"); // index into the ints below
    QTest::addColumn<int>("read");
    QTest::newRow("type 9 selects 6") << "抠图类型"
                                      << "9" << 0 << 6;
    QTest::newRow("type -1 selects 0") << "抠图类型"
                                       << "-1" << 0 << 0;
    QTest::newRow("brush type 3 is round") << "画刷类型"
                                           << "3" << 1 << 1;
    QTest::newRow("huge brush held to the limit") << "画刷宽度"
                                                  << "99999999" << 2 << 500;
    QTest::newRow("zero brush is one pixel") << "画刷宽度"
                                             << "0" << 2 << 1;
    QTest::newRow("tolerance above a channel") << "误差"
                                               << "300" << 3 << 255;
    QTest::newRow("priority 7 is average") << "优先模式"
                                           << "7" << 4 << 2;
    QTest::newRow("priority -1 is average") << "优先模式"
                                            << "-1" << 4 << 2;
    QTest::newRow("negative angle normalised") << "阴影角度"
                                               << "-30" << 5 << 330;
    QTest::newRow("negative white border") << "白边"
                                           << "-4" << 6 << 0;
}

void TestCutoutSettings::readingPullsValuesIntoRange()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(int, field);
    QFETCH(int, read);
    CIniFile ini(m_ini);
    QVERIFY(ini.WriteString(kSection, key, stored));
    const CutoutSettings s = ReadCutoutSettings(ini);
    // The order must follow the field numbers in the data rows, from 0 for the type to 6 for the
    // white border. It is not the order used by writeRefusesOutOfRange().
    const int values[] = { s.nCutoutType, s.nBrushType, s.nBrushWidth, s.nTolerance,
        s.nPriorityMode, s.nShadowAngle, s.nWhiteBorder };
    QCOMPARE(values[field], read);
}

// The ini disagrees with the struct on all four keys, but the reload may take over only the brush
// width and the colour. The small picture flag and the type belong to the current session and keep
// true and 2, while a full read does return No and 4.
void TestCutoutSettings::reloadKeepsSmallPictureAndType()
{
    CIniFile ini(m_ini);
    QVERIFY(ini.WriteString(kSection, QStringLiteral("小图"), QStringLiteral("No")));
    QVERIFY(ini.WriteInt(kSection, QStringLiteral("抠图类型"), 4));
    QVERIFY(ini.WriteInt(kSection, QStringLiteral("画刷宽度"), 9));
    QVERIFY(ini.WriteInt(kSection, QStringLiteral("背景颜色"), 0x00FF00));
    CutoutSettings s;
    s.nCutoutType = 2;
    ReloadCutoutToolSettings(ini, &s);
    QCOMPARE(s.nBrushWidth, 9);
    QCOMPARE(s.crBackground, COLORREF(0x00FF00));
    QVERIFY(s.bSmallPicture);
    QCOMPARE(s.nCutoutType, 2);
    const CutoutSettings all = ReadCutoutSettings(ini);
    QVERIFY(!all.bSmallPicture);
    QCOMPARE(all.nCutoutType, 4);
}

// Values that reading would quietly repair are refused here: an angle of -1 is not turned to 359,
// and priority 3 does not become 2.
void TestCutoutSettings::writeRefusesOutOfRange_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("value");
    QTest::newRow("angle 361") << 0 << 361;
    QTest::newRow("angle -1") << 0 << -1;
    QTest::newRow("brush 0") << 1 << 0;
    QTest::newRow("tolerance 256") << 2 << 256;
    QTest::newRow("shadow width -1") << 3 << -1;
    QTest::newRow("priority 3") << 4 << 3;
}

void TestCutoutSettings::writeRefusesOutOfRange()
{
    QFETCH(int, field);
    QFETCH(int, value);
    CIniFile ini(m_ini);
    // Gives the file known content that differs from the struct's default width of 5, so even a
    // write that stopped after its first keys would change the bytes.
    QVERIFY(ini.WriteInt(kSection, QStringLiteral("画刷宽度"), 7));
    const QByteArray before = FileBytes(m_ini);
    CutoutSettings s;
    // Pointers into s let one data row spoil exactly one value while the others keep valid
    // defaults, so the refusal can only come from that value.
    int *fields[]
        = { &s.nShadowAngle, &s.nBrushWidth, &s.nTolerance, &s.nShadowWidth, &s.nPriorityMode };
    *fields[field] = value;
    QString error;
    QVERIFY(!WriteCutoutToolSettings(ini, s, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(FileBytes(m_ini), before); // not half written
}

void TestCutoutSettings::writeTypeAndRoundTrip()
{
    CIniFile ini(m_ini);
    QVERIFY(ini.WriteString(QStringLiteral("其他"), QStringLiteral("键"), QStringLiteral("值")));
    // An old value is already there, so the write must replace the key and not just add one.
    QVERIFY(ini.WriteString(kSection, QStringLiteral("画刷宽度"), QStringLiteral("2")));
    CutoutSettings s;
    s.nBrushWidth = 12;
    s.nBrushType = 1;
    s.nTolerance = 0;
    s.nPriorityMode = 2;
    s.nWhiteBorder = 0;
    s.nShadowWidth = 8;
    // 360 is the highest angle that is accepted, and it comes back as 360, not folded to 0.
    s.nShadowAngle = 360;
    s.crBackground = 0x123456;
    QString error;
    QVERIFY2(WriteCutoutToolSettings(ini, s, &error), qPrintable(error));
    // Nothing is left behind, beside the file or elsewhere in its folder.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList { "quorvel.ini" });
    // The highest type is 6, so 5 is stored and 7 refused. The refused call must leave the 5 in
    // place for the comparison below.
    QVERIFY(WriteCutoutType(ini, 5, &error));
    QVERIFY(!WriteCutoutType(ini, 7, &error));
    // Set only now because the tool settings do not include the type; without this line s would
    // still hold 0 and differ from what is read.
    s.nCutoutType = 5;
    QCOMPARE(ReadCutoutSettings(ini), s);
    // 小图 is never written by the program.
    QVERIFY(!FileBytes(m_ini).contains("\xd0\xa1\xcd\xbc"));
    // Colours are stored as decimal numbers: 0x123456 is 1193046.
    QCOMPARE(ini.GetString(kSection, QStringLiteral("背景颜色")), QStringLiteral("1193046"));
    // The rest of the program ini stays.
    QCOMPARE(ini.GetString(QStringLiteral("其他"), QStringLiteral("键")), QStringLiteral("值"));

    // A settings file that cannot be read is never replaced by the eight keys.
    const QString blocked = m_dir->path() + QStringLiteral("/blocked.ini");
    // A folder under the ini's name cannot be opened as a file, which makes reading fail for any
    // user, regardless of file permissions.
    QVERIFY(QDir().mkpath(blocked));
    CIniFile unreadable(blocked);
    QVERIFY(!WriteCutoutToolSettings(unreadable, s, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(QFileInfo(blocked).isDir());
}

void TestCutoutSettings::stagedNameIsNotTheProgramsToRemove_data()
{
    QTest::addColumn<bool>("pipe");
    QTest::newRow("a file of the author's") << false;
    QTest::newRow("a named pipe") << true;
}

void TestCutoutSettings::stagedNameIsNotTheProgramsToRemove()
{
    // "<ini>.staged" bears no mark of the program's: whatever is there stays
    // when the settings are written, and nothing else is left beside them.
    QFETCH(bool, pipe);
    const QString staged = m_ini + QStringLiteral(".staged");
    const QByteArray authors("[抠图设置]\r\n误差=99\r\n");
    if (pipe) {
        // Opening a pipe normally waits for the other end, so code that opened this name for
        // reading or writing would hang here instead of passing unnoticed.
        QCOMPARE(::mkfifo(QFile::encodeName(staged).constData(), 0600), 0);
    } else {
        QFile file(staged);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(authors), authors.size());
    }
    CIniFile ini(m_ini);
    CutoutSettings s;
    s.nTolerance = 7;
    QString error;
    QVERIFY2(WriteCutoutToolSettings(ini, s, &error), qPrintable(error));
    QVERIFY(WriteCutoutType(ini, 2, &error));
    QCOMPARE(ReadCutoutSettings(ini).nTolerance, 7);
    QCOMPARE(ReadCutoutSettings(ini).nCutoutType, 2);
    // Pipes are listed only with QDir::System and dot files only with QDir::Hidden, so both are
    // needed to notice any leftover. The list comes sorted by name.
    QCOMPARE(QDir(m_dir->path())
                 .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({ "quorvel.ini", "quorvel.ini.staged" }));
    // lstat() does not follow links, so a symbolic link put in the pipe's place would be noticed
    // as well.
    struct stat status;
    QCOMPARE(::lstat(QFile::encodeName(staged).constData(), &status), 0);
    if (pipe)
        QVERIFY(S_ISFIFO(status.st_mode));
    else
        QCOMPARE(FileBytes(staged), authors);
}

// The combo index is the stored number itself, except that brush type 3 is shown as 1. The default
// width of 5 in edit1140 shows that fields not set here are filled in too.
void TestCutoutSettings::dialogShowsValues()
{
    CutoutSettings s;
    s.nBrushType = 3; // shown as round
    s.nPriorityMode = 0;
    s.nShadowAngle = 45;
    CCutoutSettingsDlg dlg(nullptr, m_ini);
    dlg.SetValues(s);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("抠图-设置"));
    QVERIFY(!dlg.isModal());
    QCOMPARE(dlg.findChild<QComboBox *>(QStringLiteral("combo1147"))->currentIndex(), 1);
    QCOMPARE(dlg.findChild<QComboBox *>(QStringLiteral("combo1142"))->currentIndex(), 0);
    QCOMPARE(dlg.findChild<QLineEdit *>(QStringLiteral("edit1145"))->text(), QStringLiteral("45"));
    QCOMPARE(dlg.findChild<QLineEdit *>(QStringLiteral("edit1140"))->text(), QStringLiteral("5"));
}

void TestCutoutSettings::applyWritesAndSignals()
{
    CutoutSettings s;
    s.nBrushType = 3;
    CCutoutSettingsDlg dlg(nullptr, m_ini);
    dlg.SetValues(s);
    QSignalSpy changed(&dlg, &CCutoutSettingsDlg::settingsChanged);
    dlg.show();
    dlg.findChild<QLineEdit *>(QStringLiteral("edit1140"))->setText(QStringLiteral("20"));
    dlg.findChild<QComboBox *>(QStringLiteral("combo1142"))->setCurrentIndex(2);
    dlg.findChild<QPushButton *>(QStringLiteral("button1143"))->click(); // 应用
    QCOMPARE(changed.count(), 1);
    QVERIFY(dlg.isVisible()); // apply keeps the dialog open
    const CutoutSettings read = ReadCutoutSettings(CIniFile(m_ini));
    QCOMPARE(read.nBrushWidth, 20);
    QCOMPARE(read.nPriorityMode, 2);
    // Reads the number directly, because ReadCutoutSettings() would turn a stored 3 into 1 and
    // hide the difference.
    QCOMPARE(
        CIniFile(m_ini).GetInt(kSection, QStringLiteral("画刷类型"), -1), 1); // 3 written back as 1

    // OK applies once more, although nothing was edited since, and so signals a second time before
    // it closes the dialog.
    dlg.findChild<QPushButton *>(QStringLiteral("button1"))->click(); // 确定
    QCOMPARE(changed.count(), 2);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
}

void TestCutoutSettings::applyRefusesBadInput_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("text");
    QTest::newRow("angle 400") << "edit1145"
                               << "400";
    QTest::newRow("angle -5") << "edit1145"
                              << "-5";
    QTest::newRow("not a number") << "edit1141"
                                  << "abc";
    QTest::newRow("brush width too large") << "edit1140"
                                           << "100000";
}

// One good edit and one bad one are confirmed together. The check has to cover all fields before
// the first is written, or the good 9 would reach the file alone.
void TestCutoutSettings::applyRefusesBadInput()
{
    QFETCH(QString, edit);
    QFETCH(QString, text);
    CIniFile ini(m_ini);
    QVERIFY(ini.WriteInt(kSection, QStringLiteral("阴影宽度"), 3));
    const QByteArray before = FileBytes(m_ini);
    RecordingPrompter prompter;
    CCutoutSettingsDlg dlg(nullptr, m_ini);
    dlg.SetPrompter(&prompter);
    QSignalSpy changed(&dlg, &CCutoutSettingsDlg::settingsChanged);
    dlg.show();
    dlg.findChild<QLineEdit *>(QStringLiteral("edit1146"))->setText(QStringLiteral("9"));
    dlg.findChild<QLineEdit *>(edit)->setText(text);
    dlg.findChild<QPushButton *>(QStringLiteral("button1"))->click(); // 确定
    QCOMPARE(prompter.texts.size(), 1);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(FileBytes(m_ini), before); // neither the bad value nor the others
    QVERIFY(dlg.isVisible()); // the author corrects it
    // Values() holds what was last accepted, not what the fields show. SetValues() was not called,
    // so these are the defaults.
    QCOMPARE(dlg.Values(), CutoutSettings());
}

void TestCutoutSettings::backgroundColourReachesIniOnApply()
{
    CCutoutSettingsDlg dlg(nullptr, m_ini);
    int asked = 0;
    // The first call picks a colour and the second returns nothing, as a cancelled chooser does.
    // COLORREF keeps red in its low byte, so 0x0000FF is red.
    dlg.SetColorChooser([&asked]() -> std::optional<COLORREF> {
        return ++asked == 1 ? std::optional<COLORREF>(0x0000FF) : std::nullopt;
    });
    dlg.findChild<QPushButton *>(QStringLiteral("button1139"))->click();
    QVERIFY(!QFile::exists(m_ini)); // chosen, not yet written
    dlg.findChild<QPushButton *>(QStringLiteral("button1139"))->click(); // cancelled: kept
    // Apply() writes the colour from the first choice, which shows that the cancelled second one
    // did not reset it to white.
    QVERIFY(dlg.Apply());
    QCOMPARE(ReadCutoutSettings(CIniFile(m_ini)).crBackground, COLORREF(0x0000FF));
}

void TestCutoutSettings::cancelWritesNothing()
{
    CCutoutSettingsDlg dlg(nullptr, m_ini);
    QSignalSpy changed(&dlg, &CCutoutSettingsDlg::settingsChanged);
    dlg.show();
    dlg.findChild<QLineEdit *>(QStringLiteral("edit1140"))->setText(QStringLiteral("33"));
    dlg.findChild<QPushButton *>(QStringLiteral("button2"))->click(); // 取消
    QVERIFY(!dlg.isVisible());
    // The file was never there, so this also covers construction and showing: neither may create
    // it.
    QVERIFY(!QFile::exists(m_ini));
    QCOMPARE(changed.count(), 0);
}

void TestCutoutSettings::severalDialogsAtOnce()
{
    // Two settings dialogs over one parent, each with the values of its own
    // moment; each apply tells the parent's side through its own signal.
    QWidget parent;
    parent.show();
    CutoutSettings first;
    first.nTolerance = 10;
    CutoutSettings second;
    second.nTolerance = 20;
    // Both dialogs belong to the parent, which deletes them when it goes out of scope at the end
    // of the test.
    auto *a = new CCutoutSettingsDlg(&parent, m_ini);
    a->SetValues(first);
    auto *b = new CCutoutSettingsDlg(&parent, m_ini);
    b->SetValues(second);
    a->show();
    b->show();
    QVERIFY(a->isVisible() && b->isVisible());
    QSignalSpy fromA(a, &CCutoutSettingsDlg::settingsChanged);
    QVERIFY(b->Apply());
    QCOMPARE(ReadCutoutSettings(CIniFile(m_ini)).nTolerance, 20);
    // The other dialog's apply must not signal through this one.
    QCOMPARE(fromA.count(), 0);
    // Dialog a was not refreshed by b's write, so it stores its own 10 over the 20. The last apply
    // wins.
    QVERIFY(a->Apply());
    QCOMPARE(ReadCutoutSettings(CIniFile(m_ini)).nTolerance, 10);
    QCOMPARE(fromA.count(), 1);
}

QTEST_MAIN(TestCutoutSettings)
#include "tst_cutoutsettings.moc"
