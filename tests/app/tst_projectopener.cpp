/*
 * Qt Test cases that open, convert and interrupt projects through ProjectOpener in throwaway
 * folders, checking both what is returned and what is left on disk. A typical case copies a
 * fixture or writes a record, lets a scripted Answers object reply to the opener's questions,
 * hands over a progress sink that may cancel, and compares result fields, file bytes or
 * whole-folder snapshots. Slots ending in _data fill the rows that the slot of the same name
 * fetches. The last case replaces single files by named pipes and runs the reading through
 * doReading() under a time limit, since a blocked read would otherwise hang the test program.
 */
#include "helper_nonfiles.h"
#include "helper_otherinstance.h"

#include "app/keybindings.h"
#include "app/projectopener.h"
#include "app/settings.h"
#include "base/inifile.h"
#include "bookgen/bookgenerator.h"
#include "pageview/outlinefiles.h"
#include "pageview/pagepictures.h"
#include "platform/privateprofile.h"
#include "platform/programfolder.h"
#include "platform/savefile.h"
#include "platform/sinks.h"
#include "project/languagenames.h"
#include "ui/playlist.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// Replies to the opener's questions from preset fields and records what was asked. The counters
// and lists let a test prove that a question was not put, which the result alone would not show.
class Answers : public ProjectOpenQuestions
{
public:
    int AskConversionKind(const QString &) override
    {
        ++conversionAsked;
        return kind;
    }
    bool AskRenamePictures() override
    {
        ++renameAsked;
        return rename;
    }
    bool AskCopyScriptIntoProject(
        const QString &path, const QString &copyPath, const QString &sameNamed) override
    {
        copyAskedFor << path;
        copyNames << copyPath;
        sameNames << sameNamed;
        return copy;
    }
    // 3 converts to a .zuz project and 2 to a .uvprj one. 0 declines, and the opening then comes
    // back as cancelled with an empty error.
    int kind = 3;
    bool rename = true;
    // Off by default, so a test that wants an outside script copied into the project has to set
    // it.
    bool copy = false;
    int conversionAsked = 0;
    int renameAsked = 0;
    // The three lists grow together, one entry for each question, so the size of this one also
    // tells how often the copy was offered.
    QStringList copyAskedFor;
    QStringList copyNames;
    QStringList sameNames;
};

// Cancels once the conversion has stepped a given number of times.
class CancellingProgress : public NullProgressSink
{
public:
    explicit CancellingProgress(int after)
        : remaining(after)
    { }
    void step() override
    {
        // The count drops before it is tested, so a value of 1 cancels on the very first step and
        // 3 on the third. The flag belongs to the base class and is not cleared here, so the sink
        // stays cancelled.
        if (--remaining <= 0)
            cancelled = true;
    }
    int remaining;
};

QString fixture(const QString &name)
{
    return QuorvelTest::dataPath(u"/projects/") + name;
}

// Makes the missing parent folders and replaces a file that is there. It returns nothing because
// QVERIFY leaves the function with a plain return, and that leaves this helper, not the test that
// called it: after a failed open the caller still runs on, with the failure already recorded.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened gives the same empty bytes as an empty one, so a test that must
// tell the two apart has to check for existence as well.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Copies the old project fixture (record and old outline folders).
QString copyOldProject(const QString &folder, const QString &fileName = QStringLiteral("Old.myprj"))
{
    // QFile::copy() makes no folders, so the two outline folders have to be there first. Making
    // them also makes the project folder itself when it is missing.
    QDir().mkpath(folder + QStringLiteral("/myrect"));
    QDir().mkpath(folder + QStringLiteral("/myrect_test"));
    QFile::copy(fixture(QStringLiteral("old/Old.myprj")), folder + u'/' + fileName);
    QFile::copy(fixture(QStringLiteral("old/myrect/p001.rct")),
        folder + QStringLiteral("/myrect/p001.rct"));
    QFile::copy(fixture(QStringLiteral("old/myrect_test/p002.rct")),
        folder + QStringLiteral("/myrect_test/p002.rct"));
    return folder + u'/' + fileName;
}

// Every entry under a folder with what it holds: file contents, link
// targets, "<dir>" for folders. A project file gives its record, with the
// script path taken relative to the folder.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    // A QMap keeps its keys sorted and compares by content, so two snapshots can be tested with ==
    // whatever order the folder was walked in.
    QMap<QString, QByteArray> entries;
    // Without QDir::System the walk would leave out dangling links and pipes, and a stray one
    // would go unnoticed. Links to folders are listed but not entered, as the iterator is not told
    // to follow them.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString name = QDir(folder).relativeFilePath(info.filePath());
        // Links are tested first because isDir() looks through a link: a linked folder would
        // otherwise be entered as a plain "<dir>", and replacing a folder by a link to it would
        // not show.
        if (info.isSymLink())
            entries.insert(name, "link to " + info.symLinkTarget().toUtf8());
        else if (info.isDir())
            entries.insert(name, "<dir>");
        else if (name.endsWith(QStringLiteral(".zuz"))) {
            BookInfo record;
            QString error;
            if (ProjectFile(info.filePath()).ReadNewBookInfo(&record, &error)) {
                // The record holds the script's full path, which differs between two temporary
                // folders. Made relative, /tmp/x/script/a.xls and /tmp/y/script/a.xls both become
                // script/a.xls, so the same project in two places gives equal entries.
                record.setScriptPath(QDir(folder).relativeFilePath(record.scriptPath()));
                entries.insert(name, record.toBytes());
            } else {
                // A record that cannot be read is entered as its error text, so it still shows up
                // as a difference from a readable one.
                entries.insert(name, error.toUtf8());
            }
        } else
            entries.insert(name, readFile(info.filePath()));
    }
    return entries;
}

// The first entry two snapshots differ in, for a readable failure.
QString firstDifference(
    const QMap<QString, QByteArray> &actual, const QMap<QString, QByteArray> &expected)
{
    // Names from both sides are needed, or an entry that one snapshot lacks would be missed. A
    // shared name comes up twice, which does no harm: the second look gives the same answer as the
    // first.
    QStringList names = actual.keys() + expected.keys();
    names.sort();
    for (const QString &name : std::as_const(names)) {
        if (actual.value(name, "<none>") != expected.value(name, "<none>"))
            return QStringLiteral("%1: %2 instead of %3")
                .arg(name, QString::fromLatin1(actual.value(name, "<none>").left(40).toHex()),
                    QString::fromLatin1(expected.value(name, "<none>").left(40).toHex()));
    }
    // An empty string means that the snapshots agree. Callers compare with it directly.
    return QString();
}

// An old project with five pages of front matter: their pictures under the
// old names, the outlines of page 0 (old f05), a body page.
QString makeOldProjectWithFrontMatter(const QString &folder)
{
    const QString old = copyOldProject(folder);
    OldBookInfo record;
    QString error;
    if (!ProjectFile(old).ReadOldBookInfo(&record, &error))
        return QString();
    // With five pages before the body, old f05 is page 0. The new names count the other way: f05
    // becomes p000, f04 becomes f01, and so on to f01, which becomes f04.
    record.nPagesBeforeZero = 5;
    const QByteArray bytes = record.toBytes();
    CIniFile(old).WriteStruct(
        QStringLiteral("设置"), QStringLiteral("我的书本"), bytes.constData(), bytes.size());
    // Each picture holds its old number as text, so after a renaming the bytes tell which file
    // ended up under which name.
    for (int k = 1; k <= 5; ++k)
        writeFile(folder + QString::asprintf("/picture/f%02d.jpg", k), QByteArray::number(k));
    writeFile(folder + QStringLiteral("/picture/p001.jpg"), "page one");
    // One old outline record is 32 bytes, and its first field is the number, here 5; the other
    // fields stay zero. The conversion turns it into one new record of 56 bytes.
    QByteArray outline(32, '\0');
    qToLittleEndian<qint32>(5, outline.data());
    writeFile(folder + QStringLiteral("/myrect/f05.rct"), outline);
    return old;
}

// What the author does when a file it reads is no file.
enum class Reading {
    Start, // the program starts on its folder
    Opening, // the project is opened
    Page, // its first page is shown, with the outline's recovery copy
    Run, // F5
    Lists, // the play list and the project's language names are read
};

