#include "platform/savefile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSaveFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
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
        QDirIterator it(m_dir->path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            files.insert(info.filePath(),
                info.isSymLink()
                    ? "link to " + info.symLinkTarget()
                    : (info.isDir() ? QStringLiteral("<dir>") : readAll(info.filePath())));
        }
        return files;
    }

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
        const QString temporary = file.device().fileName();
        QCOMPARE(QFileInfo(temporary).path(), m_project + "/oliFile");
        QVERIFY2(IsSaveTemporaryName(QFileInfo(temporary).fileName()), qPrintable(temporary));
        QVERIFY(IsSaveTemporaryInUse(temporary));
        QVERIFY(!QFile::exists(target));
        QVERIFY2(file.commit(&error), qPrintable(error));
        QVERIFY(!QFile::exists(temporary));
        QVERIFY(!IsSaveTemporaryInUse(temporary));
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
        QFile file(inside);
        done = OpenFileContained(file,
            operation == u"append" ? QIODevice::Append : QIODevice::ReadWrite | QIODevice::Truncate,
            m_project, &error);
        QVERIFY(!file.isOpen());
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
    QFile scratch(m_project + "/tmp/Temp.~");
    QVERIFY(OpenFileContained(scratch, QIODevice::ReadWrite | QIODevice::Truncate, m_project));
}

QTEST_GUILESS_MAIN(TestSaveFile)
#include "tst_savefile.moc"
