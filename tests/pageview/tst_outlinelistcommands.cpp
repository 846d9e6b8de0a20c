// The outline commands without a window: the outline list's menu, the page
// view's commands on one outline and the overlap check, against a real
// outline list and script list and a host that answers from a script.

#include "helper_shapes.h"
#include "script/helper_scriptrows.h"

#include "pageview/outlinecommands.h"
#include "pageview/outlinefiles.h"
#include "pageview/outlinelist.h"
#include "pageview/pagestate.h"
#include "script/scriptlist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

// Runs COutlineCommands against a real outline list and script list while a fake host takes the
// place of the window. A test fills the list through add(), scripts the host's replies, calls one
// command, then compares the list's cells with what the host recorded. Messages, dialogs, repaints
// and saves all end in ScriptedHost, so a command's visible effects can be read from its fields.
// init() rebuilds these objects before each test and data row, so counts and rows begin afresh.
// ShapesOverlap is also checked directly, from a table of shape pairs.
Q_DECLARE_METATYPE(ShapeGeometry)

namespace {

// Passes the corners on in the order given, so a test can name the far corner first.
ShapeGeometry rect(int x1, int y1, int x2, int y2)
{
    return RectangleShape(x1, y1, x2, y2);
}

// Plays the window for COutlineCommands: each call is written down in a public field, and dialogs
// are answered from values the test set beforehand. Nothing is cleared between commands, so a test
// that runs several either clears a list itself or compares running totals.
class ScriptedHost : public OutlineCommandsHost
{
public:
    int showMessage(const QString &text, unsigned type, const QString &caption, bool) override
    {
        texts << text;
        captions << caption;
        types << type;
        // Scripted answers are used up in order, one per message. With none left, a plain Ok
        // message gets IdOk and everything else IdNo, so a question the test did not expect counts
        // as refused.
        if (!answers.isEmpty())
            return answers.takeFirst();
        return (type & 0xF) == Ok ? IdOk : IdNo;
    }
    OutlineCommandState State() const override { return state; }
    bool RunRegionDialog(OutlineRecord *record) override
    {
        // The record is copied before the answer overwrites it, so shownRecords holds what the
        // command offered, even when the dialog is cancelled.
        shownRecords << *record;
        if (!regionAnswer)
            return false;
        *record = *regionAnswer;
        return true;
    }
    bool RunRenumberDialog(int *mainNumber, int *subNumber, bool *resort) override
    {
        // QPoint serves as a plain pair here: x is the main number, y the sub number. The pair
        // offered is noted first; on Cancel the three outputs stay untouched.
        renumberAsked << QPoint(*mainNumber, *subNumber);
        if (!renumberOk)
            return false;
        *mainNumber = renumberTo.x();
        *subNumber = renumberTo.y();
        *resort = renumberResort;
        return true;
    }
    void ShowVoices(const QList<QPair<QString, QString>> &list, const QString &ids) override
    {
        voices = list;
        voiceIds = ids;
        ++voiceDialogs;
    }
    void PlayFile(const QString &path) override { played << path; }
    void SetModified() override { ++modified; }
    void AutoSave() override { ++autoSaves; }
    void Repaint() override { ++repaints; }
    void CancelEdits() override { ++cancels; }
    void RemoveToolTip(const PixelRect &box, bool all) override
    {
        // The box is ignored when all is set, so clearing the whole list shows up in
        // allTipsRemoved and not as an entry in tipBoxes.
        if (all)
            ++allTipsRemoved;
        else
            tipBoxes << box;
    }
    void ShowNextOutlineInfo(int row) override { nextInfoRows << row; }
    void SelectRow(int row) override { selected << row; }

    // Handed out by State() as it stands, so a test can switch mode or section between two
    // commands by assigning to it.
    OutlineCommandState state;
    QList<int> answers;
    QStringList texts;
    QStringList captions;
    QList<unsigned> types;
    // Empty means the region dialog is cancelled, which is the default.
    std::optional<OutlineRecord> regionAnswer;
    QList<OutlineRecord> shownRecords;
    // False means the renumber dialog is cancelled; renumberTo and renumberResort count only once
    // this is true.
    bool renumberOk = false;
    QPoint renumberTo;
    bool renumberResort = true;
    QList<QPoint> renumberAsked;
    QList<QPair<QString, QString>> voices;
    QString voiceIds;
    int voiceDialogs = 0;
    QStringList played;
    int modified = 0;
    int autoSaves = 0;
    int repaints = 0;
    int cancels = 0;
    int allTipsRemoved = 0;
    QList<PixelRect> tipBoxes;
    QList<int> nextInfoRows;
    QList<int> selected;
};

} // namespace

