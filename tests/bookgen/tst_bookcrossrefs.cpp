// Whole books with every kind of list the script can hold (word lists, key
// points, contents, quizzes) read back with the test reader: each block lies
// where the directory or the head's address record says, and its positions
// lead to the records of the rows they name.

#include "helper_blockfixture.h"
#include "helper_bookreader.h"

#include "bookgen/bookgenerator.h"
#include "pageview/outlinefiles.h"
#include "project/projectfile.h"
#include "script/scriptlist.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds a square outline of 120 by 120: top 40 and bottom 160 are fixed and only the left edge
// varies. The corner fields repeat the same edges, so region(1, 40) runs from 40 to 160 both ways.
// Regions 160 apart, as the callers place them, do not overlap.
OutlineRecord region(quint32 key, int left)
{
    OutlineRecord record;
    record.nNumber = key;
    record.geo.nLeft = record.geo.nX1 = qint16(left);
    record.geo.nTop = record.geo.nY1 = 40;
    record.geo.nRight = record.geo.nX2 = qint16(left + 120);
    record.geo.nBottom = record.geo.nY2 = 160;
    record.nSide = LeftSide;
    record.nGridLeft = 24;
    record.nGridTop = 16;
    record.bShow = 1;
    return record;
}

// Writes a whole project into a temporary folder from its constructor. The folder is deleted
// together with the object, so a Project has to outlive the generator run and every read of files
// inside it.
class Project
{
public:
    Project(int device, int course)
    {
        // The folder name is not ASCII, so every path the generator gets from this project carries
        // such a character.
        folder = dir.path() + QStringLiteral("/书/");
        projectFile = folder
            + (device == kProjectPointReadMachine ? QStringLiteral("book.zuz")
                                                  : QStringLiteral("book.uvprj"));
        book.nState = 1;
        book.setProjectName(QStringLiteral("book"));
        book.setTitle(QStringLiteral("词书"));
        book.setScriptPath(QStringLiteral("book.script"));
        book.nTotalPages = 2;
        book.bFirstPageLeft = 1;
        book.nDataVersion = 130;
        book.nCourse = qint16(course);
        book.nLayout = 1;
        book.nHeightMm = 260;
        book.nDevice = qint16(device);

        CScriptList script;
        QList<ScriptRow> list;
        // Cells are given by position. The fifth one names a voice file written further down:
        // "apple" goes with eng/apple.mp3, "mao_c" with chn/mao_c.mp3. The texts and page codes
        // are compared in generatedBooks(), so a changed row needs its expected value changed too.
        const QList<QStringList> rows = {
            { "page", "", "", "p1,m1,u1,l1" },
            { "1", "", "apple", "en,key(1)", "apple" },
            { "2", "", "cat", "en,sg,main", "cat" },
            { "", "", "猫", "cn", "mao_c" },
            { "page", "", "", "p2,m2,u1,l1" },
            { "1", "", "dog", "en,level1", "dog" },
            { "quiz", "", "", "p2-p2" },
            { "1", "", "Which one?", "", "which" },
            { "", "", "Touch it." },
            { "2", "", "On screen", "screen", "screen" },
            { "dic", "", "", "p1-p2,m1,u1,l1" },
            { "", "", "apple", "", "apple" },
            { "", "", "苹果", "", "pingguo_c" },
            { "key" },
            { "1", "", "apple", "k_word" },
            { "", "", "an apple", "kt_lead", "apple" },
            { "", "", "一个苹果", "kt_tran" },
            { "sys" },
            { "1", "", "Welcome", "en,sysvoice", "system" },
            { "content" },
            { "", "", "Unit 1", "page1,level1", "unit" },
            { "", "", "more", "hyperlink" },
        };
        for (const QStringList &cells : rows) {
            // The rows have one to five cells; the loop fills only those given and the rest of the
            // row keeps its defaults.
            ScriptRow row;
            for (int i = 0; i < cells.size(); ++i)
                row.cells[std::size_t(i)] = cells.at(i);
            list.append(row);
        }
        script.SetRows(list);
        put("script/book.script", script.SaveScriptData());
        // The English voices start with an ID3 tag and the Chinese ones do not, so one book takes
        // in both forms of MP3 file.
        for (const char *voice : { "apple", "cat", "dog", "which", "screen", "system", "unit" })
            put(QStringLiteral("eng/%1.mp3").arg(voice), Id3Tag(32) + Mp3Frames());
        for (const char *voice : { "mao_c", "pingguo_c" })
            put(QStringLiteral("chn/%1.mp3").arg(voice), Mp3Frames());
        for (const char *picture : { "picture/p001.jpg", "picture/p002.jpg" }) {
            QImage image(400, 600, QImage::Format_RGB32);
            image.fill(Qt::white);
            // QImage::save() does not create folders, so the folder has to be there before the
            // picture is written.
            QDir().mkpath(folder + "picture");
            image.save(folder + picture, "JPG");
        }
        QString error;
        QDir().mkpath(folder + "oliFile");
        QDir().mkpath(folder + "oliTest");
        WriteOutlineFile(folder + "oliFile/p001.oli", { region(1, 40), region(2, 200) }, &error);
        WriteOutlineFile(folder + "oliFile/p002.oli", { region(1, 40) }, &error);
        // Both shapes carry the number 1. They are two places that answer the same question, which
        // is where the answer count of 2 checked for page 2 comes from.
        WriteOutlineFile(folder + "oliTest/p002.olit", { region(1, 60), region(1, 220) }, &error);
        QDir().mkpath(folder + "tmp");
        QDir().mkpath(folder + "log");
        ProjectFile(projectFile).WriteBookInfo(book);
    }

