/*
 * Drives a page navigator over a small script, with real picture and outline files in a temporary
 * folder, and checks which pages it opens, refuses or passes over and what it tells the user. Each
 * test builds a Fixture, which owns the pages, flags, script and outline list the navigator works
 * on, and a Frame, which plays the main window by recording requests and giving prepared answers.
 * Tests change the fixture's members between calls and read them back afterwards, since the
 * navigator shares that state. Functions ending in _data supply the rows that the test of the same
 * name fetches by column name.
 */
#include "app/commands.h"
#include "app/pagenavigator.h"
#include "app/projectopener.h"
#include "base/inifile.h"
#include "base/runlog.h"
#include "pageview/outlinefiles.h"
#include "pageview/outlinelist.h"
#include "pageview/pagepictures.h"
#include "platform/programfolder.h"
#include "platform/savefile.h"
#include "platform/sinks.h"
#include "project/bookinfo.h"
#include "script/scriptlist.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace {

// As a signed int this is -858993460, so it can't be mistaken for a page, nor for front matter
// such as p*1, which is -1. studySteps searches messages for its leading digits, and
// goToPageOutsideTheScript expects the navigator itself to hand out this very number when a script
// has no pages.
constexpr int kNone = int(0xCCCCCCCC);

// Pages 1 to 8 have pictures (page 9 has none); p2-p3, p4-p5, p6-p7 and p8-p9
// are pairs, p1 a single page. Page 4 and page 8 have quizzes; page 6 has a
// cut-out clip.
const char kScript[] = "page\t\t\tp1\n"
                       "1\tc0\tone\tEN\tOne\n"
                       "page\t\t\tp2-p3\n"
                       "1\tc0\ttwo\tEN,Word\tTwo\n"
                       "\tc1\t second\tcn\t\n"
                       "2\tc0\tthree\ten\tthree\n"
                       "3\tc0\tfour\ten\tfour\n"
                       "page\t\t\tp4-p5\n"
                       "1\tc0\tfive\ten\tfive\n"
                       "quiz\t\t\tp4-p4\n"
                       "1\tc0\tq\t\tq\n"
                       "page\t\t\tp6-p7\n"
                       "1\tc0\tsix\ten\tsix\tclip.png\n"
                       "page\t\t\tp8-p9\n"
                       "1\tc0\teight\ten\teight\n"
                       "quiz\t\t\tp8-p8\n"
                       "1\tc0\tq8\t\tq8\n";

// Builds a visible rectangle from (10, 10) to (50, 40), with the same corners in both the edge
// fields and the point fields. The mode given here only fills nMode; the file a record goes to is
// picked by the mode given to Fixture::writeOutlines, so a quiz outline needs it in both places.
OutlineRecord record(int mainNumber, int subNumber, int side, int mode = 0)
{
    OutlineRecord r;
    r.nNumber = OutlineKey::fromParts(mainNumber, subNumber).value;
    r.geo.nType = ShapeRectangle;
    r.geo.nLeft = r.geo.nX1 = 10;
    r.geo.nTop = r.geo.nY1 = 10;
    r.geo.nRight = r.geo.nX2 = 50;
    r.geo.nBottom = r.geo.nY2 = 40;
    r.nSide = side;
    r.nMode = mode;
    r.bShow = 1;
    return r;
}

// Creates the parent folder first, because tests write into oliFile before anything else has made
// it. A short or failed write ends the whole run through qFatal: the QtTest macros would only
// return from this helper, and the test would go on with a missing file.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The main frame as navigation sees it, with real page pictures behind
// loadPages.
class Frame : public PageNavigatorHost
{
public:
    // Queued answers are used up first. With none left, the low four bits of type decide: a plain
    // Ok box gets IdOk and every other box IdYes, so a question the test didn't prepare for is
    // agreed to and the turn goes on.
    int showMessage(const QString &text, unsigned type, const QString &caption, bool) override
    {
        messages.append(text);
        captions.append(caption);
        if (!answers.isEmpty())
            return answers.takeFirst();
        return (type & 0xF) == Ok ? IdOk : IdYes;
    }
    int askSaveOutlines() override { return saveAnswer; }
    void chooseStartPage(int lParam) override { startPageRequests.append(lParam); }
    // The request is noted before the pictures are tried, so loaded holds what the navigator asked
    // for even if the result differs. LoadPages works on a PagePairState filled from the fixture's
    // values, and its outcome is copied back afterwards; without that copy the navigator would
    // still see the old pair.
    int loadPages(int leftPage, int rightPage) override
    {
        loaded.append(QPoint(leftPage, rightPage));
        PagePairState pair { *left, *right, *showLeft, *showRight };
        const int result = pictures.LoadPages(leftPage, rightPage, context, pair, this, nullptr);
        *left = pair.leftPage;
        *right = pair.rightPage;
        *showLeft = pair.showLeft;
        *showRight = pair.showRight;
        return result;
    }
    void loadCompanionPages() override { ++companions; }
    void setStatusText(int pane, const QString &text) override { status[pane] = text; }
    QString statusText(int pane) const override { return status.value(pane); }
    void dropPendingEdit() override { ++droppedEdits; }
    void recoverOutlineFile(const QString &path) override { recoveries.append(path); }
    void openProject() override { ++openProjectRuns; }
    // A dialogPage of 0 plays the cancelled dialog. The arguments are kept either way, so a test
    // can check the offered range without choosing a page.
    bool runHookPageDialog(int first, int last, int start, int *page) override
    {
        dialogArgs = { first, last, start };
        *page = dialogPage;
        return dialogPage != 0;
    }

    CPagePictures pictures { nullptr };
    PagePairContext context;
    // These point into the Fixture that owns this frame and are null until its constructor sets
    // them. loadPages dereferences all four without a check, so a Frame used on its own must set
    // them first.
    int *left = nullptr;
    int *right = nullptr;
    bool *showLeft = nullptr;
    bool *showRight = nullptr;

    // Taken from the front, one for each box shown; an answer left over from one call is used by
    // the next.
    QList<int> answers;
    QStringList messages;
    QStringList captions;
    int saveAnswer = IdYes;
    QList<int> startPageRequests;
    QList<QPoint> loaded;
    int companions = 0;
    QMap<int, QString> status;
    int droppedEdits = 0;
    QStringList recoveries;
    int openProjectRuns = 0;
    QList<int> dialogArgs;
    int dialogPage = 0;
};

