/*
 * Drives the two-page book wizard through its real widgets and compares what ends up in the
 * BookWizardBuffer record it edits. A test fills a buffer with flags, a program folder and
 * sometimes a stored record, builds a CBookSheet on it, and sets fields by their numeric object
 * names. Page 1 gates Next and page 2 gates Finish; accepting the sheet leaves nState at 1 and
 * cancelling leaves it at 0. The buffer is the state both sides share, so it has to outlive its
 * sheet and can be handed to a second one.
 */
#include "app/widgets/bookinfostep1.h"
#include "app/widgets/bookinfostep2.h"
#include "app/widgets/booksheet.h"
#include "platform/programfolder.h"
#include "project/projectcreator.h"
#include "project/projectfile.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

// QTest runs the private slots one by one. They share no fields: each slot makes its own temporary
// folder and buffer, so one can be changed or run alone without upsetting the others.
class TestBookWizard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newBookDefaults();
    void worksWithoutOptionFile();
    void nameCheckUsesTheRealTarget();
    void noPublisherStoresAtOnce();
    void editionAndEdgesAndCipher();
    void loadsOldProjectIntoWizard();
    void cancelLeavesRecordUncompleted();
    void titleIsTheShownPagesOwn();

private:
    // Looks the widget up by its number written as an object name, so 1063 finds the child called
    // "1063". The child must also be of type T, because callers dereference the result straight
    // away; asking for a QLineEdit where the page has a QComboBox finds nothing.
    template <typename T> static T *control(QWidget *page, int id)
    {
        T *widget = page->findChild<T *>(QString::number(id));
        Q_ASSERT(widget);
        return widget;
    }
};

namespace {
// A point-read project of that name under the program folder's Prj/.
bool makeTakenProject(const QString &program, const QString &name)
{
    // The 3 is the value the wizard stores in nDevice while combo 1017 stands at entry 0. The file
    // therefore blocks the name for that entry and leaves it free for entry 1, which stores 2.
    QFile file(ProjectCreator::BuildNewProjectPath(
        ProjectCreator::NewProjectFolder(program, name), name, 3));
    // The folder has to be made first, since QFile::open() creates no missing directories. The
    // program path must end in a slash because "Prj/" is appended to it directly. Opening for
    // writing is enough to leave an empty file behind.
    return QDir().mkpath(program + QStringLiteral("Prj/") + name)
        && file.open(QIODevice::WriteOnly);
}

// The page count every book needs, typed on page 1.
void typePages(CBookSheet &sheet, const QString &pages = QStringLiteral("96"))
{
    // Takes text rather than a number so that an empty or negative entry can be tried too. A later
    // call replaces the earlier entry.
    sheet.step1()->findChild<QLineEdit *>(QStringLiteral("1069"))->setText(pages);
}

// Goes from a filled page 1 through page 2 and accepts. If page 2 (id 1) isn't reached or Finish
// is off, it returns false without accepting, so the record is ready to compare only after true.
bool finish(CBookSheet &sheet)
{
    sheet.next();
    if (sheet.currentId() != 1 || !sheet.button(QWizard::FinishButton)->isEnabled())
        return false;
    sheet.accept();
    return true;
}
} // namespace

