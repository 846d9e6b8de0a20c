#include "helper_prompter.h"
#include "helper_shapes.h"

#include "bookgen/helper_syncwatch.h"
#include "platform/helper_fulldisk.h"

#include "pageview/outlinefiles.h"
#include "pageview/outlinelist.h"
#include "platform/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The kind of what stands at path, not following a link; 0 for nothing.
unsigned KindAt(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

// Leaves a bound socket at path (the descriptor is closed, the name stays).
bool MakeSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || size_t(name.size()) >= sizeof(address.sun_path))
        return false;
    qstrcpy(address.sun_path, name.constData());
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

// A host with nobody at the screen: the program ends on a signal or with
// the session.
class UnattendedPrompter : public ScriptedPrompter
{
public:
    bool anyoneToAsk() override { return false; }
};

void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestOutlineSaver : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void askWithoutChanges();
    void askCancelAndNo();
    void askYesSavesAndDropsCopies();
    void autoSaveLeftOnly();
    void failedSaveIsReported_data();
    void failedSaveIsReported();
    void failedSaveEndsTheAction_data();
    void failedSaveEndsTheAction();
    void failedAutoSaveIsToldOncePerPage();
    void examPaperWritesNothing();
    void recovery();
    void recoveryKeepsCopyWhenCopyFails();
    void copiesBehindLinksOutAreRefusedAndSaid();
    void copiesLeadingOutAreNeverOffered_data();
    void copiesLeadingOutAreNeverOffered();
    void foreignThingsAtCopiesAreKept_data();
    void foreignThingsAtCopiesAreKept();
    void onlyYesSaves();
    void nobodyToAskIsWrittenDown();
    void declinedReplaceIsNoFailure_data();
    void declinedReplaceIsNoFailure();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    PageGrid m_grids[2];
    COutlineList m_list;
    ScriptedPrompter m_host;
    bool m_modified = false;
};

void TestOutlineSaver::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_list.DeleteAllItems();
    m_list.InsertOutline(OutlineKey::fromParts(1, 0), {}, {}, {}, RectangleRecord(1), false);
    m_list.InsertOutline(OutlineKey::fromParts(2, 0), {}, {}, {}, RectangleRecord(2), false);
    m_list.setPrompter(&m_host);
    m_host = ScriptedPrompter();
    m_host.context = { path("p001.oli"), path("p002.oli"), 0, 1, m_grids };
    m_modified = true;
}

void TestOutlineSaver::cleanup()
{
    SetWriteRoot(QString());
}

void TestOutlineSaver::askWithoutChanges()
{
    OutlineSaver saver(m_list, m_host, m_modified);
    m_modified = false;
    QCOMPARE(saver.AskSaveOutlines(), int(OutlinePrompter::IdYes));
    QVERIFY(m_host.texts.isEmpty());
    QCOMPARE(m_host.commits, 0);
}

void TestOutlineSaver::askCancelAndNo()
{
    OutlineSaver saver(m_list, m_host, m_modified);
    QVERIFY(saver.AutoSaveOutlines(true));
    m_host.answers = { OutlinePrompter::IdCancel, OutlinePrompter::IdNo };
    QCOMPARE(saver.AskSaveOutlines(), int(OutlinePrompter::IdCancel));
    QVERIFY(m_modified);
    QCOMPARE(m_host.texts[0], QStringLiteral("勾勒信息有更改，是否保存?"));
    QCOMPARE(m_host.captions[0], QStringLiteral("提示"));
    QCOMPARE(
        m_host.types[0], unsigned(OutlinePrompter::YesNoCancel | OutlinePrompter::IconInformation));
    QCOMPARE(m_host.commits, 1);
    QCOMPARE(saver.AskSaveOutlines(), int(OutlinePrompter::IdNo));
    QVERIFY(!m_modified);
    // No writes nothing and keeps the recovery copies for the next opening.
    QVERIFY(!QFile::exists(path("p001.oli")));
    QVERIFY(QFile::exists(path("p001.oli.tmp~")));
    QVERIFY(QFile::exists(path("p002.oli.tmp~")));
}

