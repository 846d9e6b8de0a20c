#include "helper_otherinstance.h"

#include "platform/livefile.h"
#include "platform/savefile.h"
#include "project/projectleftovers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class TestProjectLeftovers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void removesOnlyTheProgramsOwn();
    void keepsWhatLinksLeadTo();
    void keepsASaveUnderWay();
    void leavesLiveFilesAlone();

private:
    QString write(const QString &relative, const QByteArray &bytes = "x");
    QStringList files(const QString &folder) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_project;
    QString m_outside;
};

QString TestProjectLeftovers::write(const QString &relative, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Every file and link under folder, relative to it, sorted.
QStringList TestProjectLeftovers::files(const QString &folder) const
{
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

void TestProjectLeftovers::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_project = m_dir->filePath(QStringLiteral("project"));
    m_outside = m_dir->filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(m_project + QStringLiteral("/tmp")));
    QVERIFY(QDir().mkpath(m_outside));
}

void TestProjectLeftovers::removesOnlyTheProgramsOwn()
{
    const QStringList leftovers { "project/oliFile/p001.oli.quorvel-Ab12Cd.tmp",
        "project/Book.zuz.quorvel-000000.tmp", "project/video/sub/w1.png.ini.quorvel-zzZZ99.tmp",
        "project/tmp/临时书本.tin", "project/tmp/Temp.~", "project/tmp/data.tmp",
        "project/英语.bin.part", "project/Book.tia.part", "project/点读.spd.part",
        "project/词典.dct.tmp~" };
    for (const QString &name : leftovers)
        QVERIFY(!write(name).isEmpty());
    // The author's files, some with names close to the program's own; the
    // recovery copy holds unsaved outlines until a save or a restore.
    QStringList kept { "oliFile/p001.oli", "oliFile/p001.oli.tmp~", "oliFile/p002.oli.backup",
        "oliFile/p002.oli.AbC123", "chn/Temp.~", "chn/data.tmp", "chn/song.mp3.part",
        "tmp/notes.txt", "tmp/sub/Temp.~", "notes.part", "a.quorvel-Ab12Cd.tmp~",
        "book.bin.part.txt", "点读.spd", "词典.dct", "词典.dct.tmp", "script/点读.spd.part" };
    for (const QString &name : kept)
        QVERIFY(!write(QStringLiteral("project/") + name).isEmpty());

    // The plain copy of a dictionary named with an extension of its own goes
    // by how it starts; a file of that name that does not start so stays.
    QByteArray dictionary("head\0\2\0\0dic\0qzt\0", 16);
    dictionary.append(QByteArray(496, '\0'));
    const QString plainCopy = write(QStringLiteral("project/words.v2.tmp~"), dictionary);
    QVERIFY(!write(QStringLiteral("project/notes.v2.tmp~"), "head of my notes").isEmpty());
    kept << QStringLiteral("notes.v2.tmp~");

    QStringList removed = RemoveProjectLeftovers(m_project + u'/');
    removed.sort();
    QStringList expected;
    for (const QString &name : leftovers)
        expected << m_dir->filePath(name);
    expected << plainCopy;
    expected.sort();
    QCOMPARE(removed, expected);
    QStringList left = kept;
    left.sort();
    QCOMPARE(files(m_project), left);
    // Nothing more to do a second time, and no project is no work.
    QVERIFY(RemoveProjectLeftovers(m_project).isEmpty());
    QVERIFY(RemoveProjectLeftovers(QString()).isEmpty());
    QVERIFY(RemoveProjectLeftovers(m_dir->filePath(QStringLiteral("missing"))).isEmpty());
}