// Holds everything one navigator needs. The order of the members matters: state is built from the
// ones above it, and navigator from script, outlines, state and frame, so none of these may move
// below its user. The frame and its page-side callback keep addresses inside this object, so it
// must not be copied or moved.
struct Fixture
{
    QTemporaryDir dir;
    QString folder = dir.path() + u'/';
    QString projectFile = folder + QStringLiteral("book.zuz");
    int leftPage = kNone;
    int rightPage = kNone;
    bool showLeft = false;
    bool showRight = false;
    bool pageOpen = false;
    int workMode = 0;
    // True from the start, so the first GoToPage meets the save question; saveQuestionCancelled
    // depends on this. A successful opening sets it to false.
    bool modified = true;
    int lastPage = 0;
    int pageFirstRow = -1;
    int pageQuizRow = -1;
    bool projectOpen = true;
    bool autoTurnToLeft = false;
    bool quizTwoPages = true;
    BookInfo book;
    PageNavigationState state { leftPage, rightPage, showLeft, showRight, pageOpen, workMode,
        modified, lastPage, pageFirstRow, pageQuizRow, projectOpen, autoTurnToLeft, quizTwoPages,
        folder, projectFile, book };
    CScriptList script;
    COutlineList outlines;
    Frame frame;
    CPageNavigator navigator { script, outlines, state, frame };

    // Writes pictures for pages 1 to 8 whatever script is given, so a test with another script
    // still finds p001.jpg to p008.jpg. Page 9 is left without one on purpose, which makes p8-p9 a
    // pair with one missing picture.
    explicit Fixture(const QByteArray &scriptData = kScript)
    {
        book.nLayout = 1;
        book.bFirstPageLeft = 1;
        script.LoadScriptData(scriptData);
        QImage picture(40, 60, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QDir().mkpath(folder + "picture");
        for (int page = 1; page <= 8; ++page)
            picture.save(
                folder + QStringLiteral("picture/p%1.jpg").arg(page, 3, 10, QLatin1Char('0')),
                "JPEG");
        // The callback reads bFirstPageLeft when it is called, so a later change to book reaches
        // it. The layout is passed as a plain 1 and doesn't follow book.nLayout.
        frame.context = PagePairContext { folder, 1,
            [this](int page) { return navigator.GetPageSide(page, book.bFirstPageLeft != 0); } };
        frame.left = &leftPage;
        frame.right = &rightPage;
        frame.showLeft = &showLeft;
        frame.showRight = &showRight;
    }

    // Replaces the page's whole outline file for the given mode; a second call for the same page
    // does not add to the first.
    void writeOutlines(int page, const QList<OutlineRecord> &records, int mode = 0)
    {
        writeBytes(OutlineFileForPage(folder, page, mode), SerializeOutlineRecords(records));
    }
    // Pretends a pair is on screen without loading pictures or outlines. It leaves pageOpen alone,
    // which tests set themselves when the navigator should treat the pair as opened.
    void show(int left, int right, bool onLeft, bool onRight)
    {
        leftPage = left;
        rightPage = right;
        showLeft = onLeft;
        showRight = onRight;
    }
};

} // namespace

class TestPageNavigator : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void opensAPair();
    void studySteps_data();
    void studySteps();
    void missingSection_data();
    void missingSection();
    void pageBeforeTheScriptsFirst();
    void completenessCheck();
    void blankPagesAreChecked_data();
    void blankPagesAreChecked();
    void saveQuestionCancelled();
    void outlineFileTail();
    void damagedFileToldOncePerOpening();
    void lastPageRefusedThroughALink();
    void pageSideOfOutlines_data();
    void pageSideOfOutlines();
    void missingPicture_data();
    void missingPicture();
    void missingPictureMessageFollowsThePages();
    void quizSteps();
    void cutOutSteps();
    void goToPageCommand();
    void goToPageOutsideTheScript();
    void startPages_data();
    void startPages();
    void turnsAtTheEnds_data();
    void turnsAtTheEnds();
    void turnsPassOverGaps_data();
    void turnsPassOverGaps();
    void pageSideWithoutScriptPages();
    void noProjectOpensOne();

private:
    // Belongs to the test object rather than to a test, because the program folder set in
    // initTestCase points here for the whole run, and lastPageRefusedThroughALink reads the run
    // log from it.
    QTemporaryDir m_home;
};

void TestPageNavigator::initTestCase()
{
    // The run log goes to a program folder of the test's own.
    QVERIFY(m_home.isValid());
    qputenv("QUORVEL_HOME", m_home.path().toUtf8());
    ResetProgramFolder();
}