// Does it in a child; what the author is told, or why it failed.
QByteArray doReading(Reading reading, const QString &home, const QString &projectFile,
    const QString &keyFile, const QString &playlist)
{
    // Messages are appended whether or not there is one. Empty ones are dropped at the end, so the
    // steps below need no test of their own.
    QStringList told;
    // Set before ResetProgramFolder(), so that the program folder worked out afterwards is the
    // test's home. The variable is not put back, so this function belongs in a child process and
    // not in the test program itself.
    qputenv("QUORVEL_HOME", home.toUtf8());
    ResetProgramFolder();
    const QString folder = QFileInfo(projectFile).path() + u'/';
    switch (reading) {
    case Reading::Start: {
        // What Load() makes of the file is not used here, so the words for the author come from
        // fileProblem(), asked about the same path.
        told << PrivateProfile::fileProblem(GetProgramIniPath());
        CSettings::Load(CIniFile(GetProgramIniPath()));
        QString error;
        LoadKeyBindings(&error);
        told << error;
        break;
    }
    case Reading::Opening:
    case Reading::Page: {
        Answers answers;
        NullProgressSink progress;
        ProjectOpenRequest request;
        request.path = projectFile;
        const ProjectOpenResult opened = ProjectOpener::OpenProject(request, answers, progress);
        told << opened.error << opened.warnings;
        // A page can be shown only once its project is open. A failed opening has already put its
        // error in the list.
        if (reading == Reading::Opening || !opened.ok)
            break;
        // A page whose picture is no file shows as one without a picture.
        QString error;
        // An empty path means there is no picture for page 1, and then nothing is decoded and
        // nothing is told.
        const QString picture = GetPagePicturePath(folder, 1, true);
        if (!picture.isEmpty())
            DecodePictureFile(picture, &error);
        told << error;
        const QString outline = OutlineFileForPage(folder, 1, 0);
        OutlineFileContent content;
        ReadOutlineFile(outline, &content, &error);
        told << error;
        const QString copy = RecoveryCopyPath(outline);
        if (ExistsOrLink(copy)) {
            // The same string served the outline read. Without clearing it, that message could be
            // reported a second time as if the copy had failed.
            error.clear();
            CopySingleFile(copy, folder + QStringLiteral("restored.oli"), false, nullptr, &error);
            told << error;
        }
        break;
    }
    case Reading::Run: {
        QString error;
        auto snapshot = MakeGenerationSnapshot(projectFile, keyFile, &error);
        // Taken down before the null check, because a null snapshot is the very case in which the
        // reason matters.
        told << error;
        if (!snapshot)
            break;
        // The address and the cipher type are both pinned, so repeated runs get the same input.
        // The length 6 is spelled out because the literal begins with a zero byte: a constructor
        // that measured the string would stop there and give an empty array.
        snapshot->adapterAddress = QByteArray("\x00\x16\x3E\x01\x02\x03", 6);
        snapshot->pickCipherType = [] { return 9; };
        // Passes log lines on to the list of what the author is told and drops the two kinds of
        // status text. It holds a pointer to that list, which lives in the enclosing function and
        // so outlasts the run.
        struct Reporter : GenerationReporter
        {
            QStringList *told;
            void Log(const QString &text, int) override { *told << text; }
            void SetStatusText(const QString &) override { }
            void SetJobStatus(const QString &) override { }
        } report;
        report.told = &told;
        // Nothing sets this flag here, so the run ends by itself or not at all; the time limit for
        // the child is what catches a run that hangs.
        std::atomic_bool stop { false };
        const GenerationResult result = BookGenerator(*snapshot, report, stop).Run();
        // The outcome word is added even when there is no error, so a run that got this far leaves
        // something to read in a failure message.
        told << result.error
             << (result.outcome == GenerationResult::Succeeded ? QStringLiteral("made")
                                                               : QStringLiteral("not made"));
        break;
    }
    case Reading::Lists: {
        CPlaylist list;
        QString error;
        LoadPlaylist(playlist, list, &error);
        told << error;
        QList<LanguageName> rows;
        QStringList duplicates;
        // Cleared so that a complaint about the play list is not repeated as one about the
        // language names. Both files are read in any case: a bad play list does not keep the names
        // from being tried.
        error.clear();
        LanguageNames::Read(folder + QStringLiteral("names/names.mln"), &rows, &duplicates, &error);
        told << error;
        break;
    }
    }
    // Removes the empty entries of steps that had nothing to say, so an opening without errors or
    // warnings yields an empty answer and not a row of blank lines.
    told.removeAll(QString());
    return told.join(u'\n').toUtf8();
}

} // namespace

// Needed for a test data column of type Reading. The macro specialises a Qt template, so it stands
// outside the unnamed namespace, after the enum and before the first use in addColumn().
Q_DECLARE_METATYPE(Reading)

class TestProjectOpener : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds slots by name: one ending in _data is not a test but fills the table for the
    // slot without that ending, which then runs once for each row. Renaming one of a pair without
    // the other leaves the test with no rows to fetch from.
    void opensNewProject_data();
    void opensNewProject();
    void failedReadGivesErrorOnly();
    void openingClearsLeftovers();
    void openingLeavesLiveSaves();
    void linkToTheProjectFile_data();
    void linkToTheProjectFile();
    void convertsOldProject();
    void oldProjectWhoseScriptTheRecordCannotNameIsNotConverted();
    void declinedConversionTouchesNothing();
    void conversionNeverOverwrites();
    void cancelStopsConversion();
    void outlineRecordLayout();
    void renamePagePictures_data();
    void renamePagePictures();
    void renameKeepsTakenNames();
    void scriptMovesIntoProject();
    void movedProjectFindsItsScript();
    void scriptLocation_data();
    void scriptLocation();
    void folderTheRecordCannotName_data();
    void folderTheRecordCannotName();
    void scriptCopyStaysInProject();
    void scriptCopyStopsWithTheOpening();
    void scriptReadStopsWithTheOpening_data();
    void scriptReadStopsWithTheOpening();
    void conversionResumesAfterInterruption();
    void damagedJournalRefuses_data();
    void damagedJournalRefuses();
    void conversionRefusesLinksOut_data();
    void conversionRefusesLinksOut();
    void namedPipesWhereFilesAreRead_data();
    void namedPipesWhereFilesAreRead();
};

void TestProjectOpener::opensNewProject_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("readState");
    // The expected kind follows the file name's extension, not the stored record: the same fixture
    // bytes opened as Book.zuz must give 3 and as Book.uvprj 2.
    QTest::addColumn<int>("kind");
    QTest::newRow("zuz with state") << "Book.zuz" << true << 3;
    QTest::newRow("uvprj without state") << "Book.uvprj" << false << 2;
    // Extensions have to match whatever their case, as names from Windows are often in capitals.
    QTest::newRow("upper case") << "Book.UVPRJ" << true << 2;
}

void TestProjectOpener::opensNewProject()
{
    QFETCH(QString, fileName);
    QFETCH(bool, readState);
    QFETCH(int, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    QVERIFY(QFile::copy(fixture(QStringLiteral("windows.zuz")), path));
    Answers answers;
    NullProgressSink progress;
    const ProjectOpenResult result
        = ProjectOpener::OpenProject({ path, readState }, answers, progress);
    QVERIFY2(result.ok, qPrintable(result.error));
    // A project in the new format must open without a word about conversion.
    QCOMPARE(answers.conversionAsked, 0);
    QCOMPARE(result.projectKind, kind);
    QCOMPARE(result.projectFile, path);
    // The folder comes with a trailing slash, so file names can be appended to it directly.
    QCOMPARE(result.projectFolder, dir.path() + u'/');
    QCOMPARE(result.bookInfo.nDevice, qint16(kind));
    QCOMPARE(result.bookInfo.nTotalPages, 96);
    // The state is read only on request. Without the request its fields mean nothing, so they are
    // compared just in the rows that asked for it.
    QCOMPARE(result.stateRead, readState);
    if (readState) {
        QCOMPARE(result.state.lastPage, 12);
        QCOMPARE(result.state.workMode, 1);
        QCOMPARE(result.state.shape, 2);
    }
    // The Windows script path names "script\": it is looked for in this
    // project's own script folder, and no file is copied.
    QCOMPARE(result.scriptPath, dir.path() + QStringLiteral("/script/英语.xls"));
    // The script is missing on purpose. An opening still succeeds then and reports where the
    // script was looked for.
    QVERIFY(!QFileInfo::exists(result.scriptPath));
    // The file still holds the record as it was.
    QCOMPARE(readFile(path), readFile(fixture(QStringLiteral("windows.zuz"))));
}

void TestProjectOpener::openingClearsLeftovers()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Book.zuz"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("windows.zuz")), path));
    // Three kinds of leftover, treated differently: the .quorvel-*.tmp file of a save and the
    // scratch file in tmp/ must go, while the .tmp~ file is a recovery copy and must survive the
    // opening.
    const QString temporary = dir.filePath(QStringLiteral("oliFile/p002.oli.quorvel-Ab12Cd.tmp"));
    const QString scratch = dir.filePath(QStringLiteral("tmp/临时书本.tin"));
    const QString copy = dir.filePath(QStringLiteral("oliFile/p001.oli.tmp~"));
    for (const QString &file : { temporary, scratch, copy })
        writeFile(file, "x");
    // The old game map a save set aside when the program ended before its
    // book followed: the author's, kept and named.
    const QString map = dir.filePath(QStringLiteral("Book.ini"));
    const QString oldMap = dir.filePath(QStringLiteral("Book.ini.quorvel-Xy12Zz.old"));
    writeFile(map, "new map");
    writeFile(oldMap, "old map");
    Answers answers;
    NullProgressSink progress;
    // The count runs on for the whole test program, so it is compared with its value at this point
    // and not with a fixed number. A failed opening must leave it alone and a successful one adds
    // 1.
    const int openings = ProjectOpener::Openings();
    // A failed open touches nothing.
    QVERIFY(!ProjectOpener::OpenProject(
        { dir.filePath(QStringLiteral("missing.zuz")) }, answers, progress)
                 .ok);
    QVERIFY(QFileInfo::exists(temporary));
    QCOMPARE(ProjectOpener::Openings(), openings);
    const ProjectOpenResult result = ProjectOpener::OpenProject({ path }, answers, progress);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(!QFileInfo::exists(temporary));
    QVERIFY(!QFileInfo::exists(scratch));
    QVERIFY(QFileInfo::exists(copy));
    QCOMPARE(readFile(oldMap), QByteArray("old map"));
    // One warning, about the old map that was kept. The files that were cleared are not worth a
    // message, so a second warning here would mean noise for the author.
    QCOMPARE(result.warnings.size(), 1);
    QVERIFY2(result.warnings.at(0).contains(map) && result.warnings.at(0).contains(oldMap),
        qPrintable(result.warnings.at(0)));
    QCOMPARE(ProjectOpener::Openings(), openings + 1);
}