// Qt Test runs the private slots as tests, apart from init(), which it calls before each of them,
// and the _data slots, which supply the rows for the test of the same name. add() and numbers()
// are outside the slots section and so are not run as tests.
class TestOutlineListCommands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void shapesOverlap_data();
    void shapesOverlap();
    void intersectionCheck();
    void deleteSelected_data();
    void deleteSelected();
    void changesInPlace();
    void shiftedNumbersAreSavedInOrder();
    void modifyOutline();
    void editNumber_data();
    void editNumber();
    void deleteOneOutline();
    void clearAll();
    void voices();

private:
    int add(int mainNumber, int subNumber, const ShapeGeometry &shape, int side = LeftSide,
        const QString &attribute = QString(), const QString &voice = QString(),
        const QString &text = QString());
    QStringList numbers() const;

    std::unique_ptr<COutlineList> m_list;
    std::unique_ptr<CScriptList> m_script;
    std::unique_ptr<ScriptedHost> m_host;
    // Built on the other three objects and declared after them, so at the end it is destroyed
    // before the list, script and host it works on.
    std::unique_ptr<COutlineCommands> m_commands;
};

void TestOutlineListCommands::init()
{
    m_list = std::make_unique<COutlineList>();
    m_script = std::make_unique<CScriptList>();
    m_host = std::make_unique<ScriptedHost>();
    m_commands = std::make_unique<COutlineCommands>(*m_list, *m_script, *m_host);
    // These globals outlive a test, unlike the objects above. modifyOutline(), for one, leaves
    // g_curOutline at number 5, which the next test must not inherit.
    g_workMode = StudyMode;
    g_curOutline = OutlineRecord();
}

// Inserts a visible outline and hands back the result of InsertOutline. The number travels in the
// key and not in the record, whose own number field is left as constructed.
int TestOutlineListCommands::add(int mainNumber, int subNumber, const ShapeGeometry &shape,
    int side, const QString &attribute, const QString &voice, const QString &text)
{
    OutlineRecord record;
    record.geo = shape;
    record.nSide = side;
    // Visible is the starting point for the toggles in changesInPlace(): one toggle gives 0, two
    // give 1 again.
    record.bShow = 1;
    return m_list->InsertOutline(
        OutlineKey::fromParts(mainNumber, subNumber), attribute, voice, text, record, false);
}

// Reads the number cells from top to bottom, so one comparison checks both the numbers and the row
// order. A sub number of 0 is not shown: 1 and 0 read "1", 3 and 1 read "3.1".
QStringList TestOutlineListCommands::numbers() const
{
    QStringList out;
    for (int row = 0; row < m_list->GetItemCount(); ++row)
        out << m_list->GetItemText(row, COutlineList::NumberColumn);
    return out;
}