// Follows one successful opening through all its effects: the pictures asked for, the shared
// state, the status text, the project file, the outline list and the colours in the script.
void TestPageNavigator::opensAPair()
{
    Fixture f;
    f.writeOutlines(2, { record(1, 0, 1), record(2, 0, 1) });
    f.writeOutlines(3, { record(1, 1, 2) });
    // Leaves an insertion to undo from before the opening. Its row number would mean another
    // outline once the list is refilled, so the opening has to forget it, and UndoLastInsert gives
    // -1 below.
    f.outlines.PushInsertedRow(0);

    QVERIFY(f.navigator.GoToPage(2, 3));
    QCOMPARE(f.frame.loaded, (QList<QPoint> { QPoint(2, 3) }));
    QCOMPARE(f.leftPage, 2);
    QCOMPARE(f.rightPage, 3);
    QVERIFY(f.showLeft && f.showRight && f.pageOpen);
    QCOMPARE(f.frame.status.value(Indicator::Page), QStringLiteral("挂钩页:p2-p3"));
    QCOMPARE(f.frame.status.value(Indicator::Message), QString()); // nothing went wrong
    // Rows count from 0 over the lines of kScript: 0 and 1 are p1's header and outline, 2 is the
    // header p2-p3, and 3 to 6 are its content.
    QCOMPARE(f.pageFirstRow, 2);
    QCOMPARE(f.lastPage, 2);
    QVERIFY(!f.modified);
    QCOMPARE(f.frame.droppedEdits, 1);
    QCOMPARE(f.outlines.UndoLastInsert(), -1);
    QCOMPARE(CIniFile(f.projectFile).GetInt("工程设置", "最后页", 0), 2);
    // Recovery copies are offered for both outline files before they are read.
    QCOMPARE(f.frame.recoveries,
        (QStringList { f.folder + "oliFile/p002.oli", f.folder + "oliFile/p003.oli" }));

    // Rows in number order, with the script's cells of the page's section.
    QCOMPARE(f.outlines.GetItemCount(), 3);
    // The files hold 1 and 2 for page 2 and 1.1 for page 3, so 1.1 in the middle shows that the
    // two are merged by number and not listed file by file. The script's "EN,Word" arrives in
    // lower case, and the text joins rows 3 and 4, "two" and " second", with the space coming from
    // the second of them.
    QCOMPARE(f.outlines.GetItemText(0, COutlineList::NumberColumn), QStringLiteral("1"));
    QCOMPARE(f.outlines.GetItemText(0, COutlineList::AttributeColumn), QStringLiteral("en,word"));
    QCOMPARE(f.outlines.GetItemText(0, COutlineList::VoiceColumn), QStringLiteral("two"));
    QCOMPARE(f.outlines.GetItemText(0, COutlineList::TextColumn), QStringLiteral("two second"));
    QCOMPARE(f.outlines.GetItemText(1, COutlineList::NumberColumn), QStringLiteral("1.1"));
    QCOMPARE(f.outlines.GetItemText(2, COutlineList::NumberColumn), QStringLiteral("2"));

    // The section's rows whose outline is on the page are marked in red.
    auto red = [&](int row) {
        // The colour keeps red in its low byte, so 0x0000FF is pure red. hasColor is checked as
        // well, since textColor alone doesn't say that a colour was set.
        return f.script.Rows()[row].hasColor && f.script.Rows()[row].textColor == 0x0000FF;
    };
    // Row 4 has no number of its own and continues outline 1 from row 3, so it is marked along
    // with it. Row 5 is outline 2.
    QVERIFY(red(3) && red(4) && red(5));
    QVERIFY(!red(6)); // outline 3 is missing
    QVERIFY(!red(1)); // another page's row
}

// Each row gives a shown pair, a direction and the pages that should be asked for; an empty list
// means the turn must not happen.
void TestPageNavigator::studySteps_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<bool>("showLeft");
    QTest::addColumn<bool>("showRight");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QList<QPoint>>("loaded");

    QTest::newRow("pair forward") << 2 << 3 << true << true << true << true
                                  << QList<QPoint> { { 4, 5 } };
    // Back asks for (3, 4); page 3's section names 2 and 3, which are shown.
    QTest::newRow("pair back") << 4 << 5 << true << true << true << false
                               << QList<QPoint> { { 2, 3 } };
    QTest::newRow("pair back to a single page")
        << 2 << 3 << true << true << true << false << QList<QPoint> { { 1, 1 } };
    // With one page shown the turn starts from that page alone: from page 1 the next is 2, whose
    // section opens as the pair 2-3.
    QTest::newRow("left forward") << 1 << 1 << true << false << true << true
                                  << QList<QPoint> { { 2, 3 } };
    QTest::newRow("right forward")
        << 3 << 3 << false << true << true << true << QList<QPoint> { { 4, 5 } };
    // Back from page 3 leads to 2, and the section naming 2 is p2-p3, so the same page comes up
    // again, this time as part of its pair.
    QTest::newRow("right back") << 3 << 3 << false << true << true << false
                                << QList<QPoint> { { 2, 3 } };
    // A page whose picture is missing shows nothing and is still turned from.
    QTest::newRow("no picture shown forward")
        << 3 << 3 << false << false << true << true << QList<QPoint> { { 4, 5 } };
    // Right after opening a project the show flags are still the settings'
    // and the last page is 0: there is no pair to turn from.
    QTest::newRow("no pair opened yet, forward")
        << 0 << kNone << true << true << false << true << QList<QPoint>();
    QTest::newRow("no pair opened yet, back")
        << 0 << kNone << true << true << false << false << QList<QPoint>();
}

void TestPageNavigator::studySteps()
{
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(bool, showLeft);
    QFETCH(bool, showRight);
    QFETCH(bool, opened);
    QFETCH(bool, forward);
    QFETCH(QList<QPoint>, loaded);

    Fixture f;
    f.show(left, right, showLeft, showRight);
    f.pageOpen = opened;
    // Checked before the turn, while the state is still the one from the row: CanStep has to agree
    // with what the command then does, or a page command would be enabled and lead nowhere.
    QCOMPARE(f.navigator.CanStep(forward), !loaded.isEmpty());
    forward ? f.navigator.OnPageForward() : f.navigator.OnPageBack();
    QCOMPARE(f.frame.loaded, loaded);
    // Never a message naming a page that is not one (the pair left may be
    // questioned, as it is incomplete).
    for (const QString &message : std::as_const(f.frame.messages))
        QVERIFY2(!message.contains(QStringLiteral("-858993")), qPrintable(message));
}

// The study row uses a page in no section; the quiz row uses page 6, which has a study section but
// no quiz, so the search must depend on the work mode.
void TestPageNavigator::missingSection_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("lParam");

    QTest::newRow("study") << 0 << 20 << QStringLiteral("不存在20为左页的勾勒页面,请重新打开!")
                           << 0;
    QTest::newRow("quiz") << 1 << 6 << QStringLiteral("6页没有测验!请重新打开!") << 1;
}

// A refused opening must show one box, ask once for a start page and leave the shown pair as it
// was. No picture may be requested before the section is found.
void TestPageNavigator::missingSection()
{
    QFETCH(int, mode);
    QFETCH(int, page);
    Fixture f;
    f.workMode = mode;
    f.show(2, 3, true, true);
    QVERIFY(!f.navigator.GoToPage(page, page));
    QCOMPARE(f.frame.messages.size(), 1);
    QTEST(f.frame.messages.value(0), "message");
    // The default of -1 keeps a request that was never made from passing as the study mode's
    // lParam of 0.
    QTEST(f.frame.startPageRequests.value(0, -1), "lParam");
    QCOMPARE(f.frame.startPageRequests.size(), 1);
    QVERIFY(!f.pageOpen);
    QVERIFY(f.frame.loaded.isEmpty());
    QCOMPARE(f.leftPage, 2); // the shown pair stays
}