// Another window with the project open is saving in it: opening the
// project here clears what killed runs left, and leaves that save to land.
void TestProjectOpener::openingLeavesLiveSaves()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Book.zuz"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("windows.zuz")), path));
    const QString grid = dir.filePath(QStringLiteral("网格设定.ini"));
    // Declared outside the lambda because it has to live from one step to the next: step 1 opens
    // and writes the save, step 2 commits it.
    std::unique_ptr<ContainedSaveFile> save;
    OtherInstance other([&](int step) {
        if (step == 1) {
            Answers answers;
            NullProgressSink progress;
            // The other instance opens the project before it opens its save, so its own clearing
            // is over by the time its temporary file exists. The && chain stops at the first
            // failure, and run(1) then reports it.
            save = std::make_unique<ContainedSaveFile>(grid, dir.path());
            return ProjectOpener::OpenProject({ path }, answers, progress).ok && save->open()
                && save->write("[网格设定]\r\n");
        }
        return save->commit();
    });
    QVERIFY(other.started());
    QVERIFY(other.run(1));
    // Named in the same pattern as a save's temporary file, with nobody holding it. It is written
    // only after the other instance has opened the project, as that opening would have cleared it
    // and this one would have had nothing left to prove.
    const QString leftover = dir.filePath(QStringLiteral("Book.zuz.quorvel-Ab12Cd.tmp"));
    writeFile(leftover, "x");

    Answers answers;
    NullProgressSink progress;
    const ProjectOpenResult result = ProjectOpener::OpenProject({ path }, answers, progress);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(!QFileInfo::exists(leftover));
    // The commit comes after the second opening, so it can succeed only if that opening left the
    // pending save's file in place.
    QVERIFY(other.run(2));
    QCOMPARE(readFile(grid), QByteArray("[网格设定]\r\n"));
}

void TestProjectOpener::linkToTheProjectFile_data()
{
    // Links are made in desk/ (name -> target); the project lies in proj/.
    QTest::addColumn<QStringList>("links");
    // The path to open, relative to the test folder. The links column before it is a flat list of
    // name and target in turn, in which @ stands for the test folder, to spell absolute targets.
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("folder"); // "" when the opening must fail
    QTest::newRow("relative link to the file")
        << QStringList { "desk.zuz", "../proj/demo.zuz" } << "desk/desk.zuz"
        << "proj";
    QTest::newRow("absolute link to the file")
        << QStringList { "demo.zuz", "@/proj/demo.zuz" } << "desk/demo.zuz"
        << "proj";
    // a.zuz leads to b.zuz and that to the project, so following one link is not enough. The
    // relative target of b.zuz counts from desk/, where the link lies.
    QTest::newRow("chain of links")
        << QStringList { "a.zuz", "b.zuz", "b.zuz", "../proj/demo.zuz" } << "desk/a.zuz"
        << "proj";
    // Here the file itself is a link, so it is followed to its end and the folder comes out as
    // proj, although the target is spelt through the linked folder p. In the next row the file is
    // no link, and desk/p is kept.
    QTest::newRow("link to the file in a linked folder")
        << QStringList { "p", "../proj", "x.zuz", "p/demo.zuz" } << "desk/x.zuz"
        << "proj";
    // The folder's spelling is the author's choice.
    QTest::newRow("link to the folder") << QStringList { "p", "../proj" } << "desk/p/demo.zuz"
                                        << "desk/p";
    // The links lead back to each other. Following them has to end, with an error and not in an
    // endless loop.
    QTest::newRow("links going round")
        << QStringList { "a.zuz", "b.zuz", "b.zuz", "a.zuz" } << "desk/a.zuz"
        << "";
}

// A desktop shortcut to the project file opens the project it names: the
// script, the clearing and everything after it are that project's, and the
// link's folder gets nothing.
void TestProjectOpener::linkToTheProjectFile()
{
    QFETCH(QStringList, links);
    QFETCH(QString, opened);
    QFETCH(QString, folder);
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("proj/demo.zuz"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("proj"))));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("desk"))));
    QVERIFY(QFile::copy(fixture(QStringLiteral("windows.zuz")), project));
    // Lies in the real project's tmp/, so its removal shows that the clearing went to the project
    // and not to the folder of the link.
    const QString leftover = dir.filePath(QStringLiteral("proj/tmp/临时书本.tin"));
    writeFile(leftover, "x");
    // Takes the list two entries at a time. For the chain that is a.zuz -> b.zuz first, then b.zuz
    // -> ../proj/demo.zuz; a link may be made before its target exists.
    for (qsizetype i = 0; i + 1 < links.size(); i += 2) {
        QString target = links.at(i + 1);
        target.replace(QStringLiteral("@"), dir.path());
        QVERIFY(QFile::link(target, dir.filePath(QStringLiteral("desk/") + links.at(i))));
    }
    // Taken after the links are made, so the comparison at the end also notices a link that was
    // replaced by a file.
    const auto desk = snapshot(dir.filePath(QStringLiteral("desk")));

    Answers answers;
    NullProgressSink progress;
    const ProjectOpenResult result
        = ProjectOpener::OpenProject({ dir.filePath(opened) }, answers, progress);
    if (folder.isEmpty()) {
        QVERIFY(!result.ok);
        // The error names the path as the author gave it, not some link halfway along the chain.
        QVERIFY2(result.error.contains(dir.filePath(opened)), qPrintable(result.error));
        QVERIFY(QFileInfo::exists(leftover));
    } else {
        QVERIFY2(result.ok, qPrintable(result.error));
        const QString root = dir.filePath(folder) + u'/';
        QCOMPARE(result.projectFolder, root);
        QCOMPARE(result.projectFile, root + QStringLiteral("demo.zuz"));
        QCOMPARE(result.scriptPath, root + QStringLiteral("script/英语.xls"));
        QVERIFY(!QFileInfo::exists(leftover));
    }
    QCOMPARE(snapshot(dir.filePath(QStringLiteral("desk"))), desk);
}

void TestProjectOpener::failedReadGivesErrorOnly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.zuz"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("bad_checksum.zuz")), path));
    Answers answers;
    NullProgressSink progress;
    const ProjectOpenResult result = ProjectOpener::OpenProject({ path, true }, answers, progress);
    QVERIFY(!result.ok);
    // A damaged file is a failure with a reason. The cancelled flag is kept for openings that were
    // declined or stopped, which give no error.
    QVERIFY(!result.cancelled);
    QVERIFY(result.error.contains(path));
    // A failed result carries no project file, so a caller cannot mistake it for an opened
    // project.
    QVERIFY(result.projectFile.isEmpty());

    // Here the folder is missing as well as the file, and the error must still name the file.
    const ProjectOpenResult missing = ProjectOpener::OpenProject(
        { dir.filePath(QStringLiteral("gone/none.uvprj")), true }, answers, progress);
    QVERIFY(!missing.ok);
    QVERIFY(missing.error.contains(QStringLiteral("none.uvprj")));
}