void TestOutlineSaver::askYesSavesAndDropsCopies()
{
    OutlineSaver saver(m_list, m_host, m_modified);
    QCOMPARE(saver.AutoSaveOutlines(true), 1);
    QVERIFY(m_modified);
    m_host.answers = { OutlinePrompter::IdYes };
    QCOMPARE(saver.AskSaveOutlines(), int(OutlinePrompter::IdYes));
    QVERIFY(!m_modified);
    QCOMPARE(ReadWholeFile(path("p001.oli")).size(), OutlineRecord::Size);
    QCOMPARE(ReadWholeFile(path("p002.oli")).size(), OutlineRecord::Size);
    QVERIFY(!QFile::exists(path("p001.oli.tmp~")));
    QVERIFY(!QFile::exists(path("p002.oli.tmp~")));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestOutlineSaver::autoSaveLeftOnly()
{
    m_host.context.rightPath.clear();
    OutlineSaver saver(m_list, m_host, m_modified);
    QCOMPARE(saver.AutoSaveOutlines(true), 1);
    QCOMPARE(m_host.status, QStringLiteral("自动保存勾勒信息到:") + path("p001.oli.tmp~"));
    QCOMPARE(
        QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList { "p001.oli.tmp~" });
    QVERIFY(m_host.texts.isEmpty());
    QCOMPARE(saver.AutoSaveOutlines(false), 0);
    QVERIFY(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QVERIFY(m_host.logLines.isEmpty());
}

void TestOutlineSaver::failedSaveIsReported_data()
{
    QTest::addColumn<int>("layout");
    // Why the right file cannot be written: its folder is missing, its disk
    // is full, or the disk reports an error as it takes the file.
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("failure"); // the system's reason, told in words
    QTest::newRow("layout 0, a missing folder") << 0 << "missing" << ENOENT;
    QTest::newRow("layout 1, a missing folder") << 1 << "missing" << ENOENT;
    QTest::newRow("layout 2, a missing folder") << 2 << "missing" << ENOENT;
    QTest::newRow("layout 0, a full disk") << 0 << "full" << ENOSPC;
    QTest::newRow("layout 1, a full disk") << 1 << "full" << ENOSPC;
    QTest::newRow("layout 1, a disk that reports an error") << 1 << "error" << EIO;
}

// A save that fails is told once, in a box of its own caption that names
// the files and gives why each was not written in words, never as an error
// code; the outlines stay unsaved.
void TestOutlineSaver::failedSaveIsReported()
{
    QFETCH(int, layout);
    QFETCH(QString, how);
    QFETCH(int, failure);
    m_host.context.bookLayout = layout;
    QString right = path("a<b/p002.oli"); // no such folder
    const QString disk = path("disk");
    if (how == u"full") {
        if (const QString why = MountSmallDisk(disk); !why.isEmpty())
            QSKIP(qPrintable(why));
        right = disk + QStringLiteral("/p002.oli");
    }
    const auto unmount = qScopeGuard([&] {
        if (how == u"full")
            UnmountSmallDisk(disk);
    });
    if (how == u"full")
        QVERIFY(FillDisk(disk).isEmpty());
    if (how == u"error")
        right = path("p002.oli");
    m_host.context.rightPath = right;
    OutlineSaver saver(m_list, m_host, m_modified);
    QVERIFY(saver.AutoSaveOutlines(true) == 0 || how == u"error");
    m_host.texts.clear();
    m_host.captions.clear();
    m_host.htmlFlags.clear();
    {
        const SyncWatch disk(
            how == u"error" ? QStringLiteral("/p002\\.oli\\.quorvel-\\w{6}\\.tmp$")
                            : QStringLiteral("^$"),
            [] {}, failure);
        QVERIFY(!saver.OnSaveOutlines());
    }
    QVERIFY(m_modified);
    // The left file was written, but the save as a whole failed: the left
    // recovery copy stays.
    QCOMPARE(ReadWholeFile(path("p001.oli")).size(), OutlineRecord::Size);
    QVERIFY(QFile::exists(path("p001.oli.tmp~")));
    QCOMPARE(m_host.texts.size(), 1);
    QCOMPARE(m_host.htmlFlags, QList<bool> { true });
    QCOMPARE(m_host.captions.first(), QStringLiteral("温馨提示"));
    const QString text = m_host.texts.first();
    QVERIFY2(text.startsWith(QStringLiteral("保存文件%1<br>%2失败:<br>")
                                 .arg(path("p001.oli"), right.toHtmlEscaped()))
            && text.contains(SystemErrorText(failure)) && !text.contains(QStringLiteral("代号")),
        qPrintable(text));
}

void TestOutlineSaver::failedSaveEndsTheAction_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("answer");
    QTest::newRow("layout 0") << 0 << int(OutlinePrompter::IdCancel);
    QTest::newRow("layout 1") << 1 << int(OutlinePrompter::IdCancel);
    QTest::newRow("layout 2") << 2 << int(OutlinePrompter::IdCancel);
    // Nothing is kept in files there, so nothing failed.
    QTest::newRow("exam paper") << 3 << int(OutlinePrompter::IdYes);
}

void TestOutlineSaver::failedSaveEndsTheAction()
{
    QFETCH(int, layout);
    m_host.context.bookLayout = layout;
    // A folder in the place of the outline file: the save fails.
    QVERIFY(QDir(m_dir->path()).mkdir("p001.oli"));
    OutlineSaver saver(m_list, m_host, m_modified);
    m_host.answers = { OutlinePrompter::IdYes, OutlinePrompter::IdYes };
    QTEST(saver.AskSaveOutlines(), "answer");
    QVERIFY(m_modified);
    // Once the file can be written, Yes saves and lets the caller go on.
    QVERIFY(QDir(m_dir->path()).rmdir("p001.oli"));
    m_host.answers = { OutlinePrompter::IdYes, OutlinePrompter::IdYes };
    QCOMPARE(saver.AskSaveOutlines(), int(OutlinePrompter::IdYes));
    QCOMPARE(m_modified, layout == 3);
}

void TestOutlineSaver::failedAutoSaveIsToldOncePerPage()
{
    m_host.context.rightPath = path("gone/p002.oli"); // no such folder
    OutlineSaver saver(m_list, m_host, m_modified);
    QCOMPARE(saver.AutoSaveOutlines(true), 0);
    // Said with the copy and the system's reason, in one box, the status
    // line and the run log.
    QVERIFY2(m_host.status.contains(path("gone/p002.oli.tmp~"))
            && m_host.status.contains(SystemErrorText(ENOENT))
            && m_host.status.contains(QStringLiteral("没有恢复副本")),
        qPrintable(m_host.status));
    QCOMPARE(m_host.logLines, QStringList { m_host.status });
    QCOMPARE(m_host.texts.size(), 1);
    QCOMPARE(QString(m_host.texts[0]).replace(u'\n', u' '), m_host.status);
    QCOMPARE(m_host.types[0], unsigned(OutlinePrompter::Ok | OutlinePrompter::IconExclamation));

    // The next edits of the same pages say nothing more.
    m_host.status.clear();
    QCOMPARE(saver.AutoSaveOutlines(true), 0);
    QCOMPARE(saver.AutoSaveOutlines(true), 0);
    QVERIFY(m_host.status.isEmpty());
    QCOMPARE(m_host.logLines.size(), 1);
    QCOMPARE(m_host.texts.size(), 1);

    // Other pages are told again.
    m_host.context.rightPath = path("gone/p004.oli");
    QCOMPARE(saver.AutoSaveOutlines(true), 0);
    QVERIFY2(m_host.status.contains(path("gone/p004.oli.tmp~")), qPrintable(m_host.status));
    QCOMPARE(m_host.logLines.size(), 2);

    // After a copy was kept, a new failure is news again.
    m_host.context.rightPath = path("p002.oli");
    QCOMPARE(saver.AutoSaveOutlines(true), 1);
    m_host.context.rightPath = path("gone/p004.oli");
    QCOMPARE(saver.AutoSaveOutlines(true), 0);
    QCOMPARE(m_host.logLines.size(), 3);
    QCOMPARE(m_host.texts.size(), 3);

    // No page shown: no copy is meant, nothing is said.
    m_host.context.leftPath.clear();
    m_host.context.rightPath.clear();
    QCOMPARE(saver.AutoSaveOutlines(true), 0);
    QCOMPARE(m_host.logLines.size(), 3);
    QCOMPARE(m_host.texts.size(), 3);
}

void TestOutlineSaver::examPaperWritesNothing()
{
    m_host.context.bookLayout = 3;
    OutlineSaver saver(m_list, m_host, m_modified);
    QVERIFY(!saver.OnSaveOutlines());
    QVERIFY(m_modified);
    QVERIFY(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QVERIFY(m_host.texts.isEmpty());
}

void TestOutlineSaver::recovery()
{
    OutlineSaver saver(m_list, m_host, m_modified);
    const QString file = path("p001.oli");
    QCOMPARE(saver.RecoverOutlineFile(file), OutlineSaver::Recovery::NoCopy);
    QVERIFY(m_host.texts.isEmpty());
    WriteAll(file, "old");
    WriteAll(RecoveryCopyPath(file), "unsaved outlines");

    m_host.answers = { OutlinePrompter::IdNo };
    QCOMPARE(saver.RecoverOutlineFile(file), OutlineSaver::Recovery::Declined);
    QCOMPARE(m_host.texts.last(),
        QStringLiteral("有未保存的数据，可能是上次意外终止程序所致,是否恢复?"));
    QCOMPARE(ReadWholeFile(file), QByteArray("old"));
    QVERIFY(QFile::exists(RecoveryCopyPath(file)));

    m_host.answers = { OutlinePrompter::IdYes };
    QCOMPARE(saver.RecoverOutlineFile(file), OutlineSaver::Recovery::Restored);
    QCOMPARE(ReadWholeFile(file), QByteArray("unsaved outlines"));
    QVERIFY(!QFile::exists(RecoveryCopyPath(file)));
    QCOMPARE(m_host.texts.size(), 2); // no overwrite question
}

void TestOutlineSaver::recoveryKeepsCopyWhenCopyFails()
{
    OutlineSaver saver(m_list, m_host, m_modified);
    // A folder where the outline file should be: the copy cannot be put back.
    const QString file = path("p003.oli");
    QVERIFY(QDir(m_dir->path()).mkdir("p003.oli"));
    WriteAll(RecoveryCopyPath(file), "unsaved outlines");
    m_host.answers = { OutlinePrompter::IdYes };
    QCOMPARE(saver.RecoverOutlineFile(file), OutlineSaver::Recovery::Failed);
    QCOMPARE(ReadWholeFile(RecoveryCopyPath(file)), QByteArray("unsaved outlines"));
    // Why, in words that name the file, never as an error code.
    const QString text = m_host.texts.last();
    QVERIFY2(text.contains(RecoveryCopyPath(file)) && text.contains(file + QStringLiteral(" 是"))
            && !text.contains(QStringLiteral("代号")),
        qPrintable(text));
}

void TestOutlineSaver::copiesBehindLinksOutAreRefusedAndSaid()
{
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim");
    WriteAll(victim, "kept");
    QVERIFY(QFile::link(victim, path("p001.oli.tmp~")));
    SetWriteRoot(m_dir->path());
    OutlineSaver saver(m_list, m_host, m_modified);
    // Auto-save shows nothing of its failures, but this one the author must
    // know: the copy would never be there.
    QCOMPARE(saver.AutoSaveOutlines(true), 0);
    QVERIFY2(m_host.status.contains(path("p001.oli.tmp~"))
            && m_host.status.contains(QStringLiteral("工程文件夹之外")),
        qPrintable(m_host.status));
    QCOMPARE(m_host.logLines, QStringList { m_host.status });
    // Dropping the copies leaves the link and what it names.
    m_host.status.clear();
    m_host.logLines.clear();
    QCOMPARE(saver.AutoSaveOutlines(false), 0);
    QVERIFY(QFileInfo(path("p001.oli.tmp~")).isSymLink());
    QVERIFY2(m_host.status.contains(path("p001.oli.tmp~"))
            && m_host.status.contains(QStringLiteral("予以保留")),
        qPrintable(m_host.status));
    QCOMPARE(m_host.logLines, QStringList { m_host.status });
    // Restoring from it would write outside the project: refused, and said.
    QVERIFY(QFile::remove(path("p001.oli.tmp~")));
    QVERIFY(QFile::link(victim, path("p002.oli")));
    WriteAll(path("p002.oli.tmp~"), "unsaved outlines");
    m_host.answers = { OutlinePrompter::IdYes };
    QCOMPARE(saver.RecoverOutlineFile(path("p002.oli")), OutlineSaver::Recovery::Failed);
    QVERIFY(m_host.texts.last().contains(QStringLiteral("工程文件夹之外")));
    SetWriteRoot(QString());
    QCOMPARE(ReadWholeFile(victim), QByteArray("kept"));
    QCOMPARE(ReadWholeFile(path("p002.oli.tmp~")), QByteArray("unsaved outlines"));
}

void TestOutlineSaver::copiesLeadingOutAreNeverOffered_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("to a file outside") << true;
    QTest::newRow("to a missing file outside") << false;
}

void TestOutlineSaver::copiesLeadingOutAreNeverOffered()
{
    QFETCH(bool, targetExists);
    QTemporaryDir outside;
    const QString foreign = outside.filePath("notes.txt");
    if (targetExists)
        WriteAll(foreign, "someone's text");
    const QString file = path("p001.oli");
    WriteAll(file, "old");
    QVERIFY(QFile::link(foreign, path("p001.oli.tmp~")));
    SetWriteRoot(m_dir->path());
    OutlineSaver saver(m_list, m_host, m_modified);
    m_host.answers = { OutlinePrompter::IdYes, OutlinePrompter::IdYes };
    QCOMPARE(saver.RecoverOutlineFile(file), OutlineSaver::Recovery::NoCopy);
    // No question: one note that names the copy and where it leads.
    QCOMPARE(m_host.texts.size(), 1);
    QVERIFY2(m_host.texts[0].contains(path("p001.oli.tmp~")) && m_host.texts[0].contains(foreign)
            && m_host.texts[0].contains(QStringLiteral("工程文件夹之外")),
        qPrintable(m_host.texts[0]));
    QCOMPARE(m_host.types[0], unsigned(OutlinePrompter::Ok | OutlinePrompter::IconExclamation));
    QCOMPARE(ReadWholeFile(file), QByteArray("old"));
    // Told once: the next openings of the page go by in silence.
    QCOMPARE(saver.RecoverOutlineFile(file), OutlineSaver::Recovery::NoCopy);
    QCOMPARE(m_host.texts.size(), 1);
    QCOMPARE(ReadWholeFile(file), QByteArray("old"));
    QVERIFY(QFileInfo(path("p001.oli.tmp~")).isSymLink());
    QCOMPARE(QFile::exists(foreign), targetExists);
}

void TestOutlineSaver::foreignThingsAtCopiesAreKept_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("mode");
    // In what the author is told: the kind, or the file a link names.
    QTest::addColumn<QString>("named");
    QTest::newRow("named pipe") << "fifo" << 0 << QStringLiteral("命名管道");
    QTest::newRow("socket") << "socket" << 0 << QStringLiteral("套接字");
    QTest::newRow("folder") << "folder" << 0 << QStringLiteral("文件夹");
    QTest::newRow("link to another outline file") << "link" << 0 << "p009.oli";
    QTest::newRow("link to nothing") << "dangling" << 0 << "p010.oli";
    // A quiz's outlines all go to one file, chosen from both sides: none is
    // written when one side's copy cannot be.
    QTest::newRow("named pipe, quiz") << "fifo" << 1 << QStringLiteral("命名管道");
    QTest::newRow("link to another outline file, quiz") << "link" << 1 << "p009.oli";
}