// The script's first page is the one its first section names, not the lowest number. Here p3 comes
// before p1-p2, so page 1 is refused as lying before page 3, although it has a section of its own.
void TestPageNavigator::pageBeforeTheScriptsFirst()
{
    Fixture f("page\t\t\tp3\n1\tc0\tx\t\tx\npage\t\t\tp1-p2\n1\tc0\ty\t\ty\n");
    QVERIFY(!f.navigator.GoToPage(1, 2));
    QCOMPARE(f.frame.messages, QStringList { QStringLiteral("开始页为:3,请重新打开!") });
    QCOMPARE(f.frame.startPageRequests, QList<int> { 0 });
    QVERIFY(f.frame.loaded.isEmpty());
}

// Turning away from an opened pair compares the outlines its section asks for with those in the
// list. The section p2-p3 has four rows but three numbers, 1 to 3, because the row " second"
// belongs to outline 1; the file holds one, hence 3 against 1.
void TestPageNavigator::completenessCheck()
{
    Fixture f;
    f.writeOutlines(2, { record(1, 0, 1) });
    QVERIFY(f.navigator.GoToPage(2, 3)); // the first open asks nothing
    QVERIFY(f.frame.messages.isEmpty());

    // Page 2's section has three outlines, the list one.
    f.frame.answers = { OutlinePrompter::IdNo };
    // Answering no must leave the pair in place, so that the next attempt asks the same question
    // again.
    QVERIFY(!f.navigator.GoToPage(4, 5));
    QCOMPARE(f.frame.messages.value(0), QStringLiteral("第2页应勾勒数(3),实际勾勒数(1),是否继续?"));
    QCOMPARE(f.frame.captions.value(0), QStringLiteral("确定"));
    QCOMPARE(f.leftPage, 2);

    f.frame.answers = { OutlinePrompter::IdYes };
    QVERIFY(f.navigator.GoToPage(4, 5));
    QCOMPARE(f.leftPage, 4);
}

// The question names the left page, 2, unless only that page lacks its picture, in which case it
// names 3. The counts cover the whole pair either way. The last row has all three outlines, so
// nothing is asked.
void TestPageNavigator::blankPagesAreChecked_data()
{
    QTest::addColumn<QList<int>>("missing"); // pages without a picture
    QTest::addColumn<QList<int>>("numbers"); // outlines drawn on page 2
    QTest::addColumn<QString>("question"); // "" none
    const QString tooFew = QStringLiteral("第%1页应勾勒数(3),实际勾勒数(1),是否继续?");
    QTest::newRow("both blank") << QList<int> { 2, 3 } << QList<int> { 1 } << tooFew.arg(2);
    QTest::newRow("left blank") << QList<int> { 2 } << QList<int> { 1 } << tooFew.arg(3);
    QTest::newRow("right blank") << QList<int> { 3 } << QList<int> { 1 } << tooFew.arg(2);
    QTest::newRow("both blank, complete")
        << QList<int> { 2, 3 } << QList<int> { 1, 2, 3 } << QString();
}

// A page whose picture is missing is shown blank and outlined all the same:
// turning away from it checks its outlines as from any page.
void TestPageNavigator::blankPagesAreChecked()
{
    QFETCH(QList<int>, missing);
    QFETCH(QList<int>, numbers);
    QFETCH(QString, question);
    Fixture f;
    for (int page : missing)
        QVERIFY(QFile::remove(
            f.folder + QStringLiteral("picture/p%1.jpg").arg(page, 3, 10, QLatin1Char('0'))));
    QList<OutlineRecord> records;
    for (int number : numbers)
        records << record(number, 0, 1);
    f.writeOutlines(2, records);
    QVERIFY(f.navigator.GoToPage(2, 3));
    QCOMPARE(f.leftPage, 2);
    QCOMPARE(f.rightPage, 3);
    QCOMPARE(f.outlines.GetItemCount(), numbers.size());

    // In the complete row no box appears and this answer stays in the queue unused; the test
    // returns before another turn could take it.
    f.frame.answers = { OutlinePrompter::IdNo };
    const bool turned = f.navigator.GoToPage(4, 5);
    if (question.isEmpty()) {
        QVERIFY(turned);
        QCOMPARE(f.frame.messages, QStringList());
        return;
    }
    QCOMPARE(f.frame.messages, QStringList { question });
    QVERIFY(!turned);
    QCOMPARE(f.leftPage, 2);
    QCOMPARE(f.outlines.GetItemCount(), numbers.size());
    f.frame.answers = { OutlinePrompter::IdYes };
    QVERIFY(f.navigator.GoToPage(4, 5));
    QCOMPARE(f.leftPage, 4);
}

// The fixture starts as modified, so the opening has to ask about saving first. Cancel must stop
// it before any picture is requested, or unsaved outlines would be replaced by the new page's.
void TestPageNavigator::saveQuestionCancelled()
{
    Fixture f;
    f.frame.saveAnswer = OutlinePrompter::IdCancel;
    QVERIFY(!f.navigator.GoToPage(2, 3));
    QVERIFY(f.frame.loaded.isEmpty());
}

void TestPageNavigator::outlineFileTail()
{
    Fixture f;
    QByteArray bytes = SerializeOutlineRecords({ record(1, 0, 1) });
    // These 44 bytes follow one whole record. That record must still be listed: a damaged tail
    // costs the author a message, not the outlines before it.
    bytes.append(QByteArray(44, '\x7f'));
    writeBytes(f.folder + "oliFile/p002.oli", bytes);
    QVERIFY(f.navigator.GoToPage(2, 3));
    QCOMPARE(f.outlines.GetItemCount(), 1);
    // The author is told the file was cut short before saving over it.
    QCOMPARE(f.frame.messages.size(), 1);
    // A page without an outline file adds nothing.
    QVERIFY(!f.navigator.LoadPageOutlines(3, 0, false));
    QCOMPARE(f.outlines.GetItemCount(), 1);
}