void TestOutlineListCommands::shapesOverlap_data()
{
    // Test data travels in QVariant, which is why ShapeGeometry is declared as a metatype at the
    // top.
    QTest::addColumn<ShapeGeometry>("a");
    QTest::addColumn<ShapeGeometry>("b");
    QTest::addColumn<bool>("overlap");
    QTest::newRow("corner inside") << rect(0, 0, 100, 100) << rect(50, 50, 150, 150) << true;
    QTest::newRow("one inside the other") << rect(0, 0, 100, 100) << rect(20, 20, 40, 40) << true;
    // A tall bar across a wide bar: no corner of either lies in the other.
    QTest::newRow("crossing bars") << rect(40, 0, 60, 200) << rect(0, 80, 200, 120) << true;
    QTest::newRow("corners given the other way")
        << rect(60, 200, 40, 0) << rect(200, 120, 0, 80) << true;
    // Borders count as part of the shape: both rectangles own x = 100, so they overlap. In the
    // next row the second one starts at 101 and they do not.
    QTest::newRow("shared border") << rect(0, 0, 100, 100) << rect(100, 0, 200, 100) << true;
    QTest::newRow("apart") << rect(0, 0, 100, 100) << rect(101, 0, 200, 100) << false;
    // Centred on x = 150 with a half width of 50, the ellipse has a box that begins at x = 100,
    // exactly on the rectangle's right border.
    QTest::newRow("rectangle, ellipse touching boxes")
        << rect(0, 0, 100, 100) << EllipseShape(150, 50, 50, 20) << true;
    QTest::newRow("ellipse, ellipse apart")
        << EllipseShape(0, 0, 10, 10) << EllipseShape(50, 0, 10, 10) << false;
    // The ellipse plainly covers part of the triangle, yet the expected answer is false: this pair
    // of kinds is reported as not overlapping wherever the shapes lie. The polygon and ellipse row
    // at the end fixes the same rule.
    QTest::newRow("triangle, ellipse never")
        << PolygonShape(ShapeTriangle, { { 0, 0 }, { 100, 0 }, { 0, 100 } })
        << EllipseShape(10, 10, 30, 30) << false;
    // The edge from (50, 50) to (200, 50) leaves the rectangle at x = 100.
    QTest::newRow("triangle edge crosses rectangle")
        << PolygonShape(ShapeTriangle, { { 50, 50 }, { 200, 50 }, { 50, 200 } })
        << rect(0, 0, 100, 100) << true;
    // The slanted edge runs along x + y = 200, while the rectangle's nearest corner gives 90 + 90
    // = 180 and stays outside. The triangle's box, 0 to 200 both ways, does cover the rectangle,
    // so comparing boxes alone would wrongly report an overlap.
    QTest::newRow("triangle apart from rectangle, boxes meeting")
        << PolygonShape(ShapeTriangle, { { 200, 0 }, { 200, 200 }, { 0, 200 } })
        << rect(0, 0, 90, 90) << false;
    QTest::newRow("polygon edge crosses rectangle")
        << PolygonShape(ShapePolygon, { { 50, 50 }, { 150, 50 }, { 150, 150 }, { 50, 150 } })
        << rect(0, 0, 100, 100) << true;
    QTest::newRow("polygon, ellipse never")
        << PolygonShape(ShapePolygon, { { 0, 0 }, { 100, 0 }, { 100, 100 }, { 0, 100 } })
        << EllipseShape(50, 50, 10, 10) << false;
}

void TestOutlineListCommands::shapesOverlap()
{
    QFETCH(ShapeGeometry, a);
    QFETCH(ShapeGeometry, b);
    QFETCH(bool, overlap);
    QCOMPARE(ShapesOverlap(a, b), overlap);
    // Swapping the arguments must not change the result, so each data row covers both orders of
    // its two kinds of shape.
    QCOMPARE(ShapesOverlap(b, a), overlap);
}

// CheckOutlineIntersection returns true when the change must be dropped and false when it may go
// on. The probe, 40 to 80 both ways, meets outlines 1, 2 and 3 on the left side; outline 4 covers
// it too but lies on the right side and must not be asked about.
void TestOutlineListCommands::intersectionCheck()
{
    add(1, 0, rect(0, 0, 100, 100));
    add(2, 0, rect(50, 50, 150, 150));
    add(3, 0, rect(60, 60, 70, 70));
    add(4, 0, rect(0, 0, 500, 500), RightSide);
    const ShapeGeometry probe = rect(40, 40, 80, 80);

    // Yes to the first overlap: the others are not asked about.
    m_host->answers = { OutlinePrompter::IdYes };
    QVERIFY(!m_commands->CheckOutlineIntersection(probe, OutlineKey::fromParts(9, 0), LeftSide));
    QCOMPARE(m_host->texts, QStringList { "勾勒号9-0与勾勒号1相交，是否继续?" });
    QCOMPARE(m_host->captions.first(), QStringLiteral("提示"));

    // No drops the change; the row of the same number is not compared.
    m_host->texts.clear();
    m_host->answers = { OutlinePrompter::IdNo };
    // Under number 1 the row of outline 1 is skipped, so the first overlap found is outline 2, and
    // the answer No turns the result to true.
    QVERIFY(m_commands->CheckOutlineIntersection(probe, OutlineKey::fromParts(1, 0), LeftSide));
    QCOMPARE(m_host->texts, QStringList { "勾勒号1-0与勾勒号2相交，是否继续?" });

    // The row being changed is passed over under any number.
    m_host->texts.clear();
    // The box lies inside outline 4, which is row 3, the last argument. Number 7 matches no row,
    // so only that row index can keep the question from being asked.
    QVERIFY(!m_commands->CheckOutlineIntersection(
        rect(200, 200, 300, 300), OutlineKey::fromParts(7, 0), RightSide, 3));
    QVERIFY(m_host->texts.isEmpty());

    // Quiz outlines are never checked; a main number 0 is named once.
    m_host->state.workMode = QuizMode;
    QVERIFY(!m_commands->CheckOutlineIntersection(probe, OutlineKey::fromParts(9, 0), LeftSide));
    QVERIFY(m_host->texts.isEmpty());
    m_host->state.workMode = StudyMode;
    // No answer is queued, so an overlap question would get No and make the result true. False,
    // with a single text, shows that the message about numbering from 1 took the place of the
    // overlap questions.
    QVERIFY(!m_commands->CheckOutlineIntersection(probe, OutlineKey::fromParts(0, 0), LeftSide));
    QCOMPARE(m_host->texts, QStringList { "主勾勒序号应该从1开始!" });
}

