// The tutoring block and the tutoring parts of the text, voice, picture and
// video blocks: a converted tutoring sheet written by the block writers and
// read back, a write that fails ends the block with its error, and a whole
// run with a hooked tutoring script gives a book whose "tutr" entry the
// reader finds.

#include "helper_blockfixture.h"
#include "helper_bookreader.h"

#include "base/inifile.h"
#include "bookgen/bookgenerator.h"
#include "bookgen/pictureblock.h"
#include "bookgen/specialdatablock.h"
#include "bookgen/textblock.h"
#include "bookgen/tutorblock.h"
#include "bookgen/videoblock.h"
#include "bookgen/voiceblock.h"
#include "platform/codec.h"
#include "project/projectfile.h"
#include "script/helper_tutor.h"
#include "script/tutorlist.h"

#include <QDirIterator>
#include <QTest>

namespace {

// Two lessons: sections of every kind in the first, none in the second.
const std::initializer_list<const char *> kLessons {
    "&&&&一|||m1,u2,l3",
    "####学习目标",
    "|旁白|目标一",
    "|旁白|目标二||t1.wav",
    "|旁白|目标三||t2.wav,t3.wav",
    "####课文解析",
    "|旁白|1 段一",
    "|旁白|1 段一续",
    "|",
    "|旁白|2 段二",
    "|",
    "|",
    "|旁白|3 段三",
    "自定义标题",
    "|旁白|x",
    "$$##",
    "|旁白|ref",
    "&&&&二|||m1,u2,l4",
    "|旁白|只有内容||t1.wav",
};

using Range = QPair<int, int>;

} // namespace

class TestTutorBlock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lessonsSectionsRanges();
    void noLessons();
    void failedWriteEndsTheBlock();
    void mediaAndTextsFollowTheScript();
    void wholeRunWithTutoringScript_data();
    void wholeRunWithTutoringScript();
    void textAnalysisEntries();
};

void TestTutorBlock::lessonsSectionsRanges()
{
    BlockFixture f;
    f.SetRows({ { "1", "", "a" }, { "2", "", "b" } });
    CTutorList tutor;
    fillTutor(tutor, kLessons);
    tutor.ConvertToScript(*f.script);
    f.ctx->tutor = &tutor;
    f.Pad(100);
    QVERIFY(WriteTutorBlock(*f.ctx));
    const std::uint32_t s = 100;
    QCOMPARE(f.positions.lTutor, s);
    QCOMPARE(f.positions.lTutorLen, 20u + 32u * 2);
    QCOMPARE(f.file.End(), s + 500);

    const QByteArray d = f.Bytes(0, f.file.End());
    QCOMPARE(bookreader::Tag(d, s), QByteArray("tutr"));
    QCOMPARE(bookreader::U32(d, s + 4), 84u);
    QCOMPARE(bookreader::U32(d, s + 8), s + 20);
    QCOMPARE(bookreader::U32(d, s + 12), 2u);
    QCOMPARE(bookreader::U32(d, s + 16), 480u);
    QCOMPARE(bookreader::U32(d, s + 20), s + 28);
    QCOMPARE(bookreader::U32(d, s + 24), s + 472);
    // The section table follows the first lesson's record; the ranges of
    // each section follow one another.
    QCOMPARE(bookreader::U32(d, s + 28 + 24), s + 56);
    QCOMPARE(bookreader::U32(d, s + 56 + 8), s + 216);
    QCOMPARE(bookreader::U32(d, s + 88 + 8), s + 312);
    QCOMPARE(bookreader::U32(d, s + 120 + 8), s + 440);

    QList<bookreader::TutorLesson> lessons;
    QVERIFY(bookreader::ReadTutorBlock(d, s, &lessons));
    QCOMPARE(lessons.size(), 2);
    const bookreader::TutorLesson &first = lessons[0];
    QCOMPARE(first.module, 1);
    QCOMPARE(first.unit, 2);
    QCOMPARE(first.lesson, 3);
    // The reference block's two tag rows count but start no section.
    QCOMPARE(first.sectionCount, 5);
    QCOMPARE(first.sections[0].type, 11);
    QCOMPARE(first.sections[0].level, std::int16_t(1));
    QCOMPARE(first.sections[0].ranges, QList<Range>({ { 3, 1 }, { 4, 1 }, { 5, 1 } }));
    // A grouped section: an empty text closes a range; two in a row leave a
    // range of no texts between them.
    QCOMPARE(first.sections[1].type, 15);
    QCOMPARE(first.sections[1].ranges, QList<Range>({ { 6, 2 }, { 8, 1 }, { 9, 0 }, { 9, 1 } }));
    QCOMPARE(first.sections[2].type, 0);
    QCOMPARE(first.sections[2].level, std::int16_t(0));
    QCOMPARE(first.sections[2].ranges, QList<Range>({ { 10, 1 } }));
    for (int j = 3; j < 5; ++j) {
        QCOMPARE(first.sections[j].type, 0);
        QVERIFY(first.sections[j].ranges.isEmpty());
    }
    QCOMPARE(lessons[1].lesson, 4);
    QCOMPARE(lessons[1].sectionCount, 0);
    QCOMPARE(bookreader::U32(d, s + 472 + 24), 0u);
}

