// The files the program writes under temporary names are live while their
// writers hold them. Each kind is written by a real second process while
// this one opens the project, starts runs or starts the program again and
// again; runs are killed, two books of one folder are made at once; and all
// of it also where locks are made of byte ranges (NFS) or fail.

#include "../platform/helper_ordinaryuser.h"
#include "helper_blockfixture.h"
#include "helper_bookreader.h"
#include "helper_lockfailures.h"
#include "helper_nonfiles.h"
#include "helper_otherinstance.h"
#include "helper_parts.h"

#include "base/runlog.h"
#include "bookgen/bookfile.h"
#include "bookgen/bookgenerator.h"
#include "bookgen/buildlogreporter.h"
#include "bookgen/mediascratch.h"
#include "bookgen/specialdatapackage.h"
#include "platform/livefile.h"
#include "platform/programfolder.h"
#include "platform/savefile.h"
#include "project/projectleftovers.h"
#include "helper_filebytes.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

const QString kDemo = QuorvelTest::sourcePath(u"/examples/demo");
// As often as the program is opened, or a run started, by another window
// while the files are written: QUORVEL_CLEARINGS times (20000 and more make
// the long form, a minute a kind under the sanitizers), else 2000.
int clearings()
{
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("QUORVEL_CLEARINGS", &ok);
    return ok && asked > 0 ? asked : 2000;
}

enum class Kind {
    ProjectSave,
    ProgramFolderSave,
    LinkedConfigSave,
    Book,
    Package,
    Dictionary,
    Scratch
};

// What the writing process and this one tell each other meanwhile.
struct Shared
{
    std::atomic_bool stop { false };
    std::atomic_int rounds { 0 };
    std::atomic_int ready { 0 };
    char failure[1024] {};

    bool fail(const QString &why)
    {
        const QByteArray text = why.toUtf8();
        std::memcpy(failure, text.constData(), size_t(std::min<qsizetype>(text.size(), 1023)));
        return false;
    }
};

QString copyDemo(const QString &folder)
{
    const QString target = folder + QStringLiteral("/demo");
    QDirIterator it(kDemo, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString copy = target + file.mid(kDemo.size());
        QDir().mkpath(QFileInfo(copy).path());
        if (!QFile::copy(file, copy))
            return QString();
    }
    return target;
}

// A run of the example's book, the same bytes every time.
GenerationResult generate(const QString &projectFile, GenerationReporter &report)
{
    QString error;
    auto snapshot = MakeGenerationSnapshot(projectFile, bookreader::TestKeyFilePath(), &error);
    if (!snapshot) {
        GenerationResult failed;
        failed.error = error;
        return failed;
    }
    snapshot->now = QDateTime(QDate(2024, 6, 1), QTime(8, 30, 0));
    snapshot->adapterAddress = QByteArray("\x00\x16\x3E\x01\x02\x03", 6);
    snapshot->pickCipherType = [] { return 9; };
    std::atomic_bool stop { false };
    return BookGenerator(*snapshot, report, stop).Run();
}

BookInfo bookInfoOf(const QString &projectFile)
{
    QString error;
    const auto snapshot
        = MakeGenerationSnapshot(projectFile, bookreader::TestKeyFilePath(), &error);
    return snapshot ? snapshot->bookInfo : BookInfo();
}

QString bookOf(const QString &projectFile)
{
    return BookFilePath(bookInfoOf(projectFile), QFileInfo(projectFile).path() + u'/');
}

// Every line the author meets: the run's error and its log lines.
QStringList toldOf(const GenerationResult &result, const KeepingReporter &report)
{
    QStringList told { result.error };
    for (const auto &line : report.lines)
        told << line.first;
    return told;
}

// Where each kind is written, and one round of its writer: the file goes
// under its temporary name and then in place, and the round's bytes must
// be what is there.
struct Places
{
    QString project;
    QString home;
    QString outside;
};

