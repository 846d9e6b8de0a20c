// The settings sheet: its pages on their own (filling from and writing back
// the settings, pages never opened, refused numbers, the colour buttons, the
// key-binding list and its file) and on a real main frame through command
// 32865 (Cancel leaves the ini file as it was, OK saves it, changes act at
// once, bindings act on the next key press, typed letters stay text).

#include "helper_framefixture.h"

#include "app/appstate.h"
#include "app/keybindings.h"
#include "app/settings.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/propbasicpage.h"
#include "app/widgets/propkeybindpage.h"
#include "app/widgets/propoutlinepage.h"
#include "app/widgets/settingssheet.h"
#include "app/widgets/settingssheetcontroller.h"
#include "base/inifile.h"
#include "platform/codec.h"
#include "platform/programfolder.h"
#include "platform/savefile.h"
#include "ui/widgets/editlistctrl.h"
#include "ui/widgets/imagebutton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

// An unopenable file yields the bytes "<absent>" rather than an empty array, so a missing file and
// an empty one compare as different.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

// Creates the parent folder first, because opening for writing does not make one. Existing content
// is replaced, and a short write counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Each test function's actions: one left waiting by a failed test must not
// act on the next test's sheet.
int g_testGeneration = 0;

// Runs action on the settings sheet once it runs (modally); a sheet the
// action leaves open is cancelled, so a failed check never hangs the test.
void whenSheetShown(std::function<void(CPropSheetEx &)> action, int triesLeft = 300,
    int generation = g_testGeneration)
{
    // Polls every 10 ms. With the default 300 tries left the chain makes up to 301 checks, at
    // least about three seconds, and then gives up silently. The default generation is taken when
    // the test calls, and the recursive call passes it on unchanged, so the chain keeps the number
    // of the test that began it.
    QTimer::singleShot(10, [action, triesLeft, generation] {
        if (generation != g_testGeneration)
            return;
        // Another modal widget, such as a message box, fails the cast and is treated like no sheet
        // at all: the poll waits on.
        auto *sheet = qobject_cast<CPropSheetEx *>(QApplication::activeModalWidget());
        if (!sheet || !sheet->isVisible()) {
            if (triesLeft > 0)
                whenSheetShown(action, triesLeft - 1, generation);
            return;
        }
        // A QVERIFY or QCOMPARE that fails inside the action returns from the action alone, so
        // control comes back here with the sheet still open. Rejecting it then ends the modal loop
        // in which the test's SendCommand waits.
        action(*sheet);
        if (sheet->isVisible())
            sheet->reject();
    });
}

// Returns the first page of the requested type, or null if the sheet has none. The callers use the
// result unchecked, so they ask for types the sheet is known to hold.
template <typename Page> Page *pageOf(CPropSheetEx &sheet)
{
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
        if (auto *page = qobject_cast<Page *>(sheet.GetPage(i)))
            return page;
    }
    return nullptr;
}

// Builds a new CIniFile on each call, so the value does not come from an object made before the
// sheet saved. A missing key gives "<absent>", which no expected value here equals.
QString iniValue(const char16_t *section, const char16_t *key)
{
    return CIniFile().GetString(QString::fromUtf16(section), QString::fromUtf16(key), "<absent>");
}

// Selects a cell's choice as the in-place combo does.
void setCell(CEditListCtrl *list, int row, int column, const QString &text)
{
    list->CommitCellText(list->model()->index(row, column), text);
}

// Matches the exact text of column 0 and returns the first such row, or -1. Tests use it for
// offered commands, whose rows come after the bindings and have no fixed number.
int rowOf(CEditListCtrl *list, const QString &name)
{
    for (int row = 0; row < list->GetItemCount(); ++row) {
        if (list->GetItemText(row, 0) == name)
            return row;
    }
    return -1;
}

} // namespace

// The settings under test are globals. A page copies them into its controls in EnsureInitialised
// and writes them back in OnApply, so each test sets the globals first, then fills the page, edits
// it and applies.
class TestSettingsSheet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    // pages on their own
    void basicPageStyles_data();
    void basicPageStyles();
    void basicPageRoundTrip();
    void outlinePageColoursAndFields();
    void outlinePageRefusesNonNumbers();
    void pagesNeverOpenedWriteNothing();
    void keyPageEditsAndWrites();
    void keyPageRestoreDefaults();
    void keyPageBoundsNames();
    void keyPageWriteFailureKeepsEverything();

    // on the main frame
    void sheetHasThreePages();
    void cancelLeavesIniByteIdentical();
    void okWithoutOutlinePageSavesIni();
    void okAppliesAtOnce();
    void iniWriteFailureIsShown();
    void oversizedIniIsToldAtOk();
    void bindingActsOnNextKeyPress();
    void menuOnlyCommandCanBeBound();
    void typedLettersStayText_data();
    void typedLettersStayText();
    void hideSingleTab();

private:
    void writeStyles(int count);
    void startFrame();
    void loadDefaults();

    FrameFixture m_fixture;
    // Borrowed from m_fixture.frame, which owns the frame. It is set by startFrame and stays null
    // in the tests that need no frame.
    CMainFrame *m_frame = nullptr;
    // Collects what the pages' m_showMessage handlers receive, in order; init empties it so that
    // one test's messages do not count in the next.
    QStringList m_messages;
};

// The pages on their own need no frame, and the frame tests first write
// into the program folder what the frame reads at start: the frame is
// started by each test.
void TestSettingsSheet::init()
{
    m_fixture.startFolders();
    m_messages.clear();
}