void TestBookWizard::newBookDefaults()
{
    QTemporaryDir dir;
    // The seeded folder makes the difference to worksWithoutOptionFile(): here book type entry 3
    // exists and the publisher list starts switched off.
    QVERIFY(SeedProgramFolder(dir.path()));
    BookWizardBuffer buffer;
    buffer.nWizardFlags = BookWizardBuffer::kNewProject;
    buffer.programFolder = dir.path() + u'/';
    CBookSheet sheet(&buffer);
    // Showing a QWizard for the first time starts it and makes page 1 current; the button states
    // and next() build on that.
    sheet.show();
    QWidget *page = sheet.step1();
    QCOMPARE(control<QLineEdit>(page, 1063)->text(), QStringLiteral("NewBook"));
    QCOMPARE(control<QLineEdit>(page, 1064)->text(), QStringLiteral("NewBook"));
    // With the option file the publisher list waits for book type entry 3.
    QComboBox *publishers = control<QComboBox>(page, 1089);
    QVERIFY(!publishers->isEnabled());
    QVERIFY(control<QComboBox>(page, 1077)->count() > 0);
    // Without publisher, Next stays off.
    QVERIFY(!sheet.button(QWizard::NextButton)->isEnabled());
    // The publisher is filled in before the page counts are tried, so that the count is the one
    // thing left to hold Next back.
    control<QLineEdit>(page, 1065)->setText(QStringLiteral("出版社"));
    // Nor without a page count: a book of no pages would hold none of its
    // outlines.
    QLabel *problem = page->findChild<QLabel *>(QStringLiteral("problem"));
    for (const QString &pages : { QString(), QStringLiteral("0"), QStringLiteral("-4") }) {
        typePages(sheet, pages);
        QVERIFY2(!sheet.button(QWizard::NextButton)->isEnabled(), qPrintable(pages));
        QCOMPARE(problem->text(), QStringLiteral("请输入书本总页数(大于0)"));
    }
    typePages(sheet);
    QVERIFY(sheet.button(QWizard::NextButton)->isEnabled());
    QVERIFY(problem->text().isEmpty());
    control<QComboBox>(page, 1087)->setCurrentIndex(3);
    QVERIFY(publishers->isEnabled());
    // Back to entry 0, because nBookType is compared with 0 below. Entry 3 was chosen just to see
    // the publisher list come on.
    control<QComboBox>(page, 1087)->setCurrentIndex(0);
    QVERIFY(finish(sheet));

    const BookInfo &info = buffer.info;
    // 1 marks a record completed by accept(). The remaining values are what an author gets who
    // typed a publisher and a page count and left the rest alone, so changing a default in the
    // wizard means changing it here.
    QCOMPARE(info.nState, 1);
    QCOMPARE(info.nCreateStamp, 0);
    QCOMPARE(info.projectName(), QStringLiteral("NewBook"));
    QCOMPARE(info.title(), QStringLiteral("NewBook"));
    QCOMPARE(info.scriptPath(), QString());
    QCOMPARE(info.publisher(), QStringLiteral("出版社"));
    QCOMPARE(info.nEdition, qint16(1));
    QCOMPARE(info.nPrintRun, qint16(1));
    QCOMPARE(info.isbn(), QString());
    // The 96 comes from the default argument of typePages(), not from the wizard.
    QCOMPARE(info.nTotalPages, 96);
    QCOMPARE(info.nBodyStartPage, qint16(1));
    QCOMPARE(info.bFirstPageLeft, 1);
    QCOMPARE(info.nPagesBeforeZero, qint16(0));
    QCOMPARE(info.nLanguage1, qint16(0));
    QCOMPARE(info.nLanguage2, qint16(0));
    QCOMPARE(info.nGrade, qint16(0));
    QCOMPARE(info.nCourse, qint16(0));
    QCOMPARE(info.nShowText, qint16(0));
    QCOMPARE(info.nDataVersion, 130);
    QCOMPARE(info.nTextEncoding, 0);
    QCOMPARE(info.nFontVersion, -1);
    QCOMPARE(info.company(), QStringLiteral("Ltd"));
    QCOMPARE(info.nBinding, 0);
    QCOMPARE(info.nLayout, 1);
    QCOMPARE(info.nWidthMm, 180);
    QCOMPARE(info.nHeightMm, 260);
    QCOMPARE(info.nThicknessMm, 10);
    QCOMPARE(info.nGrooveVersion, 0);
    QCOMPARE(info.nGrooveHeight, 10);
    QCOMPARE(info.nGrooveHeight2, 0);
    QCOMPARE(info.about(), QString());
    QCOMPARE(info.nBlackEdgeLeft, 0);
    QCOMPARE(info.nBlackEdgeRight, 0);
    for (qint16 trim : info.anTrim)
        QCOMPARE(trim, qint16(0));
    QCOMPARE(info.nVolume, quint8(0));
    QCOMPARE(info.pronunciation(), QString());
    QCOMPARE(info.nBookType, qint16(0));
    QCOMPARE(info.nTrainingType, qint16(0));
    QCOMPARE(info.nPublisherIndex, qint16(0));
    // Combo 1017 was left at entry 0, which is stored as 3; worksWithoutOptionFile() picks entry 1
    // and gets 2. The stored value is thus not the combo's index.
    QCOMPARE(info.nDevice, qint16(3));
    QCOMPARE(info.nQuizType, 0);
    QCOMPARE(info.nListeningUnit, quint8(0));
    QCOMPARE(info.nCipherCode, 0);
    QCOMPARE(info.password(), QString());
    QCOMPARE(info.nPinyinVersion, 0);
}