bool writeRound(Kind kind, int round, const Places &at, QString *why)
{
    const QByteArray bytes = QByteArray::number(round).leftJustified(16, '.').repeated(64);
    QString target;
    bool written = false;
    switch (kind) {
    case Kind::ProjectSave:
        target = at.project + QStringLiteral("/网格设定.ini");
        written = WriteFileAtomically(target, at.project, bytes, why);
        break;
    case Kind::ProgramFolderSave:
    case Kind::LinkedConfigSave:
        target = at.home + QStringLiteral("/Config/settings.ini");
        written = WriteFileAtomically(target, QString(), bytes, why);
        break;
    case Kind::Book: {
        target = at.project + QStringLiteral("/书.bin");
        BookFile file;
        written = file.Open(UnfinishedPath(target), at.project) && file.Append(bytes)
            && file.Commit() && file.Replace(target, at.project, why);
        if (!written && why->isEmpty())
            *why = file.ErrorString();
        file.Discard();
        break;
    }
    case Kind::Package:
    case Kind::Dictionary: {
        target = at.project
            + (kind == Kind::Package ? QStringLiteral("/点读.spd") : QStringLiteral("/词典.dct"));
        BookFile plain;
        written = plain.Open(UnfinishedPath(target), at.project) && plain.Append(bytes)
            && CommitScrambledCopy(
                plain, target, at.project, bytes.size(), bytes.size(), ScramblerKey {}, why);
        if (!written && why->isEmpty())
            *why = plain.ErrorString();
        plain.Discard();
        break;
    }
    case Kind::Scratch: {
        MediaScratchFile scratch;
        BookFile book;
        qint64 appended = 0;
        QByteArray back;
        written = scratch.Open(at.project, QStringLiteral("Temp.~")) && scratch.Append(bytes)
            && scratch.Flush() && book.Open(at.outside + QStringLiteral("/book.part"), at.outside)
            && scratch.AppendTo(book, &appended) && book.ReadAt(0, appended, &back);
        if (!written)
            *why = scratch.ErrorString() + book.ErrorString();
        else if (back != bytes)
            *why = QStringLiteral("第%1轮读回的临时数据不是这一轮的").arg(round);
        return written && back == bytes;
    }
    }
    if (written && readAll(target) != bytes)
        *why = QStringLiteral("第%1轮写入的%2不是这一轮的").arg(round).arg(target);
    return written && why->isEmpty();
}

} // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(NonFile)

class TestLiveFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void writesLandWhileOthersClear_data();
    void writesLandWhileOthersClear();
    void deadFilesNeverBlock_data();
    void deadFilesNeverBlock();
    void twoBooksOfOneFolderAtOnce_data();
    void twoBooksOfOneFolderAtOnce();
    void scratchFilesOfTwoRunsInterleave();
    void scratchThatCannotBeMadeNamesTmp();
    void nonFilesAtTheRunsNames_data();
    void nonFilesAtTheRunsNames();
};

void TestLiveFiles::init()
{
    if (!RowOfThisPart())
        QSKIP("run by another part of this test program");
}

void TestLiveFiles::cleanup()
{
    g_lockFailures = LockFailures::None;
}

void TestLiveFiles::writesLandWhileOthersClear_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("a save in the project") << Kind::ProjectSave;
    QTest::newRow("a save in the program folder") << Kind::ProgramFolderSave;
    QTest::newRow("a save in a Config/ that is a link") << Kind::LinkedConfigSave;
    QTest::newRow("an unfinished book") << Kind::Book;
    QTest::newRow("an unfinished package") << Kind::Package;
    QTest::newRow("a dictionary's plain copy") << Kind::Dictionary;
    QTest::newRow("a run's scratch file") << Kind::Scratch;
}