void TestProjectOpener::convertsOldProject()
{
    QTemporaryDir dir;
    // The capitals check that an old project is recognised whatever the case of its extension.
    const QString old = copyOldProject(dir.path(), QStringLiteral("Old.MYPRJ"));
    // The fixture's record has two pages before zero, so f02 is page 0 and becomes p000, while f01
    // keeps its name. The contents say which picture is which afterwards.
    writeFile(dir.filePath(QStringLiteral("picture/f01.jpg")), "first page");
    writeFile(dir.filePath(QStringLiteral("picture/f02.jpg")), "page zero");
    Answers answers;
    NullProgressSink progress;
    const ProjectOpenResult result = ProjectOpener::OpenProject({ old, true }, answers, progress);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.converted);
    QVERIFY(result.warnings.isEmpty());
    QCOMPARE(answers.conversionAsked, 1);
    QCOMPARE(answers.renameAsked, 1);
    // The new project file lies beside the old one under the same base name. Its extension follows
    // the answer: .zuz for kind 3, .uvprj for kind 2.
    QCOMPARE(result.projectFile, dir.filePath(QStringLiteral("Old.zuz")));
    QVERIFY(QFileInfo::exists(old)); // the old file stays
    QCOMPARE(result.projectKind, 3);
    QCOMPARE(result.bookInfo.nState, 1);
    QCOMPARE(result.bookInfo.nCreateStamp, 0);
    QCOMPARE(result.bookInfo.projectName(), QStringLiteral("旧书"));
    QCOMPARE(result.bookInfo.nPagesBeforeZero, qint16(2));
    QCOMPARE(result.scriptPath, dir.filePath(QStringLiteral("script/旧脚本.xls")));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("smallPic"))).isDir());

    // New outline files are a plain run of 56-byte records, so the sizes count them: 3 from the
    // old p001.rct, 4 from p002.rct.
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("oliFile/p001.oli"))).size(), 3 * 56);
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("oliTest/p002.olit"))).size(), 4 * 56);
    // Front matter under the new rule: old f02 (page 0) is p000, f01 stays f01.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("picture/p000.jpg"))), QByteArray("page zero"));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("picture/f01.jpg"))), QByteArray("first page"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("picture/f02.jpg"))));

    // Learning computer: same old project, other kind.
    QTemporaryDir second;
    // A second folder and fresh answers, so that neither the files nor the counts of the first
    // conversion play a part.
    Answers learning;
    learning.kind = 2;
    learning.rename = false;
    const ProjectOpenResult uv
        = ProjectOpener::OpenProject({ copyOldProject(second.path()), false }, learning, progress);
    QVERIFY2(uv.ok, qPrintable(uv.error));
    QCOMPARE(uv.projectFile, second.filePath(QStringLiteral("Old.uvprj")));
    QCOMPARE(uv.bookInfo.nDevice, qint16(2));
}

// An old project in a folder whose name code page 936 lacks: its script's
// path in that folder cannot go into the new record, so the conversion is
// refused with why before anything is made, and no record names no script.
void TestProjectOpener::oldProjectWhoseScriptTheRecordCannotNameIsNotConverted()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("böoks"));
    QVERIFY(QDir().mkpath(folder));
    const QString old = copyOldProject(folder);
    // Comparing whole snapshots covers anything the refused conversion might have left: a journal,
    // new folders, converted outlines or a new project file.
    const QMap<QString, QByteArray> before = snapshot(folder);
    Answers answers;
    NullProgressSink progress;
    const ProjectOpenResult result = ProjectOpener::OpenProject({ old, true }, answers, progress);
    QVERIFY(!result.ok);
    QVERIFY(!result.cancelled);
    // The message has to name the offending folder, since renaming that folder is what the author
    // can do about it.
    QVERIFY2(result.error.contains(QStringLiteral("böoks")), qPrintable(result.error));
    const QMap<QString, QByteArray> after = snapshot(folder);
    QVERIFY2(after == before, qPrintable(firstDifference(after, before)));
}

void TestProjectOpener::declinedConversionTouchesNothing()
{
    QTemporaryDir dir;
    const QString old = copyOldProject(dir.path());
    Answers answers;
    // 0 stands for turning the conversion down, as closing the question would.
    answers.kind = 0;
    NullProgressSink progress;
    const ProjectOpenResult result = ProjectOpener::OpenProject({ old, true }, answers, progress);
    QVERIFY(!result.ok);
    QVERIFY(result.cancelled);
    QVERIFY(result.error.isEmpty());
    // The exact listing shows that no new folder or file appeared. The order depends on
    // QDir::IgnoreCase: by character code the capital O of Old.myprj would come before myrect.
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase),
        (QStringList { QStringLiteral("myrect"), QStringLiteral("myrect_test"),
            QStringLiteral("Old.myprj") }));
}

void TestProjectOpener::conversionNeverOverwrites()
{
    QTemporaryDir dir;
    const QString old = copyOldProject(dir.path());
    Answers answers;
    NullProgressSink progress;

    // An earlier conversion's project file is refused, not replaced.
    writeFile(dir.filePath(QStringLiteral("Old.zuz")), "mine");
    ProjectOpenResult result = ProjectOpener::OpenProject({ old, true }, answers, progress);
    QVERIFY(!result.ok);
    QVERIFY(result.error.contains(dir.filePath(QStringLiteral("Old.zuz"))));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("Old.zuz"))), QByteArray("mine"));
    // Cleared away so that the next opening gets past the check for an existing project file and
    // reaches the outlines.
    QFile::remove(dir.filePath(QStringLiteral("Old.zuz")));

    // An outline file that exists is kept and reported; the rest converts.
    writeFile(dir.filePath(QStringLiteral("oliFile/p001.oli")), "edited");
    result = ProjectOpener::OpenProject({ old, true }, answers, progress);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("oliFile/p001.oli"))), QByteArray("edited"));
    QCOMPARE(result.warnings.size(), 1);
    QVERIFY(result.warnings.first().contains(QStringLiteral("p001.oli")));
    // One outline that is in the way must not stop the others: the test outline is still
    // converted, in full.
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("oliTest/p002.olit"))).size(), 4 * 56);
}

void TestProjectOpener::cancelStopsConversion()
{
    QTemporaryDir dir;
    const QString old = copyOldProject(dir.path());
    Answers answers;
    // Cancels on the first step, before the test outlines have been converted.
    CancellingProgress progress(1);
    const ProjectOpenResult result = ProjectOpener::OpenProject({ old, true }, answers, progress);
    QVERIFY(!result.ok);
    QVERIFY(result.cancelled);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("oliTest/p002.olit"))));
}

void TestProjectOpener::outlineRecordLayout()
{
    QTemporaryDir dir;
    QByteArray old(32, '\0');
    // Chosen so that dropped parts show: of 0x00030007 just the low half, 7, may remain, and of
    // 0x0102 just the low byte, 2. The -9 checks that the sign survives.
    const qint32 fields[] = { 0x00030007, 10, 20, 300, 400, 0x0102, 7, -9 };
    for (int i = 0; i < 8; ++i)
        qToLittleEndian(fields[i], old.data() + 4 * i);
    // 36 bytes: one whole record of 32 and four bytes over, a file cut off inside its second
    // record.
    writeFile(dir.filePath(QStringLiteral("myrect_test/p005.rct")), old + QByteArray(4, '\x05'));
    // The converter is called by itself here, not through an opening, so the test provides the
    // target folder. The new file's place follows from the old one's: myrect_test/p005.rct gives
    // oliTest/p005.olit.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("oliTest"))));
    QString warning;
    // The return value counts the records written. The incomplete one counts too, hence 2.
    QCOMPARE(ProjectOpener::ConvertOldOutlineFile(
                 dir.filePath(QStringLiteral("myrect_test/p005.rct")), 1, &warning),
        2);
    const QByteArray out = readFile(dir.filePath(QStringLiteral("oliTest/p005.olit")));
    QCOMPARE(out.size(), 112);
    // Values are read by byte offset and as little-endian, so the check fixes the layout of the
    // file itself and does not depend on how a compiler lays out a struct.
    const auto i32
        = [&](int offset) { return qFromLittleEndian<qint32>(out.constData() + offset); };
    const auto i16
        = [&](int offset) { return qFromLittleEndian<qint16>(out.constData() + offset); };
    QCOMPARE(quint32(i32(0)), 7u); // main number only
    // Sixteen 16-bit values from offset 4 up to 36: a zero, the rectangle 10, 20, 300, 400 twice
    // over, then seven zeros. The 32-bit fields go on at 36.
    const qint16 geometry[] = { 0, 10, 20, 300, 400, 10, 20, 300, 400, 0, 0, 0, 0, 0, 0, 0 };
    for (int i = 0; i < 16; ++i)
        QCOMPARE(i16(4 + 2 * i), geometry[i]);
    QCOMPARE(i32(36), 2); // low byte of the side
    QCOMPARE(i32(40), 7);
    QCOMPARE(i32(44), -9);
    QCOMPARE(i32(48), 1);
    QCOMPARE(i32(52), 0);
    // The 4-byte stub became a record of its own.
    QCOMPARE(quint32(i32(56)), 0x0505u);

    // A file that cannot be read gives -1 and a warning, so it cannot be confused with a count of
    // records.
    QCOMPARE(ProjectOpener::ConvertOldOutlineFile(
                 dir.filePath(QStringLiteral("myrect_test/none.rct")), 1, &warning),
        -1);
    QVERIFY(warning.contains(QStringLiteral("none.rct")));
}