    // Creates the folder of the file first, since QFile does not. A file that cannot be opened or
    // is written short ends the run through qFatal, so no check is made on an incomplete project.
    void put(const QString &relative, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(folder + relative).path());
        QFile out(folder + relative);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(relative));
    }

    QTemporaryDir dir;
    QString folder;
    QString projectFile;
    BookInfo book;
};

// The text of the text record at position.
QByteArray textAt(const bookreader::Book &book, std::uint32_t record)
{
    // A text record starts with the position of the text, followed by its size. mid() cuts at the
    // end of the data, so a wrong position or size gives a shorter text and a failed comparison.
    return book.data.mid(
        bookreader::U32(book.data, record), bookreader::U32(book.data, record + 4));
}

} // namespace

class TestBookCrossRefs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void generatedBooks_data();
    void generatedBooks();
};

void TestBookCrossRefs::generatedBooks_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("course");
    QTest::newRow("point-read machine, course 0") << int(kProjectPointReadMachine) << 0;
    QTest::newRow("point-read machine, course 1") << int(kProjectPointReadMachine) << 1;
    QTest::newRow("learning computer") << int(kProjectLearningComputer) << 0;
}

void TestBookCrossRefs::generatedBooks()
{
    QFETCH(int, device);
    QFETCH(int, course);
    Project project(device, course);
    QString error;
    auto snapshot
        = MakeGenerationSnapshot(project.projectFile, bookreader::TestKeyFilePath(), &error);
    QVERIFY2(snapshot, qPrintable(error));
    // A fixed cipher type makes each run encipher the book in the same way.
    snapshot->pickCipherType = [] { return 7; };
    KeepingReporter report;
    std::atomic_bool stop { false };
    const GenerationResult result = BookGenerator(*snapshot, report, stop).Run();
    QVERIFY2(result.outcome == GenerationResult::Succeeded, qPrintable(result.error));

    bookreader::Book book;
    QVERIFY(bookreader::Load(result.bookPath, bookreader::TestKeys(), &book));
    // The general check runs before the reads by hand. Those follow positions taken from the book,
    // so they only make sense once its structure has been found sound.
    const QStringList problems = bookreader::Check(book);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    const QByteArray &d = book.data;

    // The word list: one group, its word's texts.
    const bookreader::DirectoryEntry voca = book.Entry(bookreader::PaddedTag("voca"));
    QCOMPARE(bookreader::U32(d, voca.offset + 12), 1u);
    // Groups start behind the 16-byte block head, and the position of a group's words stands at 12
    // within the group, hence 16 + 12 = 28. In the word, the field at 8 leads to the English text
    // record.
    const std::uint32_t word = bookreader::U32(d, voca.offset + 16 + 12);
    QCOMPARE(textAt(book, bookreader::U32(d, word + 8)), QByteArray("apple"));

    // Contents: the section's entry and the unit of lesson code m1 with its
    // level row... which lies in m2's unit here.
    const bookreader::DirectoryEntry ctnt = book.Entry(bookreader::PaddedTag("ctnt"));
    QVERIFY(ctnt.length > 0);
    const std::uint32_t entry = bookreader::U32(d, ctnt.offset + 64);
    QCOMPARE(textAt(book, bookreader::U32(d, entry + 4)), QByteArray("Unit 1"));
    QCOMPARE(textAt(book, bookreader::U32(d, entry + 20)), QByteArray("more"));

    // Key points: lesson m1 names knowledge point 1.
    const bookreader::DirectoryEntry keys = book.Entry(bookreader::PaddedTag("KKDa"));
    QCOMPARE(bookreader::U32(d, keys.offset + 12), 2u);
    QCOMPARE(bookreader::U32(d, keys.offset + 24), 1u);
    const std::uint32_t list = bookreader::U32(d, keys.offset + 64);
    QCOMPARE(bookreader::U32(d, list), 1u);

    // Page 2's question area: two questions, the first answered by both
    // shapes of region 1.
    const bookreader::DirectoryEntry pags = book.Entry(bookreader::PaddedTag("pags"));
    // Page positions of four bytes each start at 16, so the second page's is at 16 + 4 = 20.
    const std::uint32_t page2 = bookreader::U32(d, pags.offset + 16 + 4);
    QCOMPARE(bookreader::I32(d, page2 + 8), 2);
    const std::uint32_t questions = bookreader::U32(d, page2 + 52);
    QCOMPARE(bookreader::U32(d, questions), 2u);
    // The question area has a 32-byte head that opens with the number of questions; the positions
    // of the questions follow it.
    const std::uint32_t first = bookreader::U32(d, questions + 32);
    QCOMPARE(bookreader::U16(d, first + 16), quint16(2));
    QCOMPARE(textAt(book, bookreader::U32(d, first + 20)), QByteArray("Which one?"));

    // The learning computer's book ends the test here, because the blocks below are reached
    // through the address record at 512, which is read for point-read books only.
    if (!book.pointRead)
        return;
    // The old blocks: the vocabulary's word and the first page's outline 2,
    // a song in the body.
    const std::uint32_t oldWords = bookreader::U32(d, 512 + 24);
    QCOMPARE(bookreader::U32(d, oldWords + 8), 1u);
    const std::uint32_t oldWord = bookreader::U32(d, oldWords + 12 + 12);
    // An old word holds the position and size of its text itself, with no text record between, so
    // textAt() does not fit here.
    QCOMPARE(book.data.mid(bookreader::U32(d, oldWord + 8), bookreader::U32(d, oldWord + 12)),
        QByteArray("apple"));
    const std::uint32_t oldPages = bookreader::U32(d, 512 + 16);
    const std::uint32_t oldPage1 = bookreader::U32(d, oldPages + 12);
    QCOMPARE(bookreader::U32(d, oldPage1 + 28), 2u);
    // Outline positions start at 48 in the old page, four bytes each, which puts the second one at
    // 52. The page's own word at 44 has to show the same flag as this outline.
    const std::uint32_t outline2 = bookreader::U32(d, oldPage1 + 48 + 4);
    QCOMPARE(bookreader::U32(d, outline2 + 8), 0x20000000u);
    QCOMPARE(bookreader::U32(d, oldPage1 + 44), 0x20000000u);
    const std::uint32_t system = bookreader::U32(d, 512 + 32);
    QCOMPARE(bookreader::U32(d, system + 8), 1u);
}

QTEST_GUILESS_MAIN(TestBookCrossRefs)
#include "tst_bookcrossrefs.moc"