void TestSettingsSheet::cleanup()
{
    // Raised before the frame is stopped, so a timer that fires during the teardown already finds
    // its generation out of date and does nothing.
    ++g_testGeneration;
    m_fixture.stop();
    m_frame = nullptr;
}

// Writes entries numbered from 0 in code page 936; a count of 2 gives 风格0=0 and 风格1=1. Both %1
// marks are filled by the single arg call. A page or frame reads the list when it is set up, so
// this has to come before either.
void TestSettingsSheet::writeStyles(int count)
{
    QByteArray ini = "[Style]\r\n";
    for (int i = 0; i < count; ++i)
        ini += cp936::encode(QStringLiteral("风格%1=%1\r\n").arg(i));
    QVERIFY(writeFile(GetProgramFolder() + "zev/UI.ini", ini));
}

void TestSettingsSheet::startFrame()
{
    m_fixture.frame = startShownFrame();
    m_frame = m_fixture.frame.get();
    QVERIFY(m_frame);
}

// Loads settings and bindings from the new program folder. With no ini or binding file there, the
// built-in defaults result, which is what the tests compare with. Values a test wants to differ
// must be set after this call, or they are loaded over.
void TestSettingsSheet::loadDefaults()
{
    CSettings::Load(CIniFile());
    LoadKeyBindings();
}

// ---------------------------------------------------------------- pages

void TestSettingsSheet::basicPageStyles_data()
{
    QTest::addColumn<int>("styles"); // entries of zev/UI.ini, -1 no file
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("chosen"); // -1 chooses nothing
    QTest::addColumn<int>("expected");
    QTest::newRow("no UI.ini keeps the style") << -1 << 4 << -1 << 4;
    // The style is kept without a list only as far as the frame knows it: 4 stays 4 in the row
    // above, while 20 falls back to 0.
    QTest::newRow("no UI.ini, style beyond the frame's") << -1 << 20 << -1 << 0;
    // Four entries have the indexes 0 to 3, so no item stands for 7. As nothing is chosen,
    // applying must leave 7 alone and not store whatever the combo happens to show.
    QTest::newRow("stored beyond the list") << 4 << 7 << -1 << 7;
    QTest::newRow("chosen from the list") << 4 << 1 << 3 << 3;
    // Unlike a number past the end of the list, a negative one is not kept: it becomes 0 even
    // though the list has entries.
    QTest::newRow("negative stored") << 2 << -1 << -1 << 0;
}

void TestSettingsSheet::basicPageStyles()
{
    QFETCH(int, styles);
    QFETCH(int, stored);
    QFETCH(int, chosen);
    QFETCH(int, expected);
    if (styles >= 0)
        writeStyles(styles);
    // Set before EnsureInitialised, since that is when the page takes the stored style over.
    g_uiStyle = stored;
    CPropPageBasic page;
    page.EnsureInitialised();
    // The rows without a file carry -1, for which qMax gives the expected empty combo.
    QCOMPARE(page.m_cmbStyle->count(), qMax(styles, 0));
    if (styles > 0)
        QCOMPARE(page.m_cmbStyle->itemText(1), QStringLiteral("风格1"));
    if (chosen >= 0)
        page.m_cmbStyle->setCurrentIndex(chosen);
    QVERIFY(page.OnApply());
    QCOMPARE(g_uiStyle, expected);
}

void TestSettingsSheet::basicPageRoundTrip()
{
    // Most of these differ from a combo's first index or a cleared box, so a page that failed to
    // read a setting would show in the checks below.
    g_editOutlineMode = -3;
    g_outlineTextMode = 2;
    g_afterGenerate = 1;
    g_userCustom.nSnapOnEdit = 1;
    g_userCustom.nCopyMode = 0;
    g_exitToTray = true;
    g_hideSingleTab = false;
    g_zShowsGuideLines = true;
    CPropPageBasic page;
    page.EnsureInitialised();
    // A negative edit mode is mended in the setting itself.
    QCOMPARE(g_editOutlineMode, 0);
    QCOMPARE(page.m_cmbOutlineText->currentIndex(), 2);
    QCOMPARE(page.m_cmbAfterGenerate->currentIndex(), 1);
    QCOMPARE(page.m_cmbSnapOnEdit->currentIndex(), 1);
    QVERIFY(page.m_radTray->isChecked() && !page.m_radExit->isChecked());
    QVERIFY(!page.m_chkHideSingleTab->isChecked());

    // The snap combo is deliberately left alone: its setting must come back from the apply as the
    // 1 it was filled with, while the copy mode moves from 0 to 1.
    page.m_cmbEditOutline->setCurrentIndex(2);
    page.m_cmbCopyMode->setCurrentIndex(1);
    page.m_radExit->setChecked(true);
    page.m_chkHideSingleTab->setChecked(true);
    page.m_chkGuideLines->setChecked(false);
    QVERIFY(page.OnApply());
    QCOMPARE(g_editOutlineMode, 2);
    QCOMPARE(g_userCustom.nCopyMode, 1);
    QCOMPARE(g_userCustom.nSnapOnEdit, 1);
    QCOMPARE(g_exitToTray, false);
    QCOMPARE(g_hideSingleTab, true);
    QCOMPARE(g_zShowsGuideLines, false);
}