void TestProjectOpener::renamePagePictures_data()
{
    // The number of pages before the body. Old f<k> becomes f<n-k>, and f<n>, which is page 0,
    // becomes p000: with n 5, f02 becomes f03.
    QTest::addColumn<int>("n");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after"); // new name of each old file, in order
    // With n 5, f02 and f03 trade names, and so do f01 and f04. Renaming straight to the new name
    // would run into a file that has not moved yet.
    QTest::newRow("n 5") << 5 << QStringList { "f01", "f02", "f03", "f04", "f05" }
                         << QStringList { "f04", "f03", "f02", "f01", "p000" };
    QTest::newRow("n 1") << 1 << QStringList { "f01" } << QStringList { "p000" };
    // f02 is missing. The others still get the names their own numbers call for; they do not move
    // up to close the gap.
    QTest::newRow("gaps") << 3 << QStringList { "f01", "f03" } << QStringList { "f02", "p000" };
}

void TestProjectOpener::renamePagePictures()
{
    QFETCH(int, n);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QTemporaryDir dir;
    // Each file holds its own old name, so the bytes show where it went.
    for (const QString &name : before)
        writeFile(dir.filePath(name + QStringLiteral(".oli")), name.toLatin1());
    QStringList warnings;
    ProjectOpener::RenamePagePictures(n, dir.path(), QStringLiteral(".oli"), &warnings);
    QVERIFY(warnings.isEmpty());
    // The same number of files as before: none was lost to an overwrite, and none is left behind
    // under a name used on the way.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), before.size());
    for (int i = 0; i < before.size(); ++i)
        QCOMPARE(readFile(dir.filePath(after[i] + QStringLiteral(".oli"))), before[i].toLatin1());
}

void TestProjectOpener::renameKeepsTakenNames()
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("f01.jpg")), "f01");
    writeFile(dir.filePath(QStringLiteral("f02.jpg")), "f02");
    // f02.jpg passes through this name on its way to p000.jpg. Finding it taken, the renaming must
    // leave both files as they are and say so. With n 2, f01 keeps its name anyway.
    writeFile(dir.filePath(QStringLiteral("f02_t.jpg")), "leftover");
    QStringList warnings;
    ProjectOpener::RenamePagePictures(2, dir.path(), QStringLiteral(".jpg"), &warnings);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("f01.jpg"))), QByteArray("f01"));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("f02.jpg"))), QByteArray("f02"));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("f02_t.jpg"))), QByteArray("leftover"));
}

void TestProjectOpener::scriptMovesIntoProject()
{
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("elsewhere/脚本.xls"));
    writeFile(outside, "script v1");
    const QString path = dir.filePath(QStringLiteral("Book/Book.zuz"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Book/script"))));
    BookInfo info;
    info.setScriptPath(outside);
    QVERIFY(ProjectFile(path).WriteBookInfo(info));

    Answers answers;
    answers.copy = true;
    NullProgressSink progress;
    ProjectOpenResult result = ProjectOpener::OpenProject({ path, true }, answers, progress);
    QVERIFY2(result.ok, qPrintable(result.error));
    // Asked once, and about the full path of the script outside the project.
    QCOMPARE(answers.copyAskedFor, QStringList { outside });
    const QString copy = dir.filePath(QStringLiteral("Book/script/脚本.xls"));
    QCOMPARE(result.scriptPath, copy);
    QCOMPARE(readFile(copy), QByteArray("script v1"));
    // The project file is read afresh, because the copy has to be recorded on disk and not just in
    // the returned result.
    BookInfo stored;
    QString error;
    QVERIFY(ProjectFile(path).ReadNewBookInfo(&stored, &error));
    QCOMPARE(stored.scriptPath(), copy);

    // Opening again copies nothing: the record names the copy now.
    writeFile(outside, "script v2");
    result = ProjectOpener::OpenProject({ path, true }, answers, progress);
    QVERIFY(result.ok);
    QCOMPARE(readFile(copy), QByteArray("script v1"));
    QCOMPARE(answers.copyAskedFor.size(), 1);
}

void TestProjectOpener::movedProjectFindsItsScript()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Moved/Moved.zuz"));
    writeFile(dir.filePath(QStringLiteral("Moved/script/a.xls")), "s");
    BookInfo info;
    // A folder that does not exist. The part from script/ on is looked for in the folder where the
    // project lies now, which gives Moved/script/a.xls.
    info.setScriptPath(QStringLiteral("/old/place/Moved/script/a.xls"));
    QVERIFY(ProjectFile(path).WriteBookInfo(info));
    const QByteArray before = readFile(path);
    Answers answers;
    NullProgressSink progress;
    const ProjectOpenResult result = ProjectOpener::OpenProject({ path, true }, answers, progress);
    QVERIFY(result.ok);
    QCOMPARE(result.scriptPath, dir.filePath(QStringLiteral("Moved/script/a.xls")));
    QCOMPARE(readFile(path), before); // only the opened record changes
}

void TestProjectOpener::scriptLocation_data()
{
    // The project is Book/Book.zuz; files hold their own names. "{dir}" is
    // the test folder. The script column is where the opened project looks
    // for its script, "copied" the copy made in Book/script/ ("" none).
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("link"); // "name=target", relative to {dir}
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("copied");

    const QString inScript = QStringLiteral("Book/script/a.xls");
    QTest::newRow("relative to the project")
        << "script/a.xls" << QStringList { inScript } << "" << false << inScript << false << "";
    QTest::newRow("relative with backslash")
        << "script\\a.xls" << QStringList { inScript } << "" << false << inScript << false << "";
    // A script that is in the project but outside script/ is copied there without a question, even
    // though the answer would have been no.
    QTest::newRow("in the project, not in script/")
        << "b.xls" << QStringList { "Book/b.xls" } << "" << false << "Book/script/b.xls" << false
        << "Book/script/b.xls";
    // The file exists in the working folder and the answer would be yes, and still it must not be
    // picked up. The result names Book/cwd.xls, which is not there.
    QTest::newRow("relative is never the working folder")
        << "cwd.xls" << QStringList { "cwd/cwd.xls" } << "" << true << "Book/cwd.xls" << false
        << "";
    QTest::newRow("Windows path re-based")
        << "D:\\Work\\Prj\\Book\\script\\a.xls" << QStringList { inScript } << "" << false
        << inScript << false << "";
    // The result takes the spelling found on disk, script/a.xls, and not that of the stored path.
    // On a file system that tells cases apart, the stored one would not open.
    QTest::newRow("Windows path in other case")
        << "D:\\Prj\\Book\\Script\\A.XLS" << QStringList { inScript } << "" << false << inScript
        << false << "";
    // The project has an a.xls of its own, but a shared file name is not enough to take it for the
    // script. The path stays as stored, and with no file there to copy the author is not asked.
    QTest::newRow("Windows path elsewhere") << "D:\\Elsewhere\\a.xls" << QStringList { inScript }
                                            << "" << true << "D:\\Elsewhere\\a.xls" << false << "";
    QTest::newRow("outside, declined")
        << "{dir}/elsewhere/s.xls" << QStringList { "elsewhere/s.xls" } << "" << false
        << "elsewhere/s.xls" << true << "";
    QTest::newRow("outside, agreed")
        << "{dir}/elsewhere/s.xls" << QStringList { "elsewhere/s.xls" } << "" << true
        << "Book/script/s.xls" << true << "Book/script/s.xls";
    // The project's own script of that name, with other bytes, stays: the
    // copy takes a free name beside it. One of the same bytes is the copy.
    QTest::newRow("outside, agreed, own of that name differs")
        << "{dir}/elsewhere/a.xls" << QStringList { "elsewhere/a.xls", inScript } << "" << true
        << "Book/script/a(2).xls" << true << "Book/script/a(2).xls";
    QTest::newRow("outside, declined, own of that name differs")
        << "{dir}/elsewhere/a.xls" << QStringList { "elsewhere/a.xls", inScript } << "" << false
        << "elsewhere/a.xls" << true << "";
    // The .. counts from the project folder, which leads out of it, so the script is treated as an
    // outside one. The path comes back without the dots.
    QTest::newRow("outside through ..") << "../elsewhere/s.xls" << QStringList { "elsewhere/s.xls" }
                                        << "" << false << "elsewhere/s.xls" << true << "";
    // The link lies in the project, but what it leads to does not, so the question is put. After a
    // no, the script is still reached through the link.
    QTest::newRow("link in the project to outside")
        << "l.xls" << QStringList { "elsewhere/s.xls" } << "Book/l.xls=elsewhere/s.xls" << false
        << "Book/l.xls" << true << "";
}