void TestProjectLeftovers::keepsWhatLinksLeadTo()
{
    // Names of leftovers, but links, or behind links that lead out: neither
    // the link nor what it names goes.
    const QString victim = write(QStringLiteral("outside/p001.oli.quorvel-Ab12Cd.tmp"), "kept");
    write(QStringLiteral("outside/Temp.~"), "kept");
    write(QStringLiteral("outside/Book.bin.part"), "kept");
    QVERIFY(QFile::link(victim, m_project + QStringLiteral("/p002.oli.quorvel-Xy12Zz.tmp")));
    QVERIFY(QFile::link(m_outside + QStringLiteral("/Book.bin.part"),
        m_project + QStringLiteral("/Book.bin.part")));
    write(QStringLiteral("outside/点读.spd.part"), "kept");
    QVERIFY(QFile::link(m_outside + QStringLiteral("/点读.spd.part"),
        m_project + QStringLiteral("/点读.spd.part")));
    QVERIFY(QFile::link(m_outside, m_project + QStringLiteral("/oliFile")));
    QVERIFY(QFile::link(
        m_outside + QStringLiteral("/Temp.~"), m_project + QStringLiteral("/tmp/data.tmp")));
    const QStringList before = files(m_dir->path());

    QVERIFY(RemoveProjectLeftovers(m_project).isEmpty());
    QCOMPARE(files(m_dir->path()), before);
    QFile kept(victim);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("kept"));

    // A scratch folder that is a link is not the program's either.
    QTemporaryDir other;
    QVERIFY(QFile::link(m_outside, other.filePath(QStringLiteral("tmp"))));
    QVERIFY(RemoveProjectLeftovers(other.path()).isEmpty());
    QVERIFY(QFileInfo::exists(m_outside + QStringLiteral("/Temp.~")));
}

void TestProjectLeftovers::keepsASaveUnderWay()
{
    ContainedSaveFile save(m_project + QStringLiteral("/网格设定.ini"), m_project);
    QVERIFY(save.open());
    QVERIFY(save.write("[网格设定]\r\n"));
    const QString stale = write(QStringLiteral("project/网格设定.ini.quorvel-Old123.tmp"));
    QCOMPARE(RemoveProjectLeftovers(m_project), QStringList({ stale }));
    QVERIFY(QFileInfo::exists(save.device().fileName()));
    QVERIFY(save.commit());
}

// Another instance of the program with the project open: its save and its
// book under way are held by it and stay, while what nobody holds goes,
// though that instance is still there. Killed, it holds nothing.
void TestProjectLeftovers::leavesLiveFilesAlone()
{
    const QString ini = m_project + QStringLiteral("/book.ini");
    const QString part = m_project + QStringLiteral("/英语.bin.part");
    enum { Start = 1, Finish };
    std::unique_ptr<ContainedSaveFile> save;
    LiveFile book;
    OtherInstance other([&](int step) {
        if (step == Start) {
            save = std::make_unique<ContainedSaveFile>(ini, m_project);
            return save->open() && save->write("[书本]\r\n")
                && book.Create(part, m_project, nullptr)
                && ::write(book.Descriptor(), "book", 4) == 4;
        }
        return save->commit()
            && RenameFileContained(part, m_project + QStringLiteral("/英语.bin"), m_project);
    });
    QVERIFY(other.started());
    QVERIFY(other.run(Start));
    const QStringList live = files(m_project);
    QCOMPARE(live.size(), 2);
    const QString dead = write(QStringLiteral("project/旧书.bin.part"));

    QCOMPARE(RemoveProjectLeftovers(m_project), QStringList({ dead }));
    QCOMPARE(files(m_project), live);
    // Its save and its book then go where they belong.
    QVERIFY(other.run(Finish));
    QCOMPARE(files(m_project), QStringList({ "book.ini", "英语.bin" }));

    // Killed half way, it leaves both to the next opening.
    QVERIFY(other.run(Start));
    other.kill();
    QCOMPARE(RemoveProjectLeftovers(m_project).size(), 2);
    QCOMPARE(files(m_project), QStringList({ "book.ini", "英语.bin" }));
}

QTEST_GUILESS_MAIN(TestProjectLeftovers)
#include "tst_projectleftovers.moc"