void TestOutlineListCommands::deleteSelected_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("left");
    // The queued Yes is never fetched here; it would delete something if a question were asked
    // after all.
    QTest::newRow("nothing selected asks nothing") << QList<int>() << int(OutlinePrompter::IdYes)
                                                   << QString() << QStringList { "1", "2", "3.1" };
    QTest::newRow("one") << QList<int> { 2 } << int(OutlinePrompter::IdYes) << "确定删除勾勒区:3.1"
                         << QStringList { "1", "2" };
    // Rows 0 and 2 are positions before any removal. Taking out row 0 first would move 3.1 up to
    // row 1, so the deletion has to allow for the shift; "2" being left shows that both intended
    // rows went.
    QTest::newRow("two, in any order") << QList<int> { 0, 2 } << int(OutlinePrompter::IdYes)
                                       << "确定删除勾勒2个勾勒区?" << QStringList { "2" };
    QTest::newRow("answered No") << QList<int> { 0, 1 } << int(OutlinePrompter::IdNo)
                                 << "确定删除勾勒2个勾勒区?" << QStringList { "1", "2", "3.1" };
}

void TestOutlineListCommands::deleteSelected()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(QStringList, left);
    add(1, 0, rect(0, 0, 10, 10));
    add(2, 0, rect(20, 20, 30, 30));
    add(3, 1, rect(40, 40, 50, 50));
    m_host->answers = { answer };
    m_commands->OnListDeleteSelected(selected);
    QCOMPARE(m_host->texts, question.isEmpty() ? QStringList() : QStringList { question });
    QCOMPARE(numbers(), left);
    // The list starts with three rows, so fewer than three expected ones means the deletion went
    // through. Only then may the host hear of a change, a save or cancelled edits.
    const bool deleted = left.size() < 3;
    QCOMPARE(m_host->modified > 0, deleted);
    QCOMPARE(m_host->autoSaves > 0, deleted);
    QCOMPARE(m_host->cancels > 0, deleted);
    // One tool tip box is removed per deleted row, and none when the answer was No.
    QCOMPARE(m_host->tipBoxes.size(), 3 - left.size());
}

void TestOutlineListCommands::changesInPlace()
{
    add(1, 0, rect(10, 20, 110, 60));
    add(4, 2, rect(0, 0, 5, 5), RightSide);
    add(6, 0, rect(0, 0, 5, 5));
    // A side that is neither 1 nor 2 is written straight into the cell, to show that swapping
    // sides leaves such a value alone.
    m_list->SetItemText(2, COutlineList::SideColumn, QStringLiteral("3"));

    m_commands->OnListSwapSides({ 0, 1, 2 });
    QCOMPARE(m_list->GetItemText(0, COutlineList::SideColumn), QStringLiteral("2"));
    QCOMPARE(m_list->GetItemText(1, COutlineList::SideColumn), QStringLiteral("1"));
    QCOMPARE(m_list->GetItemText(2, COutlineList::SideColumn), QStringLiteral("3"));

    // Each corner trades its x for its y: (10, 20) to (110, 60) becomes (20, 10) to (60, 110).
    m_commands->OnListSwapXY({ 0 });
    QCOMPARE(COutlineList::ParseShapeText(m_list->GetItemText(0, COutlineList::GeometryColumn)),
        rect(20, 10, 60, 110));

    m_commands->OnListToggleShow({ 0, 1 });
    m_commands->OnListToggleShow({ 0 });
    QCOMPARE(m_list->GetItemText(0, COutlineList::ShowColumn), QStringLiteral("1"));
    QCOMPARE(m_list->GetItemText(1, COutlineList::ShowColumn), QStringLiteral("0"));

    // 4.2 becomes 5.2 where it stands; without an anchor nothing changes.
    m_commands->OnListShiftNumbers({ 1 }, 1, 1);
    QCOMPARE(numbers(), (QStringList { "1", "5.2", "6" }));
    m_commands->OnListShiftNumbers({ 1 }, -1, 1);
    QCOMPARE(numbers(), (QStringList { "1", "5.2", "6" }));
    // Rows 0 and 2 each drop by one, 1 to 0 and 6 to 5, while row 1 is not selected and keeps 5.2.
    // Shifting does not stop at 1.
    m_commands->OnListShiftNumbers({ 0, 2 }, 0, -1);
    QCOMPARE(numbers(), (QStringList { "0", "5.2", "5" }));
    // One SetModified per command that changed something: the side swap, the coordinate swap, two
    // toggles and two shifts. The shift without an anchor adds none.
    QCOMPARE(m_host->modified, 6);
}