void TestOutlineSaver::foreignThingsAtCopiesAreKept()
{
    QFETCH(QString, kind);
    QFETCH(int, mode);
    QFETCH(QString, named);
    if (named.startsWith(u'p'))
        named = path(named); // where the link leads
    m_host.context.workMode = mode;
    const QString copy = path("p001.oli.tmp~");
    const QString other = path("p009.oli");
    const QByteArray otherBytes("another page's outlines");
    WriteAll(other, otherBytes);
    if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(copy).constData(), 0600), 0);
    else if (kind == u"socket")
        QVERIFY(MakeSocket(copy));
    else if (kind == u"folder")
        QVERIFY(QDir().mkdir(copy));
    else if (kind == u"link")
        QVERIFY(QFile::link(other, copy));
    else
        QVERIFY(QFile::link(path("p010.oli"), copy));
    const unsigned before = KindAt(copy);
    SetWriteRoot(m_dir->path());
    OutlineSaver saver(m_list, m_host, m_modified);

    // The auto-save writes nothing through it or in its place, and says so.
    QCOMPARE(saver.AutoSaveOutlines(true), 0);
    QVERIFY2(
        m_host.status.contains(copy) && m_host.status.contains(named), qPrintable(m_host.status));
    QCOMPARE(m_host.texts.size(), 1);
    QCOMPARE(KindAt(copy), before);
    QCOMPARE(ReadWholeFile(other), otherBytes);
    QVERIFY(!QFileInfo::exists(path("p010.oli")));
    // The other page's copy is kept where it has a file of its own.
    if (mode == 0)
        QCOMPARE(ReadWholeFile(path("p002.oli.tmp~")).size(), OutlineRecord::Size);
    else
        QVERIFY(!QFileInfo::exists(path("p002.oli.tmp~")));

    // Saving drops the copies of the program's and keeps this one.
    m_host.answers = { OutlinePrompter::IdYes };
    QCOMPARE(saver.AskSaveOutlines(), int(OutlinePrompter::IdYes));
    QVERIFY(!m_modified);
    QVERIFY(QFileInfo::exists(path("p001.oli")));
    QVERIFY(!QFileInfo::exists(path("p002.oli.tmp~")));
    QCOMPARE(KindAt(copy), before);
    QCOMPARE(ReadWholeFile(other), otherBytes);
    QVERIFY2(m_host.status.contains(copy) && m_host.status.contains(QStringLiteral("予以保留")),
        qPrintable(m_host.status));
    QCOMPARE(m_host.logLines.last(), m_host.status);

    // It is never offered for restoring: one note names it, no question,
    // and the outline file keeps its bytes.
    const QByteArray saved = ReadWholeFile(path("p001.oli"));
    const qsizetype told = m_host.texts.size();
    m_host.answers = { OutlinePrompter::IdYes, OutlinePrompter::IdYes };
    QCOMPARE(saver.RecoverOutlineFile(path("p001.oli")), OutlineSaver::Recovery::NoCopy);
    QCOMPARE(m_host.texts.size(), told + 1);
    QVERIFY2(m_host.texts.last().contains(copy) && m_host.texts.last().contains(named)
            && m_host.texts.last().contains(QStringLiteral("不予恢复")),
        qPrintable(m_host.texts.last()));
    QCOMPARE(m_host.types.last(), unsigned(OutlinePrompter::Ok | OutlinePrompter::IconExclamation));
    QCOMPARE(saver.RecoverOutlineFile(path("p001.oli")), OutlineSaver::Recovery::NoCopy);
    QCOMPARE(m_host.texts.size(), told + 1);
    QCOMPARE(ReadWholeFile(path("p001.oli")), saved);
    QCOMPARE(KindAt(copy), before);
    QCOMPARE(ReadWholeFile(other), otherBytes);
}

