// Whether a file can be saved at a name, asked before anything is asked of
// the author: each thing a save would refuse is named once, as the save
// names it, a link with where it leads; looking changes nothing.

#include "helper_nonfiles.h"
#include "platform/helper_ordinaryuser.h"

#include "platform/writetarget.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// Runs one data-driven check over many kinds of save target. Each row pairs a kind with the
// complete refusal text expected for it, empty where a save may go on. The test builds that kind
// inside a temporary project folder, asks WriteTargetRefusal about it with the project as the
// write folder, and compares the whole answer once the real paths are filled in. It also lists the
// project folder before and after the question, so the setup must be complete before the first
// listing.
class TestWriteTarget : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void refusesWhatASaveWouldRefuse_data();
    void refusesWhatASaveWouldRefuse();
};

void TestWriteTarget::refusesWhatASaveWouldRefuse_data()
{
    // The kind picks the setup branch by its exact text, and the words "outside" and "folder" in
    // it also shape the default link end. A kind that matches no branch makes nothing, as
    // "nothing" does on purpose.
    QTest::addColumn<QString>("kind");
    // The whole reason; %1 the target, %2 where its link leads (or the
    // folder it is in), %3 the target's name. "" where a save may go on.
    QTest::addColumn<QString>("said");
    QTest::newRow("nothing") << "nothing" << QString();
    QTest::newRow("a file") << "file" << QString();
    QTest::newRow("a link to a file inside") << "link to file inside" << QString();
    // Shared by two rows: a link leading outside is refused alike whether or not its end exists.
    const QString out = QStringLiteral("拒绝写入%1:它经由链接指向工程文件夹之外(%2)");
    QTest::newRow("a link to a file outside") << "link to file outside" << out;
    QTest::newRow("a link to nothing outside") << "dangling outside" << out;
    QTest::newRow("a folder") << "folder"
                              << QStringLiteral("%1 是一个文件夹，不是普通文件，不能用文件替换它");
    QTest::newRow("a link to a folder inside")
        << "link to folder inside"
        << QStringLiteral("%1(即%2) 是一个文件夹，不是普通文件，不能用文件替换它");
    QTest::newRow("a named pipe") << "fifo"
                                  << QStringLiteral(
                                         "%1 是一个命名管道(FIFO)，不是普通文件，不能用文件替换它");
    QTest::newRow("a socket") << "socket"
                              << QStringLiteral(
                                     "%1 是一个套接字(socket)，不是普通文件，不能用文件替换它");
    QTest::newRow("a read-only file")
        << "read-only"
        << QStringLiteral("%1是只读文件，无法保存。请去掉它的只读属性(允许写入)后再保存");
    // Root may write any folder: the author, an ordinary user, may not.
    QTest::newRow("a folder this user may not write")
        << "unwritable folder" << QStringLiteral("文件夹%2无法写入(没有写入的权限)，无法保存%3");
    // Mode 000: its write permission alone would not let the file in.
    QTest::newRow("a folder this user may not enter")
        << "unenterable folder" << QStringLiteral("无法保存%1:没有进入文件夹%2的权限");
    QTest::newRow("a file where its folder belongs")
        << "file for folder" << QStringLiteral("无法保存%1:%2 是一个文件，不是文件夹");
    QTest::newRow("no folder") << "no folder" << QStringLiteral("无法保存%1:文件夹%2不存在");
}

void TestWriteTarget::refusesWhatASaveWouldRefuse()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QTemporaryDir project, outside;
    QVERIFY(project.isValid() && outside.isValid());
    const QString root = project.path();
    QString target = project.filePath(QStringLiteral("词典.dct"));
    // For example, "link to folder inside" gives 其他/词库 under the project, and "dangling outside"
    // gives 词典.bin in the other temporary folder. Later branches reuse the variable for the
    // target's own folder, which then fills %2.
    QString leadsTo = (kind.endsWith(u"outside") ? outside.path() : root + QStringLiteral("/其他"))
        + (kind.contains(u"folder") ? QStringLiteral("/词库") : QStringLiteral("/词典.bin"));
    // Makes the parent folders first, as opening a file does not create them. The text is 12 bytes
    // long, so a short or failed write counts as a failed setup.
    const auto writeFile = [](const QString &path) {
        QFile file(path);
        return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly)
            && file.write("the author's") == 12;
    };
    bool made = true;
    if (kind == u"file" || kind == u"read-only") {
        made = writeFile(target);
        if (kind == u"read-only")
            made = made && QFile::setPermissions(target, QFileDevice::ReadOwner);
    } else if (kind == u"link to file inside" || kind == u"link to file outside") {
        made = writeFile(leadsTo) && QFile::link(leadsTo, target);
    } else if (kind == u"dangling outside") {
        // The end is deliberately not created; a symbolic link can be made without it.
        made = QFile::link(leadsTo, target);
    } else if (kind == u"folder") {
        made = QDir().mkpath(target);
    } else if (kind == u"link to folder inside") {
        made = QDir().mkpath(leadsTo) && QFile::link(leadsTo, target);
    } else if (kind == u"fifo") {
        made = MakeNonFile(NonFile::Fifo, target);
    } else if (kind == u"socket") {
        made = MakeNonFile(NonFile::Socket, target);
    } else if (kind == u"unwritable folder") {
        leadsTo = root + QStringLiteral("/只读");
        target = leadsTo + QStringLiteral("/词典.dct");
        // The folder must exist before root is handed over, and its mode is set last: read and
        // enter, but no write for anyone.
        made = QDir().mkpath(leadsTo) && GiveToOrdinaryUser(root)
            && QFile::setPermissions(leadsTo,
                QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                    | QFileDevice::ExeOther);
    } else if (kind == u"unenterable folder") {
        leadsTo = root + QStringLiteral("/锁住");
        target = leadsTo + QStringLiteral("/词典.dct");
        made = QDir().mkpath(leadsTo) && GiveToOrdinaryUser(root)
            && QFile::setPermissions(leadsTo, {});
    } else if (kind == u"file for folder") {
        leadsTo = root + QStringLiteral("/词库");
        target = leadsTo + QStringLiteral("/词典.dct");
        made = writeFile(leadsTo);
    } else if (kind == u"no folder") {
        leadsTo = root + QStringLiteral("/词库");
        target = leadsTo + QStringLiteral("/词典.dct");
    }
    // Without this, a failed setup could pass for a target that does not exist.
    QVERIFY2(made, strerror(errno));
    const QStringList before = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    const auto look = [&] { return WriteTargetRefusal(target, WriteFolder(root)); };
    const bool asAuthor = kind == u"unwritable folder" || kind == u"unenterable folder";
    // The two permission rows need an ordinary user, since root passes such mode checks.
    const QString refused = asAuthor ? RunAsOrdinaryUser(look) : look();
    // A marker missing from the text is simply not replaced, so rows may use only %1. For "no
    // folder", %1 becomes 词库/词典.dct under the project, %2 that 词库 folder and %3 词典.dct.
    QCOMPARE(refused,
        QString(said)
            .replace(QStringLiteral("%1"), target)
            .replace(QStringLiteral("%2"), leadsTo)
            .replace(QStringLiteral("%3"), QFileInfo(target).fileName()));
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    // The link's end lies outside the project, where the listing above could not show a file
    // created through the link.
    if (kind == u"dangling outside")
        QCOMPARE(TypeAt(leadsTo), 0u);
}

QTEST_MAIN(TestWriteTarget)
#include "tst_writetarget.moc"