void TestTutorBlock::noLessons()
{
    BlockFixture f;
    CTutorList tutor;
    fillTutor(tutor, { "|旁白|no lesson" });
    tutor.ConvertToScript(*f.script);
    f.ctx->tutor = &tutor;
    QVERIFY(WriteTutorBlock(*f.ctx));
    QCOMPARE(f.positions.lTutorLen, 20u);
    const QByteArray d = f.Bytes(0, f.file.End());
    QCOMPARE(d.size(), 20);
    QCOMPARE(bookreader::U32(d, 12), 0u);
    QCOMPARE(bookreader::U32(d, 16), 0u);
}

void TestTutorBlock::failedWriteEndsTheBlock()
{
    BlockFixture f;
    CTutorList tutor;
    fillTutor(tutor, kLessons);
    tutor.ConvertToScript(*f.script);
    f.ctx->tutor = &tutor;
    f.positions.lTutorLen = 7;
    f.file.Close();
    QVERIFY(!WriteTutorBlock(*f.ctx));
    QVERIFY(f.report.Has(QStringLiteral("写入教辅块头出错!"), -2));
    QCOMPARE(f.positions.lTutorLen, 7u);
}

void TestTutorBlock::mediaAndTextsFollowTheScript()
{
    BlockFixture f;
    f.SetRows({ { "sys" }, { "", "", "", "", "sys.mp3" },
        { "1", "", "hello", "", "a.mp3", "", "p.png" } });
    f.Put(QStringLiteral("eng/sys.mp3"), QByteArray(10, 's'));
    f.Put(QStringLiteral("eng/a.mp3"), QByteArray(10, 'a'));
    f.PutImage(QStringLiteral("image/p.png"), 4, 4, "PNG");
    f.Put(QStringLiteral("src/XMLDevide/chn/t1.mp3"), QByteArray(7, 't'));
    f.PutImage(QStringLiteral("src/XMLDevide/pic/tp.jpg"), 8, 6, "JPG");
    CTutorList tutor;
    fillTutor(tutor,
        { "&&&&一|||m1,u1,l1", "####学习目标", "|旁白|目标|居中|t1,T1|tp|clip.mp4",
            "|旁白|@@##pt001_001.jpg", "|旁白|$$@@|" });
    tutor.ConvertToScript(*f.script);
    f.ctx->tutor = &tutor;
    f.ctx->tutorFolder = f.folder + QStringLiteral("src/");

    f.positions.lText = f.file.End();
    QVERIFY(WriteTextBlock(*f.ctx));
    const std::uint32_t text = f.positions.lText;
    QByteArray d = f.Bytes(0, f.file.End());
    // Script texts, then the tutoring texts; the broken tag keeps its id.
    const int scriptTexts = f.script->CountContentRows(-1);
    QCOMPARE(bookreader::U32(d, text + 12), std::uint32_t(scriptTexts + 3));
    const std::uint32_t record = TextRecordFileOffset(text, scriptTexts);
    QCOMPARE(bookreader::U32(d, record + TEXT_RECORD_ATTR), 0x4000u);
    QCOMPARE(bookreader::U16(d, record + TEXT_RECORD_VOICE_COUNT), 2);
    QCOMPARE(bookreader::U32(d, record + TEXT_RECORD_FIRST_VOICE),
        std::uint32_t(f.script->CountVoicesBefore(-1)));
    const QByteArray bytes = d.mid(bookreader::U32(d, record), bookreader::U32(d, record + 4));
    QVERIFY(bytes.startsWith("\xFF\xFF\x84\x80"));
    QVERIFY(bytes.endsWith(QByteArray("\xFF\xFE\x84\x80\0", 5)));
    QCOMPARE(bookreader::U32(d, TextRecordFileOffset(text, scriptTexts + 2) + 4), 0u);

    f.positions.lVoice = f.file.End();
    QVERIFY(WriteVoiceBlock(*f.ctx, 5));
    d = f.Bytes(0, f.file.End());
    const std::uint32_t voice = f.positions.lVoice;
    const int voices = int(bookreader::U32(d, voice + 16));
    // The script's voice records (the system voice counted), the two
    // tutoring voices and, on the point-read machine, one more record.
    QCOMPARE(voices, f.script->CountVoicesBefore(-1) + 2 + 1);
    // "t1" and "T1" name one file: stored once. The tutoring voices start
    // where the text record says.
    const std::uint32_t v1 = voice + 20 + 32 * std::uint32_t(f.script->CountVoicesBefore(-1));
    QCOMPARE(bookreader::U32(d, v1 + 4), 7u);
    QCOMPARE(bookreader::U32(d, v1 + 32), bookreader::U32(d, v1));

    QVERIFY(WritePictureBlock(*f.ctx, 6));
    d = f.Bytes(0, f.file.End());
    const std::uint32_t image = f.positions.lImage;
    QCOMPARE(bookreader::U32(d, image + 12), 3u);
    QVERIFY(bookreader::U32(d, image + 20 + 32 * 1 + 4) > 0);
    // The inline picture is not exported: recorded without data.
    QCOMPARE(bookreader::U32(d, image + 20 + 32 * 2), 0xFFFFFFFFu);
    QVERIFY(f.report.Has(QStringLiteral("(教辅)图片文件: pt001_001.jpg 不存在!>>>注意!"), -2));

    f.positions.lVideo = f.file.End();
    QVERIFY(WriteVideoBlock(*f.ctx));
    d = f.Bytes(0, f.file.End());
    QCOMPARE(bookreader::U32(d, f.positions.lVideo + 12), 1u);
    QVERIFY(f.report.Has(QStringLiteral("(教辅)视频文件(ID= clip.mp4 )不存在!注意!"), -2));
}