void TestOutlineListCommands::shiftedNumbersAreSavedInOrder()
{
    QTemporaryDir dir;
    add(1, 0, rect(0, 0, 10, 10));
    add(2, 0, rect(20, 0, 30, 10));
    add(3, 0, rect(40, 0, 50, 10));
    // 1 becomes 3, 3 becomes 2... by two steps: the list keeps its order.
    m_commands->OnListShiftNumbers({ 0 }, 0, 1);
    m_commands->OnListShiftNumbers({ 0 }, 0, 1);
    // Row 2 still holds number 3 at this point, because shifting does not re-sort; the step of -1
    // makes it a second 2.
    m_commands->OnListShiftNumbers({ 2 }, 2, -1);
    QCOMPARE(numbers(), (QStringList { "3", "2", "2" }));
    const QString path = dir.filePath(QStringLiteral("page.oli"));
    PageGrid grids[2];
    // The rows stand as 3, 2, 2 in the list, but the file read back below must hold 2, 2, 3:
    // saving sorts by number. The left edges, 20 and 40, tell the two equal numbers apart.
    QVERIFY(m_list->SaveOutlineFiles(path, QString(), StudyMode, true, grids));
    OutlineFileContent content;
    QString error;
    QVERIFY2(ReadOutlineFile(path, &content, &error), qPrintable(error));
    QCOMPARE(content.records.size(), 3);
    QCOMPARE(content.records[0].key().mainNumber(), 2);
    QCOMPARE(content.records[0].geo.nLeft, qint16(20)); // equal numbers keep their order
    QCOMPARE(content.records[1].key().mainNumber(), 2);
    QCOMPARE(content.records[1].geo.nLeft, qint16(40));
    QCOMPARE(content.records[2].key().mainNumber(), 3);
}

void TestOutlineListCommands::modifyOutline()
{
    add(1, 0, rect(0, 0, 10, 10), LeftSide, "attr1", "v1", "one");
    add(2, 0, rect(100, 100, 200, 200), LeftSide, "attr2", "v2", "two");
    add(3, 0, rect(300, 300, 400, 400), LeftSide, "attr3", "v3", "three");

    // Cancel changes nothing; the dialog saw the row's outline.
    m_commands->OnListModifyOutline(0);
    QCOMPARE(m_host->shownRecords.size(), 1);
    QCOMPARE(m_host->shownRecords[0].key(), OutlineKey::fromParts(1, 0));
    QCOMPARE(m_host->shownRecords[0].geo, rect(0, 0, 10, 10));
    QCOMPARE(m_host->shownRecords[0].nSide, qint32(LeftSide));
    QCOMPARE(m_host->modified, 0);

    // A new number and a box over its own old place: no question about
    // itself, and the row moves to its sorted place with its cells.
    OutlineRecord changed = m_host->shownRecords[0];
    changed.nNumber = OutlineKey::fromParts(5, 0).value;
    // The new box overlaps the old one, 0 to 10, so comparing the row with itself would raise a
    // question.
    changed.geo = rect(2, 2, 12, 12);
    m_host->regionAnswer = changed;
    m_commands->OnListModifyOutline(0);
    QVERIFY(m_host->texts.isEmpty());
    QCOMPARE(numbers(), (QStringList { "2", "3", "5" }));
    QCOMPARE(m_list->GetItemText(2, COutlineList::AttributeColumn), QStringLiteral("attr1"));
    QCOMPARE(m_list->GetItemText(2, COutlineList::VoiceColumn), QStringLiteral("v1"));
    QCOMPARE(m_list->GetItemText(2, COutlineList::TextColumn), QStringLiteral("one"));
    QCOMPARE(COutlineList::ParseShapeText(m_list->GetItemText(2, COutlineList::GeometryColumn)),
        changed.geo);
    // The selection follows the outline from row 0 to its new row 2.
    QCOMPARE(m_host->selected.last(), 2);
    QCOMPARE(m_host->modified, 1);
    QCOMPARE(m_host->autoSaves, 1);
    QCOMPARE(g_curOutline.key(), OutlineKey::fromParts(5, 0));

    // Moved onto outline 2 and answered No: the row stays as it was.
    changed.geo = rect(150, 150, 160, 160);
    m_host->regionAnswer = changed;
    m_host->answers = { OutlinePrompter::IdNo };
    m_commands->OnListModifyOutline(2);
    QCOMPARE(m_host->texts, QStringList { "勾勒号5-0与勾勒号2相交，是否继续?" });
    QCOMPARE(COutlineList::ParseShapeText(m_list->GetItemText(2, COutlineList::GeometryColumn)),
        rect(2, 2, 12, 12));
    // Still the single change from before: a refused modification must not be reported as one.
    QCOMPARE(m_host->modified, 1);
}

