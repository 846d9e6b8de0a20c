// The region, voices and renumber dialogs on screen (offscreen): what they
// show for an outline, how changing the shape converts its points, the box OK
// stores, and their letter keys.

#include "pageview/widgets/outlinedialogs.h"

#include "pageview/outlineprompter.h"
#include "pageview/shapegeometry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

// Both types travel through test data columns, and QFETCH can only bring them back if the
// meta-type system knows them.
Q_DECLARE_METATYPE(OutlineRecord)
Q_DECLARE_METATYPE(PixelRect)

namespace {

// Answers OK at once and keeps what would have been shown, so no message box blocks a test. Text
// and caption are added together, so equal indexes belong to the same message.
class RecordingPrompter : public OutlinePrompter
{
public:
    int showMessage(const QString &text, unsigned, const QString &caption, bool) override
    {
        texts << text;
        captions << caption;
        return IdOk;
    }
    QStringList texts;
    QStringList captions;
};

// Builds a record with a fixed number, side and grid origin. The list may stop early but must not
// exceed the nine slots of fields. The angle comes fifth, so a triangle has to pass it before its
// third point.
OutlineRecord record(int type, std::initializer_list<int> values)
{
    // values: x1, y1, x2, y2, angle, x3, y3, x4, y4
    OutlineRecord r;
    // Main number 12, sub number 3; regionShowsRecord() expects the dialog to split the key into
    // these two again.
    r.nNumber = OutlineKey::fromParts(12, 3).value;
    r.nSide = RightSide;
    r.nGridLeft = 7;
    r.bShow = 1;
    r.geo.nType = qint16(type);
    qint16 *fields[] = { &r.geo.nX1, &r.geo.nY1, &r.geo.nX2, &r.geo.nY2, &r.geo.nAngle, &r.geo.nX3,
        &r.geo.nY3, &r.geo.nX4, &r.geo.nY4 };
    int i = 0;
    for (int v : values)
        *fields[i++] = qint16(v);
    return r;
}

// Edits are found by object name, "edit" plus the control id. The result is used unchecked, so the
// id must exist in the dialog.
QString field(const QDialog &dialog, int id)
{
    return dialog.findChild<QLineEdit *>(QStringLiteral("edit%1").arg(id))->text();
}

// Puts the text in without key events, so neither focus nor the dialog's letter keys play a part.
// Tests about those send keys instead.
void setField(const QDialog &dialog, int id, int value)
{
    dialog.findChild<QLineEdit *>(QStringLiteral("edit%1").arg(id))
        ->setText(QString::number(value));
}

} // namespace

class TestOutlineDialogs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void regionShowsRecord();
    void polygonKeepsItsType();
    void shapeChangeConvertsPoints();
    void triangleAsksForThirdPoint();
    void boxOnOk_data();
    void boxOnOk();
    void boxIsOnlyShown();
    void regionKeys_data();
    void regionKeys();
    void voicesDialog();
    void renumberDialog();
};

void TestOutlineDialogs::regionShowsRecord()
{
    COutlineRegionDlg dialog;
    dialog.SetOutline(record(ShapeRectangle, { 10, 20, 50, 80 }));
    dialog.show();
    QCOMPARE(field(dialog, 1034), QStringLiteral("12"));
    QCOMPARE(field(dialog, 1035), QStringLiteral("3"));
    QCOMPARE(field(dialog, 1043), QStringLiteral("50"));
    QCOMPARE(dialog.findChild<QLabel *>("label1050")->text(), QStringLiteral("左上"));
    // A rectangle has no third point, so that field is greyed, while the fourth point's field is
    // not shown.
    QVERIFY(!dialog.findChild<QLineEdit *>("edit1046")->isEnabled());
    QVERIFY(!dialog.findChild<QLineEdit *>("edit1045")->isEnabled());
    QVERIFY(!dialog.findChild<QLineEdit *>("edit1048")->isVisible());
    QVERIFY(dialog.findChild<QCheckBox *>("check1052")->isChecked());

    // OK keeps what the dialog does not show: side, grid origin.
    setField(dialog, 1034, 70000); // the main number keeps its low 16 bits
    dialog.findChild<QCheckBox *>("check1052")->setChecked(false);
    dialog.findChild<QPushButton *>("button1033")->click();
    QVERIFY(dialog.m_bOK);
    OutlineRecord out;
    // The pointer overload fills the caller's record and returns that same pointer.
    QCOMPARE(dialog.GetOutline(&out), &out);
    QCOMPARE(out.key(), OutlineKey::fromParts(70000 & 0xFFFF, 3));
    QCOMPARE(out.nSide, qint32(RightSide));
    QCOMPARE(out.nGridLeft, 7);
    QCOMPARE(out.bShow, 0);
}