void TestBookWizard::worksWithoutOptionFile()
{
    QTemporaryDir dir; // no zev/ at all
    BookWizardBuffer buffer;
    buffer.nWizardFlags = BookWizardBuffer::kNewProject;
    buffer.programFolder = dir.path() + u'/';
    CBookSheet sheet(&buffer);
    sheet.show();
    QWidget *page = sheet.step1();
    QCOMPARE(control<QComboBox>(page, 1078)->itemText(3), QStringLiteral("数学"));
    // Three entries are 0 to 2, so the entry 3 that switches the publisher list on in
    // newBookDefaults() can't be chosen. The list is therefore expected to be on from the start.
    QCOMPARE(control<QComboBox>(page, 1087)->count(), 3);
    QVERIFY(control<QComboBox>(page, 1089)->isEnabled());
    control<QComboBox>(page, 1017)->setCurrentIndex(1);
    // Ticking this box stands in for a publisher, so none is typed in this test.
    control<QCheckBox>(page, 1084)->setChecked(true);
    typePages(sheet);
    QVERIFY(finish(sheet));
    QCOMPARE(buffer.info.nState, 1);
    QCOMPARE(buffer.info.nDevice, qint16(2));
}

void TestBookWizard::nameCheckUsesTheRealTarget()
{
    QTemporaryDir dir;
    const QString program = dir.path() + u'/';
    QVERIFY(makeTakenProject(program, QStringLiteral("Taken")));

    BookWizardBuffer buffer;
    buffer.nWizardFlags = BookWizardBuffer::kNewProject;
    buffer.programFolder = program;
    CBookSheet sheet(&buffer);
    sheet.show();
    QWidget *page = sheet.step1();
    // The publisher and page count conditions are met first, so from here on Next depends on the
    // name, the device and the title.
    control<QCheckBox>(page, 1084)->setChecked(true);
    typePages(sheet);
    QAbstractButton *next = sheet.button(QWizard::NextButton);
    QLineEdit *name = control<QLineEdit>(page, 1063);
    QLabel *problem = page->findChild<QLabel *>(QStringLiteral("problem"));

    name->setText(QStringLiteral("Taken"));
    QVERIFY(!next->isEnabled());
    QCOMPARE(problem->text(), QStringLiteral("书本已存在，请另起一个名字"));
    // The same name for the other device is another file.
    control<QComboBox>(page, 1017)->setCurrentIndex(1);
    QVERIFY(next->isEnabled());
    // Going back to the first device must refuse the name again without its text being touched:
    // the check has to run on a device change as well as on typing.
    control<QComboBox>(page, 1017)->setCurrentIndex(0);
    QVERIFY(!next->isEnabled());

    // These would lead out of the project's own folder or split its name. "../Escape" appended to
    // Prj/, for instance, names a folder beside Prj/. The message may differ by case, so it is
    // just required not to be empty.
    for (const QString &bad : { QStringLiteral("../Escape"), QStringLiteral(".."),
             QStringLiteral("a/b"), QStringLiteral("a\\b") }) {
        name->setText(bad);
        QVERIFY2(!next->isEnabled(), qPrintable(bad));
        QVERIFY(!problem->text().isEmpty());
    }
    name->setText(QStringLiteral("Fresh"));
    // The title is checked for separators as well, although the project name "Fresh" is acceptable
    // by now. A title that differs from the name is fine, as "Decoy" shows.
    control<QLineEdit>(page, 1064)->setText(QStringLiteral("书/名"));
    QVERIFY(!next->isEnabled());
    control<QLineEdit>(page, 1064)->setText(QStringLiteral("Decoy"));
    QVERIFY(next->isEnabled());
    QVERIFY(problem->text().isEmpty());
}

