// The reasons the platform gives for what stands in a file's or a folder's
// place are Chinese sentences, and callers join them to sentences of their
// own with "，". Each clause after the first is opened by the full-width
// comma, so a message read whole never mixes the two commas.

#include "helper_nonfiles.h"

#include "platform/livefile.h"
#include "platform/programfolder.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"
#include "platform/writetarget.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Looks at a single UTF-16 unit, so characters outside the BMP, which arrive as surrogate pairs,
// count as not Chinese. The full-width ranges matter as much as the ideographs: a comma before "（"
// (U+FF08) counts as opening a Chinese clause, just as one before "是" (U+662F) does.
bool isChinese(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x4E00 && u <= 0x9FFF) // ideographs
        || (u >= 0x3000 && u <= 0x303F) // CJK punctuation
        || (u >= 0xFF00 && u <= 0xFFEF); // full-width forms
}

// Where an ASCII comma opens a Chinese clause; -1 when none does. The
// fixtures' paths are ASCII without commas, so every such comma is one of
// the message's own.
qsizetype asciiCommaBeforeChinese(const QString &text)
{
    // Goes on past commas that precede other text: in "a,,是" the comma at 1 is followed by another
    // comma, so the search moves on and 2 is returned. A comma at the very end makes the next
    // search start at the text's size, which finds nothing and ends the loop.
    for (qsizetype i = text.indexOf(u','); i >= 0; i = text.indexOf(u',', i + 1)) {
        qsizetype next = i + 1;
        // Spaces are skipped so that "x, 是" is caught like "x,是"; both return 1, the comma's own
        // index.
        while (next < text.size() && text.at(next) == u' ')
            ++next;
        // The bound is tested again because the text may end in the comma or in the spaces after
        // it.
        if (next < text.size() && isChinese(text.at(next)))
            return i;
    }
    return -1;
}

// The link is made whether or not its target exists, which the dangling and circular cases rely
// on. It fails when something already stands at the new name.
bool link(const QString &to, const QString &at)
{
    return QFile::link(to, at);
}

} // namespace

class TestMessageCommas : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void clausesAreJoinedByTheFullWidthComma_data();
    void clausesAreJoinedByTheFullWidthComma();
};

void TestMessageCommas::clausesAreJoinedByTheFullWidthComma_data()
{
    // Picks the branch of the test that builds the fixture; a kind no branch knows leaves the
    // message empty, and the row fails on its part.
    QTest::addColumn<QString>("kind");
    // Enough of the message to know it is the one meant.
    QTest::addColumn<QString>("part");
    QTest::newRow("file where a folder belongs") << "not a folder"
                                                 << "是一个文件";
    QTest::newRow("named pipe where a folder belongs") << "pipe not a folder"
                                                       << "命名管道(FIFO)";
    QTest::newRow("link to nothing") << "dangling"
                                     << "它指向的文件不存在";
    QTest::newRow("folder where a file belongs") << "not a file"
                                                 << "不是普通文件";
    QTest::newRow("link to a file where a folder belongs") << "link to a file"
                                                           << "是一个文件";
    QTest::newRow("link round in a circle") << "link loop"
                                            << "绕成了圈";
    QTest::newRow("folder at a file's name, refused for a save") << "folder at target"
                                                                 << "不能用文件替换它";
    QTest::newRow("read-only file, refused for a save") << "read-only target"
                                                        << "是只读文件";
    QTest::newRow("defaults: link to nothing at their folder") << "seed dangling"
                                                               << "其中的默认数据文件没有写入";
    QTest::newRow("defaults: folder at a default's name") << "seed folder"
                                                          << "是一个文件夹";
}

void TestMessageCommas::clausesAreJoinedByTheFullWidthComma()
{
    QFETCH(QString, kind);
    QFETCH(QString, part);
    // Each row gets a folder of its own, so the name "x" is free whatever the row before put
    // there.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString at = dir.filePath(QStringLiteral("x"));
    const QString file = dir.filePath(QStringLiteral("plain"));
    {
        // The inner scope closes the file before a row links to it or changes its permissions.
        QFile made(file);
        QVERIFY(made.open(QIODevice::WriteOnly));
    }

    QString said;
    if (kind == u"not a folder") {
        said = NotAFolderText(file);
    } else if (kind == u"pipe not a folder") {
        QVERIFY(MakeNonFile(NonFile::Fifo, at));
        said = NotAFolderText(at);
    } else if (kind == u"dangling") {
        // Nothing ever makes "gone", so the link leads nowhere.
        QVERIFY(link(dir.filePath(QStringLiteral("gone")), at));
        said = DanglingLinkText(at);
    } else if (kind == u"not a file") {
        QVERIFY(QDir().mkdir(at));
        said = NotARegularFileText(at);
    } else if (kind == u"link to a file") {
        QVERIFY(link(file, at));
        // The path asked about lies below the link, so the obstacle is in its parent, not at its
        // last name.
        said = StandingInstead(at + QStringLiteral("/below"));
    } else if (kind == u"link loop") {
        // A link to itself is the shortest circle: resolving it comes back to the same name each
        // time.
        QVERIFY(link(at, at));
        said = StandingInstead(at + QStringLiteral("/below"));
    } else if (kind == u"folder at target") {
        QVERIFY(QDir().mkdir(at));
        said = WriteTargetRefusal(at, WriteFolder(dir.path()));
    } else if (kind == u"read-only target") {
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner));
        said = WriteTargetRefusal(file, WriteFolder(dir.path()));
    } else if (kind == u"seed dangling" || kind == u"seed folder") {
        const QString home = dir.filePath(QStringLiteral("home"));
        // Makes the home folder along with "zev", so home is there for both kinds.
        QVERIFY(QDir().mkpath(home + QStringLiteral("/zev")));
        if (kind == u"seed dangling") {
            // The name must be free again before the link can take it.
            QVERIFY(QDir(home).rmdir(QStringLiteral("zev")));
            QVERIFY(link(dir.filePath(QStringLiteral("gone")), home + QStringLiteral("/zev")));
        } else {
            // A folder takes the name of a default file, while the folder around it is in order.
            QVERIFY(QDir().mkdir(home + QStringLiteral("/zev/UI.ini")));
        }
        QStringList problems;
        QVERIFY(!SeedProgramFolder(home, &problems));
        // Joined so that one check covers every problem. The newline is not skipped as a space is,
        // so a comma ending one problem is not taken to open the next.
        said = problems.join(u'\n');
    }

    // Comes before the comma check, which an empty or unrelated message would pass.
    QVERIFY2(said.contains(part), qPrintable(said));
    const qsizetype comma = asciiCommaBeforeChinese(said);
    // The message goes in last, so a "%1" inside it is not replaced by the position.
    QVERIFY2(
        comma < 0, qPrintable(QStringLiteral("ASCII comma at %1 in: %2").arg(comma).arg(said)));
}

QTEST_GUILESS_MAIN(TestMessageCommas)
#include "tst_messagecommas.moc"