void TestOutlineDialogs::polygonKeepsItsType()
{
    COutlineRegionDlg dialog;
    // The corners are (0, 0), (100, 10), (90, 80) and (5, 70); the fifth value is the angle.
    dialog.SetOutline(record(ShapePolygon, { 0, 0, 100, 10, 0, 90, 80, 5, 70 }));
    dialog.show();
    auto *combo = dialog.findChild<QComboBox *>("combo1036");
    QCOMPARE(combo->currentText(), QStringLiteral("多边形"));
    // The type of a polygon is fixed: its name is shown, but no other shape can be picked.
    QVERIFY(!combo->isEnabled());
    QVERIFY(dialog.findChild<QLineEdit *>("edit1048")->isVisible());
    QCOMPARE(field(dialog, 1049), QStringLiteral("70"));
    QCOMPARE(dialog.findChild<QLabel *>("label1050")->text(), QStringLiteral("第一个点"));
    // Moves the fourth corner from x = 5 to x = -4, which makes it the leftmost point and also
    // covers negative input.
    setField(dialog, 1048, -4);
    dialog.accept();
    const OutlineRecord out = dialog.GetOutline();
    QCOMPARE(out.geo.nType, qint16(ShapePolygon));
    QCOMPARE(out.geo.nX4, qint16(-4));
    // The box is worked out again from the edited corners: left from the fourth, right from the
    // second and bottom from the third.
    QCOMPARE(out.geo.nLeft, qint16(-4));
    QCOMPARE(out.geo.nRight, qint16(100));
    QCOMPARE(out.geo.nBottom, qint16(80));

    // The same dialog on a rectangle afterwards offers three shapes again.
    dialog.SetOutline(record(ShapeRectangle, { 0, 0, 1, 1 }));
    dialog.show();
    // The polygon entry is gone again, leaving rectangle, ellipse and triangle; no state from the
    // previous record may linger in the reused dialog.
    QCOMPARE(combo->count(), 3);
    QVERIFY(combo->isEnabled());
}

void TestOutlineDialogs::shapeChangeConvertsPoints()
{
    RecordingPrompter prompter;
    COutlineRegionDlg dialog;
    dialog.setPrompter(&prompter);
    dialog.SetOutline(record(ShapeRectangle, { 10, 20, 50, 80 }));
    dialog.show();
    auto *combo = dialog.findChild<QComboBox *>("combo1036");
    // The shape constants double as list indexes, so the order of the entries must follow them.
    combo->setCurrentIndex(ShapeEllipse);
    // The corners (10, 20) and (50, 80) become the centre (30, 50) and the half axes (50 - 10) / 2
    // = 20 and (80 - 20) / 2 = 30. The point fields change meaning with the shape, and so do their
    // labels.
    QCOMPARE(field(dialog, 1041), QStringLiteral("30"));
    QCOMPARE(field(dialog, 1042), QStringLiteral("50"));
    QCOMPARE(field(dialog, 1043), QStringLiteral("20"));
    QCOMPARE(field(dialog, 1044), QStringLiteral("30"));
    QCOMPARE(dialog.findChild<QLabel *>("label1051")->text(), QStringLiteral("长短半轴"));
    // The way back is centre minus and plus half axis: 30 - 20 = 10, 50 - 30 = 20, 30 + 20 = 50,
    // 50 + 30 = 80.
    combo->setCurrentIndex(ShapeRectangle);
    QCOMPARE(field(dialog, 1041), QStringLiteral("10"));
    QCOMPARE(field(dialog, 1042), QStringLiteral("20"));
    QCOMPARE(field(dialog, 1043), QStringLiteral("50"));
    QCOMPARE(field(dialog, 1044), QStringLiteral("80"));
    // Rectangle and ellipse convert into each other without loss here, so the user is not asked
    // for anything.
    QVERIFY(prompter.texts.isEmpty());
}