void TestTutorBlock::wholeRunWithTutoringScript_data()
{
    QTest::addColumn<QString>("project");
    QTest::newRow("point-read machine") << QStringLiteral("demo.zuz");
    // The learning computer's voice pass ends at the script's "sys" section,
    // before the voices of the rows behind it.
    QTest::newRow("learning computer") << QStringLiteral("demo.uvprj");
}

void TestTutorBlock::wholeRunWithTutoringScript()
{
    QFETCH(QString, project);
    QTemporaryDir dir;
    const QString source = QuorvelTest::sourcePath(u"/examples/demo");
    const QString target = dir.path() + "/demo/";
    QDirIterator it(source, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString copy = target + file.mid(source.size() + 1);
        QDir().mkpath(QFileInfo(copy).path());
        QVERIFY(QFile::copy(file, copy));
    }
    CTutorList sheet;
    fillTutor(sheet, kLessons);
    QVERIFY(sheet.SaveAsScriptFile(target + "script/教辅.script"));
    CIniFile projectFile(target + project);
    QVERIFY(projectFile.WriteString("书本", "教辅脚本", target + "script/教辅.script"));
    QVERIFY(projectFile.WriteString("教辅", "路径", target + "教辅.xlsx"));
    // The sheet the script came from, with its exported voices beside it.
    const QHash<QString, QByteArray> voiceFiles { { "t1", "voice one" }, { "t2", "voice two" },
        { "t3", "voice three" } };
    const auto put = [&](const QString &relative, const QByteArray &bytes) {
        QFile file(target + relative);
        return QDir().mkpath(QFileInfo(file).path()) && file.open(QIODevice::WriteOnly)
            && file.write(bytes) == bytes.size();
    };
    QVERIFY(put("教辅.xlsx", "sheet"));
    for (auto it = voiceFiles.begin(); it != voiceFiles.end(); ++it)
        QVERIFY(put("XMLDevide/chn/" + it.key() + ".wav", it.value()));

    QString error;
    auto snapshot = MakeGenerationSnapshot(target + project, bookreader::TestKeyFilePath(), &error);
    QVERIFY2(snapshot, qPrintable(error));
    snapshot->pickCipherType = [] { return 5; };
    KeepingReporter report;
    std::atomic_bool stop { false };
    const GenerationResult result = BookGenerator(*snapshot, report, stop).Run();
    QVERIFY2(result.outcome == GenerationResult::Succeeded, qPrintable(result.error));
    bool tutorStep = false;
    for (const auto &line : std::as_const(report.lines))
        tutorStep = tutorStep || (line.first == QStringLiteral("教辅内容块") && line.second > 0);
    QVERIFY(tutorStep);

    bookreader::Book book;
    QVERIFY(bookreader::Load(result.bookPath, bookreader::TestKeys(), &book));
    const QStringList problems = bookreader::Check(book);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    const bookreader::DirectoryEntry entry = book.Entry(bookreader::PaddedTag("tutr"));
    QCOMPARE(entry.length, 20u + 32u * 2);
    QList<bookreader::TutorLesson> lessons;
    QVERIFY(bookreader::ReadTutorBlock(book.data, entry.offset, &lessons));
    QCOMPARE(lessons.size(), 2);
    // Tutoring text ids follow the script's texts in the text block.
    const bookreader::DirectoryEntry textEntry = book.Entry(bookreader::PaddedTag("text"));
    const std::uint32_t texts = bookreader::U32(book.data, textEntry.offset + 12);
    const int firstId = lessons[0].sections[0].ranges[0].first;
    QCOMPARE(texts, std::uint32_t(firstId - 1 + 10));
    const std::uint32_t record = TextRecordFileOffset(textEntry.offset, firstId);
    QCOMPARE(bookreader::U32(book.data, record + TEXT_RECORD_ATTR), 0x4000u);
    const QByteArray goal
        = book.data.mid(bookreader::U32(book.data, record), bookreader::U32(book.data, record + 4));
    QCOMPARE(goal, cp936::encode(QStringLiteral("目标一")) + QByteArray(1, '\0'));

    // The voices the tutoring texts name are theirs, in the sheet's order.
    const bookreader::DirectoryEntry voiceEntry = book.Entry(bookreader::PaddedTag("voic"));
    const std::uint32_t voiceCount = bookreader::U32(book.data, voiceEntry.offset + 16);
    QList<QByteArray> named;
    for (std::uint32_t t = 0; t < texts; ++t) {
        const std::uint32_t at = TextRecordFileOffset(textEntry.offset, int(t));
        if (bookreader::U32(book.data, at + TEXT_RECORD_ATTR) != 0x4000u)
            continue;
        const std::uint32_t first = bookreader::U32(book.data, at + TEXT_RECORD_FIRST_VOICE);
        for (int k = 0; k < bookreader::U16(book.data, at + TEXT_RECORD_VOICE_COUNT); ++k) {
            QVERIFY(first + k < voiceCount);
            const std::uint32_t voice = VoiceRecordFileOffset(voiceEntry.offset, int(first) + k);
            named << book.data.mid(
                bookreader::U32(book.data, voice), bookreader::U32(book.data, voice + 4));
        }
    }
    QCOMPARE(named,
        QList<QByteArray>(
            { voiceFiles["t1"], voiceFiles["t2"], voiceFiles["t3"], voiceFiles["t1"] }));
}