void TestOutlineSaver::onlyYesSaves()
{
    // A box the program's end closes under the author gives no button of
    // its own: that is no agreement to replace the outline files.
    OutlineSaver saver(m_list, m_host, m_modified);
    QCOMPARE(saver.AutoSaveOutlines(true), 1);
    m_host.answers = { 0 };
    QCOMPARE(saver.AskSaveOutlines(), int(OutlinePrompter::IdCancel));
    QVERIFY(m_modified);
    QVERIFY(!QFileInfo::exists(path("p001.oli")));
    QVERIFY(QFileInfo::exists(path("p001.oli.tmp~")));
}

void TestOutlineSaver::nobodyToAskIsWrittenDown()
{
    UnattendedPrompter host;
    host.context = m_host.context;
    m_list.setPrompter(&host);
    OutlineSaver saver(m_list, host, m_modified);
    // A folder at the copy: the end's auto-save cannot keep the edits. No
    // box comes up; the status line and the run log say what was lost, at
    // every end that meets it.
    QVERIFY(QDir().mkdir(path("p002.oli.tmp~")));
    QCOMPARE(saver.AutoSaveOutlines(true), 0);
    QVERIFY(host.texts.isEmpty());
    QVERIFY2(host.status.contains(QStringLiteral("自动保存勾勒信息失败"))
            && host.status.contains(path("p002.oli.tmp~")),
        qPrintable(host.status));
    QCOMPARE(host.logLines, QStringList { host.status });
    QCOMPARE(saver.AutoSaveOutlines(true), 0);
    QCOMPARE(host.logLines.size(), 2);
    QVERIFY(host.texts.isEmpty());

    // The question before an action is not put: nothing is saved that
    // nobody agreed to, the action ends as on Cancel, and the log says so.
    QCOMPARE(saver.AskSaveOutlines(), int(OutlinePrompter::IdCancel));
    QVERIFY(m_modified);
    QVERIFY(!QFileInfo::exists(path("p001.oli")));
    QVERIFY(host.texts.isEmpty());
    QVERIFY2(host.logLines.last().contains(QStringLiteral("勾勒信息有更改"))
            && host.logLines.last().contains(QStringLiteral("取消")),
        qPrintable(host.logLines.last()));

    // Nor is a restore offered: the copy stays for the next start.
    WriteAll(path("p003.oli.tmp~"), "unsaved outlines");
    QCOMPARE(saver.RecoverOutlineFile(path("p003.oli")), OutlineSaver::Recovery::Declined);
    QVERIFY(host.texts.isEmpty());
    QVERIFY(!QFileInfo::exists(path("p003.oli")));
    QCOMPARE(ReadWholeFile(path("p003.oli.tmp~")), QByteArray("unsaved outlines"));
    m_list.setPrompter(&m_host);
}