void TestProjectOpener::scriptLocation()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, files);
    QFETCH(QString, link);
    QFETCH(bool, answer);
    QFETCH(QString, script);
    QFETCH(bool, asked);
    QFETCH(QString, copied);
    QTemporaryDir dir;
    // A path beginning with D is one of the Windows paths, expected back unchanged. The other
    // expected paths are relative and begin with Book or elsewhere.
    const auto at = [&](const QString &relative) {
        return relative.startsWith(u'D') ? relative : dir.filePath(relative);
    };
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Book/script"))));
    // Each file holds its own relative path, so a copy shows which file it came from.
    for (const QString &file : std::as_const(files))
        writeFile(dir.filePath(file), file.toUtf8());
    if (!link.isEmpty()) {
        const QStringList parts = link.split(u'=');
        QVERIFY(QFile::link(dir.filePath(parts[1]), dir.filePath(parts[0])));
    }
    const QString path = dir.filePath(QStringLiteral("Book/Book.zuz"));
    BookInfo info;
    info.setScriptPath(QString(stored).replace(QStringLiteral("{dir}"), dir.path()));
    QVERIFY(ProjectFile(path).WriteBookInfo(info));
    const QByteArray before = readFile(path);

    // Opened from a working folder of its own, which may hold a file of the
    // script's name.
    const QString working = QDir::currentPath();
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("cwd"))));
    QVERIFY(QDir::setCurrent(dir.filePath(QStringLiteral("cwd"))));
    Answers answers;
    answers.copy = answer;
    NullProgressSink progress;
    const ProjectOpenResult result = ProjectOpener::OpenProject({ path, true }, answers, progress);
    // Put back before the first check: a failing check leaves the function at once, and the
    // following tests would run in a folder that is deleted with this test's temporary one.
    QDir::setCurrent(working);

    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY2(result.warnings.isEmpty(), qPrintable(result.warnings.join(u'\n')));
    QCOMPARE(result.scriptPath, at(script));
    QCOMPARE(result.bookInfo.scriptPath(), at(script));
    QCOMPARE(answers.copyAskedFor.size(), asked ? 1 : 0);
    const QStringList inScriptFolder
        = QDir(dir.filePath(QStringLiteral("Book/script"))).entryList(QDir::Files);
    // The count expected in script/ is 1 in the rows that put a.xls there themselves and 0 in the
    // others, so an extra file shows in both cases.
    if (copied.isEmpty()) {
        // Nothing copied, and the project file is as it was.
        QCOMPARE(inScriptFolder.size(), int(files.count(QStringLiteral("Book/script/a.xls"))));
        QCOMPARE(readFile(path), before);
    } else {
        // In the rows that copy, the first file listed is the script itself. A second one is the
        // project's own file of the same name.
        QCOMPARE(readFile(dir.filePath(copied)), readFile(dir.filePath(files.first())));
        BookInfo written;
        QString error;
        QVERIFY(ProjectFile(path).ReadNewBookInfo(&written, &error));
        QCOMPARE(written.scriptPath(), dir.filePath(copied));
    }
}

void TestProjectOpener::folderTheRecordCannotName_data()
{
    QTest::addColumn<QString>("stored");
    // Whether the opening must warn that the record could not be brought up to date.
    QTest::addColumn<bool>("told");
    QTest::newRow("Windows path") << "D:\\Books\\Book\\script\\a.script" << true;
    QTest::newRow("path of another folder") << "/old/Book/script/a.script" << true;
    // A relative path names the script wherever the project lies.
    QTest::newRow("relative path") << "script\\a.script" << false;
}

// The project in a folder whose name the record cannot hold: its own
// script is read, the record keeps what it held, and the opening says why
// unless the record's path names the script already.
void TestProjectOpener::folderTheRecordCannotName()
{
    QFETCH(QString, stored);
    QFETCH(bool, told);
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("Töne/Book/script/a.script"));
    // Rows that can be read, so that hasRows below shows the script was loaded and not merely
    // found.
    writeFile(script, "page\t\t\tp1\r\n1\tc0\tapple\ten\tapple\r\n");
    const QString path = dir.filePath(QStringLiteral("Töne/Book/Book.zuz"));
    BookInfo info;
    QVERIFY(info.setScriptPath(stored));
    QVERIFY(ProjectFile(path).WriteBookInfo(info));
    const QByteArray before = readFile(path);

    Answers answers;
    NullProgressSink progress;
    const ProjectOpenResult result = ProjectOpener::OpenProject({ path, true }, answers, progress);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.scriptPath, script);
    QVERIFY2(result.script.loadError.isEmpty(), qPrintable(result.script.loadError));
    QVERIFY(result.script.hasRows);
    // Here the result and its record differ: scriptPath gives the place where the script was
    // found, while the record keeps the stored path, because the real one contains a character it
    // cannot hold.
    QCOMPARE(result.bookInfo.scriptPath(), stored);
    QCOMPARE(readFile(path), before);
    QCOMPARE(answers.copyAskedFor.size(), 0);
    if (told) {
        QCOMPARE(result.warnings.size(), 1);
        QVERIFY2(result.warnings.first().startsWith(
                     QStringLiteral("脚本路径含有工程文件无法保存的字符\"ö\"")),
            qPrintable(result.warnings.first()));
    } else {
        QVERIFY2(result.warnings.isEmpty(), qPrintable(result.warnings.join(u'\n')));
    }
}

void TestProjectOpener::scriptCopyStaysInProject()
{
    // The project's script folder is a link to a folder of someone else's:
    // the copy the author agreed to would land there, so it is refused.
    QTemporaryDir dir;
    // The fallback once the copy is refused: the opening goes on with the script where it lies and
    // gives a single warning.
    writeFile(dir.filePath(QStringLiteral("elsewhere/s.xls")), "script");
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("theirs"))));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Book"))));
    QVERIFY(QFile::link(
        dir.filePath(QStringLiteral("theirs")), dir.filePath(QStringLiteral("Book/script"))));
    const QString path = dir.filePath(QStringLiteral("Book/Book.zuz"));
    BookInfo info;
    info.setScriptPath(dir.filePath(QStringLiteral("elsewhere/s.xls")));
    QVERIFY(ProjectFile(path).WriteBookInfo(info));
    const QByteArray before = readFile(path);

    Answers answers;
    answers.copy = true;
    NullProgressSink progress;
    const ProjectOpenResult result = ProjectOpener::OpenProject({ path, true }, answers, progress);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.warnings.size(), 1);
    QVERIFY(result.warnings.first().contains(QStringLiteral("s.xls")));
    QVERIFY(QDir(dir.filePath(QStringLiteral("theirs"))).isEmpty());
    QCOMPARE(result.scriptPath, dir.filePath(QStringLiteral("elsewhere/s.xls")));
    // Unchanged, because a record naming a copy that was not made would lose the script.
    QCOMPARE(readFile(path), before);
}

