#include "platform/savefile.h"

#include "bookgen/helper_filesizelimit.h"
#include "helper_linkflipper.h"
#include "helper_nonfiles.h"
#include "helper_openwatch.h"
#include "helper_ordinaryuser.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Called after every exchange of two names the program makes, when set: a
// program that ends right there.
static std::atomic<void (*)()> g_afterExchange { nullptr };

extern "C" int renameat2(
    int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    using Renameat2 = int (*)(int, const char *, int, const char *, unsigned int);
    static const auto system = reinterpret_cast<Renameat2>(::dlsym(RTLD_NEXT, "renameat2"));
    const int result = system(fromFolder, from, toFolder, to, flags);
    if (result == 0 && (flags & RENAME_EXCHANGE)) {
        if (const auto after = g_afterExchange.load())
            after();
    }
    return result;
}

class TestSaveFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void folderSync();
    void init();
    void cleanup();
    void writesWholeFileInsideRoot();
    void refusesLinksOutOfTheRoot_data();
    void refusesLinksOutOfTheRoot();
    void linksThatStayInsideAreWritten();
    void pathsOutsideTheRootAreNotItsBusiness();
    void temporaryFileIsRecognisableAndGoes();
    void writeThroughALinkKeepsTheLinkAndPermissions();
    void otherChangesRefuseLinksOut_data();
    void otherChangesRefuseLinksOut();
    void otherChangesInsideTheRoot();
    void everyOperationKeepsToWhereFilesReallyAre_data();
    void everyOperationKeepsToWhereFilesReallyAre();
    void chainsAreFollowedAsFarAsTheSystemFollows();
    void linksSwappedInAfterTheCheckAreNotWrittenThrough();
    void refusedThingThatCannotGoBackIsNamed_data();
    void refusedThingThatCannotGoBackIsNamed();
    void replacingALinkKeepsIt_data();
    void replacingALinkKeepsIt();
    void linksThatCannotBeReadAreRefused();
    void readOnlyFilesAreNotSaved_data();
    void readOnlyFilesAreNotSaved();
    void writeFailuresSayWhyAndNameTheTarget();
    void noFileIsEverReplaced_data();
    void noFileIsEverReplaced();
    void openingForWritingLooksFirst_data();
    void openingForWritingLooksFirst();
    void reasonsSayWhatStandsThere_data();
    void reasonsSayWhatStandsThere();
    void whatAnEndLeavesAsideIsKept_data();
    void whatAnEndLeavesAsideIsKept();
    void restoreSaysWhatStandsThere_data();
    void restoreSaysWhatStandsThere();
    void aRootByALinkRePointedMeanwhile();

private:
    QString readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Every file under the temporary folder, with what it holds.
    QMap<QString, QString> everything()
    {
        QMap<QString, QString> files;
        QDirIterator it(m_dir->path(),
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            // What is no file is named, never opened: a named pipe would
            // hold the reading for ever.
            files.insert(info.filePath(),
                info.isSymLink()    ? "link to " + info.symLinkTarget()
                    : info.isDir()  ? QStringLiteral("<dir>")
                    : info.isFile() ? readAll(info.filePath())
                                    : QStringLiteral("<type %1>").arg(TypeAt(info.filePath())));
        }
        return files;
    }

    // Runs one of the contained operations on path; true when it did it.
    bool run(const QString &operation, const QString &path, const QString &root, QString *error);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_project;
    QString m_outside;
};

void TestSaveFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_project = m_dir->filePath("project");
    m_outside = m_dir->filePath("outside");
    QVERIFY(QDir().mkpath(m_project + "/oliFile"));
    QVERIFY(QDir().mkpath(m_outside));
    QFile victim(m_outside + "/victim.ini");
    QVERIFY(victim.open(QIODevice::WriteOnly));
    victim.write("kept");
    victim.close();
    SetWriteRoot(m_project + u'/');
}

void TestSaveFile::cleanup()
{
    SetWriteRoot(QString());
}

void TestSaveFile::writesWholeFileInsideRoot()
{
    QString error;
    QVERIFY2(WriteFileAtomically(m_project + "/网格设定.ini", m_project, "abc", &error),
        qPrintable(error));
    QCOMPARE(readAll(m_project + "/网格设定.ini"), QStringLiteral("abc"));
    // A folder that does not exist fails and says so, leaving nothing behind.
    QVERIFY(!WriteFileAtomically(m_project + "/missing/x.oli", m_project, "abc", &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(m_project + "/missing"));
}

void TestSaveFile::refusesLinksOutOfTheRoot_data()
{
    QTest::addColumn<QString>("link"); // made inside the project
    QTest::addColumn<QString>("target"); // relative to the temporary folder
    QTest::addColumn<QString>("written"); // what the save writes, inside the project

    QTest::newRow("file link") << "网格设定.ini"
                               << "outside/victim.ini"
                               << "网格设定.ini";
    QTest::newRow("dangling file link") << "a.oli"
                                        << "outside/new.oli"
                                        << "a.oli";
    QTest::newRow("folder link") << "script"
                                 << "outside"
                                 << "script/victim.ini";
    QTest::newRow("nested folder link") << "oliFile/sub"
                                        << "outside"
                                        << "oliFile/sub/new.oli";
}

void TestSaveFile::refusesLinksOutOfTheRoot()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(QString, written);
    QVERIFY(QFile::link(m_dir->filePath(target), m_project + u'/' + link));
    QString error;
    QFileDevice::FileError code = QFileDevice::NoError;
    QVERIFY(!WriteFileAtomically(m_project + u'/' + written, m_project, "changed", &error, &code));
    QVERIFY2(error.contains(u"工程文件夹之外"), qPrintable(error));
    QCOMPARE(code, QFileDevice::PermissionsError);
    QCOMPARE(readAll(m_outside + "/victim.ini"), QStringLiteral("kept"));
    QVERIFY(!QFile::exists(m_outside + "/new.oli"));
    // The same path is written once no project is open.
    SetWriteRoot(QString());
    QVERIFY(IsWriteContained(m_project + u'/' + written, QString(), &error));
}

void TestSaveFile::linksThatStayInsideAreWritten()
{
    QVERIFY(QDir().mkpath(m_project + "/real"));
    QVERIFY(QFile::link(m_project + "/real", m_project + "/alias"));
    QString error;
    QVERIFY2(WriteFileAtomically(m_project + "/alias/x.oli", m_project, "abc", &error),
        qPrintable(error));
    QCOMPARE(readAll(m_project + "/real/x.oli"), QStringLiteral("abc"));
    // The project folder reached through a link of its own is still inside.
    QVERIFY(QFile::link(m_project, m_dir->filePath("projectlink")));
    QVERIFY(IsWriteContained(
        m_dir->filePath("projectlink/y.oli"), m_dir->filePath("projectlink"), &error));
}

void TestSaveFile::pathsOutsideTheRootAreNotItsBusiness()
{
    QString error;
    QVERIFY(WriteFileAtomically(m_outside + "/program.ini", m_project, "abc", &error));
    QCOMPARE(readAll(m_outside + "/program.ini"), QStringLiteral("abc"));
    // ".." is resolved by name before the check.
    QVERIFY(WriteFileAtomically(m_project + "/../outside/other.ini", m_project, "abc", &error));
}