void TestSettingsSheet::outlinePageColoursAndFields()
{
    loadDefaults();
    // Set after loadDefaults, which would overwrite it, and before EnsureInitialised, which hands
    // it to the button.
    g_cutOutDoneColor = 0x00AA00;
    CPropOutline page;
    int asked = 0;
    COLORREF offered = 0;
    bool accept = true;
    // Stands in for the colour dialog. It writes 0x123456 into the reference even when it goes on
    // to return false, so the Cancel case proves that the page goes by the return value and
    // discards the changed colour.
    page.m_chooseColor = [&](COLORREF &color) {
        ++asked;
        offered = color;
        color = 0x123456;
        return accept;
    };
    page.EnsureInitialised();
    QCOMPARE(page.ColorButton(1162)->GetColor(CImageButton::TextOut), COLORREF(0x00AA00));
    QCOMPARE(page.ColorButton(1156)->GetColor(CImageButton::TextOut), g_gridColor);
    QCOMPARE(page.Edit(1166)->text(), QString::number(g_gridHeightUm));
    QCOMPARE(page.Edit(1172)->text(), QStringLiteral("39"));
    // These four fields show 0 and refuse typing. setText still works on a read-only QLineEdit,
    // which is how the test can later put 99 into one of them.
    for (int id : { 1170, 1171, 1176, 1177 }) {
        QCOMPARE(page.Edit(id)->text(), QStringLiteral("0"));
        QVERIFY(page.Edit(id)->isReadOnly());
    }

    // Cancel in the colour dialog changes nothing.
    accept = false;
    page.ColorButton(1162)->click();
    QCOMPARE(asked, 1);
    // The handler was offered the page's current colour, so a real dialog would open with that
    // colour selected.
    QCOMPARE(offered, COLORREF(0x00AA00));
    QCOMPARE(page.PageColor(1162), COLORREF(0x00AA00));
    accept = true;
    page.ColorButton(1162)->click();
    QCOMPARE(page.PageColor(1162), COLORREF(0x123456));
    QCOMPARE(page.ColorButton(1162)->GetColor(CImageButton::TextFocus), COLORREF(0x123456));
    // The setting changes only when the sheet applies.
    QCOMPARE(g_cutOutDoneColor, COLORREF(0x00AA00));

    // Surrounding blanks are accepted: " 3 " is stored as 3. The field for g_rightBaseY below
    // shows that negative numbers are accepted too.
    page.Edit(1163)->setText(QStringLiteral(" 3 "));
    page.Edit(1166)->setText(QStringLiteral("7000"));
    page.Edit(1175)->setText(QStringLiteral("-5"));
    page.Edit(1170)->setText(QStringLiteral("99")); // read-only corners are never written
    page.Check(1178)->setChecked(false);
    // Validate comes before OnApply, the order that lets a sheet refuse a bad field before any
    // page has written something.
    QVERIFY(page.Validate());
    QVERIFY(page.OnApply());
    QCOMPARE(g_cutOutDoneColor, COLORREF(0x123456));
    QCOMPARE(g_gridLineWidth, 3);
    QCOMPARE(g_gridHeightUm, 7000);
    QCOMPARE(g_rightBaseY, -5);
    QCOMPARE(g_warnIntersect, false);
    // No pen colour was chosen on this page, so the apply must hand the default back unchanged.
    QCOMPARE(g_penColor, COLORREF(0xFF0000));
}

void TestSettingsSheet::outlinePageRefusesNonNumbers()
{
    loadDefaults();
    CPropSheetEx sheet(QStringLiteral("设置"), nullptr);
    sheet.AddPage(new CPropPageBasic);
    auto *outline = new CPropOutline;
    sheet.AddPage(outline);
    // Records the text of the refusal, so that the test can compare it and go on without a box to
    // answer.
    outline->m_showMessage = [this](const QString &text) { m_messages << text; };
    sheet.show();
    // Visiting the outline page fills its fields. Going back to page 0 afterwards means that OK
    // itself has to bring the faulty page forward.
    sheet.SetActivePage(1);
    sheet.SetActivePage(0);
    // One bad field and one good one on the same page: the good 5 must not reach g_gridLineWidth
    // while "abc" stands in the other.
    outline->Edit(1164)->setText(QStringLiteral("abc"));
    outline->Edit(1163)->setText(QStringLiteral("5"));
    const int before = g_gridLineWidth;
    sheet.OkButton()->click();
    QCOMPARE(m_messages, QStringList { QStringLiteral("请输入一个整数。") });
    // Nothing is written and the sheet stays open on the page at fault.
    QVERIFY(sheet.isVisible());
    QCOMPARE(sheet.GetActiveIndex(), 1);
    QCOMPARE(g_gridLineWidth, before);
    outline->Edit(1164)->setText(QStringLiteral("4"));
    // The same sheet is used again after the correction. The 5 typed before the refusal is still
    // in its field, so both numbers are stored now.
    sheet.OkButton()->click();
    QVERIFY(!sheet.isVisible());
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    QCOMPARE(g_gridLineWidth, 5);
    QCOMPARE(g_cellLineWidth, 4);
}

void TestSettingsSheet::pagesNeverOpenedWriteNothing()
{
    loadDefaults();
    CPropSheetEx sheet(QStringLiteral("设置"), nullptr);
    auto *basic = new CPropPageBasic;
    auto *outline = new CPropOutline;
    auto *keys = new CPropKeyBind;
    sheet.AddPage(basic);
    sheet.AddPage(outline);
    sheet.AddPage(keys);
    // The Apply button is hidden, but its command IdApplyNow still works and is sent directly
    // further down.
    QVERIFY(sheet.ApplyButton()->isHidden());
    sheet.show();
    // Showing the sheet fills the first page alone; the others wait until they are activated.
    QVERIFY(basic->IsInitialised());
    QVERIFY(!outline->IsInitialised() && !keys->IsInitialised());
    // Odd values the pages would otherwise rewrite.
    g_gridHeightUm = 1234;
    g_cutOutDoneColor = 0xABCDEF;
    // Removing a binding makes the list differ from the defaults. The copy below is taken after
    // that, so a key page that wrote its own list or the defaults would fail the comparison.
    g_keyBindings.removeLast();
    const QList<KeyBinding> bindings = g_keyBindings;
    // Applying leaves the sheet open while OK closes it. Both must pass over the pages that were
    // not filled, whose empty controls would otherwise replace the settings.
    QVERIFY(sheet.OnCommand(CPropSheetEx::IdApplyNow));
    QVERIFY(sheet.isVisible());
    QVERIFY(sheet.OnCommand(CPropSheetEx::IdOk));
    QCOMPARE(g_gridHeightUm, 1234);
    QCOMPARE(g_cutOutDoneColor, COLORREF(0xABCDEF));
    QCOMPARE(g_keyBindings, bindings);
    QVERIFY(!QFile::exists(KeyBindingFilePath()));
    // An id the sheet does not know returns false, which leaves the command unhandled.
    QVERIFY(!sheet.OnCommand(12345));
}