void TestOutlineDialogs::triangleAsksForThirdPoint()
{
    RecordingPrompter prompter;
    COutlineRegionDlg dialog;
    dialog.setPrompter(&prompter);
    dialog.SetOutline(record(ShapeRectangle, { 10, 20, 50, 80 }));
    dialog.show();
    auto *combo = dialog.findChild<QComboBox *>("combo1036");
    // Two corners do not give a third point, so the dialog asks for the coordinates and opens the
    // extra field.
    combo->setCurrentIndex(ShapeTriangle);
    QCOMPARE(prompter.texts, QStringList { "请设置点三点的坐标" });
    QVERIFY(dialog.findChild<QLineEdit *>("edit1046")->isEnabled());
    // A value that must not survive the change to an ellipse: the field is expected to go back to
    // 0 and be greyed.
    setField(dialog, 1046, 33);
    combo->setCurrentIndex(ShapeEllipse);
    QCOMPARE(prompter.texts.last(), QStringLiteral("请设置点椭圆的圆心和xy轴长"));
    QCOMPARE(field(dialog, 1046), QStringLiteral("0"));
    QVERIFY(!dialog.findChild<QLineEdit *>("edit1046")->isEnabled());
    combo->setCurrentIndex(ShapeTriangle);
    combo->setCurrentIndex(ShapeRectangle);
    // Only the latest message is compared; what the step to the triangle in between says is left
    // open.
    QCOMPARE(prompter.texts.last(), QStringLiteral("请设置点矩形的左上右下坐标"));
}

void TestOutlineDialogs::boxOnOk_data()
{
    QTest::addColumn<OutlineRecord>("in");
    QTest::addColumn<PixelRect>("box");
    // The corners come in as (50, 80) and (10, 20); the box must still have left below right and
    // top below bottom.
    QTest::newRow("rectangle given backwards")
        << record(ShapeRectangle, { 50, 80, 10, 20 }) << PixelRect { 10, 20, 50, 80 };
    // The fifth value is the angle, so the points are (0, 0), (10, 50) and (40, 5), which span 0
    // to 40 across and 0 to 50 down.
    QTest::newRow("triangle") << record(ShapeTriangle, { 0, 0, 10, 50, 0, 40, 5 })
                              << PixelRect { 0, 0, 40, 50 };
    // Centre plus and minus the half axes: 100 - 40 and 100 + 40 across, 100 - 10 and 100 + 10
    // down.
    QTest::newRow("upright ellipse")
        << record(ShapeEllipse, { 100, 100, 40, 10, 0 }) << PixelRect { 60, 90, 140, 110 };
    // With a tilt the longer half axis, 40, is used both ways. The square from 60 to 140 holds the
    // ellipse whatever its angle, though not tightly.
    QTest::newRow("tilted ellipse")
        << record(ShapeEllipse, { 100, 100, 40, 10, 30 }) << PixelRect { 60, 60, 140, 140 };
}

void TestOutlineDialogs::boxOnOk()
{
    QFETCH(OutlineRecord, in);
    QFETCH(PixelRect, box);
    COutlineRegionDlg dialog;
    dialog.SetOutline(in);
    dialog.show();
    dialog.accept();
    const ShapeGeometry g = dialog.GetOutline().geo;
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    QCOMPARE((PixelRect { g.nLeft, g.nTop, g.nRight, g.nBottom }), box);
    // Working out the box must leave the angle as it was given.
    QCOMPARE(g.nAngle, in.geo.nAngle);
}

void TestOutlineDialogs::boxIsOnlyShown()
{
    // The box fields take no typing (OK works the box out from the points),
    // so they must not look or act like the fields that do.
    COutlineRegionDlg dialog;
    dialog.SetOutline(record(ShapeRectangle, { 10, 20, 50, 80 }));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // An ordinary editable field, kept for comparing colours and as the expected target of Tab
    // below.
    const auto *point = dialog.findChild<QLineEdit *>("edit1041");
    for (int id : { 1037, 1038, 1039, 1040 }) {
        auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("edit%1").arg(id));
        QVERIFY(edit->isReadOnly());
        // The field takes the dialog's own background, so it looks like plain text rather than a
        // place to type.
        QCOMPARE(edit->palette().color(QPalette::Base), dialog.palette().color(QPalette::Window));
        QVERIFY(edit->palette().color(QPalette::Base) != point->palette().color(QPalette::Base));
        QVERIFY(!(edit->focusPolicy() & Qt::TabFocus));
        const QString before = edit->text();
        // Focus is forced past the tab order, so unchanged text means that the field itself
        // refuses input. Digits are typed because letters such as C and O close the region dialog.
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("99"));
        QCOMPARE(edit->text(), before);
    }
    // Tab goes from the sub number past the box to the first point.
    auto *sub = dialog.findChild<QLineEdit *>("edit1035");
    sub->setFocus();
    QTest::keyClick(sub, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), point);
}

void TestOutlineDialogs::regionKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("ok");
    QTest::newRow("C cancels") << int(Qt::Key_C) << false;
    QTest::newRow("O confirms") << int(Qt::Key_O) << true;
    QTest::newRow("Enter confirms") << int(Qt::Key_Return) << true;
    QTest::newRow("Space confirms") << int(Qt::Key_Space) << true;
}