void TestBookWizard::noPublisherStoresAtOnce()
{
    QTemporaryDir dir;
    BookWizardBuffer buffer;
    buffer.programFolder = dir.path() + u'/';
    CBookSheet sheet(&buffer);
    QWidget *page = sheet.step1();
    // A publisher and an ISBN are typed first so that ticking the box has something to overwrite.
    // The record is read right afterwards, with no page turned and nothing accepted.
    control<QLineEdit>(page, 1065)->setText(QStringLiteral("P"));
    control<QLineEdit>(page, 1068)->setText(QStringLiteral("I"));
    control<QCheckBox>(page, 1084)->setChecked(true);
    QCOMPARE(buffer.info.isbn(), QStringLiteral("无ISBN"));
    QCOMPARE(buffer.info.nEdition, qint16(-1));
    QCOMPARE(buffer.info.nPrintRun, qint16(-1));
    QCOMPARE(buffer.info.publisher(), QStringLiteral("没有出版社信息"));
    QCOMPARE(control<QLineEdit>(page, 1065)->text(), QString());
    // The stored -1 is no print run an author would read: the field is empty.
    QCOMPARE(control<QLineEdit>(page, 1067)->text(), QString());
    QVERIFY(!control<QLineEdit>(page, 1067)->isEnabled());
    QVERIFY(!control<QLineEdit>(page, 1065)->isEnabled());
    QVERIFY(!control<QComboBox>(page, 1066)->isEnabled());
    // Storing at once is not completing: the fields are in the record, but nState stays 0 until
    // the sheet is accepted.
    QCOMPARE(buffer.info.nState, 0);
    control<QCheckBox>(page, 1084)->setChecked(false);
    QVERIFY(control<QLineEdit>(page, 1068)->isEnabled());
    QCOMPARE(control<QLineEdit>(page, 1067)->text(), QStringLiteral("1"));

    // A stored book without publication data shows its print run empty, and
    // going on keeps the -1.
    BookWizardBuffer stored;
    stored.programFolder = buffer.programFolder;
    stored.nWizardFlags = BookWizardBuffer::kLoadRecord;
    stored.info.setTitle(QStringLiteral("Stored"));
    stored.info.setProjectName(QStringLiteral("Stored"));
    stored.info.setPublisher(QStringLiteral("P"));
    stored.info.nPrintRun = -1;
    // Title, name, publisher and page count are all given, so page 1 is complete as loaded and the
    // empty print run is the one unusual field.
    stored.info.nTotalPages = 4;
    CBookSheet again(&stored);
    again.show();
    QCOMPARE(control<QLineEdit>(again.step1(), 1067)->text(), QString());
    QVERIFY(again.step1()->isComplete());
    again.next();
    QVERIFY(again.currentPage() == again.step2());
    QCOMPARE(stored.info.nPrintRun, qint16(-1));
}