void TestSettingsSheet::keyPageEditsAndWrites()
{
    loadDefaults();
    // The constructor takes commands that may be bound besides the current ones. The one given
    // here gets a row after the existing bindings, with 无 as its key.
    CPropKeyBind page({ { 32989, QStringLiteral("精细勾勒处理") } });
    page.EnsureInitialised();
    CEditListCtrl *list = page.List();
    QCOMPARE(list->GetItemCount(), kDefaultKeyBindingCount + 1);
    QCOMPARE(list->GetItemText(9, 1), QStringLiteral("PGUP"));
    QCOMPARE(list->GetItemText(11, 2), QStringLiteral("CTRL"));
    QCOMPARE(list->GetItemText(0, 2), QStringLiteral("无"));
    QCOMPARE(list->GetItemText(kDefaultKeyBindingCount, 0), QStringLiteral("精细勾勒处理"));
    QCOMPARE(list->GetItemText(kDefaultKeyBindingCount, 1), QStringLiteral("无"));
    QVERIFY(list->IsReadOnlyColumn(0));
    QStringList keys, held;
    CPropKeyBind::GetComboItems(1, keys);
    CPropKeyBind::GetComboItems(2, held);
    // 26 letters, 9 digits and 12 function keys make 47 choices; the digit left out is 0.
    QCOMPARE(keys.size(), 26 + 9 + 12);
    QVERIFY(!keys.contains(QStringLiteral("0")));
    // The choice is spelled Ctrl, while the cell of a loaded binding in row 11 reads CTRL. Both
    // spellings are compared exactly, so changing either one breaks this test.
    QCOMPARE(held, (QStringList { "无", "Shift", "Ctrl", "Alt" }));

    // Nothing edited: nothing written.
    QVERIFY(page.OnApply());
    QVERIFY(!QFile::exists(KeyBindingFilePath()));

    setCell(list, 0, 1, QStringLiteral("F9"));
    setCell(list, 0, 2, QStringLiteral("Alt"));
    QVERIFY(list->IsModified());
    QVERIFY(page.OnApply());
    // The list shows one row more than this. The extra command still has 无 as its key, and such a
    // row does not become a binding.
    QCOMPARE(g_keyBindings.size(), kDefaultKeyBindingCount);
    // Windows virtual-key codes: 0x78 is F9 and 0x12 is Alt. The command number in the row stays
    // as it was, since the edit touched only the key and the held key.
    QCOMPARE(g_keyBindings.at(0).wKey, quint16(0x78));
    QCOMPARE(g_keyBindings.at(0).wModifier, quint16(0x12));
    QCOMPARE(g_keyBindings.at(0).nCommand, 32816);
    const KeyBindingReadResult file = ParseKeyBindings(readFile(KeyBindingFilePath()));
    QVERIFY(file.error.isEmpty());
    QCOMPARE(file.bindings, g_keyBindings);
    // A successful write clears the modified mark, so a further OK with no new edit has nothing to
    // write.
    QVERIFY(!list->IsModified());
}

void TestSettingsSheet::keyPageRestoreDefaults()
{
    // A single binding of its own, unlike the default list, so that each later comparison tells
    // clearly which of the two is in use. Letter keys are stored as their capital's character
    // code.
    QList<KeyBinding> own { { 0, 'W', 32811, 0, QStringLiteral("矩形勾勒") } };
    QCOMPARE(WriteKeyBindingFile(KeyBindingFilePath(), own), 1);
    LoadKeyBindings();
    QCOMPARE(g_keyBindings, own);
    const QByteArray onDisk = readFile(KeyBindingFilePath());

    {
        // The defaults act at once and stay in use when the sheet is
        // cancelled; the file is not written.
        CPropKeyBind page;
        page.EnsureInitialised();
        page.RestoreButton()->click();
        QCOMPARE(page.List()->GetItemCount(), kDefaultKeyBindingCount);
        QCOMPARE(page.List()->GetItemText(4, 1), QStringLiteral("F5"));
        QCOMPARE(g_keyBindings, DefaultKeyBindings());
    }
    // Checked again once the page is destroyed, to show that its end does not bring the earlier
    // bindings back.
    QCOMPARE(g_keyBindings, DefaultKeyBindings());
    QCOMPARE(readFile(KeyBindingFilePath()), onDisk);

    // Restored, then OK without an edited cell: memory only, so the next
    // start loads the old file again.
    LoadKeyBindings();
    {
        CPropKeyBind page;
        page.EnsureInitialised();
        page.RestoreButton()->click();
        QVERIFY(page.OnApply());
        QCOMPARE(g_keyBindings, DefaultKeyBindings());
    }
    QCOMPARE(readFile(KeyBindingFilePath()), onDisk);
    LoadKeyBindings();
    QCOMPARE(g_keyBindings, own);

    // Restored, then a cell edited: OK writes the list as shown.
    CPropKeyBind page;
    page.EnsureInitialised();
    page.RestoreButton()->click();
    // Row 4 held F5. The edit marks the list as modified, which the restore by itself did not, and
    // so the whole list shown is written with F9 (0x78) in this row.
    setCell(page.List(), 4, 1, QStringLiteral("F9"));
    QVERIFY(page.OnApply());
    QList<KeyBinding> expected = DefaultKeyBindings();
    expected[4].wKey = 0x78;
    QCOMPARE(g_keyBindings, expected);
    // Reloading replaces the list in memory, so the second comparison checks what the file holds.
    LoadKeyBindings();
    QCOMPARE(g_keyBindings, expected);
}