// A damaged file is reported on the first visit after a project is opened and not again until the
// next opening. Three openings of pages, two of them of page 2, give one report; after the project
// is opened again, two more visits to page 2 bring the total to two.
void TestPageNavigator::damagedFileToldOncePerOpening()
{
    Fixture f;
    QByteArray bytes = SerializeOutlineRecords({ record(1, 0, 1) });
    bytes.append(QByteArray(44, '\x7f'));
    writeBytes(f.folder + "oliFile/p002.oli", bytes);
    // A first opening of the project in this program, as the main frame's.
    const QString project = f.folder + QStringLiteral("book.zuz");
    QVERIFY(QFile::copy(QuorvelTest::dataPath(u"/projects/windows.zuz"), project));
    // Fixed answers to what OpenProject may ask, so that it runs without a user.
    struct : ProjectOpenQuestions
    {
        int AskConversionKind(const QString &) override { return 0; }
        bool AskRenamePictures() override { return false; }
    } questions;
    NullProgressSink progress;
    // OpenProject isn't given the fixture or its navigator, so the note of which files were
    // already reported is kept outside both. Anything that moves it must still let an opening of a
    // project clear it.
    QVERIFY(ProjectOpener::OpenProject({ project }, questions, progress).ok);

    // Counts only the boxes that name the damaged file, because turning from a pair with missing
    // outlines puts its own question into the same list.
    const auto damageReports
        = [&f] { return f.frame.messages.filter(QStringLiteral("p002.oli已损坏")).size(); };
    QVERIFY(f.navigator.GoToPage(2, 3));
    QVERIFY(f.navigator.GoToPage(4, 5));
    QVERIFY(f.navigator.GoToPage(2, 3));
    QCOMPARE(damageReports(), 1);
    // The file is as it was, so the next opening tells it again, once.
    QVERIFY(ProjectOpener::OpenProject({ project }, questions, progress).ok);
    QVERIFY(f.navigator.GoToPage(2, 3));
    QVERIFY(f.navigator.GoToPage(2, 3));
    QCOMPARE(damageReports(), 2);
}

// An opening writes the page number into the project file. Here that file is a link to one outside
// the allowed folder, so the write has to be refused while the pages themselves still open.
void TestPageNavigator::lastPageRefusedThroughALink()
{
    Fixture f;
    QTemporaryDir outside;
    const QString victim = outside.filePath(QStringLiteral("book.zuz"));
    writeBytes(victim, "[工程设置]\r\n最后页=7\r\n");
    QVERIFY(QFile::link(victim, f.projectFile));
    // The write root holds for the whole process, not for this fixture, so it is cleared again
    // after the turns; later tests write to other temporary folders.
    SetWriteRoot(f.folder);
    QVERIFY(f.navigator.GoToPage(2, 3));
    // The next turn meets the same refusal: it is not said again.
    QVERIFY(f.navigator.GoToPage(4, 5));
    SetWriteRoot(QString());
    QFile file(victim);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The two turns would have stored 2 and then 4. Finding 7, with the rest byte for byte as
    // written, shows that nothing went through the link.
    QCOMPARE(file.readAll(), QByteArray("[工程设置]\r\n最后页=7\r\n"));
    // Told once, in a box, with the file and the reason, and kept in the
    // run log.
    QStringList told;
    // Other boxes can be in the list too, such as the question about missing outlines when leaving
    // p2-p3, so only those naming the project file are counted.
    for (const QString &message : std::as_const(f.frame.messages)) {
        if (message.contains(f.projectFile))
            told << message;
    }
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(QStringLiteral("工程文件夹之外")), qPrintable(told.first()));
    QFile runLog(MonthlyLogPath());
    QVERIFY(runLog.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(runLog.readAll()).contains(told.first()));
}

// Side 1 is left and 2 is right. Counted from the script's first page, 1, which lies left, page 2
// is one page on and so right, and page 3 is two on and so left. One blank page entered at page 2
// makes page 3 three on, so right; one at page 5 lies behind it and doesn't count.
void TestPageNavigator::pageSideOfOutlines_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<bool>("autoTurn");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("blankEntry"); // page << 6 | count, 0 none
    QTest::addColumn<QString>("side");

    QTest::newRow("stored side kept") << 1 << false << 0 << 2 << 0 << "1";
    QTest::newRow("layout 0 always right") << 0 << true << 0 << 2 << 0 << "2";
    QTest::newRow("odd distance") << 1 << true << 0 << 2 << 0 << "2";
    QTest::newRow("even distance") << 1 << true << 0 << 3 << 0 << "1";
    // The entry is (2 << 6) | 1 = 129: page 2 in the upper bits and one blank page in the lower
    // six.
    QTest::newRow("a blank page before") << 1 << true << 0 << 3 << ((2 << 6) | 1) << "2";
    QTest::newRow("a blank page after") << 1 << true << 0 << 3 << ((5 << 6) | 1) << "1";
    // By distance page 4 would be on the right, three pages after page 1. The expected 1 shows
    // that the stored side wins in quiz mode even with automatic turning on.
    QTest::newRow("quiz outlines keep their side") << 1 << true << 1 << 4 << 0 << "1";
}

// Each record is stored with side 1, so a 2 in the list can only come from the side being worked
// out while loading.
void TestPageNavigator::pageSideOfOutlines()
{
    QFETCH(int, layout);
    QFETCH(bool, autoTurn);
    QFETCH(int, mode);
    QFETCH(int, page);
    QFETCH(int, blankEntry);

    Fixture f;
    f.book.nLayout = layout;
    f.autoTurnToLeft = autoTurn;
    if (blankEntry) {
        f.book.nBlankPageCount = 1;
        f.book.wBlankPages[0] = quint16(blankEntry);
    }
    f.workMode = mode;
    f.writeOutlines(page, { record(1, 0, 1, mode) }, mode);
    QVERIFY(f.navigator.LoadPageOutlines(page, mode, true));
    QCOMPARE(f.outlines.GetItemCount(), 1);
    QTEST(f.outlines.GetItemText(0, COutlineList::SideColumn), "side");
}