void TestBookWizard::editionAndEdgesAndCipher()
{
    QTemporaryDir dir;
    BookWizardBuffer buffer;
    buffer.programFolder = dir.path() + u'/';
    {
        // The inner block destroys this sheet before a second one is built on the same buffer
        // below.
        CBookSheet sheet(&buffer);
        sheet.show();
        QWidget *page1 = sheet.step1();
        control<QLineEdit>(page1, 1065)->setText(QStringLiteral("P"));
        // 120 is typed into the combo's edit field, and both the stored record and the reopened
        // sheet must still show it.
        control<QComboBox>(page1, 1066)->setEditText(QStringLiteral("120"));
        control<QComboBox>(page1, 1086)->setCurrentIndex(2);
        typePages(sheet);
        sheet.next();
        QWidget *page2 = sheet.step2();
        QLineEdit *password = control<QLineEdit>(page2, 1211);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QVERIFY(!password->isEnabled());
        // With the unit at entry 1, the 10 typed next is converted on storing: the record holds
        // 39, not 10.
        control<QComboBox>(page2, 1114)->setCurrentIndex(1);
        control<QLineEdit>(page2, 1113)->setText(QStringLiteral("10"));
        // Choosing a cipher unlocks the password field, which was disabled until then, so this has
        // to come before the password is typed.
        control<QComboBox>(page2, 1210)->setCurrentIndex(3);
        QVERIFY(password->isEnabled());
        password->setText(QStringLiteral("geheim"));
        control<QLineEdit>(page2, 1103)->setText(QStringLiteral("2"));
        control<QLineEdit>(page2, 1102)->setText(QStringLiteral("55"));
        // A thickness of 0 keeps Finish off although the other fields are filled; 8 turns it on
        // and is what nThicknessMm holds afterwards.
        control<QLineEdit>(page2, 1101)->setText(QStringLiteral("0"));
        QVERIFY(!sheet.button(QWizard::FinishButton)->isEnabled());
        control<QLineEdit>(page2, 1101)->setText(QStringLiteral("8"));
        QVERIFY(sheet.button(QWizard::FinishButton)->isEnabled());
        sheet.accept();
    }
    BookInfo &info = buffer.info;
    QCOMPARE(info.nState, 1);
    QCOMPARE(info.nEdition, qint16(120));
    QCOMPARE(info.pronunciation(), QStringLiteral("US"));
    QCOMPARE(info.nBlackEdgeLeft, 39);
    QCOMPARE(info.nBlackEdgeRight, 0);
    // One cipher entry covers a range of ten codes, so the exact number isn't fixed here.
    // Whichever of 22 to 31 was stored, the reopened sheet has to show entry 3 again.
    QVERIFY2(info.nCipherCode >= 22 && info.nCipherCode <= 31,
        qPrintable(QString::number(info.nCipherCode)));
    QCOMPARE(info.password(), QStringLiteral("geheim"));
    QCOMPARE(info.nGrooveVersion, 2);
    QCOMPARE(info.nGrooveHeight, 0); // kept: only version 0 stores it
    QCOMPARE(info.nThicknessMm, 8);

    // Editing the record shows it again.
    buffer.nWizardFlags = BookWizardBuffer::kLoadRecord;
    CBookSheet again(&buffer);
    again.show();
    QCOMPARE(control<QComboBox>(again.step1(), 1066)->currentText(), QStringLiteral("120"));
    QCOMPARE(control<QComboBox>(again.step1(), 1086)->currentIndex(), 2);
    // The accepted record held 1. Opening it for editing takes that back, so it counts as
    // uncompleted until it is accepted again.
    QCOMPARE(buffer.info.nState, 0);
    again.next();
    QCOMPARE(control<QComboBox>(again.step2(), 1210)->currentIndex(), 3);
    QVERIFY(control<QLineEdit>(again.step2(), 1211)->isEnabled());
    QCOMPARE(control<QComboBox>(again.step2(), 1114)->currentText(), QStringLiteral("像素"));
    // The edge entry is not filled in from the record: the unit is back at pixels and the field at
    // 0, while nBlackEdgeLeft was stored as 39.
    QCOMPARE(control<QLineEdit>(again.step2(), 1113)->text(), QStringLiteral("0"));
}