void TestSettingsSheet::keyPageBoundsNames()
{
    // 200 two-byte characters: the file holds 261 bytes at most, so 130.
    const QString longName = QString(200, QChar(u'键'));
    g_keyBindings = { { 0, 'A', 32811, 0, longName } };
    CPropKeyBind page;
    page.EnsureInitialised();
    setCell(page.List(), 0, 1, QStringLiteral("B"));
    QCOMPARE(page.WriteKeyBindings(), 1);
    const QByteArray data = readFile(KeyBindingFilePath());
    const QByteArray name = data.mid(32 + 16, 496);
    // Each character takes two bytes, so 130 of them fill bytes 0 to 259 and the terminating zero
    // is at 260. A 131st would need 262 bytes and be cut in half at the limit of 261; the name
    // ends at a whole character instead.
    QCOMPARE(name.indexOf('\0'), 260);
    QCOMPARE(cp936::decode(name.left(260)), QString(130, QChar(u'键')));
    // The name in memory is shortened together with the one in the file, so the session and the
    // next start show the same text.
    QCOMPARE(g_keyBindings.at(0).szName, QString(130, QChar(u'键')));
    LoadKeyBindings();
    QCOMPARE(g_keyBindings.at(0).szName, QString(130, QChar(u'键')));
}

void TestSettingsSheet::keyPageWriteFailureKeepsEverything()
{
    // The file is a link out of the program folder, which writes refuse.
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("keybind.kbd"));
    // The target is written directly and before SetWriteRoot, because it lies outside the folder
    // that writes are confined to afterwards.
    QCOMPARE(WriteKeyBindingFile(target, DefaultKeyBindings()), kDefaultKeyBindingCount);
    QVERIFY(QDir().mkpath(GetProgramFolder() + "Config"));
    QVERIFY(QFile::link(target, KeyBindingFilePath()));
    SetWriteRoot(GetProgramFolder());
    LoadKeyBindings();
    const QList<KeyBinding> before = g_keyBindings;
    const QByteArray onDisk = readFile(target);

    CPropKeyBind page;
    page.m_showMessage = [this](const QString &text) { m_messages << text; };
    page.EnsureInitialised();
    setCell(page.List(), 5, 1, QStringLiteral("Z"));
    QVERIFY(!page.OnApply());
    QCOMPARE(m_messages, QStringList { QStringLiteral("写入文件失败") });
    // The bindings in use change only once the file is written. A failed write therefore leaves
    // memory and file in agreement, both without the new Z.
    QCOMPARE(g_keyBindings, before);
    QCOMPARE(readFile(target), onDisk);
    // The author's edit is still there to try again.
    QCOMPARE(page.List()->GetItemText(5, 1), QStringLiteral("Z"));
    // The list stays marked as modified, so another OK tries the write again and does not pass it
    // over as unedited.
    QVERIFY(page.List()->IsModified());
}

// ---------------------------------------------------------------- frame

void TestSettingsSheet::sheetHasThreePages()
{
    writeStyles(4);
    startFrame();
    QStringList captions;
    QStringList tree;
    bool applyHidden = false;
    // The lambda may capture locals by reference because SendCommand returns only after the modal
    // sheet has closed. It copies out what is compared later, so the test does not touch the sheet
    // once that has gone.
    whenSheetShown([&](CPropSheetEx &sheet) {
        for (int i = 0; i < sheet.GetPageCount(); ++i)
            captions << sheet.GetPage(i)->Caption();
        for (int i = 0; i < sheet.Tree()->topLevelItemCount(); ++i)
            tree << sheet.Tree()->topLevelItem(i)->text(0);
        applyHidden = sheet.ApplyButton()->isHidden();
        QCOMPARE(sheet.windowTitle(), QStringLiteral("设置"));
        QCOMPARE(sheet.GetActiveIndex(), 0);
        // Choosing a page in the tree shows and fills it.
        sheet.Tree()->setCurrentItem(sheet.Tree()->topLevelItem(2));
        QCOMPARE(sheet.GetActiveIndex(), 2);
        QVERIFY(sheet.GetPage(2)->IsInitialised());
        // Going from page 0 straight to page 2 must not fill the page between them.
        QVERIFY(!sheet.GetPage(1)->IsInitialised());
        sheet.CancelButton()->click();
    });
    QVERIFY(m_frame->SendCommand(32865));
    QCOMPARE(captions, (QStringList { "软件设置", "勾勒选项", "快捷键" }));
    QCOMPARE(tree, captions);
    QVERIFY(applyHidden);
}

