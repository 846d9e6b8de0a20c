// Whole books from scripts with a note row between two ordinary rows, read
// back with the test reader: every voice id that a text record or an
// outline names lies inside the voice table and holds the voice of its own
// row, whatever the note row's voice cell lists; a tutoring sheet's texts
// after such a row name their own voices too. The row's special data, a
// recognition record or an egg's groups, names the same voices, and none
// where its notes name no sound. A picture cell's groups are read the same
// way: every egg group and recognition record names the row's own pictures.

#include "helper_blockfixture.h"
#include "helper_bookreader.h"
#include "helper_groupedpictures.h"
#include "helper_groupedvoices.h"

#include "base/inifile.h"
#include "bookgen/bookgenerator.h"
#include "bookgen/pictureblock.h"
#include "bookgen/textblock.h"
#include "bookgen/voiceblock.h"
#include "pageview/outlinefiles.h"
#include "project/projectfile.h"
#include "script/helper_scriptkinds.h"
#include "script/helper_tutor.h"
#include "script/scriptlist.h"
#include "script/tutorlist.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

OutlineRecord region(quint32 key, int left)
{
    OutlineRecord record;
    record.nNumber = key;
    record.geo.nLeft = record.geo.nX1 = qint16(left);
    record.geo.nTop = record.geo.nY1 = 40;
    record.geo.nRight = record.geo.nX2 = qint16(left + 100);
    record.geo.nBottom = record.geo.nY2 = 160;
    record.nSide = LeftSide;
    record.nGridLeft = 24;
    record.nGridTop = 16;
    record.bShow = 1;
    return record;
}

// The bytes stored for each voice file; a missing file gives an empty voice.
QByteArray voiceBytes(const QString &name)
{
    return "voice of " + name.toUtf8();
}

class Project
{
public:
    Project(int device, const QString &notes, bool tutoring,
        const QString &special = QStringLiteral("folder=notes"),
        const QString &attribute = QStringLiteral("en"), const QString &picture = QString(),
        const QList<QStringList> &below = {})
    {
        folder = dir.path() + QStringLiteral("/书/");
        projectFile = folder
            + (device == kProjectPointReadMachine ? QStringLiteral("book.zuz")
                                                  : QStringLiteral("book.uvprj"));
        BookInfo book;
        book.nState = 1;
        book.setProjectName(QStringLiteral("book"));
        book.setTitle(QStringLiteral("音符"));
        book.setScriptPath(QStringLiteral("book.script"));
        book.nTotalPages = 2;
        book.bFirstPageLeft = 1;
        book.nDataVersion = 130;
        book.nLayout = 1;
        book.nHeightMm = 260;
        book.nDevice = qint16(device);

        // Rows given as below go on in the block of row 2, its outline's.
        const QList<QStringList> rows = QList<QStringList> {
            { "page", "", "", "p1,m1,u1,l1" },
            { "1", "", "My family", "t", "family" },
            { "2", "", "notes", attribute, notes, "", picture, special },
        } + below + QList<QStringList> { { "3", "", "mother", "en,wod", "mother" } };
        for (const QStringList &cells : rows) {
            ScriptRow row;
            for (int i = 0; i < cells.size(); ++i)
                row.cells[std::size_t(i)] = cells.at(i);
            scriptRows.append(row);
        }
        CScriptList script;
        script.SetRows(scriptRows);
        put("script/book.script", script.SaveScriptData());
        for (const char *voice : { "family", "mother", "apple", "pear", "cat" })
            put(QStringLiteral("eng/%1.wav").arg(voice), voiceBytes(voice));
        put(QStringLiteral("chn/pingguo_c.wav"), voiceBytes(QStringLiteral("pingguo_c")));
        // Every note sound, and sounds named as items; "0" has none.
        for (const char *octave : { "中音", "高音", "低音" }) {
            for (const char *note : { "1", "2", "3", "4", "5", "6", "7", "12", "father", "mother",
                     "apple", "pear", "cat" })
                put(QStringLiteral("notes/%1/%2.wav").arg(QString::fromUtf8(octave), note),
                    voiceBytes(QString::fromUtf8(octave) + note));
        }
        for (const char *name : { "p", "q", "r", "s" })
            put(QStringLiteral("image/%1").arg(name), GroupedPictureBytes(name));
        for (const char *picture : { "picture/p001.jpg", "picture/p002.jpg" }) {
            QImage image(400, 600, QImage::Format_RGB32);
            image.fill(Qt::white);
            QDir().mkpath(folder + "picture");
            image.save(folder + picture, "JPG");
        }
        QString error;
        QDir().mkpath(folder + "oliFile");
        WriteOutlineFile(
            folder + "oliFile/p001.oli", { region(1, 20), region(2, 130), region(3, 240) }, &error);
        QDir().mkpath(folder + "tmp");
        QDir().mkpath(folder + "log");
        ProjectFile(projectFile).WriteBookInfo(book);

        if (!tutoring)
            return;
        CTutorList sheet;
        fillTutor(sheet,
            { "&&&&一|||m1,u1,l1", "####学习目标", "|旁白|目标一||t1.wav",
                "|旁白|目标二||t2.wav,t3.wav", "|旁白|目标三||t1.wav" });
        sheet.SaveAsScriptFile(folder + "script/教辅.script");
        CIniFile ini(projectFile);
        ini.WriteString("书本", "教辅脚本", folder + "script/教辅.script");
        ini.WriteString("教辅", "路径", folder + "教辅.xlsx");
        put("教辅.xlsx", "sheet");
        for (const char *voice : { "t1", "t2", "t3" })
            put(QStringLiteral("XMLDevide/chn/%1.wav").arg(voice), voiceBytes(voice));
    }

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
    QList<ScriptRow> scriptRows;
};