void TestOutlineSaver::declinedReplaceIsNoFailure_data()
{
    QTest::addColumn<bool>("anyone");
    QTest::newRow("the author answers 否") << true;
    QTest::newRow("nobody to ask") << false;
}

// Both outline files are there and the replace question gets no yes: nothing
// failed, the files stay as they were, and what is said (to the author, or
// to the run log) is that the outlines were not saved since nobody agreed
// to replace the files.
void TestOutlineSaver::declinedReplaceIsNoFailure()
{
    QFETCH(bool, anyone);
    WriteAll(path("p001.oli"), "left before");
    WriteAll(path("p002.oli"), "right before");
    UnattendedPrompter unattended;
    ScriptedPrompter &host = anyone ? m_host : unattended;
    host.context = m_host.context;
    host.answers = { OutlinePrompter::IdNo, OutlinePrompter::IdNo };
    m_list.setPrompter(&host);
    OutlineSaver saver(m_list, host, m_modified);
    QVERIFY(!saver.OnSaveOutlines());
    m_list.setPrompter(&m_host);
    QVERIFY(m_modified);
    QCOMPARE(ReadWholeFile(path("p001.oli")), QByteArray("left before"));
    QCOMPARE(ReadWholeFile(path("p002.oli")), QByteArray("right before"));
    // The two replace questions, then what became of the save.
    QCOMPARE(host.texts.size(), anyone ? 3 : 2);
    const QString told = anyone ? host.texts.last() : host.logLines.value(0);
    QCOMPARE(host.logLines.size(), anyone ? 0 : 1);
    QVERIFY2(told.contains(QStringLiteral("没有同意替换已有的勾勒文件")) && !told.contains(u"失败")
            && told.contains(path("p002.oli")),
        qPrintable(told));
    if (!anyone)
        QVERIFY2(told.startsWith(
                     QStringLiteral("程序结束时无人应答，未显示的提示按“确定”处理:温馨提示：")),
            qPrintable(told));
}

QTEST_GUILESS_MAIN(TestOutlineSaver)
#include "tst_outlinesaver.moc"