// One process writes, round after round; this one opens the project and
// starts a run of another book (or starts the program) all the while. No
// clearing removes anything, and every round's bytes land.
void TestLiveFiles::writesLandWhileOthersClear()
{
    QFETCH(Kind, kind);
    QTemporaryDir dir;
    const Places at { dir.filePath(QStringLiteral("project")), dir.filePath(QStringLiteral("home")),
        dir.filePath(QStringLiteral("outside")) };
    for (const QString &folder : { at.project, at.home + "/zev", at.outside })
        QVERIFY(QDir().mkpath(folder));
    if (kind == Kind::LinkedConfigSave) {
        QVERIFY(QDir().mkpath(at.outside + QStringLiteral("/config")));
        QVERIFY(QFile::link(
            at.outside + QStringLiteral("/config"), at.home + QStringLiteral("/Config")));
    } else {
        QVERIFY(QDir().mkpath(at.home + QStringLiteral("/Config")));
    }
    const bool programFolder = kind == Kind::ProgramFolderSave || kind == Kind::LinkedConfigSave;
    SharedWithOthers<Shared> shared;
    // The clearings begin once the writer is under way.
    Milestone underWay;
    OtherInstance writer([&](int) {
        QString why;
        for (int round = 1; !shared->stop; ++round) {
            if (!writeRound(kind, round, at, &why)) {
                underWay.tell();
                return shared->fail(why);
            }
            shared->rounds = round;
            if (round == 1)
                underWay.tell();
        }
        return true;
    });
    underWay.forked();
    QVERIFY(writer.started());
    std::future<bool> writing = writer.start(1);
    const auto stop = qScopeGuard([&] { shared->stop = true; });
    QVERIFY(underWay.reached());

    QElapsedTimer timer;
    timer.start();
    const QString otherBook = UnfinishedPath(at.project + QStringLiteral("/别的书.bin"));
    const int count = clearings();
    for (int i = 0; i < count; ++i) {
        if (programFolder) {
            const QStringList problems = RemoveProgramFolderLeftovers(at.home);
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
            continue;
        }
        // What goes is a file its writer had not yet taken (it starts again
        // with another): the writes below say whether any live one went.
        RemoveProjectLeftovers(at.project);
        // A run of another book starts: the leftovers, then its own file.
        if (i % 4 == 0) {
            QString error;
            LiveFile run;
            QVERIFY2(run.Create(otherBook, at.project, &error), qPrintable(error));
            QVERIFY(run.Unlink());
        }
    }
    shared->stop = true;
    QVERIFY2(writing.get(), shared->failure);
    qInfo("%d clearings in %lld ms while %d rounds were written", count, qint64(timer.elapsed()),
        int(shared->rounds));
    QVERIFY(shared->rounds > 1);
}

void TestLiveFiles::deadFilesNeverBlock_data()
{
    QTest::addColumn<int>("failures");
    QTest::newRow("locks work") << int(LockFailures::None);
    QTest::newRow("locks made of byte ranges (NFS)") << int(LockFailures::ByteRanges);
    QTest::newRow("no locks at all") << int(LockFailures::Always);
}

// One window writes the example's point-read book and a save; another run
// of the learning-computer book was killed half way; a third window is
// open on the project, idle. The killed run's file never blocks a run, the
// live ones are never removed, and no message speaks of another window
// unless one really holds the book; where nothing can be locked, the live
// files stay and the runs go on beside them.
void TestLiveFiles::deadFilesNeverBlock()
{
    QFETCH(int, failures);
    g_lockFailures = LockFailures(failures);
    const bool locks = g_lockFailures != LockFailures::Always;
    QTemporaryDir dir;
    const QString project = copyDemo(dir.path());
    QVERIFY(!project.isEmpty());
    const QString pointRead = project + QStringLiteral("/demo.zuz");
    const QString learning = project + QStringLiteral("/demo.uvprj");
    const QString livePart = UnfinishedPath(bookOf(pointRead));
    const QString deadPart = UnfinishedPath(bookOf(learning));
    const QString grid = project + QStringLiteral("/网格设定.ini");

    BookFile book;
    std::unique_ptr<ContainedSaveFile> save;
    OtherInstance writer([&](int step) {
        if (step == 1) {
            save = std::make_unique<ContainedSaveFile>(grid, project);
            return book.Open(livePart, project) && book.Append(QByteArray("being written"))
                && book.Commit() && save->open() && save->write("[网格设定]\r\n");
        }
        QString error;
        return book.Replace(bookOf(pointRead), project, &error) && save->commit();
    });
    OtherInstance killed([&](int) {
        return book.Open(deadPart, project) && book.Append(QByteArray(100000, 'x'))
            && book.Commit();
    });
    OtherInstance idle([&](int) { return RemoveProjectLeftovers(project).isEmpty(); });
    QVERIFY(writer.started() && killed.started() && idle.started());
    QVERIFY(writer.run(1));
    QVERIFY(killed.run(1));
    QVERIFY(idle.run(1)); // it removes nothing
    killed.kill();
    const QString temporary
        = QDir(project).entryList({ QStringLiteral("*.quorvel-*.tmp") }).value(0);
    QVERIFY(!temporary.isEmpty());

    // Opening the project: the dead file goes where it can be told dead.
    QCOMPARE(RemoveProjectLeftovers(project), locks ? QStringList { deadPart } : QStringList());
    QCOMPARE(readAll(livePart), QByteArray("being written"));
    QVERIFY(QFileInfo::exists(project + u'/' + temporary));

    // The killed run's book is made. Where it cannot be told dead, the run
    // log says so once for this run, not once for the sweep and once more
    // for the opening.
    const QString runLog = MonthlyLogPath();
    const qsizetype toldBefore = readAll(runLog).count(deadPart.toUtf8());
    KeepingReporter report;
    GenerationResult result = generate(learning, report);
    QCOMPARE(readAll(runLog).count(deadPart.toUtf8()) - toldBefore, locks ? 0 : 1);
    QVERIFY2(result.outcome == GenerationResult::Succeeded, qPrintable(result.error));
    bookreader::Book made;
    QVERIFY(bookreader::Load(result.bookPath, bookreader::TestKeys(), &made));
    QCOMPARE(QFileInfo::exists(deadPart), !locks);
    for (const QString &line : toldOf(result, report))
        QVERIFY2(!line.contains(QStringLiteral("另一个窗口")), qPrintable(line));

    // The live book is refused where its writer can be seen holding it;
    // elsewhere the run goes on beside it and says nothing of other windows.
    KeepingReporter second;
    result = generate(pointRead, second);
    QCOMPARE(result.outcome, locks ? GenerationResult::Failed : GenerationResult::Succeeded);
    for (const QString &line : toldOf(result, second))
        QCOMPARE(line.contains(QStringLiteral("另一个窗口")), locks && line == result.error);
    QCOMPARE(readAll(livePart), QByteArray("being written"));

    // The live files land.
    QVERIFY(writer.run(2));
    QCOMPARE(readAll(bookOf(pointRead)), QByteArray("being written"));
    QCOMPARE(readAll(grid), QByteArray("[网格设定]\r\n"));
}