void TestBookWizard::loadsOldProjectIntoWizard()
{
    QTemporaryDir dir;
    const QString program = dir.path() + u'/';
    // The name held by the old project is taken on purpose. As a new book it would be refused,
    // which is what makes the enabled Next further down meaningful.
    QVERIFY(makeTakenProject(program, QStringLiteral("旧书")));

    BookWizardBuffer buffer;
    buffer.nWizardFlags = BookWizardBuffer::kNewProject;
    buffer.programFolder = program;
    CBookSheet sheet(&buffer);
    sheet.show();
    CBookInfoStep1 *page = sheet.step1();
    // A file the page can't take returns false, and the good file loaded right after it must still
    // work in the same sheet.
    QVERIFY(!page->LoadProjectFile(QuorvelTest::dataPath(u"/projects/windows.zuz")));
    QVERIFY(page->LoadProjectFile(QuorvelTest::dataPath(u"/projects/old/Old.myprj")));
    // A successful load turns the new-book flag into the one for editing a record, and with it the
    // check for an existing name goes away.
    QCOMPARE(buffer.nWizardFlags, BookWizardBuffer::kLoadRecord);
    QCOMPARE(control<QLineEdit>(page, 1063)->text(), QStringLiteral("旧书"));
    QCOMPARE(control<QLineEdit>(page, 1064)->text(), QStringLiteral("旧书名"));
    // Stored flag 1 means left here.
    QVERIFY(control<QAbstractButton>(page, 1072)->isChecked());
    QCOMPARE(control<QComboBox>(page, 1082)->currentText(),
        QuorvelTest::dataPath(u"/projects/old/Old.myprj"));
    // The name exists, but the check no longer applies.
    QVERIFY(sheet.button(QWizard::NextButton)->isEnabled());
    QCOMPARE(buffer.info.nState, 0);
    QCOMPARE(buffer.info.nQuizType, 0);
    QCOMPARE(buffer.info.pronunciation(), QString());
}

void TestBookWizard::cancelLeavesRecordUncompleted()
{
    QTemporaryDir dir;
    BookWizardBuffer buffer;
    // Starts at the value accept() leaves behind, so the 0 at the end has to come from the sheet
    // and not from a fresh buffer.
    buffer.info.nState = 1;
    buffer.programFolder = dir.path() + u'/';
    CBookSheet sheet(&buffer);
    sheet.show();
    control<QLineEdit>(sheet.step1(), 1065)->setText(QStringLiteral("P"));
    typePages(sheet);
    sheet.next();
    sheet.reject();
    QCOMPARE(buffer.info.nState, 0);
}

void TestBookWizard::titleIsTheShownPagesOwn()
{
    // The book-settings command edits a record through the same sheet: the
    // window shows the shown page's own title, not a new-book caption.
    QTemporaryDir dir;
    BookWizardBuffer buffer;
    buffer.nWizardFlags = BookWizardBuffer::kLoadRecord;
    buffer.programFolder = dir.path() + u'/';
    buffer.info.setProjectName(QStringLiteral("Book"));
    buffer.info.setTitle(QStringLiteral("Book"));
    buffer.info.setPublisher(QStringLiteral("出版社"));
    // Name, title, publisher and page count make page 1 complete, so next() can be called without
    // typing anything.
    buffer.info.nTotalPages = 4;
    CBookSheet sheet(&buffer);
    sheet.show();
    QCOMPARE(sheet.windowTitle(), QStringLiteral("设置书本信息(1)"));
    sheet.next();
    QCOMPARE(sheet.currentId(), 1);
    QCOMPARE(sheet.windowTitle(), QStringLiteral("设置书本信息(2)"));
    // Going back has to restore the first caption, so the title must follow the page in both
    // directions and not just on next().
    sheet.back();
    QCOMPARE(sheet.windowTitle(), QStringLiteral("设置书本信息(1)"));
}

// Supplies main() with the application object the widgets need. The moc output is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestBookWizard)
#include "tst_bookwizard.moc"