// Covers a misnamed picture, front matter, a pair with one picture missing and a pair with both
// missing. In each the page must open, list its outlines and name the files it looked for.
void TestPageNavigator::missingPicture_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("renamed"); // a page whose picture is saved as "p%d.jpg"
    QTest::addColumn<QList<int>>("outlinePages"); // three outlines on each
    QTest::addColumn<QStringList>("named"); // the files the status names
    QTest::addColumn<QPoint>("pages"); // the page numbers kept
    QTest::addColumn<int>("back"); // whether the page commands lead on, -1 not asked
    QTest::addColumn<int>("forward");

    const QByteArray singles("page\t\t\tp1\n1\tc0\ta\npage\t\t\tp2\n1\tc0\tb\n"
                             "page\t\t\tp3\n1\tc0\tc\npage\t\t\tp4\n1\tc0\td\n");
    // The file is renamed from p002.jpg to p2.jpg, which the loader doesn't look for. The request
    // is (2, 3), but page 2's section is a single page, so (2, 2) is kept. The message speaks of
    // the right picture because page 2 is one page after the first, left one.
    QTest::newRow("a single page's picture renamed")
        << singles << 2 << 3 << 2 << QList<int> { 2 }
        << QStringList { "右图picture/p002.jpg", "第2页" } << QPoint(2, 2) << 1 << 1;
    // The script's p*1 is page -1 in the code, and its picture is named f01.jpg instead of
    // following the p001.jpg pattern.
    QTest::newRow("front matter") << QByteArray("page\t\t\tp*1\n1\tc0\ta\n") << -1 << 0 << 0
                                  << QList<int> { -1 } << QStringList { "picture/f01.jpg" }
                                  << QPoint(-1, -1) << -1 << -1;
    QTest::newRow("the second picture of a pair")
        << QByteArray(kScript) << 8 << 9 << 0 << QList<int> { 8, 9 }
        << QStringList { "右图picture/p009.jpg" } << QPoint(8, 9) << 1 << 0;
    // The script has only this section, so neither command leads anywhere and both are expected to
    // be off. Only page 21 has an outline file, which shows that the right page's outlines are
    // read even when the left page offers nothing.
    QTest::newRow("neither picture of a pair")
        << QByteArray("page\t\t\tp20-p21\n1\tc0\tx\t\tx\n") << 20 << 21 << 0 << QList<int> { 21 }
        << QStringList { "左图picture/p020.jpg", "右图picture/p021.jpg" } << QPoint(20, 21) << 0
        << 0;
}

// Opening must succeed without the picture: the author can still see and save the page's outlines,
// so the list and the page numbers have to belong to the new page and not to the one left behind.
void TestPageNavigator::missingPicture()
{
    QFETCH(QByteArray, script);
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(int, renamed);
    QFETCH(QList<int>, outlinePages);
    QFETCH(QStringList, named);
    QFETCH(QPoint, pages);
    QFETCH(int, back);
    QFETCH(int, forward);

    Fixture f(script);
    if (renamed)
        QVERIFY(QFile::rename(GetPagePicturePath(f.folder, renamed, true),
            f.folder + QStringLiteral("picture/p%1.jpg").arg(renamed)));
    for (int page : std::as_const(outlinePages))
        f.writeOutlines(page, { record(1, 0, 1), record(2, 0, 1), record(3, 0, 1) });
    // An outline of the pair left behind must not stay to be saved here.
    f.outlines.InsertOutline(OutlineKey::fromParts(9, 0), {}, {}, {}, record(9, 0, 1), false);

    QVERIFY(f.navigator.GoToPage(left, right));
    // The status says which file was looked for and where it belongs.
    const QString status = f.frame.status.value(Indicator::Message);
    for (const QString &part : std::as_const(named))
        QVERIFY2(status.contains(part), qPrintable(status));
    QVERIFY2(status.contains(QDir::toNativeSeparators(f.folder)), qPrintable(status));
    // The page's outlines are listed although nothing is drawn under them.
    QCOMPARE(f.outlines.GetItemCount(), 3 * int(outlinePages.size()));
    QVERIFY(f.outlines.FindRow(9, 0) < 0);
    QCOMPARE(QPoint(f.leftPage, f.rightPage), pages);
    QCOMPARE(f.frame.status.value(Indicator::Page),
        QStringLiteral("挂钩页:p%1-p%2").arg(pages.x()).arg(pages.y()));
    QVERIFY(f.pageOpen);
    // The page commands turn from the page as from any other.
    if (back >= 0)
        QCOMPARE(f.navigator.CanStep(false), back == 1);
    if (forward >= 0)
        QCOMPARE(f.navigator.CanStep(true), forward == 1);
}

// The message about a missing picture must go away when it no longer applies, both on turning to
// other pages and on opening the same page again after the file is put right.
void TestPageNavigator::missingPictureMessageFollowsThePages()
{
    Fixture f;
    const QString picture = GetPagePicturePath(f.folder, 2, true);
    const QString misnamed = f.folder + QStringLiteral("picture/p2.jpg");
    QVERIFY(QFile::rename(picture, misnamed));
    QVERIFY(f.navigator.GoToPage(2, 3));
    QVERIFY(f.frame.status.value(Indicator::Message).contains(QStringLiteral("picture/p002.jpg")));
    // Pages whose pictures open say nothing of the one left behind.
    QVERIFY(f.navigator.GoToPage(4, 5));
    QCOMPARE(f.frame.status.value(Indicator::Message), QString());
    // Nor the page itself once its picture is named right.
    QVERIFY(f.navigator.GoToPage(2, 3));
    QVERIFY(!f.frame.status.value(Indicator::Message).isEmpty());
    QVERIFY(QFile::rename(misnamed, picture));
    QVERIFY(f.navigator.GoToPage(2, 3));
    QCOMPARE(f.frame.status.value(Indicator::Message), QString());
    // A message given since stays for the author to read.
    QVERIFY(QFile::rename(picture, misnamed));
    // Puts the navigator's own message up again before it is replaced. The turn that follows may
    // clear only a text the navigator set itself; clearing the pane without comparing would wipe
    // the note about the saved script.
    QVERIFY(f.navigator.GoToPage(2, 3));
    f.frame.status[Indicator::Message] = QStringLiteral("解析脚本已保存: x.script");
    QVERIFY(f.navigator.GoToPage(4, 5));
    QCOMPARE(f.frame.status.value(Indicator::Message), QStringLiteral("解析脚本已保存: x.script"));
}

// In quiz mode turns go from quiz to quiz and pass over pages without one. A quiz on a single page
// is asked for with the same left and right number.
void TestPageNavigator::quizSteps()
{
    Fixture f;
    f.workMode = 1;
    // Just switched to quizzes: no pair opened in this mode, so the next
    // command starts from the first quiz.
    f.show(2, 3, true, true);
    f.navigator.OnPageForward();
    QCOMPARE(f.frame.loaded, (QList<QPoint> { QPoint(4, 4) }));
    // Emptied so that the counts below cover only the turns from here on.
    f.frame.loaded.clear();
    f.frame.companions = 0;

    f.show(4, 4, true, false);
    f.navigator.OnPageForward();
    QCOMPARE(f.frame.loaded, (QList<QPoint> { QPoint(8, 8) }));
    // Row 15 is the header of quiz p8-p8, counting the lines of kScript from 0; the quiz's own
    // outline is row 16.
    QCOMPARE(f.pageQuizRow, 15);
    QCOMPARE(f.frame.companions, 1); // layout 1 with two-page quizzes

    // Page 8 has the last quiz. The command says so in a box and asks for no pages, so the number
    // of loads stays at one.
    f.navigator.OnPageForward();
    QCOMPARE(f.frame.messages.last(), QStringLiteral("没有测验了!"));
    QCOMPARE(f.frame.loaded.size(), 1);

    f.navigator.OnPageBack();
    QCOMPARE(f.frame.loaded.last(), QPoint(4, 4));
    QCOMPARE(f.navigator.FindNextQuizPage(4, false), NO_PAGE);
    QCOMPARE(f.navigator.FindNextQuizPage(5, true), 8); // no quiz names 5
}