void TestProjectOpener::scriptCopyStopsWithTheOpening()
{
    // The opening is stopped while the author is asked about the copy (the
    // program is ending): a script of any size is not copied afterwards, and
    // the project is not taken in.
    class StoppingAnswers : public Answers
    {
    public:
        explicit StoppingAnswers(NullProgressSink &progress)
            : m_progress(progress)
        { }
        bool AskCopyScriptIntoProject(
            const QString &path, const QString &copyPath, const QString &sameNamed) override
        {
            // The stop arrives while the question is open, and the answer is still yes. So only a
            // look at the stop after the question can keep the copy from being made.
            m_progress.cancelled = true;
            return Answers::AskCopyScriptIntoProject(path, copyPath, sameNamed);
        }
        NullProgressSink &m_progress;
    };
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("elsewhere/脚本.xls"));
    writeFile(outside, "script");
    const QString path = dir.filePath(QStringLiteral("Book/Book.zuz"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Book/script"))));
    BookInfo info;
    info.setScriptPath(outside);
    QVERIFY(ProjectFile(path).WriteBookInfo(info));
    const QByteArray before = readFile(path);

    NullProgressSink progress;
    // The answers hold a reference to the very sink that is passed to the opening. With a sink of
    // their own, the stop would not reach it.
    StoppingAnswers answers(progress);
    answers.copy = true;
    const ProjectOpenResult result = ProjectOpener::OpenProject({ path, true }, answers, progress);
    QCOMPARE(answers.copyAskedFor, QStringList { outside });
    QVERIFY(result.cancelled);
    QVERIFY(!result.ok);
    QVERIFY(QDir(dir.filePath(QStringLiteral("Book/script"))).isEmpty());
    QCOMPARE(readFile(path), before);
}

void TestProjectOpener::scriptReadStopsWithTheOpening_data()
{
    QTest::addColumn<int>("stopAtLook"); // 0: never
    QTest::newRow("read whole") << 0;
    QTest::newRow("stopped before the file is read") << 1;
    // Looks are counted from the moment the script read announces itself, so the fourth one falls
    // among the rows.
    QTest::newRow("stopped inside the rows") << 4;
}

// The opening reads the script itself, looking at its stop as it goes: a
// stopped read opens nothing.
void TestProjectOpener::scriptReadStopsWithTheOpening()
{
    // Stops at the n-th look once the script is being read.
    class StopInsideTheRead : public NullProgressSink
    {
    public:
        void setText(const QString &text) override
        {
            // Once set it stays set, even if later progress texts say something else. Looks before
            // the script read are not counted, so the row numbers do not depend on the earlier
            // work of the opening.
            reading = reading || text.startsWith(QStringLiteral("正在读取脚本"));
        }
        bool isCancelled() const override
        {
            // The count only grows, so from the chosen look on every answer is yes. It changes
            // inside a const method, which is why looks is mutable. A stopAt of 0 skips the
            // counting altogether.
            if (reading && stopAt > 0 && ++looks >= stopAt)
                return true;
            return false;
        }
        bool reading = false;
        int stopAt = 0;
        mutable int looks = 0;
    };
    QFETCH(int, stopAtLook);
    // Enough rows that the reader looks for a stop several times along the way. With a handful,
    // the fourth look might not come before the end.
    constexpr int kRows = 5000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Book.zuz"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("windows.zuz")), path));
    const QString script = dir.filePath(QStringLiteral("script/demo.script"));
    QByteArray rows;
    for (int i = 0; i < kRows; ++i)
        rows += QByteArray::number(i) + "\tc0\ttext\ten\tv\r\n";
    writeFile(script, rows);
    BookInfo info;
    QString error;
    // The fixture's own record is read and written back with just the script path changed, so the
    // rest of the project stays as it was.
    QVERIFY2(ProjectFile(path).ReadBookInfo(&info, nullptr, nullptr, &error), qPrintable(error));
    info.setScriptPath(script);
    QVERIFY(ProjectFile(path).WriteBookInfo(info));

    Answers answers;
    StopInsideTheRead progress;
    progress.stopAt = stopAtLook;
    const int openings = ProjectOpener::Openings();
    const ProjectOpenResult result = ProjectOpener::OpenProject({ path, true }, answers, progress);
    // Guards the test itself: if the progress text changed, no look would be counted and the stop
    // would not come.
    QVERIFY(progress.reading);
    QCOMPARE(result.ok, stopAtLook == 0);
    QCOMPARE(result.cancelled, stopAtLook != 0);
    QVERIFY(result.error.isEmpty());
    QCOMPARE(result.script.stopped, stopAtLook != 0);
    // A stopped read gives no rows at all, not the part it had got through.
    QCOMPARE(result.script.rows.size(), stopAtLook == 0 ? kRows : 0);
    QCOMPARE(ProjectOpener::Openings(), openings + (stopAtLook == 0 ? 1 : 0));
    if (stopAtLook == 0) {
        QCOMPARE(result.script.path, script);
        // The last row carries its own index, 4999, which shows that the rows came in order and up
        // to the end.
        QCOMPARE(
            result.script.rows.at(kRows - 1).cells[SCRIPT_COL_NUMBER], QString::number(kRows - 1));
        QVERIFY(result.script.loadError.isEmpty());
    }
}

void TestProjectOpener::conversionResumesAfterInterruption()
{
    // The conversion run through without a stop.
    QTemporaryDir whole;
    Answers answers;
    NullProgressSink progress;
    ProjectOpenResult result = ProjectOpener::OpenProject(
        { makeOldProjectWithFrontMatter(whole.path()), false }, answers, progress);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.warnings.isEmpty());
    const QMap<QString, QByteArray> converted = snapshot(whole.path());
    // Entry i is the new name of old f0(5-i), so the picture found there must hold the number 5-i:
    // p000 holds 5 and f04 holds 1.
    const QStringList newNames { "p000", "f01", "f02", "f03", "f04" }; // of old f05 .. f01
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(converted.value(QStringLiteral("picture/") + newNames[i] + QStringLiteral(".jpg")),
            QByteArray::number(5 - i));
    }
    // One 56-byte record: the outline of old f05 was converted and also followed its page to the
    // name p000.
    QCOMPARE(converted.value(QStringLiteral("oliFile/p000.oli")).size(), 56);
    QVERIFY(!converted.contains(QStringLiteral("oliFile/f05.oli")));
    // The journal is there only while a conversion is under way. Left behind, it would make the
    // next opening think that one was broken off.
    QVERIFY(!converted.contains(QStringLiteral("Old.myprj.converting")));

    // Killed after each change in turn, then opened again: the same project.
    int stopAfter = 1;
    // The third field of the request breaks the conversion off after that many changes. The loop
    // ends when the limit lies beyond the last change and the opening simply succeeds, so new
    // steps in the conversion are covered without touching this test.
    for (;; ++stopAfter) {
        QTemporaryDir dir;
        const QString old = makeOldProjectWithFrontMatter(dir.path());
        const QString newFile = dir.filePath(QStringLiteral("Old.zuz"));
        result = ProjectOpener::OpenProject({ old, false, stopAfter }, answers, progress);
        if (result.ok)
            break;
        QVERIFY(!result.error.isEmpty());
        // The project file is the last thing written.
        if (QFileInfo::exists(newFile)) {
            // Once Old.zuz exists the rest must be complete, with only the journal still to be
            // removed. That is why it is taken out before the comparison.
            QMap<QString, QByteArray> state = snapshot(dir.path());
            state.remove(QStringLiteral("Old.myprj.converting"));
            QCOMPARE(firstDifference(state, converted), QString());
        }

        // New answers, so that renameAsked counts the questions of the resumed opening alone.
        Answers again;
        const ProjectOpenResult resumed
            = ProjectOpener::OpenProject({ old, false }, again, progress);
        const QString where = QStringLiteral("stopped after %1: ").arg(stopAfter);
        QVERIFY2(resumed.ok, qPrintable(where + resumed.error));
        QCOMPARE(resumed.projectFile, newFile);
        QCOMPARE(resumed.bookInfo.projectName(), QStringLiteral("旧书"));
        // The one warning allowed is the notice that an interrupted conversion was finished. Any
        // other would mean that the resumed run stumbled over its own earlier work.
        for (const QString &warning : resumed.warnings) {
            QVERIFY2(warning.contains(QStringLiteral("上次中断的工程转换已完成")),
                qPrintable(where + warning));
        }
        // At most once: if the first run had already written down the answer, the author need not
        // be asked again.
        QVERIFY(again.renameAsked <= 1);
        const QString difference = firstDifference(snapshot(dir.path()), converted);
        QVERIFY2(difference.isEmpty(), qPrintable(where + difference));
    }
    // Both passes of every folder were cut somewhere.
    QVERIFY(stopAfter > 20);
}