void TestLiveFiles::twoBooksOfOneFolderAtOnce_data()
{
    QTest::addColumn<int>("failures");
    QTest::newRow("locks work") << int(LockFailures::None);
    QTest::newRow("no locks at all") << int(LockFailures::Always);
}

// The example holds two books of one title, and so one build log a day. The
// first run is held half way, its log begun, while the second is made
// whole: each book comes out as it does made alone, and the day's log is
// always the log of the book made last, whole and alone, also where nothing
// can be locked.
void TestLiveFiles::twoBooksOfOneFolderAtOnce()
{
    QFETCH(int, failures);
    g_lockFailures = LockFailures(failures);
    QTemporaryDir dir;
    const QString project = copyDemo(dir.path());
    QVERIFY(!project.isEmpty());
    const QStringList projectFiles { project + QStringLiteral("/demo.zuz"),
        project + QStringLiteral("/demo.uvprj") };
    QList<QByteArray> alone;
    for (const QString &file : projectFiles) {
        KeepingReporter report;
        const GenerationResult result = generate(file, report);
        QVERIFY2(result.outcome == GenerationResult::Succeeded, qPrintable(result.error));
        alone << readAll(result.bookPath);
        QVERIFY(QFile::remove(result.bookPath));
    }
    QVERIFY(bookOf(projectFiles.at(0)) != bookOf(projectFiles.at(1)));

    // One title, one build log.
    const QString title = bookInfoOf(projectFiles.at(0)).title();
    QCOMPARE(bookInfoOf(projectFiles.at(1)).title(), title);
    const QString logPath = BuildLogPath(project + u'/', title);
    // The run's first line names its book's device.
    const auto runOf = [&](int i) {
        return QStringLiteral("(工程版本:%1)")
            .arg(QString::number(bookInfoOf(projectFiles.at(i)).nDevice, 16));
    };
    QVERIFY(runOf(0) != runOf(1));
    const auto isTheLogOfRun = [&](int i) {
        const QString log = QString::fromUtf8(readAll(logPath));
        return log.startsWith(BuildLogVersionLine()) && log.count(BuildLogVersionLine()) == 1
            && log.contains(runOf(i)) && !log.contains(runOf(1 - i))
            && log.count(QStringLiteral("完成了数据的生成!!!")) == 1;
    };

    // The first run tells when its log is begun, then waits until a byte
    // comes through here.
    Milestone midway;
    int go[2];
    QVERIFY(::pipe(go) == 0);
    const auto closeGo = qScopeGuard([&] {
        ::close(go[0]);
        ::close(go[1]);
    });
    class HeldReporter : public BuildLogReporter
    {
    public:
        HeldReporter(const QString &folder, const QString &title, Milestone *midway, int go)
            : BuildLogReporter(folder, title)
            , m_midway(midway)
            , m_go(go)
        { }
        void Log(const QString &text, int step) override
        {
            BuildLogReporter::Log(text, step);
            if (step == 1 && !m_held) {
                m_held = true;
                m_midway->tell();
                char byte;
                while (::read(m_go, &byte, 1) < 0 && errno == EINTR) { }
            }
        }

    private:
        Milestone *m_midway;
        int m_go;
        bool m_held = false;
    };
    SharedWithOthers<Shared> shared;
    OtherInstance first([&](int) {
        // Only the test writes to the pipe: should it end early, the read
        // ends too.
        ::close(go[1]);
        HeldReporter report(project + u'/', title, &midway, go[0]);
        const GenerationResult result = generate(projectFiles.at(0), report);
        // A run that ends without reaching its log lets the test go on.
        midway.tell();
        return result.outcome == GenerationResult::Succeeded || shared->fail(result.error);
    });
    midway.forked();
    QVERIFY(first.started());
    std::future<bool> one = first.start(1);
    QVERIFY(midway.reached());

    // The second run, made whole meanwhile: its log is the day's.
    {
        BuildLogReporter report(project + u'/', title);
        const GenerationResult result = generate(projectFiles.at(1), report);
        QVERIFY2(result.outcome == GenerationResult::Succeeded, qPrintable(result.error));
    }
    QVERIFY2(isTheLogOfRun(1), readAll(logPath).constData());

    // The first goes on and ends last: its log takes the place of the
    // second's, and nothing of the two mixes.
    QCOMPARE(::write(go[1], "g", 1), 1);
    QVERIFY2(one.get(), shared->failure);
    for (int i = 0; i < 2; ++i)
        QVERIFY2(
            readAll(bookOf(projectFiles.at(i))) == alone.at(i), qPrintable(projectFiles.at(i)));
    QVERIFY(QDir(project + QStringLiteral("/tmp")).isEmpty());
    QVERIFY2(isTheLogOfRun(0), readAll(logPath).constData());
    // No run's own file stays behind in the log folder.
    QCOMPARE(QDir(project + QStringLiteral("/log")).entryList(QDir::Files),
        QStringList { QFileInfo(logPath).fileName() });
}