// The project's book, generated and read back: "", or what failed. The
// script is the project's .script, or the same rows kept as a script of
// the kind given and read as the program reads that kind.
QString generateBook(const Project &project, bookreader::Book *book,
    const QString &scriptKind = QStringLiteral("script"))
{
    QString error;
    auto snapshot
        = MakeGenerationSnapshot(project.projectFile, bookreader::TestKeyFilePath(), &error);
    if (!snapshot)
        return error;
    if (scriptKind != QStringLiteral("script")) {
        const QString path = scriptkinds::Write(
            project.folder + QStringLiteral("script/kept"), scriptKind, project.scriptRows);
        if (path.isEmpty())
            return QStringLiteral("cannot write the %1 script").arg(scriptKind);
        auto script = std::make_shared<CScriptList>();
        script->SetProjectFolder(snapshot->projectFolder);
        if (const QString failed = scriptkinds::Read(*script, path); !failed.isEmpty())
            return failed;
        PrepareGenerationScript(*script);
        snapshot->script = script;
    }
    snapshot->pickCipherType = [] { return 7; };
    KeepingReporter report;
    std::atomic_bool stop { false };
    const GenerationResult result = BookGenerator(*snapshot, report, stop).Run();
    if (result.outcome != GenerationResult::Succeeded)
        return result.error;
    if (!bookreader::Load(result.bookPath, bookreader::TestKeys(), book))
        return QStringLiteral("the book cannot be read");
    return bookreader::Check(*book).join('\n');
}

// The voices of ids first..first+count-1; empty when an id lies outside the
// table (and then a failure text in problem).
QList<QByteArray> voicesAt(const bookreader::Book &book, std::uint32_t first, int count,
    const QString &who, QStringList *problems)
{
    const QByteArray &d = book.data;
    const bookreader::DirectoryEntry voic = book.Entry(bookreader::PaddedTag("voic"));
    const std::uint32_t table = bookreader::U32(d, voic.offset + 16);
    QList<QByteArray> voices;
    for (int k = 0; k < count; ++k) {
        if (first + std::uint32_t(k) >= table) {
            *problems << QStringLiteral("%1 names voice %2 of a %3-record table")
                             .arg(who)
                             .arg(first + std::uint32_t(k))
                             .arg(table);
            return {};
        }
        const std::uint32_t record = VoiceRecordFileOffset(voic.offset, int(first) + k);
        const std::uint32_t at = bookreader::U32(d, record + VOICE_RECORD_OFFSET);
        voices << (at == 0xFFFFFFFFu ? QByteArray()
                                     : d.mid(at, bookreader::U32(d, record + VOICE_RECORD_SIZE)));
    }
    return voices;
}

// The `count` voices from the record at `at`, a place in the book: none for
// "no voice" (0xFFFFFFFF); a place between two records is a problem.
QList<QByteArray> voicesNamed(const bookreader::Book &book, std::uint32_t at, int count,
    const QString &who, QStringList *problems)
{
    if (at == 0xFFFFFFFFu)
        return {};
    const std::uint32_t records = book.Entry(bookreader::PaddedTag("voic")).offset + 20;
    if ((at - records) % 32 != 0) {
        *problems << QStringLiteral("%1 points between voice records").arg(who);
        return {};
    }
    return voicesAt(book, (at - records) / 32, count, who, problems);
}

