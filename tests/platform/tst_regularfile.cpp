// Reading by name: a regular file, also behind a link, reads as it always
// did; whatever else is at the name (a named pipe without a writer, a
// socket, a folder, a device) fails to open at once, says what it is, and
// stays as it was.

#include "helper_nonfiles.h"

#include "platform/regularfile.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class Thing {
    File,
    LinkToFile,
    Fifo,
    LinkToFifo,
    Socket,
    Folder,
    Device,
    LinkToDevice,
    Nothing
};

// A picture, so that a picture reader given the file reads it.
QByteArray pictureBytes()
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Counts the openings of one file, by anyone, made while it lives: the
// system tells each (IN_OPEN) as it is made, before the opening returns.
// Looking at a file is no opening.
class OpeningsOf
{
public:
    explicit OpeningsOf(const QString &path)
        : m_watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_watch >= 0
            && ::inotify_add_watch(m_watch, QFile::encodeName(path).constData(), IN_OPEN) < 0) {
            ::close(m_watch);
            m_watch = -1;
        }
    }
    ~OpeningsOf()
    {
        if (m_watch >= 0)
            ::close(m_watch);
    }
    OpeningsOf(const OpeningsOf &) = delete;
    OpeningsOf &operator=(const OpeningsOf &) = delete;

    bool IsWatching() const { return m_watch >= 0; }
    // The openings told so far; -1 when they cannot be read.
    int Count() const
    {
        alignas(inotify_event) char buffer[4096];
        int count = 0;
        for (;;) {
            const ssize_t got = ::read(m_watch, buffer, sizeof buffer);
            if (got < 0)
                return errno == EAGAIN ? count : -1;
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                count += (event->mask & IN_OPEN) ? 1 : 0;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_watch;
};

// In a forked child: takes /proc away from it alone, as on a system where
// it is not mounted. False where the child may not have a mount namespace
// of its own (an ordinary user, a container that forbids it).
bool dropProc()
{
    return ::unshare(CLONE_NEWNS) == 0
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && ::umount2("/proc", MNT_DETACH) == 0 && ::access("/proc/self/fd", F_OK) != 0;
}

constexpr char kNoNamespace[] = "no mount namespace";

} // namespace

Q_DECLARE_METATYPE(Thing)

class TestRegularFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void opensOnlyRegularFiles_data();
    void opensOnlyRegularFiles();
    void readsAgainAfterClosing();
    void terminalNeverBecomesControlling();
    void namesWhatStandsWhereAFolderBelongs_data();
    void namesWhatStandsWhereAFolderBelongs();
};

void TestRegularFile::opensOnlyRegularFiles_data()
{
    QTest::addColumn<Thing>("thing");
    // What the reason names; empty where the file opens.
    QTest::addColumn<QString>("named");
    QTest::addColumn<bool>("withoutProc");
    QTest::newRow("regular file") << Thing::File << QString() << false;
    QTest::newRow("link to a regular file") << Thing::LinkToFile << QString() << false;
    QTest::newRow("named pipe") << Thing::Fifo << NonFileWords(NonFile::Fifo) << false;
    QTest::newRow("link to a named pipe")
        << Thing::LinkToFifo << NonFileWords(NonFile::Fifo) << false;
    QTest::newRow("socket") << Thing::Socket << NonFileWords(NonFile::Socket) << false;
    QTest::newRow("folder") << Thing::Folder << QStringLiteral("文件夹") << false;
    QTest::newRow("character device")
        << Thing::Device << NonFileWords(NonFile::CharacterDevice) << false;
    QTest::newRow("link to a character device")
        << Thing::LinkToDevice << NonFileWords(NonFile::CharacterDevice) << false;
    QTest::newRow("nothing") << Thing::Nothing << QString() << false;
    // Without /proc a file is opened by the place it really is: a link to
    // a file still reads, what is no file is still refused.
    QTest::newRow("regular file, without /proc") << Thing::File << QString() << true;
    QTest::newRow("link to a regular file, without /proc")
        << Thing::LinkToFile << QString() << true;
    QTest::newRow("link to a named pipe, without /proc")
        << Thing::LinkToFifo << NonFileWords(NonFile::Fifo) << true;
    QTest::newRow("link to a character device, without /proc")
        << Thing::LinkToDevice << NonFileWords(NonFile::CharacterDevice) << true;
}