void TestOutlineListCommands::editNumber_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("resort");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("message");
    // Number 9 is nowhere in the script that editNumber() fills in, yet it is accepted: with
    // re-sorting on, the script does not decide.
    QTest::newRow("re-sorted") << int(StudyMode) << true << QPoint(9, 0)
                               << QStringList { "2", "4", "9" } << QString();
    QTest::newRow("in place, in the script")
        << int(StudyMode) << false << QPoint(7, 1) << QStringList { "7.1", "2", "4" } << QString();
    // Number 8 does exist in the script, but only in the quiz section. In study mode it counts as
    // missing, so the number is refused and the list keeps its rows.
    QTest::newRow("in place, not in the script")
        << int(StudyMode) << false << QPoint(8, 0) << QStringList { "1", "2", "4" }
        << "勾勒号不存在!请重新修改";
    QTest::newRow("quiz section") << int(QuizMode) << false << QPoint(8, 0)
                                  << QStringList { "8", "2", "4" } << QString();
    QTest::newRow("cut-out looks nowhere")
        << int(CutOutMode) << false << QPoint(12, 0) << QStringList { "12", "2", "4" } << QString();
}

void TestOutlineListCommands::editNumber()
{
    QFETCH(int, mode);
    QFETCH(bool, resort);
    QFETCH(QPoint, to);
    QFETCH(QStringList, expected);
    QFETCH(QString, message);
    // The section heads are entries 0 and 3, the two positions given in the state below. Numbers 1
    // and 7.1 belong to the page's section, 8 to the quiz section.
    fillScript(*m_script, { "page|||p1", "1", "7.1", "quiz|||p1-p1", "8" });
    m_host->state = { mode, 0, 3 };
    add(1, 0, rect(0, 0, 10, 10), LeftSide, "a", "v", "t");
    add(2, 0, rect(20, 0, 30, 10));
    add(4, 0, rect(40, 0, 50, 10));
    m_host->renumberOk = true;
    m_host->renumberTo = to;
    m_host->renumberResort = resort;
    m_commands->EditOutlineNumber(0);
    QCOMPARE(m_host->renumberAsked, QList<QPoint> { QPoint(1, 0) });
    QCOMPARE(numbers(), expected);
    QCOMPARE(m_host->texts, message.isEmpty() ? QStringList() : QStringList { message });
    QCOMPARE(m_host->autoSaves, message.isEmpty() ? 1 : 0);
    // The moved row keeps its cells.
    const int moved = m_list->FindRow(to.x(), to.y());
    if (message.isEmpty())
        QCOMPARE(m_list->GetItemText(moved, COutlineList::AttributeColumn), QStringLiteral("a"));
}