void TestProjectOpener::damagedJournalRefuses_data()
{
    // The last three rows have the shape of a journal, lines of key=value, with an unknown step, a
    // pass out of range or a missing line. Resuming from a default in place of these could rename
    // pictures a second time.
    QTest::addColumn<QByteArray>("journal");
    QTest::newRow("garbage") << QByteArray("\\x01\\x02 not a journal");
    QTest::newRow("unknown step") << QByteArray("kind=3\nfront=2\nstep=later\nfolder=0\npass=1\n");
    QTest::newRow("pass out of range")
        << QByteArray("kind=3\nfront=2\nstep=rename\nfolder=0\npass=7\n");
    QTest::newRow("front missing") << QByteArray("kind=3\nstep=rename\nfolder=0\npass=1\n");
}

void TestProjectOpener::damagedJournalRefuses()
{
    // Without a journal it can read, the state of a half-done renaming is
    // unknown: nothing is touched.
    QFETCH(QByteArray, journal);
    QTemporaryDir dir;
    const QString old = makeOldProjectWithFrontMatter(dir.path());
    writeFile(ProjectOpener::ConversionJournalPath(old), journal);
    const QMap<QString, QByteArray> before = snapshot(dir.path());
    Answers answers;
    NullProgressSink progress;
    const ProjectOpenResult result = ProjectOpener::OpenProject({ old, true }, answers, progress);
    QVERIFY(!result.ok);
    QVERIFY(!result.cancelled);
    // The error names the journal, so the author can find the file that blocks the conversion.
    QVERIFY(result.error.contains(ProjectOpener::ConversionJournalPath(old)));
    QCOMPARE(snapshot(dir.path()), before);
}

void TestProjectOpener::conversionRefusesLinksOut_data()
{
    QTest::addColumn<QString>("linkName"); // in the project, leading to outside/
    QTest::addColumn<bool>("folder");
    // A linked folder costs just its own part of the conversion, and the opening goes on with a
    // warning. A linked journal or project file stops it, as the conversion cannot do without
    // them.
    QTest::addColumn<bool>("opens"); // the open goes on with a warning
    QTest::addColumn<QString>("via"); // a link in the project the link leads through
    QTest::newRow("study outline folder") << "oliFile" << true << true << "";
    QTest::newRow("picture folder") << "picture" << true << true << "";
    QTest::newRow("journal") << "Old.myprj.converting" << false << false << "";
    QTest::newRow("journal through a chain of links")
        << "Old.myprj.converting" << false << false << "middle";
    QTest::newRow("study outline folder through a chain of links")
        << "oliFile" << true << true << "middle";
    // Nothing exists at the link's target, so a check that follows the link would find the name
    // free, and writing to it would create a file outside the project.
    QTest::newRow("new project file, dangling") << "Old.zuz" << false << false << "";
}

void TestProjectOpener::conversionRefusesLinksOut()
{
    QFETCH(QString, linkName);
    QFETCH(bool, folder);
    QFETCH(bool, opens);
    QFETCH(QString, via);
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("project"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    const QString old = makeOldProjectWithFrontMatter(project);
    const QString target = outside + u'/' + linkName;
    QVERIFY(QDir().mkpath(outside));
    // Sets up the far end of the link. The pictures exist already and are moved out, another
    // folder is made empty, and the journal gets a file of someone else's. For the .zuz row
    // nothing is made, which leaves the link dangling.
    if (QFileInfo(project + u'/' + linkName).isDir()) // the pictures, moved away
        QVERIFY(QDir(project).rename(linkName, QStringLiteral("../outside/") + linkName));
    else if (folder)
        QVERIFY(QDir().mkpath(target));
    else if (!linkName.endsWith(QStringLiteral(".zuz")))
        writeFile(target, "theirs");
    if (via.isEmpty()) {
        QVERIFY(QFile::link(target, project + u'/' + linkName));
    } else {
        // The first link leads to a neighbour in the project and only the second one leads out.
        // Looking at the first target alone would take the link for a harmless one.
        QVERIFY(QFile::link(via, project + u'/' + linkName));
        QVERIFY(QFile::link(target, project + u'/' + via));
    }
    const QMap<QString, QByteArray> before = snapshot(outside);

    Answers answers;
    NullProgressSink progress;
    const ProjectOpenResult result = ProjectOpener::OpenProject({ old, true }, answers, progress);
    QCOMPARE(result.ok, opens);
    QCOMPARE(firstDifference(snapshot(outside), before), QString());
    // Depending on the row the words are in the warnings or in the error. Either way they must
    // name the link.
    const QString said = result.ok ? result.warnings.join(u'\n') : result.error;
    QVERIFY2(said.contains(linkName), qPrintable(said));
}

void TestProjectOpener::namedPipesWhereFilesAreRead_data()
{
    QTest::addColumn<Reading>("reading");
    // Where the pipe is: in the program folder ("home/"), the key file
    // ("keys"), the play list ("playlist") or else in the example project.
    QTest::addColumn<QString>("pipe");
    // Whether the author is told what is there; elsewhere the file is
    // passed over as a missing one is.
    QTest::addColumn<bool>("told");
    QTest::newRow("program settings, start") << Reading::Start << "home/quorvel.ini" << true;
    QTest::newRow("key bindings, start") << Reading::Start << "home/Config/keybind.kbd" << false;
    QTest::newRow("project file, opening") << Reading::Opening << "demo.zuz" << true;
    QTest::newRow("outline file, page") << Reading::Page << "oliFile/p001.oli" << true;
    QTest::newRow("recovery copy, page") << Reading::Page << "oliFile/p001.oli.tmp~" << true;
    QTest::newRow("page picture, page") << Reading::Page << "picture/p001.jpg" << false;
    QTest::newRow("script, F5") << Reading::Run << "script/demo.script" << true;
    QTest::newRow("outline file, F5") << Reading::Run << "oliFile/p001.oli" << true;
    QTest::newRow("voice, F5") << Reading::Run << "eng/apple.mp3" << false;
    QTest::newRow("picture of the script, F5") << Reading::Run << "image/apple.png" << false;
    QTest::newRow("key file, F5") << Reading::Run << "keys" << true;
    QTest::newRow("play list") << Reading::Lists << "playlist" << true;
    QTest::newRow("language names") << Reading::Lists << "names/names.mln" << true;
}

// A named pipe nobody writes to, at a file the program reads: the reading
// ends (a child that has not ended within the limit fails the row), the
// author is told what is there where a reason is shown, and the pipe stays.
void TestProjectOpener::namedPipesWhereFilesAreRead()
{
    QFETCH(Reading, reading);
    QFETCH(QString, pipe);
    QFETCH(bool, told);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString project = dir.filePath(QStringLiteral("演示"));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/Config")));
    // The reading needs a complete project, so the example is copied into the temporary folder and
    // the pipe is put into the copy, not into the source tree.
    const QString demo = QuorvelTest::sourcePath(u"/examples/demo");
    QDirIterator it(demo, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Cutting off the example folder's own path leaves the part from the slash on, such as
        // /script/demo.script, so the folder structure is kept.
        const QString copy = project + file.mid(demo.size());
        QVERIFY(QDir().mkpath(QFileInfo(copy).path()) && QFile::copy(file, copy));
    }
    QString keyFile = QuorvelTest::dataPath(u"/keys/test-book-keys.ini");
    QString playlist = dir.filePath(QStringLiteral("列表.lst"));
    QString path;
    // This row moves the key file into the temporary folder. The path is removed just below, and
    // the shared test keys must not be what gets deleted.
    if (pipe == u"keys")
        path = keyFile = dir.filePath(QStringLiteral("keys.ini"));
    else if (pipe == u"playlist")
        path = playlist;
    else if (pipe.startsWith(QStringLiteral("home/")))
        path = dir.filePath(pipe);
    else
        path = project + u'/' + pipe;
    // The name has to be free before a pipe can be made there. Where the example has no such file,
    // this does nothing.
    QFile::remove(path);
    QVERIFY(MakeNonFile(NonFile::Fifo, path));

    const QString projectFile = project + QStringLiteral("/demo.zuz");
    // Opening a pipe for reading waits until someone opens it for writing, which nobody does here.
    // So the reading runs under a limit, and an empty answer means that it did not end.
    const auto answer
        = RunWithin([&] { return doReading(reading, home, projectFile, keyFile, playlist); });
    QVERIFY2(answer, "the reading did not end");
    const QString said = QString::fromUtf8(*answer);
    // In the remaining rows it is enough that the reading ended and the pipe is still there.
    if (told) {
        QVERIFY2(said.contains(NonFileWords(NonFile::Fifo))
                && said.contains(QStringLiteral("不是普通文件")),
            qPrintable(said));
    }
    // The pipe must be neither removed nor replaced by a regular file, which a save or a clean-up
    // at that path could do.
    QCOMPARE(TypeAt(path), unsigned(S_IFIFO));
}

QTEST_GUILESS_MAIN(TestProjectOpener)
#include "tst_projectopener.moc"