void TestSaveFile::temporaryFileIsRecognisableAndGoes()
{
    const QString target = m_project + "/oliFile/p001.oli";
    {
        ContainedSaveFile file(target, m_project);
        QString error;
        QVERIFY2(file.open(&error), qPrintable(error));
        QVERIFY(file.write("abc"));
        const QStringList written
            = QDir(m_project + "/oliFile").entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(written.size(), 1);
        const QString temporary = m_project + "/oliFile/" + written.first();
        QVERIFY2(IsSaveTemporaryName(QFileInfo(temporary).fileName()), qPrintable(temporary));
        // Live while it is written: no clearing takes it.
        QCOMPARE(RemoveLeftover(temporary, m_project), Leftover::Live);
        QVERIFY(!QFile::exists(target));
        // Written through the one descriptor that holds the lock: where
        // locks are byte ranges, another one might not write at all.
        int descriptors = 0;
        const QString real = QFileInfo(temporary).canonicalFilePath();
        QDirIterator open(QStringLiteral("/proc/self/fd"),
            QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        while (open.hasNext())
            descriptors += QFile::symLinkTarget(open.next()) == real ? 1 : 0;
        QCOMPARE(descriptors, 1);
        QVERIFY2(file.commit(&error), qPrintable(error));
        QVERIFY(!QFile::exists(temporary));
    }
    QCOMPARE(readAll(target), QStringLiteral("abc"));
    // Dropped, or never committed: the target stays and nothing is left.
    {
        ContainedSaveFile file(target, m_project);
        QVERIFY(file.open());
        QVERIFY(file.write("half"));
    }
    QCOMPARE(QDir(m_project + "/oliFile").entryList(QDir::Files | QDir::Hidden),
        QStringList({ "p001.oli" }));
    // Names an author may well give are not taken for the program's own.
    for (const char *name : { "p001.oli.backup", "p001.oli.AbC123", "a.quorvel-abc.tmp",
             "a.quorvel-abcdef.tmp~", "p001.oli.tmp~" })
        QVERIFY2(!IsSaveTemporaryName(QString::fromLatin1(name)), name);
}

void TestSaveFile::writeThroughALinkKeepsTheLinkAndPermissions()
{
    const QString real = m_project + "/oliFile/p001.oli";
    QVERIFY(WriteFileAtomically(real, m_project, "old"));
    QVERIFY(QFile::setPermissions(real, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QVERIFY(QFile::link(real, m_project + "/alias.oli"));
    QString error;
    QVERIFY2(
        WriteFileAtomically(m_project + "/alias.oli", m_project, "new", &error), qPrintable(error));
    QVERIFY(QFileInfo(m_project + "/alias.oli").isSymLink());
    QCOMPARE(readAll(real), QStringLiteral("new"));
    // The file kept what it allowed (a new one would be readable by all).
    QVERIFY(QFile::permissions(real) & QFileDevice::WriteOwner);
    QVERIFY(!(QFile::permissions(real) & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));
}

void TestSaveFile::otherChangesRefuseLinksOut_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("path"); // inside the project, behind a link
    QTest::newRow("remove a file link") << "remove"
                                        << "victim.ini";
    QTest::newRow("remove behind a folder link") << "remove"
                                                 << "linked/victim.ini";
    QTest::newRow("rename behind a folder link") << "rename"
                                                 << "linked/victim.ini";
    QTest::newRow("rename into a folder link") << "rename into"
                                               << "linked/moved.ini";
    QTest::newRow("folder behind a folder link") << "mkpath"
                                                 << "linked/new/deeper";
    QTest::newRow("append through a file link") << "append"
                                                << "victim.ini";
    QTest::newRow("scratch behind a folder link") << "truncate"
                                                  << "linked/victim.ini";
}

void TestSaveFile::otherChangesRefuseLinksOut()
{
    QFETCH(QString, operation);
    QFETCH(QString, path);
    QVERIFY(QFile::link(m_outside + "/victim.ini", m_project + "/victim.ini"));
    QVERIFY(QFile::link(m_outside, m_project + "/linked"));
    QVERIFY(WriteFileAtomically(m_project + "/mine.ini", m_project, "mine"));
    const QMap<QString, QString> before = everything();
    const QString inside = m_project + u'/' + path;
    QString error;
    bool done = true;
    if (operation == u"remove") {
        QFileDevice::FileError code = QFileDevice::NoError;
        done = RemoveFileContained(inside, m_project, &error, &code);
        QCOMPARE(code, QFileDevice::PermissionsError);
    } else if (operation == u"rename") {
        done = RenameFileContained(inside, m_project + "/moved.ini", m_project, &error);
    } else if (operation == u"rename into") {
        done = RenameFileContained(m_project + "/mine.ini", inside, m_project, &error);
    } else if (operation == u"mkpath") {
        done = MakePathContained(inside, m_project, &error);
    } else {
        const int fd = OpenDescriptorContained(inside,
            operation == u"append" ? QIODevice::Append : QIODevice::ReadWrite | QIODevice::Truncate,
            m_project, &error);
        QCOMPARE(fd, -1);
        done = false;
    }
    QVERIFY(!done);
    QVERIFY2(error.contains(u"工程文件夹之外") && error.contains(inside), qPrintable(error));
    QCOMPARE(everything(), before);
}

void TestSaveFile::otherChangesInsideTheRoot()
{
    QString error;
    // A link the author made may be renamed: only its name changes, what it
    // names stays where it is.
    QVERIFY(QFile::link(m_outside + "/victim.ini", m_project + "/f01.jpg"));
    QVERIFY2(
        RenameFileContained(m_project + "/f01.jpg", m_project + "/p000.jpg", m_project, &error),
        qPrintable(error));
    QVERIFY(QFileInfo(m_project + "/p000.jpg").isSymLink());
    QCOMPARE(readAll(m_outside + "/victim.ini"), QStringLiteral("kept"));
    // Renaming replaces, removing a missing file is no error.
    QVERIFY(WriteFileAtomically(m_project + "/a", m_project, "a"));
    QVERIFY(WriteFileAtomically(m_project + "/b", m_project, "b"));
    QVERIFY(RenameFileContained(m_project + "/a", m_project + "/b", m_project, &error));
    QCOMPARE(readAll(m_project + "/b"), QStringLiteral("a"));
    // ... but not a read-only file, which stays as the author made it.
    QVERIFY(WriteFileAtomically(m_project + "/a", m_project, "new"));
    QVERIFY(QFile::setPermissions(m_project + "/b", QFileDevice::ReadOwner));
    QVERIFY(!IsReadOnlyFile(m_project + "/a", m_project, nullptr));
    QVERIFY(IsReadOnlyFile(m_project + "/b", m_project, nullptr));
    QVERIFY(!RenameFileContained(m_project + "/a", m_project + "/b", m_project, &error));
    QVERIFY2(error.contains(QStringLiteral("是只读文件")), qPrintable(error));
    QCOMPARE(readAll(m_project + "/b"), QStringLiteral("a"));
    QVERIFY(
        QFile::setPermissions(m_project + "/b", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QVERIFY(RemoveFileContained(m_project + "/b", m_project, &error));
    QVERIFY(!QFile::exists(m_project + "/b"));
    QVERIFY(RemoveFileContained(m_project + "/b", m_project, &error));
    // A failure that is no refusal says so too.
    QVERIFY(!RenameFileContained(m_project + "/absent", m_project + "/c", m_project, &error));
    QVERIFY(error.contains(QStringLiteral("absent")));
    // Folders: made inside, and one that exists through a link is used as it
    // is (a voice folder shared by many books).
    QVERIFY(MakePathContained(m_project + "/tmp/a/b", m_project, &error));
    QVERIFY(QFileInfo(m_project + "/tmp/a/b").isDir());
    QVERIFY(QFile::link(m_outside, m_project + "/chn"));
    QVERIFY(MakePathContained(m_project + "/chn", m_project, &error));
    // The root itself may be made.
    const QString fresh = m_dir->filePath("fresh/project");
    QVERIFY(MakePathContained(fresh, fresh, &error));
    QVERIFY(QFileInfo(fresh).isDir());
    const int scratch = OpenDescriptorContained(
        m_project + "/tmp/Temp.~", QIODevice::ReadWrite | QIODevice::Truncate, m_project);
    QVERIFY(scratch >= 0);
    ::close(scratch);
}

bool TestSaveFile::run(
    const QString &operation, const QString &path, const QString &root, QString *error)
{
    if (operation == u"write")
        return WriteFileAtomically(path, root, "changed", error);
    if (operation == u"save") {
        ContainedSaveFile file(path, root);
        return file.open(error) && file.write("changed") && file.commit(error);
    }
    if (operation == u"remove")
        return RemoveFileContained(path, root, error);
    if (operation == u"rename from")
        return RenameFileContained(path, m_project + "/moved.ini", root, error);
    if (operation == u"rename to")
        return RenameFileContained(m_project + "/mine.ini", path, root, error);
    if (operation == u"mkpath")
        return MakePathContained(path, root, error);
    if (operation == u"append") {
        const int fd = OpenDescriptorContained(path, QIODevice::Append, root, error);
        const bool written = fd >= 0 && ::write(fd, "changed", 7) == 7;
        if (fd >= 0)
            ::close(fd);
        return written;
    }
    LiveFile created;
    return created.Create(path, root, error);
}

void TestSaveFile::everyOperationKeepsToWhereFilesReallyAre_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("path"); // relative to the temporary folder
    QTest::addColumn<QString>("root"); // likewise
    QTest::addColumn<bool>("done"); // false: refused or failed, nothing changed

    struct Layout
    {
        const char *name;
        const char *path;
        const char *root;
        QStringList done; // the operations that may go ahead
    };
    // Renaming a link only changes names, so it may go ahead wherever the link
    // leads; renaming onto a link replaces what it names, as a write does. A
    // file that must be new is never created over a link. A name that leads
    // nowhere is no file to remove.
    const QStringList renames { "rename from", "rename to" };
    const Layout layouts[] = {
        { "file link out", "project/direct", "project", { "rename from" } },
        { "folder link out", "project/dirlink/victim.ini", "project", {} },
        { "chain through a link to a missing name", "project/a", "project", { "rename from" } },
        { "chain of folder links", "project/c/victim.ini", "project", {} },
        { "link and ..", "project/deep/../victim.ini", "project", {} },
        { "..", "project/oliFile/../mine.ini", "project", {} },
        { "root through a link, file by its real name", "project/dirlink/victim.ini", "projectlink",
            {} },
        { "root through a link, file by the link's name", "projectlink/dirlink/victim.ini",
            "projectlink", {} },
        { "links in a circle", "project/loop1/victim.ini", "project", { "remove" } },
        { "chain ending inside", "project/in1", "project",
            renames + QStringList { "write", "save", "remove", "append" } },
    };
    for (const Layout &layout : layouts) {
        for (const char *operation :
            { "write", "save", "remove", "rename from", "rename to", "mkpath", "append", "create" })
            QTest::addRow("%s: %s", layout.name, operation)
                << QString::fromLatin1(operation) << QString::fromLatin1(layout.path)
                << QString::fromLatin1(layout.root)
                << layout.done.contains(QLatin1String(operation));
    }
}

void TestSaveFile::everyOperationKeepsToWhereFilesReallyAre()
{
    QFETCH(QString, operation);
    QFETCH(QString, path);
    QFETCH(QString, root);
    QFETCH(bool, done);
    const auto link = [this](const QString &target, const QString &name) {
        return QFile::link(target, m_dir->filePath(name));
    };
    QVERIFY(QDir().mkpath(m_outside + "/sub"));
    QVERIFY(WriteFileAtomically(m_project + "/mine.ini", m_project, "mine"));
    QVERIFY(WriteFileAtomically(m_project + "/victim.ini", m_project, "inside"));
    QVERIFY(WriteFileAtomically(m_project + "/real.ini", m_project, "real"));
    QVERIFY(link(m_outside + "/victim.ini", "project/direct"));
    QVERIFY(link(m_outside, "project/dirlink"));
    QVERIFY(link("b", "project/a"));
    QVERIFY(link("../outside/new.ini", "project/b"));
    QVERIFY(link("d", "project/c"));
    QVERIFY(link(m_outside, "project/d"));
    QVERIFY(link(m_outside + "/sub", "project/deep"));
    QVERIFY(link(m_project, "projectlink"));
    QVERIFY(link("loop2", "project/loop1"));
    QVERIFY(link("loop1", "project/loop2"));
    QVERIFY(link("in2", "project/in1"));
    QVERIFY(link("real.ini", "project/in2"));
    const auto outside = [this] {
        QMap<QString, QString> files = everything();
        files.removeIf(
            [this](const auto &file) { return file.key().startsWith(m_project + u'/'); });
        return files;
    };
    const QMap<QString, QString> before = everything();
    const QMap<QString, QString> outsideBefore = outside();
    const QString full = m_dir->filePath(path);
    QString error;
    QCOMPARE(run(operation, full, m_dir->filePath(root), &error), done);
    QCOMPARE(outside(), outsideBefore);
    if (!done) {
        QCOMPARE(everything(), before);
        QVERIFY2(error.contains(QDir::toNativeSeparators(full)), qPrintable(error));
    }
}

void TestSaveFile::chainsAreFollowedAsFarAsTheSystemFollows()
{
    QVERIFY(WriteFileAtomically(m_project + "/real.ini", m_project, "real"));
    // A chain of links inside the project, as long as the system follows and
    // one link longer.
    QString next = "real.ini";
    for (int i = 1; i <= 41; ++i) {
        const QString name = QStringLiteral("hop%1").arg(i);
        QVERIFY(QFile::link(next, m_project + u'/' + name));
        next = name;
    }
    QString error;
    QVERIFY2(
        WriteFileAtomically(m_project + "/hop40", m_project, "far", &error), qPrintable(error));
    QCOMPARE(readAll(m_project + "/real.ini"), QStringLiteral("far"));
    QVERIFY(!WriteFileAtomically(m_project + "/hop41", m_project, "too far", &error));
    QVERIFY2(error.contains(m_project + "/hop41"), qPrintable(error));
    QCOMPARE(readAll(m_project + "/real.ini"), QStringLiteral("far"));
    QCOMPARE(RealPlace(m_project + "/hop40"), m_project + "/real.ini");
    QVERIFY(RealPlace(m_project + "/hop41").isEmpty());

    // Where a chain through a link to a missing name really ends.
    QVERIFY(QFile::link("b", m_project + "/a"));
    QVERIFY(QFile::link("../outside/new.ini", m_project + "/b"));
    QCOMPARE(RealPlace(m_project + "/a"), m_outside + "/new.ini");
    QVERIFY(!LiesInside(m_project + "/a", m_project));
    QVERIFY(LiesInside(m_project + "/hop1", m_project + u'/'));
    QVERIFY(!LiesInside(m_project, m_project));
}

void TestSaveFile::linksSwappedInAfterTheCheckAreNotWrittenThrough()
{
    QString error;
    // The target becomes a link out between opening and committing: the
    // link is neither written through nor replaced, however late it came.
    ContainedSaveFile swapped(m_project + "/swap.ini", m_project);
    QVERIFY2(swapped.open(&error), qPrintable(error));
    QVERIFY(QFile::link(m_outside + "/victim.ini", m_project + "/swap.ini"));
    QVERIFY(swapped.write("new"));
    QVERIFY(!swapped.commit(&error));
    QVERIFY2(error.contains(u"swap.ini") && error.contains(u"链接"), qPrintable(error));
    QCOMPARE(QFileInfo(m_project + "/swap.ini").symLinkTarget(), m_outside + "/victim.ini");
    QCOMPARE(readAll(m_outside + "/victim.ini"), QStringLiteral("kept"));
    // The same over an existing file, which the save replaces once the link
    // is gone; nothing of the save stays behind.
    QVERIFY(QFile::remove(m_project + "/swap.ini"));
    QVERIFY(WriteFileAtomically(m_project + "/swap.ini", m_project, "old"));
    ContainedSaveFile again(m_project + "/swap.ini", m_project);
    QVERIFY2(again.open(&error), qPrintable(error));
    QVERIFY(QFile::rename(m_project + "/swap.ini", m_project + "/swap.old"));
    QVERIFY(QFile::link(m_outside + "/victim.ini", m_project + "/swap.ini"));
    QVERIFY(again.write("new"));
    QVERIFY(!again.commit(&error));
    QVERIFY(QFileInfo(m_project + "/swap.ini").isSymLink());
    QVERIFY(QFile::remove(m_project + "/swap.ini"));
    QVERIFY(QFile::rename(m_project + "/swap.old", m_project + "/swap.ini"));
    QVERIFY2(
        WriteFileAtomically(m_project + "/swap.ini", m_project, "new", &error), qPrintable(error));
    QCOMPARE(readAll(m_project + "/swap.ini"), QStringLiteral("new"));
    QCOMPARE(
        QDir(m_project).entryList({ "swap.*" }, QDir::AllEntries | QDir::Hidden | QDir::System),
        QStringList({ "swap.ini" }));
    QCOMPARE(readAll(m_outside + "/victim.ini"), QStringLiteral("kept"));

    // Its folder is moved away and a link out put in its place: the file
    // goes into the folder that was checked.
    ContainedSaveFile moved(m_project + "/oliFile/p001.oli", m_project);
    QVERIFY2(moved.open(&error), qPrintable(error));
    QVERIFY(QDir(m_project).rename("oliFile", "oliFile.old"));
    QVERIFY(QFile::link(m_outside, m_project + "/oliFile"));
    QVERIFY(moved.write("new"));
    QVERIFY2(moved.commit(&error), qPrintable(error));
    QCOMPARE(readAll(m_project + "/oliFile.old/p001.oli"), QStringLiteral("new"));
    QCOMPARE(QDir(m_outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList({ "victim.ini" }));
}

void TestSaveFile::refusedThingThatCannotGoBackIsNamed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("failingExchanges");
    QTest::addColumn<int>("failingRenames");
    // Where it stands once the commit is refused: back at its name, or
    // still under the temporary name.
    QTest::addColumn<bool>("back");
    for (const char *kind : { "link out", "named pipe", "folder" }) {
        QTest::addRow("%s, exchanged back", kind) << kind << 0 << 0 << true;
        // A folder cannot be renamed over the new file.
        QTest::addRow("%s, exchange back fails", kind)
            << kind << 1 << 0 << (QByteArray(kind) != "folder");
        QTest::addRow("%s, exchange and rename back fail", kind) << kind << 1 << 1 << false;
    }
}

// Something that is no file, or a link out, put at the target while the
// file was written comes out of its place with the exchange that puts the
// file in; it must go back. When the file system will not put it back, the
// save is refused all the same and says where each thing now is: nothing
// the author had is lost, and nothing is left under a name that says
// otherwise than the reason.
void TestSaveFile::refusedThingThatCannotGoBackIsNamed()
{
    QFETCH(QString, kind);
    QFETCH(int, failingExchanges);
    QFETCH(int, failingRenames);
    QFETCH(bool, back);
    const QString target = m_project + "/back.ini";
    QString error;
    ContainedSaveFile save(target, m_project);
    QVERIFY2(save.open(&error), qPrintable(error));
    if (kind == u"link out")
        QVERIFY(QFile::link(m_outside + "/victim.ini", target));
    else if (kind == u"named pipe")
        QVERIFY(MakeNonFile(NonFile::Fifo, target));
    else
        QVERIFY(QDir().mkdir(target));
    const unsigned type = TypeAt(target);
    QVERIFY(save.write("new"));
    FailSaveFilePutBackForTesting(failingExchanges, failingRenames);
    const auto noMoreFailures = qScopeGuard([] { FailSaveFilePutBackForTesting(0, 0); });
    QVERIFY(!save.commit(&error));
    QVERIFY2(error.contains(u"back.ini") && error.contains(u"不能用文件替换它"), qPrintable(error));
    const QStringList names
        = QDir(m_project).entryList({ "back.*" }, QDir::AllEntries | QDir::Hidden | QDir::System);
    if (back) {
        QCOMPARE(TypeAt(target), type);
        QCOMPARE(names, QStringList({ "back.ini" }));
        QVERIFY2(!error.contains(u"放回原处失败"), qPrintable(error));
    } else {
        // The new file stands at the name; what was there, under the
        // temporary name the message gives.
        QCOMPARE(names.size(), 2);
        QCOMPARE(readAll(target), QStringLiteral("new"));
        const QString moved = m_project + u'/' + names.at(names.at(0) == "back.ini" ? 1 : 0);
        QCOMPARE(TypeAt(moved), type);
        QVERIFY2(error.contains(u"放回原处失败") && error.contains(moved), qPrintable(error));
        // Under a name that no sweep of leftovers takes.
        QVERIFY2(!IsWrittenUnderTemporaryName(QFileInfo(moved).fileName()), qPrintable(moved));
    }
    if (kind == u"link out")
        QCOMPARE(readAll(m_outside + "/victim.ini"), QStringLiteral("kept"));
}

void TestSaveFile::replacingALinkKeepsIt_data()
{
    QTest::addColumn<QString>("operation"); // "write" the file, or "rename" a new one over it
    QTest::addColumn<QString>("link"); // where project/demo.bin leads, relative to it
    QTest::addColumn<QString>("replaced"); // the file that gets the new bytes; "" refused

    // books/cur.bin leads on to books/v1.bin.
    const struct
    {
        const char *name, *link, *replaced;
    } layouts[] = {
        { "chain across folders", "books/cur.bin", "project/books/v1.bin" },
        { "link to a missing name", "books/v2.bin", "project/books/v2.bin" },
        { "link out of the project", "../outside/victim.ini", "" },
    };
    for (const auto &layout : layouts) {
        for (const char *operation : { "write", "rename" })
            QTest::addRow("%s: %s", layout.name, operation)
                << QString::fromLatin1(operation) << QString::fromLatin1(layout.link)
                << QString::fromLatin1(layout.replaced);
    }
}

// Every way a file is replaced inside a project follows one rule: a link
// in the file's place stays, and the file its chain finally names gets the
// new bytes, when that lies inside.
void TestSaveFile::replacingALinkKeepsIt()
{
    QFETCH(QString, operation);
    QFETCH(QString, link);
    QFETCH(QString, replaced);
    QVERIFY(QDir().mkpath(m_project + "/books"));
    QVERIFY(WriteFileAtomically(m_project + "/books/v1.bin", m_project, "old"));
    QVERIFY(QFile::link("v1.bin", m_project + "/books/cur.bin"));
    QVERIFY(QFile::link(link, m_project + "/demo.bin"));
    const QString book = m_project + "/demo.bin";
    const QString part = book + ".part";
    if (operation == u"rename")
        QVERIFY(WriteFileAtomically(part, m_project, "new"));
    const QMap<QString, QString> before = everything();

    QString error;
    const bool done = operation == u"rename" ? RenameFileContained(part, book, m_project, &error)
                                             : WriteFileAtomically(book, m_project, "new", &error);
    QCOMPARE(done, !replaced.isEmpty());
    if (!done) {
        QVERIFY2(error.contains(u"工程文件夹之外") && error.contains(book), qPrintable(error));
        QCOMPARE(everything(), before);
        return;
    }
    QVERIFY(QFileInfo(book).isSymLink());
    QCOMPARE(
        QFileInfo(book).symLinkTarget(), QFileInfo(m_project + u'/' + link).absoluteFilePath());
    QVERIFY(QFileInfo(m_project + "/books/cur.bin").isSymLink());
    QCOMPARE(readAll(m_dir->filePath(replaced)), QStringLiteral("new"));
    QVERIFY(!ExistsOrLink(part));
    if (!replaced.endsWith(u"v1.bin"))
        QCOMPARE(readAll(m_project + "/books/v1.bin"), QStringLiteral("old"));
}

void TestSaveFile::linksThatCannotBeReadAreRefused()
{
    // Where a link that cannot be read leads is unknown: the path must not
    // be taken as if the link were not there. An ordinary user may see the
    // link to the first process's folder, but not read it.
    const QString link = QStringLiteral("/proc/1/cwd");
    const QString answer = RunAsOrdinaryUser([&] {
        char buffer[PATH_MAX];
        if (::readlink(QFile::encodeName(link).constData(), buffer, sizeof buffer) >= 0)
            return QStringLiteral("readable");
        QString error;
        const bool written
            = WriteFileAtomically(link + "/p001.oli", QStringLiteral("/proc/1"), "abc", &error);
        return RealPlace(link + "/p001.oli") + u'|' + (written ? QStringLiteral("written") : error);
    });
    if (answer == u"readable")
        QSKIP("this user may read where the first process works");
    QVERIFY2(!answer.startsWith(u"child:"), qPrintable(answer));
    const QStringList parts = answer.split(u'|');
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts.at(0), QString());
    QVERIFY2(parts.at(1).contains(QStringLiteral("无法读取链接%1").arg(link))
            && parts.at(1).contains(u"没有读取的权限"),
        qPrintable(parts.at(1)));
}

void TestSaveFile::readOnlyFilesAreNotSaved_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("throughLink"); // saved by a link's name
    QTest::addColumn<bool>("saved");
    QTest::newRow("read-only") << 0444 << false << false;
    QTest::newRow("read-only for the owner alone") << 0400 << false << false;
    QTest::newRow("read-only, others may write") << 0466 << false << false;
    QTest::newRow("read-only behind a link") << 0444 << true << false;
    QTest::newRow("writable") << 0644 << false << true;
    QTest::newRow("the owner's alone") << 0600 << false << true;
    QTest::newRow("written, never read") << 0200 << false << true;
    QTest::newRow("writable behind a link") << 0640 << true << true;
}

// The answer is the same for root and for an ordinary user, and the file
// keeps its mode either way.
void TestSaveFile::readOnlyFilesAreNotSaved()
{
    QFETCH(int, mode);
    QFETCH(bool, throughLink);
    QFETCH(bool, saved);
    for (const bool ordinary : { false, true }) {
        const QString folder = m_project + (ordinary ? "/user" : "/root");
        QVERIFY(QDir().mkpath(folder));
        const QString real = folder + "/book444.ini";
        QVERIFY(WriteFileAtomically(real, m_project, "old"));
        QVERIFY(::chmod(QFile::encodeName(real).constData(), mode_t(mode)) == 0);
        const QString path = throughLink ? folder + "/alias.ini" : real;
        if (throughLink)
            QVERIFY(QFile::link("book444.ini", path));
        const auto save = [&] {
            QString error;
            return WriteFileAtomically(path, m_project, "new", &error) ? QStringLiteral("saved")
                                                                       : error;
        };
        QString answer;
        if (ordinary) {
            QVERIFY(GiveToOrdinaryUser(m_dir->path()));
            answer = RunAsOrdinaryUser(save);
        } else {
            answer = save();
        }
        QVERIFY2(!answer.startsWith(u"child:"), qPrintable(answer));
        QCOMPARE(answer == u"saved", saved);
        if (!saved) {
            QVERIFY2(answer.contains(u"只读") && answer.contains(path), qPrintable(answer));
            if (throughLink)
                QVERIFY2(answer.contains(real), qPrintable(answer));
        }
        QCOMPARE(QFileInfo(real).isSymLink(), false);
        QCOMPARE(QFileInfo(path).isSymLink(), throughLink);
        struct stat status;
        QVERIFY(::stat(QFile::encodeName(real).constData(), &status) == 0);
        QCOMPARE(int(status.st_mode & 07777), mode);
        // An ordinary user running the suite reads a file written, never read,
        // only once it may.
        QVERIFY(::chmod(QFile::encodeName(real).constData(), mode_t(mode) | S_IRUSR) == 0);
        QCOMPARE(readAll(real), saved ? QStringLiteral("new") : QStringLiteral("old"));
        // Nothing was left beside it.
        QCOMPARE(QDir(folder).entryList(
                     QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            throughLink ? QStringList({ "alias.ini", "book444.ini" })
                        : QStringList({ "book444.ini" }));
    }
}

void TestSaveFile::writeFailuresSayWhyAndNameTheTarget()
{
    const QString target = m_project + "/oliFile/p001.oli";
    QVERIFY(WriteFileAtomically(target, m_project, "old"));
    const QByteArray big(64 * 1024, 'x');
    const QString tooBig = QStringLiteral("文件超出了允许的大小");
    const auto onlyTheTarget = [&] {
        return QDir(m_project + "/oliFile").entryList(QDir::Files | QDir::Hidden)
            == QStringList({ "p001.oli" });
    };
    QString error;
    {
        // The file may not grow past 4 KiB: the write fails half-way.
        const FileSizeLimit limit(4096);
        QVERIFY(limit.IsSet());
        QVERIFY(!WriteFileAtomically(target, m_project, big, &error));
    }
    QVERIFY2(error.contains(tooBig) && error.contains(target) && !error.contains(u".quorvel-"),
        qPrintable(error));
    QCOMPARE(readAll(target), QStringLiteral("old"));
    QVERIFY(onlyTheTarget());

    // A caller that goes on after a failed write commits no short file.
    ContainedSaveFile file(target, m_project);
    QVERIFY(file.open(&error));
    {
        const FileSizeLimit limit(4096);
        QVERIFY(!file.write(big));
    }
    QCOMPARE(file.device().errorString(), tooBig);
    QCOMPARE(SavedFileName(file.device()), target);
    QVERIFY(!file.commit(&error));
    QVERIFY2(error.contains(tooBig) && error.contains(target), qPrintable(error));
    QCOMPARE(readAll(target), QStringLiteral("old"));
    QVERIFY(onlyTheTarget());
}

void TestSaveFile::noFileIsEverReplaced_data()
{
    QTest::addColumn<QString>("what"); // what stands at the target
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("contained"); // a project's file, or one chosen anywhere
    const char *kinds[] = { "fifo", "socket", "device", "folder", "link to a fifo" };
    for (const char *what : kinds) {
        for (const char *operation : { "write", "save", "rename", "held rename" }) {
            for (const bool contained : { true, false })
                QTest::addRow("%s, %s%s", what, operation, contained ? "" : ", no root")
                    << QString::fromLatin1(what) << QString::fromLatin1(operation) << contained;
        }
    }
}

// A save, or a rename that replaces, never puts a file in the place of what
// is no file: a named pipe, a socket, a device or a folder stays as it is,
// also behind a link and also where no project holds the file, and the
// author hears what is there.
void TestSaveFile::noFileIsEverReplaced()
{
    QFETCH(QString, what);
    QFETCH(QString, operation);
    QFETCH(bool, contained);
    const QString root = contained ? m_project : QString();
    const QString target = m_project + "/我的播放列表.kpl";
    const QString pipe = m_project + "/pipe";
    bool made = true;
    if (what == u"fifo")
        made = MakeNonFile(NonFile::Fifo, target);
    else if (what == u"socket")
        made = MakeNonFile(NonFile::Socket, target);
    else if (what == u"device")
        made = MakeNonFile(NonFile::CharacterDevice, target);
    else if (what == u"folder")
        made = QDir().mkdir(target);
    else
        made = MakeNonFile(NonFile::Fifo, pipe) && QFile::link("pipe", target);
    if (!made && what == u"device" && errno == EPERM)
        QSKIP("only root makes a device");
    QVERIFY2(made, strerror(errno));
    const QString source = m_project + "/new.kpl";
    QVERIFY(WriteFileAtomically(source, m_project, "new"));
    const QMap<QString, QString> before = everything();
    const unsigned type = TypeAt(target);

    const std::optional<QByteArray> answer = RunWithin([&] {
        QString error;
        bool done = false;
        if (operation == u"write") {
            done = WriteFileAtomically(target, root, "changed", &error);
        } else if (operation == u"save") {
            ContainedSaveFile file(target, root);
            done = file.open(&error) && file.write("changed") && file.commit(&error);
        } else if (operation == u"rename") {
            done = RenameFileContained(source, target, root, &error);
        } else {
            LiveFile held;
            done = held.Create(m_project + "/held.kpl", m_project, &error)
                && RenameHeldFileContained(held, target, root, &error);
            if (!done)
                held.Unlink();
        }
        return (done ? QByteArray("done") : QByteArray("refused ")) + error.toUtf8();
    });
    QVERIFY2(answer, "the operation waited on what is at the name");
    const QString said = QString::fromUtf8(*answer);
    QVERIFY2(said.startsWith(u"refused"), qPrintable(said));
    const QString words = what == u"folder" ? QStringLiteral("文件夹")
        : what == u"socket"                 ? NonFileWords(NonFile::Socket)
        : what == u"device"                 ? NonFileWords(NonFile::CharacterDevice)
                                            : NonFileWords(NonFile::Fifo);
    QVERIFY2(
        said.contains(words) && said.contains(QDir::toNativeSeparators(target)), qPrintable(said));
    QCOMPARE(TypeAt(target), type);
    QCOMPARE(everything(), before);
}

void TestSaveFile::openingForWritingLooksFirst_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("mode");
    const int append = int(QIODevice::Append);
    const int scratch = int(QIODevice::ReadWrite | QIODevice::Truncate);
    for (const auto &[name, mode] : { std::pair { "append", append }, { "scratch", scratch } }) {
        for (const char *what : { "fifo", "socket", "device", "read-only file" })
            QTest::addRow("%s, %s", what, name) << QString::fromLatin1(what) << mode;
    }
}

// A file opened to be written in place (a log appended to, a scratch file)
// is looked at before anything opens it, as strace would show: what is no
// file is never opened, and a read-only file is neither opened nor cut,
// whoever runs the program.
void TestSaveFile::openingForWritingLooksFirst()
{
    QFETCH(QString, what);
    QFETCH(int, mode);
    const QString path = m_project + "/tmp/Temp.~";
    QVERIFY(QDir().mkpath(m_project + "/tmp"));
    bool made = true;
    if (what == u"fifo")
        made = MakeNonFile(NonFile::Fifo, path);
    else if (what == u"socket")
        made = MakeNonFile(NonFile::Socket, path);
    else if (what == u"device")
        made = MakeNonFile(NonFile::CharacterDevice, path);
    else
        made = WriteFileAtomically(path, m_project, "kept")
            && ::chmod(QFile::encodeName(path).constData(), 0444) == 0;
    if (!made && what == u"device" && errno == EPERM)
        QSKIP("only root makes a device");
    QVERIFY2(made, strerror(errno));
    const unsigned type = TypeAt(path);

    const std::optional<QByteArray> answer = RunWithin([&] {
        OpenWatch watch(QByteArrayLiteral("Temp.~"));
        QString error;
        QFileDevice::FileError code = QFileDevice::NoError;
        const int fd
            = OpenDescriptorContained(path, QIODevice::OpenMode(mode), m_project, &error, &code);
        if (fd >= 0)
            ::close(fd);
        return QByteArray::number(fd >= 0) + ' ' + QByteArray::number(watch.openings().size()) + ' '
            + error.toUtf8();
    });
    QVERIFY2(answer, "the opening waited on what is at the name");
    const QString said = QString::fromUtf8(*answer);
    QVERIFY2(said.startsWith(u"0 0 "), qPrintable(said));
    QVERIFY2(said.contains(what == u"read-only file" ? QStringLiteral("只读")
                                                     : QStringLiteral("不是普通文件"))
            && said.contains(path),
        qPrintable(said));
    QCOMPARE(TypeAt(path), type);
    if (type == S_IFREG)
        QCOMPARE(readAll(path), QStringLiteral("kept"));
}

void TestSaveFile::folderSync()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.bin"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.close();
    QString error;
    QVERIFY2(SyncFolderOf(path, &error), qPrintable(error));
    QVERIFY(!SyncFolderOf(dir.filePath(QStringLiteral("missing/book.bin")), &error));
    QVERIFY2(error.contains(QStringLiteral("missing")), qPrintable(error));
}