// Only the section p6-p7 has a clip, so the turn from 2-3 passes over 4-5, and the one after it
// finds nothing more.
void TestPageNavigator::cutOutSteps()
{
    Fixture f;
    f.workMode = 2;
    f.show(2, 3, true, true);
    f.pageOpen = true;
    f.navigator.OnPageForward();
    QCOMPARE(f.frame.loaded, (QList<QPoint> { QPoint(6, 7) }));

    f.navigator.OnPageForward();
    QCOMPARE(f.frame.messages.last(), QStringLiteral("没有抠图了!"));
    // A page without clips refuses.
    f.pageOpen = false;
    QVERIFY(!f.navigator.GoToPage(4, 5));
    QCOMPARE(f.frame.messages.last(), QStringLiteral("该页(4)没有抠图"));
}

// The dialog gets the first page, the last page and the current left page. The range ends at 8
// although the last pair is p8-p9. Choosing 6 opens the whole pair its section names, 6-7.
void TestPageNavigator::goToPageCommand()
{
    Fixture f;
    f.show(4, 5, true, true);
    f.frame.dialogPage = 6;
    f.navigator.OnGoToPage();
    QCOMPARE(f.frame.dialogArgs, (QList<int> { 1, 8, 4 }));
    QCOMPARE(f.frame.loaded, (QList<QPoint> { QPoint(6, 7) }));

    // Cancelled: nothing moves.
    f.frame.dialogPage = 0;
    f.navigator.OnGoToPage();
    QCOMPARE(f.frame.loaded.size(), 1);
}

// A page typed into the dialog is checked before GoToPage is tried, so a bad one gives only a
// status text. This differs from missingSection, where a direct GoToPage brings up a box and the
// start-page request.
void TestPageNavigator::goToPageOutsideTheScript()
{
    // Pages 1 to 8: a page beyond them is not looked for.
    Fixture f;
    f.show(4, 5, true, true);
    f.frame.dialogPage = 99;
    f.navigator.OnGoToPage();
    QVERIFY(f.frame.loaded.isEmpty());
    QVERIFY(f.frame.messages.isEmpty());
    QVERIFY(f.frame.startPageRequests.isEmpty());
    QCOMPARE(f.frame.status.value(Indicator::Message), QStringLiteral("不存在99为左页的勾勒页面"));

    // A new book's script names no page yet: nothing to open, and the
    // dialog is given "no page" to show as such, never a page of its own.
    Fixture empty("");
    empty.show(kNone, kNone, false, false);
    empty.frame.dialogPage = 1;
    empty.navigator.OnGoToPage();
    QCOMPARE(empty.frame.dialogArgs, (QList<int> { kNone, kNone, kNone }));
    QVERIFY(empty.frame.loaded.isEmpty());
    QVERIFY(empty.frame.startPageRequests.isEmpty());
    QCOMPARE(empty.frame.status.value(Indicator::Message), QStringLiteral("脚本中没有页码"));
}

// WhyNoStartPage gives an empty text for a page that can be opened first and the reason otherwise.
// The right page of a pair and a page with only a quiz both count as openable.
void TestPageNavigator::startPages_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("why");

    const QByteArray script = kScript;
    QTest::newRow("a single page") << script << 1 << "";
    QTest::newRow("the second page of a pair") << script << 9 << "";
    QTest::newRow("beyond the script") << script << 99 << "不存在99为左页的勾勒页面";
    QTest::newRow("a quiz page only")
        << QByteArray("page\t\t\tp1\n1\tc0\ta\nquiz\t\t\tp2-p2\n1\tc0\tq\n") << 2 << "";
    // A page_start section at the end makes the script's last page 2, yet
    // page 4 has its section.
    QTest::newRow("after the last page reference") << QByteArray(
        "page\t\t\tp1\n1\tc0\ta\npage\t\t\tp4\n1\tc0\tb\n"
        "page_start\t\t\tp2\n\tc0\tx\n") << 4 << "";
    // Page 1 has a quiz, but the first page section is p3, so it is refused as lying before the
    // start; having a quiz isn't enough.
    QTest::newRow("before the first page")
        << QByteArray("page\t\t\tp3\n1\tc0\ta\nquiz\t\t\tp1-p1\n1\tc0\tq\n") << 1 << "开始页为:3";
    QTest::newRow("a script without pages") << QByteArray() << 1 << "脚本中没有页码";
}

void TestPageNavigator::startPages()
{
    QFETCH(QByteArray, script);
    QFETCH(int, page);
    Fixture f(script);
    QTEST(f.navigator.WhyNoStartPage(page), "why");
}