void TestSettingsSheet::cancelLeavesIniByteIdentical()
{
    writeStyles(4);
    startFrame();
    // Saves first, so that there is a real file to compare with. The size check rules out the
    // 8-byte "<absent>" that readFile gives for a missing file, which would otherwise compare
    // equal before and after.
    m_frame->SaveSettings();
    const QByteArray ini = readFile(GetProgramIniPath());
    QVERIFY(ini.size() > 100);
    const COLORREF grid = g_gridColor;
    const int style = g_uiStyle;
    const QList<KeyBinding> bindings = g_keyBindings;
    whenSheetShown([&](CPropSheetEx &sheet) {
        pageOf<CPropPageBasic>(sheet)->m_cmbStyle->setCurrentIndex(2);
        sheet.SetActivePage(1);
        auto *outline = pageOf<CPropOutline>(sheet);
        outline->m_chooseColor = [](COLORREF &c) {
            c = 0x010203;
            return true;
        };
        outline->ColorButton(1156)->click();
        outline->Edit(1166)->setText(QStringLiteral("9999"));
        sheet.SetActivePage(2);
        auto *keys = pageOf<CPropKeyBind>(sheet);
        // Restoring acts at once and outlasts Cancel, as keyPageRestoreDefaults shows. The
        // bindings still compare equal afterwards because the frame started without a binding file
        // and so already used the defaults. The edit of row 0 is what Cancel has to drop.
        keys->RestoreButton()->click();
        setCell(keys->List(), 0, 1, QStringLiteral("K"));
        sheet.CancelButton()->click();
    });
    QVERIFY(m_frame->SendCommand(32865));
    QCOMPARE(g_gridColor, grid);
    QCOMPARE(g_uiStyle, style);
    QCOMPARE(g_gridHeightUm, 6500);
    QCOMPARE(g_keyBindings, bindings);
    QCOMPARE(readFile(GetProgramIniPath()), ini);
    QVERIFY(!QFile::exists(KeyBindingFilePath()));
}

void TestSettingsSheet::okWithoutOutlinePageSavesIni()
{
    startFrame();
    // Starting the frame must not create the ini file; what is read below was therefore written by
    // OK.
    QVERIFY(!QFile::exists(GetProgramIniPath()));
    whenSheetShown([](CPropSheetEx &sheet) { sheet.OkButton()->click(); });
    QVERIFY(m_frame->SendCommand(32865));
    QCOMPARE(iniValue(u"设置", u"First"), QStringLiteral("No"));
    // The outline settings are their defaults, the cut-out colour with them.
    QCOMPARE(iniValue(u"设置", u"网格颜色"), QStringLiteral("15764605"));
    // Colours are stored as decimal COLORREF values: 65280 is 0x00FF00, pure green.
    QCOMPARE(iniValue(u"设置", u"已抠图颜色"), QStringLiteral("65280"));
    QCOMPARE(iniValue(u"设置", u"网格宽度-微米"), QStringLiteral("3500"));
    QCOMPARE(iniValue(u"设置", u"左页基准线_X"), QStringLiteral("39"));
    QCOMPARE(iniValue(u"设置", u"提示相交勾勒区域"), QStringLiteral("Yes"));
    // Without zev/UI.ini the style in use stays.
    QCOMPARE(iniValue(u"设置", u"界面风格"), QStringLiteral("4"));
    QVERIFY(!QFile::exists(KeyBindingFilePath()));
}

void TestSettingsSheet::okAppliesAtOnce()
{
    writeStyles(13);
    startFrame();
    const double cellWidth = g_cellWidth;
    // Set to true beforehand so that the check after OK can see the sheet's apply put it back to
    // false.
    m_frame->m_bReallyExit = true;
    whenSheetShown([](CPropSheetEx &sheet) {
        pageOf<CPropPageBasic>(sheet)->m_cmbStyle->setCurrentIndex(5);
        sheet.SetActivePage(1);
        auto *outline = pageOf<CPropOutline>(sheet);
        outline->m_chooseColor = [](COLORREF &c) {
            c = 0x00FFEE;
            return true;
        };
        outline->ColorButton(1162)->click();
        outline->ColorButton(1160)->click();
        outline->Edit(1166)->setText(QStringLiteral("13000")); // cell width, twice as wide
        outline->Edit(1164)->setText(QStringLiteral("6"));
        sheet.OkButton()->click();
    });
    QVERIFY(m_frame->SendCommand(32865));
    QCOMPARE(g_uiStyle, 5);
    QCOMPARE(m_frame->tabPosition(Qt::LeftDockWidgetArea), QTabWidget::South);
    QVERIFY(!m_frame->m_bReallyExit);
    QCOMPARE(g_penColor, COLORREF(0x00FFEE));
    // The default is 6500, so 13000 doubles the cell width. The field's global and its ini key
    // both speak of height, yet it is the width that follows it. The tolerance allows for
    // floating-point rounding.
    QVERIFY(qAbs(g_cellWidth - 2 * cellWidth) < 1e-9);
    QCOMPARE(iniValue(u"设置", u"网格高度-微米"), QStringLiteral("13000"));
    // Stored in decimal like the other colours: 0x00FFEE is written as 65518.
    QCOMPARE(iniValue(u"设置", u"已抠图颜色"), QString::number(0x00FFEE));
    QCOMPARE(iniValue(u"设置", u"单元格线宽"), QStringLiteral("6"));

    // The cut-out colour survives a restart.
    m_fixture.frame.reset();
    ResetApplicationState();
    startFrame();
    QCOMPARE(g_cutOutDoneColor, COLORREF(0x00FFEE));
    QCOMPARE(g_cellLineWidth, 6);
}