QTEST_GUILESS_MAIN(TestTutorBlock)
#include "tst_tutorblock.moc"

// A special-data row of a lesson's outline points at the paragraphs of the
// lesson's text analysis: by paragraph numbers (pgh) or by row offsets
// under the heading (line), each entry at its texts' records.
void TestTutorBlock::textAnalysisEntries()
{
    BlockFixture f;
    f.SetRows({
        { "1", "", "a", "m1u2l3", "", "", "", "attr=tutor;pgh=1-2" },
        { "2", "", "b", "", "", "", "", "attr=tutor;line=(0-3;1-3)" },
        { "3", "", "c", "m1u2l9", "", "", "", "attr=tutor;pgh=1" },
    });
    CTutorList tutor;
    fillTutor(tutor, kLessons);
    tutor.ConvertToScript(*f.script);
    f.ctx->tutor = &tutor;
    f.positions.lText = 1000;
    f.Pad(100);
    QVERIFY(WriteSpecialDataBlock(*f.ctx, 12));

    const quint32 data = 100 + 20 + 32 * 3;
    const auto entry = [&](int i) { return 100 + 20 + 32 * quint32(i); };
    const auto textRecord = [](int id) { return 1000u + 16 + 32 * quint32(id); };
    // The tutoring texts follow the three texts of the script: "1 段一" is
    // text 7. Paragraphs 1 to 2: the two rows numbered 1 and the row numbered 2;
    // paragraph 3 ends the walk.
    QCOMPARE(f.U32(entry(0)), data);
    QCOMPARE(f.U32(data), 15u);
    QCOMPARE(f.U32(data + 4), textRecord(7));
    QCOMPARE(f.U16(data + 8), quint16(3));
    QCOMPARE(f.U16(data + 10), quint16(1));
    QCOMPARE(f.U16(data + 12), quint16(2));
    QCOMPARE(f.U16(data + 20), quint16(1));
    // A line map: 0-3 is the row's own three texts, 1-3 the analysis rows
    // one to three under the heading (two of them with a text).
    const quint32 second = data + 32;
    QCOMPARE(f.U32(entry(1)), second);
    QCOMPARE(f.U32(second), 0u);
    QCOMPARE(f.U32(second + 4), textRecord(1));
    QCOMPARE(f.U16(second + 8), quint16(3));
    QCOMPARE(f.U32(second + 32), 15u);
    QCOMPARE(f.U32(second + 32 + 4), textRecord(7));
    QCOMPARE(f.U16(second + 32 + 8), quint16(2));
    QCOMPARE(f.U16(second + 32 + 20), quint16(2));
    // A lesson the tutoring script does not hold: the entry stays zero.
    const quint32 third = second + 64;
    QCOMPARE(f.U32(entry(2)), third);
    QCOMPARE(f.Bytes(third, 32), QByteArray(32, '\0'));
}