void TestSaveFile::reasonsSayWhatStandsThere_data()
{
    QTest::addColumn<QString>("operation"); // "write" a file in the folder, or "mkpath" it
    QTest::addColumn<QString>("what"); // what stands at the name "folder"
    QTest::addColumn<bool>("isRoot"); // the folder is the root itself, or one inside the project
    QTest::addColumn<QString>("below"); // the folder, below what stands at "folder"
    // %1: what stands, %2: where a link there leads, %3: the folder
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("toUser"); // what an ordinary user is told, where it differs
    const QString gone = QStringLiteral("测试文件夹%3不存在");
    const QString dangling = QStringLiteral("%1 是一个链接，它指向的文件不存在");
    // What a pipe is not follows what was wanted there.
    const QString pipe = QStringLiteral("%1 是一个命名管道(FIFO)，");
    const QString file = QStringLiteral("%1 是一个文件，不是文件夹");
    const QString linkToFile = QStringLiteral("%1 是一个链接，它指向的%2 是一个文件，不是文件夹");
    const QString linkToDevice = QStringLiteral("%1 是一个链接，它指向的%2 是一个字符设备");
    // A root with no real place is no link leading out.
    QTest::newRow("write into a root that is gone") << "write"
                                                    << "missing" << true << "" << gone << "";
    QTest::newRow("write into a root that links to nothing")
        << "write"
        << "dangling" << true << "" << dangling << "";
    QTest::newRow("write into a root below a link to nothing")
        << "write"
        << "dangling" << true << "/sub" << dangling << "";
    // The system says only that something on the way is no folder: the
    // author is told what it is, and where.
    QTest::newRow("write into a root that is a file") << "write"
                                                      << "file" << true << "" << file << "";
    QTest::newRow("write into a root below a file") << "write"
                                                    << "file" << true << "/sub" << file << "";
    QTest::newRow("write into a root that is a named pipe") << "write"
                                                            << "fifo" << true << "" << pipe << "";
    QTest::newRow("write into a root that links to a file")
        << "write"
        << "link to a file" << true << "" << linkToFile << "";
    QTest::newRow("write into a folder of the project that is a file")
        << "write"
        << "file" << false << "" << file << "";
    // Root may look below a folder it may not enter, an ordinary user not.
    QTest::newRow("write into a root below a folder that cannot be entered")
        << "write"
        << "locked" << true << "/sub" << gone << QStringLiteral("没有进入文件夹%1的权限");
    // A folder that cannot be made is not "already there".
    QTest::newRow("make a root where a named pipe stands") << "mkpath"
                                                           << "fifo" << true << "" << pipe << "";
    QTest::newRow("make a root where a link to nothing stands")
        << "mkpath"
        << "dangling" << true << "" << dangling << "";
    QTest::newRow("make a root where a file stands") << "mkpath"
                                                     << "file" << true << "" << file << "";
    QTest::newRow("make a root below a link to a device")
        << "mkpath"
        << "link to a device" << true << "/sub" << linkToDevice << "";
    QTest::newRow("make a folder below a named pipe") << "mkpath"
                                                      << "fifo" << false << "/sub" << pipe << "";
    QTest::newRow("make a folder below a file") << "mkpath"
                                                << "file" << false << "/sub" << file << "";
}