void TestOutlineDialogs::regionKeys()
{
    QFETCH(int, key);
    QFETCH(bool, ok);
    COutlineRegionDlg dialog;
    dialog.SetOutline(record(ShapeRectangle, { 10, 20, 50, 80 }));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *edit = dialog.findChild<QLineEdit *>("edit1041");
    // The key has to arrive at a focused edit, the place where it could be mistaken for typing.
    edit->setFocus();
    // An edit not yet confirmed, 15 instead of the record's 10, tells the two ways of closing
    // apart.
    setField(dialog, 1041, 15);
    // The letter typed into an edit closes the dialog instead of being typed.
    QTest::keyClick(edit, Qt::Key(key));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.m_bOK, ok);
    QCOMPARE(dialog.result(), ok ? int(QDialog::Accepted) : int(QDialog::Rejected));
    // Still 15 in both cases: the key closed the dialog and left no character behind.
    QCOMPARE(edit->text(), QStringLiteral("15"));
    // OK takes over the edited 15, while cancelling leaves the 10 passed to SetOutline().
    QCOMPARE(dialog.GetOutline().geo.nX1, qint16(ok ? 15 : 10));
}

void TestOutlineDialogs::voicesDialog()
{
    RecordingPrompter prompter;
    QStringList played;
    // These outlive the inner block on purpose: the callbacks hold references to them, and the
    // stopper is called as late as the dialog's destruction.
    bool stopped = false;
    {
        COutlineVoicesDlg dialog;
        dialog.setPrompter(&prompter);
        dialog.setPlayer([&](const QString &path) { played << path; });
        dialog.setStopper([&] { stopped = true; });
        dialog.AddVoice(QStringLiteral("hello"), QStringLiteral("/p/eng/hello.mp3"));
        // An empty path stands for a voice whose file is missing; it is listed all the same.
        dialog.AddVoice(QStringLiteral("gone"), QString());
        dialog.show();
        auto *list = dialog.findChild<QTreeWidget *>("list1031");
        QCOMPARE(list->headerItem()->text(0), QStringLiteral("语音ID"));
        QCOMPARE(list->headerItem()->text(1), QStringLiteral("路径"));

        // No voice is selected when the dialog opens, so the button brings a message instead of
        // playing.
        dialog.findChild<QPushButton *>("button1032")->click();
        QCOMPARE(prompter.texts, QStringList { "请先选择要播放的语音" });
        QCOMPARE(prompter.captions, QStringList { "提示" });

        list->setCurrentItem(list->topLevelItem(1));
        dialog.OnPlay(); // a voice without a file plays nothing
        QVERIFY(played.isEmpty());
        // The current row is still "gone", so the path must come from the item carried by the
        // signal, not from the earlier selection.
        emit list->itemDoubleClicked(list->topLevelItem(0), 0);
        QCOMPARE(played, QStringList { "/p/eng/hello.mp3" });
        QVERIFY(!stopped);
    }
    // Leaving the block destroyed the dialog, and that alone must stop playback; playing a voice
    // had not called the stopper.
    QVERIFY(stopped);
}

void TestOutlineDialogs::renumberDialog()
{
    CRenumberOutlineDlg dialog;
    dialog.m_nMain = 4;
    dialog.m_nSub = 2;
    // Set to false on purpose: showing the dialog is expected to turn it on and tick the box,
    // whatever the caller put there.
    dialog.m_bResort = false;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *main = dialog.findChild<QLineEdit *>("edit1125");
    auto *check = dialog.findChild<QCheckBox *>("check1127");
    QCOMPARE(main->text(), QStringLiteral("4"));
    // The number is selected on opening, so typing 9 gives 9 and not 49.
    QCOMPARE(main->selectedText(), QStringLiteral("4"));
    QVERIFY(check->isChecked());
    QVERIFY(dialog.m_bResort);
    // Typing replaces the selected number.
    QTest::keyClicks(main, QStringLiteral("9"));
    // The flag follows the check box at once, before OK is pressed.
    check->click();
    QVERIFY(!dialog.m_bResort);
    dialog.accept();
    QVERIFY(dialog.m_bOK);
    // Read after accept(): the main number comes from the edited field, and the untouched sub
    // number keeps its value.
    QCOMPARE(dialog.m_nMain, 9);
    QCOMPARE(dialog.m_nSub, 2);
}

// Widgets, focus and key events need a full QApplication, unlike the classifier test, which runs
// without a GUI.
QTEST_MAIN(TestOutlineDialogs)
#include "tst_outlinedialogs.moc"