// As voicesNamed, for a place that comes with its count: "no voice" goes
// with a count of 0 only, and a count of 0 with "no voice" only.
QList<QByteArray> countedVoicesNamed(const bookreader::Book &book, std::uint32_t at, int count,
    const QString &who, QStringList *problems)
{
    if (at == 0xFFFFFFFFu && count != 0)
        *problems << QStringLiteral("%1: no voice, but a count of %2").arg(who).arg(count);
    if (at != 0xFFFFFFFFu && count == 0)
        *problems << QStringLiteral("%1 names voice record %2 with a count of 0").arg(who).arg(at);
    return voicesNamed(book, at, count, who, problems);
}

// Where the pages block holds the record of outline 2 on page 1, the note
// row's outline; 0 when it holds none.
qint64 notesOutline(const bookreader::Book &book)
{
    const QByteArray &d = book.data;
    const bookreader::DirectoryEntry pags = book.Entry(bookreader::PaddedTag("pags"));
    qint64 outline = 0;
    for (std::uint32_t i = 0; i < bookreader::U32(d, pags.offset + 12); ++i) {
        const qint64 slot = bookreader::U32(d, pags.offset + 16 + 4 * qint64(i));
        if (bookreader::Tag(d, slot) != "page" || bookreader::I32(d, slot + 8) != 1)
            continue;
        for (std::uint32_t k = 0; k < bookreader::U32(d, slot + 28); ++k) {
            if (bookreader::U32(d, slot + 64 + 128 * qint64(k) + 52) == 2)
                outline = slot + 64 + 128 * qint64(k);
        }
    }
    return outline;
}

} // namespace

class TestNoteVoiceBooks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void namedVoicesAreTheRows_data();
    void namedVoicesAreTheRows();
    void specialDataNamesTheRowsVoices_data();
    void specialDataNamesTheRowsVoices();
    void eggGroupsNameTheirOwnVoices_data();
    void eggGroupsNameTheirOwnVoices();
    void karaokeNamesTheSongsVoices_data();
    void karaokeNamesTheSongsVoices();
    void karaokeSecondVoiceIsTheBlocks_data();
    void karaokeSecondVoiceIsTheBlocks();
    void picturesNameTheirOwnRecords_data();
    void picturesNameTheirOwnRecords();
};

void TestNoteVoiceBooks::namedVoicesAreTheRows_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QStringList>("noteVoices"); // "" for a missing sound
    QTest::addColumn<bool>("tutoring");
    QTest::addColumn<QString>("special");
    const int lc = kProjectLearningComputer;
    const int prm = kProjectPointReadMachine;
    const QString mid = QString::fromUtf8("中音");
    const QString high = QString::fromUtf8("高音");
    const QString low = QString::fromUtf8("低音");
    const QStringList names { mid + "father", mid + "mother" };
    const QStringList rest { mid + "1", mid + "2", QString() };
    const QStringList twelve { mid + "12", mid + "3" };
    const QStringList digits { mid + "1", mid + "2", mid + "3", mid + "4" };
    const QString notes = QStringLiteral("folder=notes");
    // A karaoke outline names its voices itself.
    const QString karaoke = QStringLiteral("attr=kok;folder=notes");
    QTest::newRow("names") << lc << "father,mother" << names << false << notes;
    QTest::newRow("names, point-read machine") << prm << "father,mother" << names << false << notes;
    QTest::newRow("with a rest") << lc << "1,2,0" << rest << false << notes;
    QTest::newRow("with a rest, point-read machine") << prm << "1,2,0" << rest << false << notes;
    QTest::newRow("items of several digits") << lc << "12,3" << twelve << false << notes;
    QTest::newRow("digits") << prm << "1234" << digits << false << notes;
    QTest::newRow("octaves") << lc << "@1*2" << QStringList { high + "1", low + "2" } << false
                             << notes;
    QTest::newRow("no note") << lc << "0" << QStringList() << false << notes;
    QTest::newRow("tutoring, names") << prm << "father,mother" << names << true << notes;
    QTest::newRow("tutoring, with a rest") << lc << "1,2,0" << rest << true << notes;
    QTest::newRow("tutoring, digits") << prm << "1234" << digits << true << notes;
    QTest::newRow("karaoke, digits") << prm << "1234" << digits << false << karaoke;
    QTest::newRow("karaoke, no note") << prm << "0" << QStringList() << false << karaoke;
    QTest::newRow("karaoke, no note, learning computer")
        << lc << "0" << QStringList() << false << karaoke;
}