// A refusal or a failure says what stands where a folder should be, or that
// nothing does: never a link leading out where none is, nor that the folder
// is there already; to root and to an ordinary user alike, but where only
// root may look.
void TestSaveFile::reasonsSayWhatStandsThere()
{
    QFETCH(QString, operation);
    QFETCH(QString, what);
    QFETCH(bool, isRoot);
    QFETCH(QString, below);
    QFETCH(QString, said);
    QFETCH(QString, toUser);
    for (const bool ordinary : { false, true }) {
        const QString base = (isRoot ? m_dir->path() : m_project) + (ordinary ? "/user" : "/root");
        QVERIFY(QDir().mkpath(base));
        const QString folder = base + "/folder";
        const QString elsewhere
            = what == u"link to a device" ? QStringLiteral("/dev/null") : base + "/elsewhere";
        if (what == u"dangling")
            QVERIFY(QFile::link(m_dir->filePath("nowhere"), folder));
        else if (what == u"fifo")
            QVERIFY(MakeNonFile(NonFile::Fifo, folder));
        else if (what == u"file")
            QVERIFY(QFile(folder).open(QIODevice::WriteOnly));
        else if (what.startsWith(u"link to a "))
            QVERIFY(QFile(elsewhere).open(QIODevice::ReadWrite) && QFile::link(elsewhere, folder));
        else if (what == u"locked")
            QVERIFY(QDir().mkpath(folder));
        const unsigned type = TypeAt(folder);
        const QString target = folder + below;
        const WriteFolder root(isRoot ? target : m_project, QStringLiteral("测试文件夹"));
        const auto attempt = [&] {
            QString error;
            const bool done = operation == u"write"
                ? WriteFileAtomically(target + "/x.ini", root, "abc", &error)
                : MakePathContained(target, root, &error);
            return done ? QStringLiteral("done") : error;
        };
        if (ordinary)
            QVERIFY(GiveToOrdinaryUser(m_dir->path()));
        if (what == u"locked")
            QVERIFY(QFile::setPermissions(folder, {}));
        const QString error = ordinary ? RunAsOrdinaryUser(attempt) : attempt();
        if (what == u"locked")
            QVERIFY(QFile::setPermissions(
                folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString expected
            = QString(!toUser.isEmpty() && (ordinary || !IsRoot()) ? toUser : said)
                  .replace(QStringLiteral("%1"), folder)
                  .replace(QStringLiteral("%2"), elsewhere)
                  .replace(QStringLiteral("%3"), target);
        QVERIFY2(error.contains(expected), qPrintable(error));
        QVERIFY2(
            !error.contains(QStringLiteral("之外")) && !error.contains(QStringLiteral("已存在")),
            qPrintable(error));
        QCOMPARE(TypeAt(folder), type);
        QVERIFY(!QFileInfo::exists(m_dir->filePath("nowhere")));
    }
}

void TestSaveFile::whatAnEndLeavesAsideIsKept_data()
{
    QTest::addColumn<bool>("oldFile"); // a file stood at the name
    QTest::addColumn<bool>("atExchange"); // the end comes as the names are exchanged
    QTest::newRow("over the old file") << true << false;
    QTest::newRow("where none was") << false << false;
    QTest::newRow("killed as the names are exchanged") << true << true;
}

// The program ends once a file is in place and before its save is done
// with, as an end that leaves a job waiting on a disk does (its held
// temporary names go), or is killed the moment the new file took the
// name: what the file replaced stays under a name that no sweep of
// leftovers takes, and nothing new bears such a name.
void TestSaveFile::whatAnEndLeavesAsideIsKept()
{
    QFETCH(bool, oldFile);
    QFETCH(bool, atExchange);
    const QString target = m_project + "/aside.ini";
    if (oldFile)
        QVERIFY(WriteFileAtomically(target, m_project, "old"));
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        if (atExchange) {
            g_afterExchange = [] {
                std::fflush(nullptr);
                ::_exit(0);
            };
        }
        static ContainedSaveFile save(target, m_project);
        if (!save.open() || !save.write("new") || !save.place())
            ::_exit(4);
        if (atExchange)
            ::_exit(5); // the names were never exchanged
        UnlinkHeldTemporaryFiles();
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(readAll(target), QStringLiteral("new"));
    // Killed at the exchange, the old content also bears the temporary
    // name, which is swept; the set-aside name keeps it.
    const LeftoverSweep sweep = RemoveLeftovers(m_project);
    QCOMPARE(sweep.removed.size(), atExchange ? 1 : 0);
    const QStringList names
        = QDir(m_project).entryList({ "aside.*" }, QDir::AllEntries | QDir::Hidden | QDir::System);
    if (!oldFile) {
        QCOMPARE(names, QStringList({ "aside.ini" }));
        return;
    }
    QCOMPARE(names.size(), 2);
    const QString aside = names.at(names.at(0) == "aside.ini" ? 1 : 0);
    QVERIFY2(IsSetAsideName(aside) && !IsWrittenUnderTemporaryName(aside), qPrintable(aside));
    QCOMPARE(SetAsideFrom(aside), QStringLiteral("aside.ini"));
    QCOMPARE(readAll(m_project + u'/' + aside), QStringLiteral("old"));
}

void TestSaveFile::restoreSaysWhatStandsThere_data()
{
    QTest::addColumn<QString>("since"); // what became of the name once the file was placed
    QTest::addColumn<QString>("told"); // "" when the old file goes back
    QTest::newRow("nothing") << "nothing" << QString();
    QTest::newRow("deleted") << "deleted"
                             << "已被删除";
    QTest::newRow("another file") << "another file"
                                  << "已换成了别的文件";
    QTest::newRow("a folder") << "a folder"
                              << "是一个文件夹";
}

// A restore puts the old file back over the new one; when another hand
// changed the name since, it leaves that as it is, says what stands there
// (not that the new content does), and keeps the old content where no
// sweep of leftovers takes it, under the name it gives.
void TestSaveFile::restoreSaysWhatStandsThere()
{
    QFETCH(QString, since);
    QFETCH(QString, told);
    const QString target = m_project + "/restored.ini";
    QVERIFY(WriteFileAtomically(target, m_project, "old"));
    ContainedSaveFile save(target, m_project);
    QString error;
    QVERIFY2(save.open(&error) && save.write("new") && save.place(&error), qPrintable(error));
    QCOMPARE(save.stage(), ContainedSaveFile::Stage::PlacedOldAside);
    QCOMPARE(readAll(target), QStringLiteral("new"));
    if (since != u"nothing")
        QVERIFY(QFile::remove(target));
    if (since == u"another file")
        QVERIFY(WriteFileAtomically(target, m_project, "other"));
    else if (since == u"a folder")
        QVERIFY(QDir().mkdir(target));
    const bool restored = save.restore(&error);
    QCOMPARE(save.stage(), ContainedSaveFile::Stage::Closed);
    QCOMPARE(restored, told.isEmpty());
    const QStringList names = QDir(m_project).entryList(
        { "restored.*" }, QDir::AllEntries | QDir::Hidden | QDir::System);
    if (restored) {
        QCOMPARE(readAll(target), QStringLiteral("old"));
        QCOMPARE(names, QStringList({ "restored.ini" }));
        return;
    }
    QVERIFY2(error.contains(told) && error.contains(target) && !error.contains(u"已是新的内容"),
        qPrintable(error));
    if (since == u"another file")
        QCOMPARE(readAll(target), QStringLiteral("other"));
    const QStringList aside = names.filter(QStringLiteral(".quorvel-"));
    QCOMPARE(aside.size(), 1);
    QVERIFY2(!IsWrittenUnderTemporaryName(aside.at(0)), qPrintable(aside.at(0)));
    QVERIFY2(error.contains(m_project + u'/' + aside.at(0)), qPrintable(error));
    QCOMPARE(readAll(m_project + u'/' + aside.at(0)), QStringLiteral("old"));
}

// The folder a save must stay inside is reached by a link that another
// hand re-points between two folders while files are saved through it: the
// link leads into a folder at every moment, so every save is made, whole,
// in the one folder it led to, and none is refused as leading out.
void TestSaveFile::aRootByALinkRePointedMeanwhile()
{
    const QString link = m_dir->filePath(QStringLiteral("link"));
    const QString spare = m_dir->filePath(QStringLiteral("spare"));
    for (const char *folder : { "a", "b" })
        QVERIFY(QDir().mkdir(m_dir->filePath(QString::fromLatin1(folder))));
    QVERIFY(QFile::link(QStringLiteral("a"), link));
    LinkFlipper flipper(link, spare, QStringLiteral("a"), QStringLiteral("b"));
    const WriteFolder root(link, QStringLiteral("它所在的文件夹"));
    QStringList refused;
    for (int n = 0; n < 200; ++n) {
        QString error;
        if (!WriteFileAtomically(
                QStringLiteral("%1/%2.txt").arg(link).arg(n), root, QByteArray::number(n), &error))
            refused << error;
    }
    flipper.stop();
    QVERIFY2(refused.isEmpty(),
        qPrintable(
            QStringLiteral("%1 refused: ").arg(refused.size()) + refused.mid(0, 3).join(u'\n')));
    for (int n = 0; n < 200; ++n) {
        const QString name = QStringLiteral("/%1.txt").arg(n);
        const QString a = m_dir->filePath(QStringLiteral("a") + name);
        const QString b = m_dir->filePath(QStringLiteral("b") + name);
        QVERIFY2(QFile::exists(a) != QFile::exists(b), qPrintable(name));
        QCOMPARE(readAll(QFile::exists(a) ? a : b), QString::number(n));
    }
}

QTEST_GUILESS_MAIN(TestSaveFile)
#include "tst_savefile.moc"