// Each row expects exactly one of status and message: study turns use the status pane, and the
// quiz and cut-out searches use a box when they find nothing.
void TestPageNavigator::turnsAtTheEnds_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("otherWay"); // whether the turn the other way leads somewhere

    const QByteArray script = kScript;
    QTest::newRow("before the first page") << script << 0 << 1 << kNone << false << "已经是第一页了"
                                           << "" << true;
    QTest::newRow("after the last pair") << script << 0 << 8 << 9 << true << "已经是最后一页了"
                                         << "" << true;
    // The quiz and cut-out searches say so themselves, as they always have.
    QTest::newRow("after the last quiz") << script << 1 << 8 << kNone << true << ""
                                         << "没有测验了!" << true;
    // Page 6 is the only one with a clip, so the turn is off in both directions.
    QTest::newRow("the only cut-out page") << script << 2 << 6 << 7 << true << ""
                                           << "没有抠图了!" << false;
    // Listed after p*1, p*2 lies before the script's first page: the only
    // page back from p*1 does not open, and the turn says so rather than
    // that there is none.
    const QByteArray front("page\t\t\tp*1\n1\tc0\ta\tEN\ta\tclip1.png\n"
                           "quiz\t\t\tp*1-p*1\n1\tc0\tq\t\tq\n"
                           "page\t\t\tp*2\n1\tc0\tb\tEN\tb\tclip2.png\n"
                           "quiz\t\t\tp*2-p*2\n1\tc0\tq\t\tq\n"
                           "page\t\t\tp1\n1\tc0\tc\tEN\tc\tclip3.png\n"
                           "quiz\t\t\tp1-p1\n1\tc0\tq\t\tq\n");
    // p*1 is -1 and p*2 is -2, so p*2 counts as earlier although it is listed later. The turn
    // forward still works, since p1 follows.
    QTest::newRow("quiz: back from p*1 to p*2 listed after it")
        << front << 1 << -1 << kNone << false << "已经是第一页了"
        << "" << true;
    QTest::newRow("cut-out: back from p*1 to p*2 listed after it")
        << front << 2 << -1 << 0 << false << "已经是第一页了"
        << "" << true;
}

void TestPageNavigator::turnsAtTheEnds()
{
    QFETCH(QByteArray, script);
    QFETCH(int, mode);
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(bool, forward);
    QFETCH(QString, message);
    QFETCH(bool, otherWay);

    Fixture f(script);
    f.workMode = mode;
    f.pageOpen = true;
    // A right page of kNone means a single page on the left, so only the left show flag is set for
    // it.
    f.show(left, right, true, right != kNone);
    // The command is off...
    QVERIFY(!f.navigator.CanStep(forward));
    QCOMPARE(f.navigator.CanStep(!forward), otherWay);
    // ...and, reached all the same, leaves the pair without a refusal box
    // or the start-page dialog.
    forward ? f.navigator.OnPageForward() : f.navigator.OnPageBack();
    QVERIFY(f.frame.loaded.isEmpty());
    QVERIFY(f.frame.startPageRequests.isEmpty());
    QCOMPARE(f.leftPage, left);
    QTEST(f.frame.status.value(Indicator::Message), "status");
    QCOMPARE(f.frame.messages, message.isEmpty() ? QStringList() : QStringList { message });
}

// The pair script lacks pages 4 and 5, the single-page script 3 and 5. Turning on from 4 must
// therefore reach 6 and turning back from 4 must reach 2, rather than stop at the missing
// neighbour.
void TestPageNavigator::turnsPassOverGaps_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QPoint>("shown");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QPoint>("opened");

    const QByteArray pairs("page\t\t\tp1\n1\tc0\ta\n"
                           "page\t\t\tp2-p3\n1\tc0\tb\n"
                           "page\t\t\tp6-p7\n1\tc0\tc\n");
    const QByteArray singles("page\t\t\tp1\n1\tc0\ta\n"
                             "page\t\t\tp2\n1\tc0\tb\n"
                             "page\t\t\tp4\n1\tc0\tc\n"
                             "page\t\t\tp6\n1\tc0\td\n");
    QTest::newRow("pairs, on") << pairs << QPoint(2, 3) << true << QPoint(6, 7);
    QTest::newRow("pairs, back") << pairs << QPoint(6, 7) << false << QPoint(2, 3);
    QTest::newRow("single pages, on") << singles << QPoint(4, 4) << true << QPoint(6, 6);
    QTest::newRow("single pages, back") << singles << QPoint(6, 6) << false << QPoint(4, 4);
    QTest::newRow("single pages, back over one")
        << singles << QPoint(4, 4) << false << QPoint(2, 2);
}

void TestPageNavigator::turnsPassOverGaps()
{
    // Pages the script has no section for lie between two it has: a turn
    // goes on to the next page it has, both ways.
    QFETCH(QByteArray, script);
    QFETCH(QPoint, shown);
    QFETCH(bool, forward);
    Fixture f(script);
    f.pageOpen = true;
    f.modified = false;
    f.show(shown.x(), shown.y(), true, true);
    QVERIFY(f.navigator.CanStep(forward));
    forward ? f.navigator.OnPageForward() : f.navigator.OnPageBack();
    QTEST(f.frame.loaded.value(0), "opened");
    // One request in all: the gap is passed while searching the script, not by trying to open the
    // missing pages one after another.
    QCOMPARE(f.frame.loaded.size(), 1);
    QVERIFY(f.frame.startPageRequests.isEmpty());
}

// The second argument says whether the first page lies left, and the sides alternate from there.
// Counting from kNone instead would put page 1 an odd distance away, 858993461, and swap every
// answer.
void TestPageNavigator::pageSideWithoutScriptPages()
{
    // Nothing in the script yet: the pages count from page 1.
    Fixture f("");
    QVERIFY(f.navigator.GetPageSide(1, true));
    QVERIFY(!f.navigator.GetPageSide(2, true));
    QVERIFY(f.navigator.GetPageSide(3, true));
    QVERIFY(!f.navigator.GetPageSide(1, false));
}

// The two turn commands open a project at once, which makes the first two runs. Go to page asks
// first: the no adds nothing and the yes makes the third.
void TestPageNavigator::noProjectOpensOne()
{
    Fixture f;
    f.projectOpen = false;
    f.navigator.OnPageForward();
    f.navigator.OnPageBack();
    QCOMPARE(f.frame.openProjectRuns, 2);
    f.frame.answers = { OutlinePrompter::IdNo, OutlinePrompter::IdYes };
    f.navigator.OnGoToPage();
    f.navigator.OnGoToPage();
    QCOMPARE(f.frame.messages,
        (QStringList { QStringLiteral("未打开工程，是否打开工程?!"),
            QStringLiteral("未打开工程，是否打开工程?!") }));
    QCOMPARE(f.frame.openProjectRuns, 3);
    QVERIFY(f.frame.loaded.isEmpty());
    // Without a project the page commands stay on: they open one.
    QVERIFY(f.navigator.CanStep(true));
    QVERIFY(f.navigator.CanStep(false));
}

// No GUI application is needed: Frame takes the place of the windows, and QImage works without
// one. The moc file is included below because the Q_OBJECT class is defined in this source and not
// in a header.
QTEST_GUILESS_MAIN(TestPageNavigator)
#include "tst_pagenavigator.moc"