// Each way in (the QFile, the bare descriptor, a picture reader given the
// file) ends within the limit; the reason is the one the callers show. What
// is no regular file is refused without being opened: opening a device may
// act by itself (a serial line's control lines, a watchdog).
void TestRegularFile::opensOnlyRegularFiles()
{
    QFETCH(Thing, thing);
    QFETCH(QString, named);
    QFETCH(bool, withoutProc);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("读.png"));
    const QString target = dir.filePath(QStringLiteral("target"));
    const QByteArray kContent = pictureBytes();
    switch (thing) {
    case Thing::File: {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kContent) == kContent.size());
        break;
    }
    case Thing::LinkToFile: {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kContent) == kContent.size());
        QVERIFY(QFile::link(target, path));
        break;
    }
    case Thing::Fifo:
        QVERIFY(MakeNonFile(NonFile::Fifo, path));
        break;
    case Thing::LinkToFifo:
        QVERIFY(MakeNonFile(NonFile::Fifo, target) && QFile::link(target, path));
        break;
    case Thing::Socket:
        QVERIFY(MakeNonFile(NonFile::Socket, path));
        break;
    case Thing::Folder:
        QVERIFY(QDir().mkdir(path));
        break;
    case Thing::Device:
        if (!MakeNonFile(NonFile::CharacterDevice, path))
            QSKIP("only root makes a device");
        break;
    case Thing::LinkToDevice:
        if (!MakeNonFile(NonFile::CharacterDevice, target))
            QSKIP("only root makes a device");
        QVERIFY(QFile::link(target, path));
        break;
    case Thing::Nothing:
        break;
    }
    const unsigned before = TypeAt(path);
    const bool opens = thing == Thing::File || thing == Thing::LinkToFile;
    const bool linked
        = thing == Thing::LinkToFile || thing == Thing::LinkToFifo || thing == Thing::LinkToDevice;
    std::optional<OpeningsOf> openings;
    if (thing != Thing::Nothing) {
        openings.emplace(linked ? target : path);
        QVERIFY(openings->IsWatching());
    }

    const auto answer = RunWithin([&] {
        if (withoutProc && !dropProc())
            return QByteArray(kNoNamespace);
        QByteArray said;
        RegularFile file(path);
        const bool opened = file.open(QIODevice::ReadOnly);
        said += opened ? QByteArray(file.readAll() == kContent ? "same bytes" : "other bytes")
                       : file.errorString().toUtf8();
        said += '|' + file.fileName().toUtf8() + '|';
        QString why;
        const int fd = OpenRegularFileForReading(path, &why);
        if (fd >= 0) {
            // A file's descriptor waits on reads again, as one opened
            // plainly does.
            said += (::fcntl(fd, F_GETFL) & O_NONBLOCK) ? "nonblocking" : "blocking";
            ::close(fd);
        } else {
            said += why.toUtf8();
        }
        said += '|';
        RegularFile picture(path);
        QImageReader reader(&picture);
        said += reader.read().isNull() ? "no picture" : "picture";
        return said;
    });
    QVERIFY2(answer, "reading did not end");
    if (*answer == kNoNamespace)
        QSKIP("no mount namespace of its own for a child here");
    const QStringList parts = QString::fromUtf8(*answer).split(u'|');
    QCOMPARE(parts.size(), 4);
    QCOMPARE(parts.at(1), path);
    if (opens) {
        QCOMPARE(parts.at(0), QStringLiteral("same bytes"));
        QCOMPARE(parts.at(2), QStringLiteral("blocking"));
        QCOMPARE(parts.at(3), QStringLiteral("picture"));
    } else {
        QVERIFY2(!parts.at(0).isEmpty() && parts.at(0) == parts.at(2), qPrintable(*answer));
        if (!named.isEmpty()) {
            for (const QString &reason : { parts.at(0), parts.at(2) })
                QVERIFY2(reason.contains(named) && reason.contains(QStringLiteral("不是普通文件"))
                        && reason.contains(QDir::toNativeSeparators(path)),
                    qPrintable(reason));
        }
        QCOMPARE(parts.at(3), QStringLiteral("no picture"));
        if (openings)
            QCOMPARE(openings->Count(), 0);
    }
    if (opens)
        QVERIFY(openings->Count() > 0); // the watch sees openings
    QCOMPARE(TypeAt(path), before);
}