void TestOutlineListCommands::deleteOneOutline()
{
    add(1, 0, rect(0, 0, 10, 10));
    add(3, 0, rect(20, 30, 40, 50));
    // A row of -1, no outline, must end before any question is put.
    m_commands->DeleteOutlineRow(-1);
    QVERIFY(m_host->texts.isEmpty());
    m_host->answers = { OutlinePrompter::IdNo };
    m_commands->DeleteOutlineRow(1);
    QCOMPARE(m_host->texts, QStringList { "确定删除勾勒区:3" });
    QCOMPARE(m_host->captions, QStringList { "确定" });
    // The low four bits of the type hold the buttons; the rest is masked off so that other flags
    // do not matter.
    QCOMPARE(m_host->types.first() & 0xF, unsigned(OutlinePrompter::YesNoCancel));
    QCOMPARE(m_list->GetItemCount(), 2);
    m_host->answers = { OutlinePrompter::IdYes };
    m_commands->DeleteOutlineRow(1);
    QCOMPARE(numbers(), QStringList { "1" });
    QCOMPARE(m_host->tipBoxes, (QList<PixelRect> { { 20, 30, 40, 50 } }));
    // With the last of two rows gone, the outline reported as next is the one before it, row 0.
    QCOMPARE(m_host->nextInfoRows, QList<int> { 0 });
    QCOMPARE(m_host->modified, 1);
    QCOMPARE(m_host->autoSaves, 1);
    QCOMPARE(m_host->cancels, 1);
}

void TestOutlineListCommands::clearAll()
{
    add(1, 0, rect(0, 0, 10, 10));
    m_host->answers = { OutlinePrompter::IdNo };
    m_commands->OnListClear();
    QCOMPARE(m_list->GetItemCount(), 1);
    QCOMPARE(m_host->captions, QStringList { "请先选择" });
    m_host->answers = { OutlinePrompter::IdYes };
    m_commands->OnListClear();
    QCOMPARE(m_list->GetItemCount(), 0);
    QCOMPARE(m_host->allTipsRemoved, 1);
    QCOMPARE(m_host->modified, 1);
    // Clearing marks the page as modified but does not save it by itself, unlike deleting a single
    // outline.
    QCOMPARE(m_host->autoSaves, 0);
}

void TestOutlineListCommands::voices()
{
    QTemporaryDir dir;
    // The trailing slash matters: the paths below are made by plain concatenation.
    const QString folder = dir.path() + u'/';
    QDir().mkpath(folder + QStringLiteral("eng"));
    for (const char *name : { "eng/hello.mp3", "eng/more.wav" }) {
        QFile file(folder + QString::fromLatin1(name));
        // Empty files will do, since the host only notes the path and plays nothing.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    m_script->SetProjectFolder(folder);
    // Rows without a number continue the one above, so number 1 owns three lines: one with hello,
    // one with more and one with no voice. The line of number 2 must stay out of its list.
    fillScript(
        *m_script, { "page|||p1", "1||Hi||hello", "||Again||more", "||Last||", "2||x||missing" });
    add(1, 0, rect(0, 0, 10, 10), LeftSide, QString(), "hello");
    add(2, 0, rect(20, 0, 30, 10));

    m_commands->OnListPlayVoice(0);
    QCOMPARE(m_host->played, QStringList { folder + "eng/hello.mp3" });
    m_commands->OnListPlayVoice(1);
    QCOMPARE(m_host->texts, QStringList { "该勾勒区未挂语音!" });

    // Without the page's section there is nothing to list.
    m_host->texts.clear();
    // Section -1 means the page has none in the script. The 0 in the last place must not be used
    // instead, as that one belongs to quiz mode.
    m_host->state = { StudyMode, -1, 0 };
    m_commands->OnListShowVoices(0);
    QCOMPARE(m_host->texts, QStringList { "未找到勾勒脚本！" });
    QCOMPARE(m_host->voiceDialogs, 0);

    m_host->state = { StudyMode, 0, -1 };
    m_commands->OnListShowVoices(0);
    QCOMPARE(m_host->voiceDialogs, 1);
    // The line without a voice still takes a place, as "null" in the ids and with an empty path in
    // the list, so both keep three entries in step.
    QCOMPARE(m_host->voiceIds, QStringLiteral("hello;more;null"));
    QCOMPARE(m_host->voices.size(), 3);
    // The script gives the id without folder or extension; the file is found under eng, here as
    // wav and above as mp3.
    QCOMPARE(m_host->voices[1].second, folder + "eng/more.wav");
    QCOMPARE(m_host->voices[2].second, QString());
}

// Supplies main() and runs the slots. The moc include after it is needed because a class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestOutlineListCommands)
#include "tst_outlinelistcommands.moc"