void TestSettingsSheet::iniWriteFailureIsShown()
{
    startFrame();
    // The ini file is a link out of the program folder, which writes refuse.
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("quorvel.ini"));
    QVERIFY(writeFile(target, "[设置]\r\nFirst=Yes\r\n"));
    // The link can be made because starting the frame wrote no ini file; QFile::link does not
    // replace an existing one. The write root is set afterwards, since the target itself lies
    // outside it.
    QVERIFY(QFile::link(target, GetProgramIniPath()));
    SetWriteRoot(GetProgramFolder());
    // Boxes are answered once the sheet has closed (the answerer would
    // take the sheet for a box).
    std::unique_ptr<BoxAnswerer> boxes;
    // The answerer is created inside the action, when the sheet has already been found, and is
    // owned outside it. It therefore lives on after the action and is still there when the failure
    // box opens.
    whenSheetShown([&](CPropSheetEx &sheet) {
        boxes = std::make_unique<BoxAnswerer>();
        sheet.OkButton()->click();
    });
    QVERIFY(m_frame->SendCommand(32865));
    QVERIFY(boxes);
    QCOMPARE(boxes->texts.size(), 1);
    QVERIFY(boxes->texts.at(0).startsWith(QStringLiteral("写入文件失败")));
    // The refused write must not have followed the link: the file outside keeps its exact bytes.
    QCOMPARE(readFile(target), QByteArray("[设置]\r\nFirst=Yes\r\n"));
    SetWriteRoot(QString());
}

void TestSettingsSheet::oversizedIniIsToldAtOk()
{
    // Past the limit at start: the status bar tells it once. OK then saves
    // nothing and says so in a box; the settings act for the session.
    const QByteArray head = cp936::encode(QStringLiteral("[设置]\r\n网格颜色=255\r\n"));
    QVERIFY(writeFile(GetProgramIniPath(), head));
    // Growing the file leaves its text at the front and brings it to 73,400,320 bytes, which puts
    // it past the size limit without the test having to write that much.
    QVERIFY(QFile::resize(GetProgramIniPath(), 70LL * 1024 * 1024));
    startFrame();
    std::unique_ptr<BoxAnswerer> boxes;
    whenSheetShown([&](CPropSheetEx &sheet) {
        pageOf<CPropPageBasic>(sheet)->m_chkHideSingleTab->setChecked(true);
        boxes = std::make_unique<BoxAnswerer>();
        sheet.OkButton()->click();
    });
    QVERIFY(m_frame->SendCommand(32865));
    QVERIFY(boxes);
    QCOMPARE(boxes->texts.size(), 1);
    QVERIFY2(boxes->texts.at(0).contains(QStringLiteral("没有保存"))
            && boxes->texts.at(0).contains(QStringLiteral("MB")),
        qPrintable(boxes->texts.at(0)));
    // The change is in force although it was not saved.
    QVERIFY(g_hideSingleTab);
    QCOMPARE(QFileInfo(GetProgramIniPath()).size(), 70LL * 1024 * 1024);
    // Cut back to its original length, the file can be compared with the text it began with,
    // without reading all 70 MB.
    QVERIFY(QFile::resize(GetProgramIniPath(), head.size()));
    QCOMPARE(readFile(GetProgramIniPath()), head);
}

void TestSettingsSheet::bindingActsOnNextKeyPress()
{
    startFrame();
    int triangles = 0;
    m_frame->SetCommandHandler(32817, [&] { ++triangles; });
    // Shows that 7 is unbound at first, so the later success is due to the new binding.
    QVERIFY(!m_frame->DispatchKey(Qt::Key_7, Qt::NoModifier));
    whenSheetShown([](CPropSheetEx &sheet) {
        sheet.SetActivePage(2);
        auto *list = pageOf<CPropKeyBind>(sheet)->List();
        // The plain "2" of 三角形 becomes "7".
        QCOMPARE(list->GetItemText(24, 0), QStringLiteral("三角形"));
        // As the author does it: the cell's combo, a choice, Enter.
        QVERIFY(list->EditCell(24, 1));
        // The cast also checks that the editor in the key column is a combo; any other widget
        // would give null.
        auto *combo = qobject_cast<QComboBox *>(list->ActiveEditor());
        QVERIFY(combo);
        combo->setCurrentText(QStringLiteral("7"));
        QTest::keyClick(combo, Qt::Key_Return);
        // Enter took the choice and left the sheet open.
        QTRY_COMPARE(list->GetItemText(24, 1), QStringLiteral("7"));
        // Had Enter gone on to the sheet's default button, the sheet would be closed here and the
        // binding list applied too early.
        QVERIFY(sheet.isVisible());
        sheet.OkButton()->click();
    });
    QVERIFY(m_frame->SendCommand(32865));
    QVERIFY(m_frame->DispatchKey(Qt::Key_7, Qt::NoModifier));
    QCOMPARE(triangles, 1);
    // The key was moved, not added: 2 no longer leads to the command, and the count stays at 1.
    QVERIFY(!m_frame->DispatchKey(Qt::Key_2, Qt::NoModifier));
    QCOMPARE(triangles, 1);
    QCOMPARE(ParseKeyBindings(readFile(KeyBindingFilePath())).bindings, g_keyBindings);
}