// The descriptor's file knows its name while open and goes by the name
// again once closed: what is at the name then is what opens.
void TestRegularFile::readsAgainAfterClosing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("first") == 5);
    }
    RegularFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(file.errorString()));
    QCOMPARE(file.size(), 5);
    QCOMPARE(file.readAll(), QByteArray("first"));
    file.close();
    QCOMPARE(file.fileName(), path);
    QVERIFY(QFile::remove(path) && MakeNonFile(NonFile::Fifo, path));
    const auto again = RunWithin([&] {
        return file.open(QIODevice::ReadOnly) ? QByteArray("opened") : file.errorString().toUtf8();
    });
    QVERIFY2(again, "opening did not end");
    QVERIFY2(again->contains(NonFileWords(NonFile::Fifo).toUtf8()), again->constData());
    QVERIFY(!file.open(QIODevice::WriteOnly));
    QCOMPARE(TypeAt(path), unsigned(S_IFIFO));
}

// A terminal at a name that is read is opened before it is refused; a
// program without a controlling terminal (one started from the desktop)
// must not take it as its own, or the terminal's hang-up and keys would
// reach it. Tried in a child of its own session, which has none.
void TestRegularFile::terminalNeverBecomesControlling()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        QSKIP("no pseudo-terminal here");
    const QString terminal = QString::fromLocal8Bit(::ptsname(master));
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        if (::setsid() < 0)
            ::_exit(3);
        QString why;
        const int fd = OpenRegularFileForReading(terminal, &why);
        if (fd >= 0 || !why.contains(QStringLiteral("字符设备")))
            ::_exit(2);
        // Opens only for a process that has a controlling terminal.
        ::_exit(::open("/dev/tty", O_RDONLY | O_NOCTTY) >= 0 ? 1 : 0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    ::close(master);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

void TestRegularFile::namesWhatStandsWhereAFolderBelongs_data()
{
    QTest::addColumn<QString>("kind");
    // The whole reason, %1 the name looked at; "" for a folder.
    QTest::addColumn<QString>("said");
    QTest::newRow("folder") << "folder" << QString();
    QTest::newRow("link to a folder") << "link to folder" << QString();
    QTest::newRow("file") << "file" << QStringLiteral("%1 是一个文件，不是文件夹");
    // What is neither is named as what it is, and as no folder: no file is
    // wanted there.
    QTest::newRow("named pipe") << "fifo" << QStringLiteral("%1 是一个命名管道(FIFO)，不是文件夹");
    QTest::newRow("link to a named pipe")
        << "link to fifo" << QStringLiteral("%1 是一个命名管道(FIFO)，不是文件夹");
    QTest::newRow("socket") << "socket" << QStringLiteral("%1 是一个套接字(socket)，不是文件夹");
    QTest::newRow("link to a character device")
        << "link to device" << QStringLiteral("%1 是一个字符设备，不是文件夹");
    QTest::newRow("link to nothing")
        << "dangling" << QStringLiteral("%1 是一个链接，它指向的文件不存在");
    QTest::newRow("nothing") << "missing" << QStringLiteral("文件或文件夹不存在");
}

// Where a folder is wanted, the reason names what stands there; nothing is
// opened to tell it.
void TestRegularFile::namesWhatStandsWhereAFolderBelongs()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("文件夹"));
    const QString target = dir.filePath(QStringLiteral("target"));
    bool made = true;
    if (kind == u"folder") {
        made = QDir().mkdir(path);
    } else if (kind == u"link to folder") {
        made = QDir().mkdir(target) && QFile::link(target, path);
    } else if (kind == u"file") {
        QFile file(path);
        made = file.open(QIODevice::WriteOnly);
    } else if (kind == u"fifo") {
        made = MakeNonFile(NonFile::Fifo, path);
    } else if (kind == u"link to fifo") {
        made = MakeNonFile(NonFile::Fifo, target) && QFile::link(target, path);
    } else if (kind == u"socket") {
        made = MakeNonFile(NonFile::Socket, path);
    } else if (kind == u"link to device") {
        made = QFile::link(QStringLiteral("/dev/null"), path);
    } else if (kind == u"dangling") {
        made = QFile::link(target, path);
    }
    QVERIFY2(made, strerror(errno));
    const unsigned before = TypeAt(path);
    // The system's device is not watched: others may open it meanwhile.
    std::optional<OpeningsOf> openings;
    if (kind != u"missing" && kind != u"dangling" && kind != u"link to device") {
        openings.emplace(kind.startsWith(u"link") ? target : path);
        QVERIFY(openings->IsWatching());
    }
    if (said.contains(QStringLiteral("%1")))
        said = said.arg(path);
    QCOMPARE(NotAFolderText(path), said);
    if (openings)
        QCOMPARE(openings->Count(), 0);
    QCOMPARE(TypeAt(path), before);
}

QTEST_GUILESS_MAIN(TestRegularFile)
#include "tst_regularfile.moc"
