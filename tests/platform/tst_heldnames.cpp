// The names of the files the process holds under the program's temporary
// names go when a job holding them is left behind: which names go and which
// stay, judged by the file's name and its folder's, and only while the name
// still leads to the file held; each named with its folder, also where
// /proc is not mounted.

#include "platform/livefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <array>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In a forked child: takes /proc away from it alone, as on a system where
// it is not mounted. False where the child may not have a mount namespace
// of its own.
bool dropProc()
{
    return ::unshare(CLONE_NEWNS) == 0
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && ::umount2("/proc", MNT_DETACH) == 0 && ::access("/proc/self/fd", F_OK) != 0;
}

} // namespace

class TestHeldNames : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void namesGoOnlyForTemporaryFilesHeld_data();
    void namesGoOnlyForTemporaryFilesHeld();
};

void TestHeldNames::namesGoOnlyForTemporaryFilesHeld_data()
{
    QTest::addColumn<bool>("withoutProc");
    QTest::newRow("with /proc") << false;
    QTest::newRow("without /proc") << true;
}

void TestHeldNames::namesGoOnlyForTemporaryFilesHeld()
{
    QFETCH(bool, withoutProc);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString root = folder.path() + u'/';
    QVERIFY(QDir(root).mkpath(QStringLiteral("tmp")));
    QVERIFY(QDir(root).mkpath(QStringLiteral("eng")));
    QVERIFY(QDir(root).mkpath(QStringLiteral("oliFile")));
    // Made by the files below: name, whether its name goes.
    struct Held
    {
        QString path;
        bool goes;
    };
    const std::array<Held, 7> held { {
        { root + QStringLiteral("demo.spd.quorvel-part"), true },
        { root + QStringLiteral("tmp/Temp.~"), true },
        { root + QStringLiteral("tmp/data.tmp"), true },
        // The scratch names of earlier versions count in tmp/ alone.
        { root + QStringLiteral("eng/Temp.~"), false },
        { root + QStringLiteral("demo.bin"), false },
        // Replaced by another file at its name: that one is no file held.
        { root + QStringLiteral("replaced.quorvel-part"), false },
        // Renamed to its own name already: the program has finished it.
        { root + QStringLiteral("finished.quorvel-part"), false },
    } };
    const QString saved = root + QStringLiteral("demo.zuz");

    // The child holds the files, as a job left behind would, and removes
    // the names; the parent looks at what stays.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        if (withoutProc && !dropProc())
            ::_exit(3);
        static LiveFile files[held.size() + 1];
        QString error;
        for (size_t i = 0; i < held.size(); ++i) {
            if (!files[i].Create(held[i].path, root, &error))
                ::_exit(4);
        }
        if (!files[held.size()].CreateTemporary(saved, root, &error))
            ::_exit(4);
        // A save's temporary file made in a folder held open, as a save
        // makes it: it is named with that folder all the same.
        const QString olis = QDir(root + QStringLiteral("oliFile")).canonicalPath();
        const int olisFolder
            = ::open(QFile::encodeName(olis).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        static LiveFile inFolderHeld;
        int code = 0;
        if (olisFolder < 0 || !inFolderHeld.CreateTemporary(olisFolder, "p001.oli", &code))
            ::_exit(4);
        ::close(olisFolder);
        const bool replaced
            = QFile::remove(held[5].path) && QFile(held[5].path).open(QIODevice::WriteOnly);
        if (!replaced || !files[6].RenameTo(QStringLiteral("finished"), &code))
            ::_exit(5);
        QStringList expected;
        for (const Held &file : held) {
            if (file.goes)
                expected << file.path;
        }
        expected << files[held.size()].Path() << olis + u'/' + inFolderHeld.Name();
        QStringList removed = UnlinkHeldTemporaryFiles();
        removed.sort();
        expected.sort();
        ::_exit(removed == expected ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        QSKIP("no mount namespace of the test's own");
    QCOMPARE(WEXITSTATUS(status), 0);
    for (const Held &file : held) {
        if (file.path.endsWith(QStringLiteral("finished.quorvel-part")))
            continue;
        QVERIFY2(QFile::exists(file.path) != file.goes, qPrintable(file.path));
    }
    QVERIFY(QFile::exists(root + QStringLiteral("finished")));
    // The saves' temporary files went; the folders hold no other.
    QCOMPARE(QDir(root).entryList({ QStringLiteral("demo.zuz*") }, QDir::Files), QStringList());
    QCOMPARE(QDir(root + QStringLiteral("oliFile")).entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestHeldNames)
#include "tst_heldnames.moc"