void TestNoteVoiceBooks::namedVoicesAreTheRows()
{
    QFETCH(int, device);
    QFETCH(QString, notes);
    QFETCH(QStringList, noteVoices);
    QFETCH(bool, tutoring);
    QFETCH(QString, special);
    Project project(device, notes, tutoring, special,
        special.contains(QStringLiteral("kok")) ? QStringLiteral("en,spd") : QStringLiteral("en"));
    bookreader::Book book;
    const QString failed = generateBook(project, &book);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QByteArray &d = book.data;

    // The voices of each row as its texts and outlines should name them.
    QList<QByteArray> noteBytes;
    for (const QString &name : std::as_const(noteVoices))
        noteBytes << (name.isEmpty() ? QByteArray() : voiceBytes(name));
    const QList<QList<QByteArray>> rowVoices
        = { { voiceBytes("family") }, noteBytes, { voiceBytes("mother") } };

    QStringList problems;
    // The script's text records, one per row.
    const bookreader::DirectoryEntry text = book.Entry(bookreader::PaddedTag("text"));
    for (int t = 0; t < 3; ++t) {
        const std::uint32_t record = TextRecordFileOffset(text.offset, t);
        const int count = bookreader::U16(d, record + TEXT_RECORD_VOICE_COUNT);
        const QList<QByteArray> named
            = voicesAt(book, bookreader::U32(d, record + TEXT_RECORD_FIRST_VOICE), count,
                QStringLiteral("text %1").arg(t), &problems);
        if (named != rowVoices.at(t))
            problems << QStringLiteral("text %1 plays %2")
                            .arg(t)
                            .arg(QString::fromUtf8(
                                named.isEmpty() ? QByteArray("nothing") : named.join(" + ")));
    }

    // The outlines of page 1, one per row.
    const bookreader::DirectoryEntry pags = book.Entry(bookreader::PaddedTag("pags"));
    QSet<std::uint32_t> keys;
    for (std::uint32_t i = 0; i < bookreader::U32(d, pags.offset + 12); ++i) {
        const qint64 slot = bookreader::U32(d, pags.offset + 16 + 4 * qint64(i));
        if (bookreader::Tag(d, slot) != "page" || bookreader::I32(d, slot + 8) != 1)
            continue;
        for (std::uint32_t k = 0; k < bookreader::U32(d, slot + 28); ++k) {
            const qint64 outline = slot + 64 + 128 * qint64(k);
            const std::uint32_t key = bookreader::U32(d, outline + 52);
            if (key < 1 || key > 3)
                continue;
            keys.insert(key);
            const int count = int(bookreader::U32(d, outline + 44) & 0xFFFF);
            const std::uint32_t at = bookreader::U32(d, outline + 76);
            QList<QByteArray> named;
            // An outline without voices names none, not the next row's.
            if (count == 0
                && (at != 0xFFFFFFFFu || bookreader::U32(d, outline + 92) != 0xFFFFFFFFu))
                problems << QStringLiteral("outline %1 has no voice but names %2 and %3")
                                .arg(key)
                                .arg(at)
                                .arg(bookreader::U32(d, outline + 92));
            if (count > 0) {
                named = countedVoicesNamed(
                    book, at, count, QStringLiteral("outline %1").arg(key), &problems);
            }
            if (named != rowVoices.at(int(key) - 1))
                problems << QStringLiteral("outline %1 plays %2")
                                .arg(key)
                                .arg(QString::fromUtf8(
                                    named.isEmpty() ? QByteArray("nothing") : named.join(" + ")));
        }
    }
    QCOMPARE(keys.size(), 3);

    // The tutoring texts behind the script's name the sheet's voices.
    if (tutoring) {
        const std::uint32_t texts = bookreader::U32(d, text.offset + 12);
        QList<QByteArray> named;
        for (std::uint32_t t = 3; t < texts; ++t) {
            const std::uint32_t record = TextRecordFileOffset(text.offset, int(t));
            named << voicesAt(book, bookreader::U32(d, record + TEXT_RECORD_FIRST_VOICE),
                bookreader::U16(d, record + TEXT_RECORD_VOICE_COUNT),
                QStringLiteral("tutoring text %1").arg(t), &problems);
        }
        if (named
            != QList<QByteArray> {
                voiceBytes("t1"), voiceBytes("t2"), voiceBytes("t3"), voiceBytes("t1") })
            problems << QStringLiteral("tutoring texts play %1")
                            .arg(QString::fromUtf8(named.join(" + ")));
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

void TestNoteVoiceBooks::specialDataNamesTheRowsVoices_data()
{
    QTest::addColumn<QString>("special");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QStringList>("noteVoices"); // "" for a missing sound
    QTest::addColumn<QList<int>>("groups"); // voices of each group the egg names
    const QString mid = QString::fromUtf8("中音");
    const struct
    {
        const char *name, *notes;
        QStringList voices;
        QList<int> groups;
    } rows[] = {
        { "names", "father,mother", { mid + "father", mid + "mother" }, { 2 } },
        { "with a rest", "1,2,0", { mid + "1", mid + "2", QString() }, { 3 } },
        { "digits", "1234", { mid + "1", mid + "2", mid + "3", mid + "4" }, { 4 } },
        { "groups", "1,2;3", { mid + "1", mid + "2", mid + "3" }, { 2, 1 } },
        { "no note", "0", {}, { 0 } },
    };
    for (const auto &row : rows) {
        QTest::addRow("recognition, %s", row.name)
            << "attr=wreg;folder=notes" << row.notes << row.voices << row.groups;
        QTest::addRow("egg, %s", row.name)
            << "attr=egg;num=2;folder=notes" << row.notes << row.voices << row.groups;
    }
}

void TestNoteVoiceBooks::specialDataNamesTheRowsVoices()
{
    QFETCH(QString, special);
    QFETCH(QString, notes);
    QFETCH(QStringList, noteVoices);
    QFETCH(QList<int>, groups);
    Project project(kProjectPointReadMachine, notes, false, special);
    bookreader::Book book;
    const QString failed = generateBook(project, &book);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QByteArray &d = book.data;

    QList<QByteArray> rowVoices;
    for (const QString &name : std::as_const(noteVoices))
        rowVoices << (name.isEmpty() ? QByteArray() : voiceBytes(name));
    QStringList problems;
    const auto named = [&](std::uint32_t at, int count, const QString &who) {
        return countedVoicesNamed(book, at, count, who, &problems);
    };

    // The only row with special data has the first entry.
    const bookreader::DirectoryEntry spd = book.Entry(bookreader::PaddedTag("spd"));
    QCOMPARE(bookreader::U32(d, spd.offset + 8), 1u);
    const std::uint32_t payload = bookreader::U32(d, spd.offset + 20);
    if (special.contains(QStringLiteral("wreg"))) {
        QCOMPARE(bookreader::U32(d, spd.offset + 24), 52u);
        const QList<QByteArray> voices = named(bookreader::U32(d, payload + 8),
            bookreader::U16(d, payload + 6), QStringLiteral("the recognition record"));
        if (voices != rowVoices)
            problems << QStringLiteral("the recognition record plays %1")
                            .arg(QString::fromUtf8(voices.join(" + ")));
    } else {
        QCOMPARE(bookreader::U32(d, payload + 4), 2u);
        int first = 0;
        for (int g = 0; g < 2; ++g) {
            const std::uint32_t item = payload + 32 + 32 * std::uint32_t(g);
            const QList<QByteArray> voices = named(bookreader::U32(d, item + 8),
                int(bookreader::U32(d, item + 12)), QStringLiteral("egg group %1").arg(g));
            const int count = int(groups.value(g));
            if (voices != rowVoices.mid(first, count))
                problems << QStringLiteral("egg group %1 plays %2")
                                .arg(g)
                                .arg(QString::fromUtf8(voices.join(" + ")));
            first += count;
        }
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

namespace {

// The cells of every kind of row, each stored as every kind of script.
void addVoiceCellRows()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("noteRow");
    QTest::addColumn<int>("cell"); // in GroupedVoiceCells()
    for (const QString &kind : scriptkinds::Kinds()) {
        for (bool noteRow : { false, true }) {
            for (int c = 0; c < GroupedVoiceCells().size(); ++c) {
                const GroupedVoiceCell &cell = GroupedVoiceCells().at(c);
                if (cell.noteRowsOnly && !noteRow)
                    continue;
                QTest::addRow(
                    "%s, %s, %s", qPrintable(kind), noteRow ? "note row" : "other row", cell.voice)
                    << kind << noteRow << c;
            }
        }
    }
}

// The bytes a voice written in a cell plays; an empty item plays nothing.
QByteArray cellVoice(const QString &name, bool noteRow)
{
    if (name.isEmpty())
        return QByteArray();
    return voiceBytes(noteRow ? QString::fromUtf8("中音") + name : name);
}

QList<QByteArray> cellVoices(const QStringList &names, bool noteRow)
{
    QList<QByteArray> voices;
    for (const QString &name : names)
        voices << cellVoice(name, noteRow);
    return voices;
}

// The book of a project whose second row holds the current table row's cell
// with the special data given, from the kind of script the row names.
struct CellBook
{
    const GroupedVoiceCell *cell = nullptr;
    bool noteRow = false;
    bookreader::Book book;
    QString failed;
};

CellBook generateCellBook(const QString &special, const QString &attribute)
{
    QFETCH(QString, kind);
    QFETCH(bool, noteRow);
    QFETCH(int, cell);
    CellBook made;
    made.cell = &GroupedVoiceCells().at(cell);
    made.noteRow = noteRow;
    const Project project(kProjectPointReadMachine, made.cell->Voice(), false,
        noteRow ? special + QStringLiteral(";folder=notes") : special, attribute);
    made.failed = generateBook(project, &made.book, kind);
    return made;
}

QString played(const QList<QByteArray> &voices)
{
    return voices.isEmpty() ? QStringLiteral("nothing")
                            : QString::fromUtf8(QList<QByteArray>(voices).join(" + "));
}

} // namespace

void TestNoteVoiceBooks::eggGroupsNameTheirOwnVoices_data()
{
    addVoiceCellRows();
}

// An egg's groups each name their own voices, whatever groups or items
// before them are empty and whichever kind of script holds the cell; an
// empty group names none, with a count of 0. The old page info names the
// row's voices one by one, as the voice table holds them.
void TestNoteVoiceBooks::eggGroupsNameTheirOwnVoices()
{
    const CellBook made = generateCellBook(QStringLiteral("attr=egg;num=3"), QStringLiteral("en"));
    QVERIFY2(made.failed.isEmpty(), qPrintable(made.failed));
    const GroupedVoiceCell &voiceCell = *made.cell;
    const bool noteRow = made.noteRow;
    const bookreader::Book &book = made.book;
    const QByteArray &d = book.data;
    const bookreader::DirectoryEntry spd = book.Entry(bookreader::PaddedTag("spd"));
    const std::uint32_t payload = bookreader::U32(d, spd.offset + 20);
    QCOMPARE(bookreader::U32(d, payload + 4), 3u);

    QStringList problems;
    for (int g = 0; g < 3; ++g) {
        const std::uint32_t item = payload + 32 + 32 * std::uint32_t(g);
        const std::uint32_t at = bookreader::U32(d, item + 8);
        const int count = int(bookreader::U32(d, item + 12));
        const QString who = QStringLiteral("egg group %1").arg(g);
        const QList<QByteArray> voices = countedVoicesNamed(book, at, count, who, &problems);
        const QStringList wanted = voiceCell.groups.at(g);
        if (voices != cellVoices(wanted, noteRow) || (at == 0xFFFFFFFFu) != wanted.isEmpty())
            problems << QStringLiteral("%1 plays %2").arg(who, played(voices));
    }

    // The old page info of outline 2, the egg row's: one part count, and
    // one voice pair per record of the row.
    const qint64 oldPages = bookreader::U32(d, 512 + 16);
    qint64 outline = 0;
    for (std::uint32_t i = 0; i < bookreader::U32(d, oldPages + 8); ++i) {
        const qint64 page = bookreader::U32(d, oldPages + 12 + 4 * qint64(i));
        for (std::uint32_t k = 0;
             bookreader::I32(d, page + 8) == 1 && k < bookreader::U32(d, page + 28); ++k) {
            const qint64 at = bookreader::U32(d, page + 48 + 4 * qint64(k));
            if (at != 0 && bookreader::U16(d, at + 20) == 2)
                outline = at;
        }
    }
    QVERIFY(outline != 0);
    QCOMPARE(bookreader::U32(d, outline + 28), 1u);
    const int pairs = int(bookreader::U32(d, outline + 12));
    if (pairs != voiceCell.records.size() || quint8(d.at(outline + 32)) != pairs)
        problems << QStringLiteral("the old page info gives %1 voice pairs and a part count of "
                                   "%2 for %3 records")
                        .arg(pairs)
                        .arg(quint8(d.at(outline + 32)))
                        .arg(voiceCell.records.size());
    QList<QByteArray> paired;
    for (int k = 0; k < pairs; ++k)
        paired << voicesAt(book, bookreader::U32(d, outline + 33 + 8 * k + 4), 1,
            QStringLiteral("old voice pair %1").arg(k), &problems);
    if (paired != cellVoices(voiceCell.records, noteRow))
        problems << QStringLiteral("the old voice pairs play %1").arg(played(paired));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

void TestNoteVoiceBooks::karaokeNamesTheSongsVoices_data()
{
    addVoiceCellRows();
}

// A karaoke outline names the row's first voice, and second the first voice
// of the row's second group, the voice the package's song plays for it; an
// empty second group names none.
void TestNoteVoiceBooks::karaokeNamesTheSongsVoices()
{
    const CellBook made = generateCellBook(QStringLiteral("attr=kok"), QStringLiteral("en,spd"));
    QVERIFY2(made.failed.isEmpty(), qPrintable(made.failed));
    const GroupedVoiceCell &voiceCell = *made.cell;
    const bool noteRow = made.noteRow;
    const QByteArray &d = made.book.data;
    const qint64 outline = notesOutline(made.book);
    QVERIFY(outline != 0);
    QStringList problems;
    const auto named = [&](int field) {
        return voicesNamed(made.book, bookreader::U32(d, outline + field), 1,
            QStringLiteral("+%1").arg(field), &problems);
    };
    const QList<QByteArray> first = named(76);
    if (first != cellVoices(voiceCell.records.mid(0, 1), noteRow))
        problems << QStringLiteral("the first voice plays %1").arg(played(first));
    const QList<QByteArray> second = named(92);
    const QString wanted = QString::fromUtf8(voiceCell.second);
    QList<QByteArray> expected;
    if (voiceCell.second)
        expected << (voiceCell.records.contains(wanted) ? cellVoice(wanted, noteRow)
                                                        : voiceBytes(wanted));
    if (second != expected
        || (bookreader::U32(d, outline + 92) == 0xFFFFFFFFu) != (voiceCell.second == nullptr))
        problems << QStringLiteral("the second voice plays %1").arg(played(second));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

void TestNoteVoiceBooks::karaokeSecondVoiceIsTheBlocks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("voice");
    QTest::addColumn<QList<QStringList>>("below"); // rows under the karaoke row in its block
    // The voice +92 names; "" for none, "silence" for a record that plays nothing.
    QTest::addColumn<QString>("second");
    const QList<QStringList> none;
    const QList<QStringList> voiced { { "", "", "苹果", "cn", "pingguo_c" } };
    const QList<QStringList> textOnly { { "", "", "苹果", "cn" } };
    for (const QString &kind : scriptkinds::Kinds()) {
        const auto row = [&](const char *name, const QString &voice,
                             const QList<QStringList> &below, const QString &second) {
            QTest::addRow("%s, %s", qPrintable(kind), name) << kind << voice << below << second;
        };
        row("one record", "apple", none, "");
        row("one record and a voiced row below", "apple", voiced, "pingguo_c");
        // The text-only row's record is still the outline's.
        row("one record and a text-only row below", "apple", textOnly, "silence");
        row("a row of text only and a voiced row below", "", voiced, "pingguo_c");
        row("two records in one group", "apple,pear", none, "pear");
        row("two records in one group and a row below", "apple,pear", voiced, "pear");
        row("two groups", "apple;cat", none, "cat");
        row("two groups and a row below", "apple;cat", voiced, "cat");
        row("an empty second group", "apple;;cat", none, "");
        row("an empty second group and a row below", "apple;;cat", voiced, "");
    }
}

// A karaoke outline's second voice is the record after its first while that
// record is still the outline's, a second record of its row or the voice of
// a row below it in its block, whichever kind of script holds the rows; the
// row's second group where its cell has groups. Behind a block of one record
// lies another outline's voice: the outline names none.
void TestNoteVoiceBooks::karaokeSecondVoiceIsTheBlocks()
{
    QFETCH(QString, kind);
    QFETCH(QString, voice);
    QFETCH(QList<QStringList>, below);
    QFETCH(QString, second);
    const Project project(kProjectPointReadMachine, voice, false, QStringLiteral("attr=kok"),
        QStringLiteral("en,spd"), QString(), below);
    bookreader::Book book;
    const QString failed = generateBook(project, &book, kind);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const qint64 outline = notesOutline(book);
    QVERIFY(outline != 0);
    QStringList problems;
    const auto named = [&](int field) {
        return voicesNamed(book, bookreader::U32(book.data, outline + field), 1,
            QStringLiteral("+%1").arg(field), &problems);
    };
    // A row of text only takes a record that plays nothing.
    const QList<QByteArray> first = named(76);
    const QByteArray firstVoice = voice.isEmpty()
        ? QByteArray()
        : voiceBytes(voice.section(u',', 0, 0).section(u';', 0, 0));
    if (first != QList<QByteArray> { firstVoice })
        problems << QStringLiteral("the first voice plays %1").arg(played(first));
    const std::uint32_t at = bookreader::U32(book.data, outline + 92);
    const QList<QByteArray> secondVoices = named(92);
    QList<QByteArray> expected;
    if (second == QStringLiteral("silence"))
        expected << QByteArray();
    else if (!second.isEmpty())
        expected << voiceBytes(second);
    if (secondVoices != expected || (at == 0xFFFFFFFFu) != second.isEmpty())
        problems << QStringLiteral("the second voice plays %1")
                        .arg(at == 0xFFFFFFFFu ? QStringLiteral("none") : played(secondVoices));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

namespace {

// The `count` pictures from the record at `at`, a place in the book; none
// for "no picture" (0xFFFFFFFF). A place between two records or outside the
// table, or a count that does not go with the place, is a problem.
QList<QByteArray> picturesNamed(const bookreader::Book &book, std::uint32_t at, int count,
    const QString &who, QStringList *problems)
{
    if ((at == 0xFFFFFFFFu) != (count == 0)) {
        *problems << QStringLiteral("%1 names %2 with a count of %3").arg(who).arg(at).arg(count);
        return {};
    }
    if (at == 0xFFFFFFFFu)
        return {};
    const QByteArray &d = book.data;
    const bookreader::DirectoryEntry img = book.Entry(bookreader::PaddedTag("img"));
    const std::uint32_t table = img.offset + 20;
    const std::uint32_t records = bookreader::U32(d, img.offset + 12);
    if (at < table || (at - table) % 32 != 0
        || (at - table) / 32 + std::uint32_t(count) > records) {
        *problems << QStringLiteral("%1 names %2, not %3 records of the table")
                         .arg(who)
                         .arg(at)
                         .arg(count);
        return {};
    }
    QList<QByteArray> pictures;
    for (int k = 0; k < count; ++k) {
        const qint64 record = at + 32 * qint64(k);
        const std::uint32_t data = bookreader::U32(d, record + PICTURE_RECORD_OFFSET);
        pictures << (data == 0xFFFFFFFFu
                ? QByteArray()
                : d.mid(data, bookreader::U32(d, record + PICTURE_RECORD_SIZE)));
    }
    return pictures;
}

QList<QByteArray> cellPictures(const QStringList &names)
{
    QList<QByteArray> pictures;
    for (const QString &name : names)
        pictures << GroupedPictureBytes(name);
    return pictures;
}

QString shown(const QList<QByteArray> &pictures)
{
    return pictures.isEmpty() ? QStringLiteral("nothing")
                              : QString::fromUtf8(QList<QByteArray>(pictures).join(" + "));
}

} // namespace

void TestNoteVoiceBooks::picturesNameTheirOwnRecords_data()
{
    AddGroupedPictureRows(scriptkinds::Kinds());
}

// Every picture a row's special data names is the row's own, whatever
// items or groups before it are empty, whatever separators the cell uses
// and whichever kind of script holds it: an egg's head names the row's
// first picture and each of its groups the pictures of its own group after
// the row's, an empty group none with a count of 0; a recognition record
// names all the row's pictures.
void TestNoteVoiceBooks::picturesNameTheirOwnRecords()
{
    QFETCH(QString, kind);
    QFETCH(int, cell);
    const GroupedPictureCell &pictureCell = GroupedPictureCells().at(cell);
    QStringList problems;

    const Project eggProject(kProjectPointReadMachine, QStringLiteral("apple"), false,
        QStringLiteral("attr=egg;num=3"), QStringLiteral("en"), pictureCell.Picture());
    bookreader::Book book;
    QString failed = generateBook(eggProject, &book, kind);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QByteArray &d = book.data;
    std::uint32_t payload
        = bookreader::U32(d, book.Entry(bookreader::PaddedTag("spd")).offset + 20);
    QCOMPARE(bookreader::U32(d, payload + 4), 3u);
    const QList<QByteArray> head = picturesNamed(
        book, bookreader::U32(d, payload), 1, QStringLiteral("the egg's head"), &problems);
    if (head != cellPictures(pictureCell.records.mid(0, 1)))
        problems << QStringLiteral("the egg's head shows %1").arg(shown(head));
    for (int g = 0; g < 3; ++g) {
        const std::uint32_t item = payload + 32 + 32 * std::uint32_t(g);
        const QString who = QStringLiteral("egg group %1").arg(g);
        const QList<QByteArray> pictures = picturesNamed(
            book, bookreader::U32(d, item), int(bookreader::U32(d, item + 4)), who, &problems);
        if (pictures != cellPictures(pictureCell.EggGroup(g)))
            problems << QStringLiteral("%1 shows %2").arg(who, shown(pictures));
    }

    const Project wordProject(kProjectPointReadMachine, QStringLiteral("apple"), false,
        QStringLiteral("attr=wreg"), QStringLiteral("en"), pictureCell.Picture());
    failed = generateBook(wordProject, &book, kind);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    payload = bookreader::U32(d, book.Entry(bookreader::PaddedTag("spd")).offset + 20);
    const QList<QByteArray> row = picturesNamed(book, bookreader::U32(d, payload + 12),
        int(bookreader::U32(d, payload + 16)), QStringLiteral("the recognition record"), &problems);
    if (row != cellPictures(pictureCell.records))
        problems << QStringLiteral("the recognition record shows %1").arg(shown(row));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

QTEST_GUILESS_MAIN(TestNoteVoiceBooks)
#include "tst_notevoicebooks.moc"