// Two runs of one project (two windows, two books) gather their media at
// the same time, their writes in turn: each run reads back what it wrote
// and nothing of the other's, and tmp/ keeps no name of either.
void TestLiveFiles::scratchFilesOfTwoRunsInterleave()
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("project"));
    const QString voice = dir.filePath(QStringLiteral("voice.mp3"));
    QVERIFY(QDir().mkpath(project));
    {
        QFile file(voice);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray(70000, 'v')) == 70000);
    }
    const QString name = QString::fromUtf16(kMediaScratchName);
    MediaScratchFile first;
    MediaScratchFile second;
    QVERIFY2(first.Open(project, name), qPrintable(first.ErrorString()));
    QVERIFY(first.Append(QByteArray(3000, 'a')));
    QVERIFY2(second.Open(project, name), qPrintable(second.ErrorString()));
    QVERIFY(second.Append(QByteArray(5000, 'b')));
    qint64 appended = 0;
    QVERIFY(first.AppendFile(voice, 100, &appended));
    QCOMPARE(appended, 69900);
    QVERIFY(second.Append(QByteArray(10, 'c')));
    QVERIFY(first.Append(QByteArray(2000, 'A')));
    QVERIFY(first.Flush() && second.Flush());

    const QByteArray expected[]
        = { QByteArray(3000, 'a') + QByteArray(69900, 'v') + QByteArray(2000, 'A'),
              QByteArray(5000, 'b') + QByteArray(10, 'c') };
    MediaScratchFile *scratch[] = { &first, &second };
    for (int i = 0; i < 2; ++i) {
        BookFile book;
        QVERIFY(book.Open(dir.filePath(QStringLiteral("book%1").arg(i)), dir.path()));
        QByteArray back;
        QVERIFY2(scratch[i]->AppendTo(book, &appended), qPrintable(book.ErrorString()));
        QCOMPARE(appended, expected[i].size());
        QVERIFY(book.ReadAt(0, appended, &back));
        QVERIFY2(back == expected[i], qPrintable(QStringLiteral("run %1").arg(i + 1)));
    }
    QCOMPARE(QDir(project + QStringLiteral("/tmp"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList());
}

// A scratch file that cannot be made is told by the folder it was to be
// made in and the system's reason: its own name would be one that never
// exists.
void TestLiveFiles::scratchThatCannotBeMadeNamesTmp()
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("project"));
    const QString tmp = project + QStringLiteral("/tmp");
    QVERIFY(QDir().mkpath(tmp));
    QVERIFY(GiveToOrdinaryUser(dir.path()));
    // tmp/ is another user's (or read-only), as a folder copied from a disc is.
    if (IsRoot())
        QVERIFY(::lchown(QFile::encodeName(tmp).constData(), 0, 0) == 0);
    QVERIFY(QFile::setPermissions(tmp,
        QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QString told = RunAsOrdinaryUser([&] {
        MediaScratchFile scratch;
        return scratch.Open(project, QString::fromUtf16(kMediaScratchName)) ? QStringLiteral("made")
                                                                            : scratch.ErrorString();
    });
    QCOMPARE(told, QStringLiteral("无法在 %1 中创建临时文件:%2").arg(tmp, SystemErrorText(EACCES)));
}

void TestLiveFiles::nonFilesAtTheRunsNames_data()
{
    QTest::addColumn<NonFile>("kind");
    QTest::newRow("named pipes") << NonFile::Fifo;
    QTest::newRow("sockets") << NonFile::Socket;
    QTest::newRow("character devices") << NonFile::CharacterDevice;
}

// Something that is no file at every name a run writes under, clears or
// (in earlier versions) looked into: the run ends, within a limit. At its
// own unfinished book's name the run is refused, saying what is there;
// elsewhere it goes on. Each stays as it was.
void TestLiveFiles::nonFilesAtTheRunsNames()
{
    QFETCH(NonFile, kind);
    QTemporaryDir dir;
    const QString project = copyDemo(dir.path());
    QVERIFY(!project.isEmpty());
    const QString projectFile = project + QStringLiteral("/demo.zuz");
    const QString part = UnfinishedPath(bookOf(projectFile));
    QMap<QString, unsigned> types;
    for (const QString &name : { part, bookOf(projectFile) + QStringLiteral(".part"),
             project + QStringLiteral("/a.tmp~"), project + QStringLiteral("/b.dct.tmp~"),
             project + QStringLiteral("/tmp/Temp.~"), project + QStringLiteral("/tmp/data.tmp"),
             project + QStringLiteral("/tmp/临时书本.tin"),
             project + QStringLiteral("/c.quorvel-Ab12Cd.tmp") }) {
        QVERIFY(QDir().mkpath(QFileInfo(name).path()));
        if (!MakeNonFile(kind, name)) {
            if (kind == NonFile::CharacterDevice && errno == EPERM)
                QSKIP("only root makes a device");
            QFAIL(qPrintable(name + u' ' + SystemErrorText(errno)));
        }
        types.insert(name, TypeAt(name));
    }
    const auto run = [&] {
        KeepingReporter report;
        const GenerationResult result = generate(projectFile, report);
        return QByteArray::number(int(result.outcome)) + ' ' + result.error.toUtf8();
    };
    const auto refused = RunWithin(run);
    QVERIFY2(refused, "the run did not end");
    const QString said = QString::fromUtf8(*refused);
    QCOMPARE(said.section(u' ', 0, 0).toInt(), int(GenerationResult::Failed));
    QVERIFY2(said.contains(part) && said.contains(NonFileWords(kind))
            && said.contains(QStringLiteral("不是普通文件"))
            && !said.contains(QStringLiteral("权限")),
        qPrintable(said));
    for (auto it = types.cbegin(); it != types.cend(); ++it)
        QVERIFY2(TypeAt(it.key()) == it.value(), qPrintable(it.key()));
    QVERIFY(!QFileInfo::exists(bookOf(projectFile)));

    // Moved away, it lets the run make the book beside the others.
    QVERIFY(QFile::remove(part));
    types.remove(part);
    const auto made = RunWithin(run);
    QVERIFY2(made, "the run did not end");
    QVERIFY2(
        made->startsWith(QByteArray::number(int(GenerationResult::Succeeded))), made->constData());
    for (auto it = types.cbegin(); it != types.cend(); ++it)
        QVERIFY2(TypeAt(it.key()) == it.value(), qPrintable(it.key()));
    QVERIFY(QFileInfo(bookOf(projectFile)).isFile());
}

QTEST_GUILESS_MAIN(TestLiveFiles)
#include "tst_livefiles.moc"