void TestSettingsSheet::menuOnlyCommandCanBeBound()
{
    startFrame();
    QVERIFY(m_frame->MenuOnlyDisabledCommands().contains(32989));
    int fineOutlines = 0;
    m_frame->SetCommandHandler(32989, [&] { ++fineOutlines; });
    // The command has a handler but a disabled menu entry. This separates the two paths: the key
    // press must run the handler while the action stays disabled, as checked below.
    m_frame->SetMenuOnlyDisabled(32989);
    whenSheetShown([](CPropSheetEx &sheet) {
        sheet.SetActivePage(2);
        auto *list = pageOf<CPropKeyBind>(sheet)->List();
        const int row = rowOf(list, QStringLiteral("精细勾勒处理"));
        // Rows from kDefaultKeyBindingCount on are offered commands, since the bindings in use
        // fill the rows before them.
        QVERIFY(row >= kDefaultKeyBindingCount);
        QVERIFY(rowOf(list, QStringLiteral("单词列表")) >= kDefaultKeyBindingCount);
        setCell(list, row, 1, QStringLiteral("F9"));
        setCell(list, row, 2, QStringLiteral("Shift"));
        sheet.OkButton()->click();
    });
    QVERIFY(m_frame->SendCommand(32865));
    // Only the command given a key joins the bindings.
    QCOMPARE(g_keyBindings.size(), kDefaultKeyBindingCount + 1);
    QCOMPARE(g_keyBindings.last().nCommand, 32989);
    m_frame->DispatchKey(Qt::Key_F9, Qt::ShiftModifier);
    QCOMPARE(fineOutlines, 1);
    QVERIFY(!m_frame->Action(32989)->isEnabled());
    // Bound now, it is listed as a binding, not offered again.
    int unbound = 0;
    for (const BindableCommand &c : m_frame->SettingsSheet()->OfferedCommands()) {
        unbound += std::none_of(g_keyBindings.cbegin(), g_keyBindings.cend(),
            [&](const KeyBinding &b) { return b.nCommand == c.id; });
    }
    // This action only looks and leaves the sheet open, so whenSheetShown cancels it and
    // SendCommand can return.
    whenSheetShown([unbound](CPropSheetEx &sheet) {
        sheet.SetActivePage(2);
        auto *list = pageOf<CPropKeyBind>(sheet)->List();
        QCOMPARE(list->GetItemCount(), kDefaultKeyBindingCount + 1 + unbound);
        QCOMPARE(rowOf(list, QStringLiteral("精细勾勒处理")), kDefaultKeyBindingCount);
        QCOMPARE(list->GetItemText(kDefaultKeyBindingCount, 1), QStringLiteral("F9"));
    });
    QVERIFY(m_frame->SendCommand(32865));
}

void TestSettingsSheet::typedLettersStayText_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("message"); // the binding's private message, 0 a command
    QTest::addColumn<bool>("actsInEdit");
    QTest::newRow("J") << int(Qt::Key_J) << 0 << 2032 << false;
    QTest::newRow("Q") << int(Qt::Key_Q) << 0 << 2033 << false;
    // Shift with a letter still types text, a capital Q, so it is held back in an edit field just
    // like the plain letter.
    QTest::newRow("Shift+Q") << int(Qt::Key_Q) << int(Qt::ShiftModifier) << 2033 << false;
    QTest::newRow("digit 2") << int(Qt::Key_2) << 0 << 0 << false;
    // A function key types nothing, so it acts even while an edit field has the focus; the same
    // goes for Ctrl with a letter below.
    QTest::newRow("F7") << int(Qt::Key_F7) << 0 << 0 << true;
    QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier) << 2031 << true;
}

void TestSettingsSheet::typedLettersStayText()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, message);
    QFETCH(bool, actsInEdit);
    startFrame();
    int acted = 0;
    if (message) {
        m_frame->SetMessageHandler(message, [&](int, int) { return ++acted; });
    } else {
        // The rows without a message share this branch, so both commands count into the same
        // variable and either key can be the one that acts.
        for (int id : { 32817, 32977 })
            m_frame->SetCommandHandler(id, [&] { ++acted; });
    }
    const auto mods = Qt::KeyboardModifiers(modifiers);
    // The frame is its parent and deletes it, so the test does not have to.
    auto *edit = new QLineEdit(m_frame);
    edit->show();
    edit->setFocus();
    // Focus may arrive only after events are processed, and whether a key counts as text depends
    // on it.
    QTRY_VERIFY(edit->hasFocus());
    m_frame->DispatchKey(key, mods);
    QCOMPARE(acted, actsInEdit ? 1 : 0);

    // Read-only text and other widgets do not take letters.
    edit->setReadOnly(true);
    m_frame->DispatchKey(key, mods);
    // The count runs on from the first press: J goes from 0 to 1, while F7 goes from 1 to 2.
    QCOMPARE(acted, actsInEdit ? 2 : 1);
}

void TestSettingsSheet::hideSingleTab()
{
    startFrame();
    QDockWidget *page = m_frame->PaneDock(Pane::PageView);
    QDockWidget *outline = m_frame->PaneDock(Pane::OutlineList);
    // No replacement title bar is present before the setting is turned on, so the one found later
    // was put there by OK.
    QVERIFY(!page->titleBarWidget());
    whenSheetShown([](CPropSheetEx &sheet) {
        pageOf<CPropPageBasic>(sheet)->m_chkHideSingleTab->setChecked(true);
        sheet.OkButton()->click();
    });
    QVERIFY(m_frame->SendCommand(32865));
    QVERIFY(g_hideSingleTab);
    // This value is kept in the section 界面, unlike the values in 设置 that the other tests read.
    QCOMPARE(iniValue(u"界面", u"HideSingleTab"), QStringLiteral("Yes"));
    // The page view stands alone; the outline list shares its place.
    QVERIFY(page->titleBarWidget());
    QVERIFY(!outline->titleBarWidget());
    // A second tab beside it brings the tabs back.
    m_frame->tabifyDockWidget(page, m_frame->PaneDock(Pane::InfoLabel));
    m_frame->PaneDock(Pane::InfoLabel)->show();
    // Retried because the title bar is put back only when later events are processed, not within
    // the calls above.
    QTRY_VERIFY(!page->titleBarWidget());
}

// Supplies main with an application object and runs the private slots as tests. The moc output has
// to be included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestSettingsSheet)
#include "tst_settingssheet.moc"
