// The program as installed: started without QUORVEL_HOME, so that its
// folders are the user's (HOME and the XDG folders, the test's own here),
// under a display of its own where the author presses Ctrl+O. What stands
// at the names Qt and the program read and write there (a named pipe, a link
// out of the folder, a read-only file) holds neither the start, nor the file
// dialog of 打开, nor the end, and is neither written through nor replaced.

#include "helper_drivenprogram.h"
#include "helper_nonfiles.h"
#include "helper_owndisplay.h"
#include "helper_parts.h"
#include "helper_xclient.h"
#include "platform/helper_fulldisk.h"
#include "platform/helper_ordinaryuser.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folders of a user of its own, as a desktop sets them.
struct User
{
    explicit User(const QString &root)
        : home(root)
        , config(root + QStringLiteral("/.config"))
        , data(root + QStringLiteral("/.local/share"))
        , temporary(root + QStringLiteral("/tmp"))
    {
        for (const QString &folder : { config, data, temporary, home + QStringLiteral("/.cache"),
                 home + QStringLiteral("/.local/state"), home + QStringLiteral("/runtime") })
            QDir().mkpath(folder);
        QFile::setPermissions(home + QStringLiteral("/runtime"),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    void into(QProcessEnvironment &environment) const
    {
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        environment.insert(
            QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        environment.insert(QStringLiteral("TMPDIR"), temporary);
    }
    // The program folder of an installed program: the user's data folder.
    QString programFolder() const { return data + QStringLiteral("/Quorvel/Quorvel"); }
    QString log() const
    {
        QString text;
        for (const QString &name :
            QDir(programFolder()).entryList({ QStringLiteral("*log.txt") }, QDir::Files)) {
            QFile file(programFolder() + u'/' + name);
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }
    QString home, config, data, temporary;
};

// What stands at path: its type, where a link leads, its bytes and mode.
QString describe(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("nothing");
    QString text = QString::number(status.st_mode, 8);
    if (S_ISLNK(status.st_mode))
        text += QStringLiteral(" -> ") + QFileInfo(path).symLinkTarget();
    if (S_ISREG(status.st_mode)) {
        QFile file(path);
        text += QStringLiteral(" ") + QString::number(status.st_ino);
        if (file.open(QIODevice::ReadOnly))
            text += u' ' + QString::fromUtf8(file.readAll());
    }
    return text;
}

// Mounts a small disk at folder with a folder "qhome" on it, and fills it
// up to roomLeft bytes. "" or why not.
QString mountFullDisk(const QString &folder, qint64 roomLeft)
{
    if (const QString why = MountSmallDisk(folder); !why.isEmpty())
        return why;
    if (!QDir().mkpath(folder + QStringLiteral("/qhome")))
        return QStringLiteral("no folder on the disk");
    return FillDisk(folder, roomLeft);
}

// A user id no account has, or 0 when every one tried has one.
uid_t userWithoutAccount()
{
    for (uid_t user = 61000; user < 61100; ++user) {
        if (!::getpwuid(user))
            return user;
    }
    return 0;
}

QStringList everythingIn(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        found << path.mid(folder.size()) + u' ' + describe(path);
    }
    found.sort();
    return found;
}

} // namespace

class TestInstalled : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void namesInTheUsersFolders_data();
    void namesInTheUsersFolders();
    void unusableTemporaryFolder_data();
    void unusableTemporaryFolder();
    void unusableProgramFolder_data();
    void unusableProgramFolder();

private:
    // Runs the program for user: starts it, opens and closes the dialog of
    // 打开 with the keys, ends it with SIGTERM. False, with the reason,
    // when any of it does not happen.
    bool run(const User &user, const QString &workingFolder, QString *why);
    OwnDisplay m_display;
    QString m_number;
};

void TestInstalled::initTestCase()
{
    if (OwnDisplay::server().isEmpty())
        QSKIP("Xvfb is not installed (scripts/deps.sh installs it): keys need a display");
    QString error;
    m_number = m_display.start(&error);
    QVERIFY2(!m_number.isEmpty(), qPrintable(error));
}

void TestInstalled::cleanupTestCase()
{
    m_display.stop(false);
}

void TestInstalled::init()
{
    if (!RowOfThisPart())
        QSKIP("run by another part of this test program");
}

bool TestInstalled::run(const User &user, const QString &workingFolder, QString *why)
{
    QProcessEnvironment environment = drivenEnvironment(QString(), QStringLiteral("ready"));
    user.into(environment);
    putOnDisplay(environment, m_number);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(workingFolder);
    program.setChildProcessModifier([] {
        for (int number : { SIGTERM, SIGHUP, SIGINT })
            std::signal(number, SIG_DFL);
    });
    program.start(programPath(), {});
    const auto stop = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    });
    const auto fail = [&](const QString &what) {
        *why = what + QStringLiteral("\n") + QString::fromUtf8(program.readAllStandardError());
        return false;
    };
    if (!program.waitForStarted())
        return fail(program.errorString());
    QString taken;
    (void)QTest::qWaitFor(
        [&] {
            taken += QString::fromUtf8(program.readAllStandardOutput());
            return taken.contains(QStringLiteral("ready\n"))
                || program.state() == QProcess::NotRunning;
        },
        180000);
    if (!taken.contains(QStringLiteral("ready\n")))
        return fail(QStringLiteral("the window never came"));
    XClient keyboard;
    QString error;
    if (!keyboard.connectTo(m_number, &error))
        return fail(error);
    const auto isOpenDialog = [](const QString &title) { return title == u"打开"; };
    // The main window; a window of Qt's own bears the application's name.
    QStringList titles;
    const QList<quint32> frame = keyboard.windowsOnShow([&](const QString &title) {
        titles << title;
        return !title.isEmpty() && title != u"Quorvel" && !isOpenDialog(title);
    });
    if (frame.size() != 1)
        return fail(QStringLiteral("windows on the display: ") + titles.join(u'|'));
    if (!keyboard.pressTogether({ XClient::kControl, XClient::kLetterO }, frame.first()))
        return fail(QStringLiteral("Ctrl+O could not be pressed"));
    QList<quint32> dialog;
    (void)QTest::qWaitFor(
        [&] {
            dialog = keyboard.windowsOnShow(isOpenDialog);
            return !dialog.isEmpty() || program.state() == QProcess::NotRunning;
        },
        60000);
    if (dialog.isEmpty())
        return fail(QStringLiteral("the dialog of 打开 never came"));
    if (!keyboard.press(XClient::kEscape, dialog.first()))
        return fail(QStringLiteral("Escape could not be pressed"));
    if (!QTest::qWaitFor([&] { return keyboard.windowsOnShow(isOpenDialog).isEmpty(); }, 60000))
        return fail(QStringLiteral("the dialog of 打开 never closed"));
    program.terminate();
    if (!program.waitForFinished(60000))
        return fail(QStringLiteral("SIGTERM did not end the program"));
    if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
        return fail(QStringLiteral("status %1").arg(program.exitCode()));
    return true;
}

void TestInstalled::namesInTheUsersFolders_data()
{
    QTest::addColumn<QString>("name"); // in the user's settings folder
    QTest::addColumn<QString>("kind");
    for (const char *name : { "QtProject.conf", "QtProject.conf.lock", "Quorvel/Quorvel.conf",
             "Quorvel/Quorvel.conf.lock" }) {
        for (const char *kind : { "named pipe", "link out", "read-only file" })
            QTest::addRow("%s at %s", kind, name)
                << QString::fromLatin1(name) << QString::fromLatin1(kind);
    }
    // The folder of the layout itself.
    for (const char *kind : { "named pipe", "link out", "read-only file", "dangling link" })
        QTest::addRow("%s at Quorvel", kind)
            << QStringLiteral("Quorvel") << QString::fromLatin1(kind);
}

void TestInstalled::namesInTheUsersFolders()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const User user(root.filePath(QStringLiteral("user")));
    const QString outside = root.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    const QString path = user.config + u'/' + name;
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    const QByteArray own = "[General]\nmine=1\n";
    const auto writeFile = [&own](const QString &file) {
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(own) == own.size();
    };
    if (kind == u"named pipe") {
        QVERIFY(MakeNonFile(NonFile::Fifo, path));
    } else if (kind == u"link out") {
        QVERIFY(writeFile(outside + QStringLiteral("/file")));
        QVERIFY(QFile::link(outside + QStringLiteral("/file"), path));
    } else if (kind == u"dangling link") {
        QVERIFY(QFile::link(outside + QStringLiteral("/gone"), path));
    } else {
        QVERIFY(writeFile(path));
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    }
    // A killed run's stage folder goes; one of a live run stays.
    const QString dead = user.temporary + QStringLiteral("/quorvel-settings-dead01");
    const QString live = user.temporary + QStringLiteral("/quorvel-settings-live01");
    for (const QString &stage : { dead, live }) {
        QVERIFY(QDir().mkpath(stage));
        QVERIFY(writeFile(stage + QStringLiteral("/.held")));
    }
    const int held = ::open(
        QFile::encodeName(live + QStringLiteral("/.held")).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0);
    const auto release = qScopeGuard([held] { ::close(held); });

    const QString before = describe(path);
    const QStringList outsideBefore = everythingIn(outside);
    QString why;
    QVERIFY2(run(user, root.path(), &why), qPrintable(why));

    QCOMPARE(describe(path), before);
    QCOMPARE(everythingIn(outside), outsideBefore);
    QVERIFY(!QFileInfo::exists(dead));
    QVERIFY(QFileInfo::exists(live + QStringLiteral("/.held")));
    // The dialog's history and the layout are kept wherever nothing stood
    // in their way.
    if (!name.startsWith(u"QtProject.conf"))
        QVERIFY(QFileInfo(user.config + QStringLiteral("/QtProject.conf")).isFile());
    if (!name.startsWith(u"Quorvel")) {
        QFile layout(user.config + QStringLiteral("/Quorvel/Quorvel.conf"));
        QVERIFY(layout.open(QIODevice::ReadOnly));
        QVERIFY(layout.readAll().contains("MultiPaneCtrl"));
    }
    // The log names what stood there, where the program met it.
    const QString logged = user.log();
    if (kind != u"read-only file" || !name.endsWith(u".lock"))
        QVERIFY2(logged.contains(path), qPrintable(logged));
    // What stands in the layout folder's place is said, not that it is
    // there already.
    if (name == u"Quorvel")
        QVERIFY2(logged.contains(path + QStringLiteral(" 是一个"))
                && !logged.contains(QStringLiteral("已存在")),
            qPrintable(logged));
    // Nothing of the run stays in the temporary folder but the live run's.
    QCOMPARE(QDir(user.temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList({ QStringLiteral("quorvel-settings-live01") }));
}

// With the temporary folder unusable nothing is written outside the
// program's folders (no QtProject.conf at the root, no lock file in the
// working folder), the settings are kept all the same, and the log says
// where their copies went, and what stands in the temporary folder's place.
void TestInstalled::unusableTemporaryFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said"); // %1: the temporary folder
    QTest::newRow("missing") << "missing" << QStringLiteral("文件或文件夹不存在");
    QTest::newRow("named pipe") << "named pipe" << QStringLiteral("%1 是一个命名管道");
    QTest::newRow("file") << "file" << QStringLiteral("%1 是一个文件，不是文件夹");
}

void TestInstalled::unusableTemporaryFolder()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    User user(root.filePath(QStringLiteral("user")));
    user.temporary = root.filePath(QStringLiteral("missing/tmp"));
    if (kind != u"missing") {
        user.temporary = root.filePath(QStringLiteral("tmp"));
        if (kind == u"named pipe")
            QVERIFY(MakeNonFile(NonFile::Fifo, user.temporary));
        else
            QVERIFY(QFile(user.temporary).open(QIODevice::WriteOnly));
    }
    if (said.contains(QStringLiteral("%1")))
        said = said.arg(user.temporary);
    const QString before = describe(user.temporary);
    const QString work = root.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    const bool rootHadQtSettings = QFileInfo::exists(QStringLiteral("/QtProject.conf"));
    QString why;
    QVERIFY2(run(user, work, &why), qPrintable(why));
    QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList());
    QCOMPARE(QFileInfo::exists(QStringLiteral("/QtProject.conf")), rootHadQtSettings);
    QVERIFY(QFileInfo(user.config + QStringLiteral("/QtProject.conf")).isFile());
    QVERIFY(QFileInfo(user.config + QStringLiteral("/Quorvel/Quorvel.conf")).isFile());
    QVERIFY2(user.log().contains(QStringLiteral("临时文件夹")), qPrintable(user.log()));
    QVERIFY2(user.log().contains(u'(' + said), qPrintable(user.log()));
    QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("missing"))));
    QCOMPARE(describe(user.temporary), before);
}

// The program folder where nothing can be kept: named by QUORVEL_HOME, or,
// as installed, the user's data folder. The start tells it in a box that
// names the folder and what stands there, and on standard error in the same
// words, since the run log lives in that folder; the program runs all the
// same. An end by a signal says on standard error what it could not store.
// Nothing is made in what stands there, or where a link leads.
void TestInstalled::unusableProgramFolder_data()
{
    QTest::addColumn<bool>("fromEnvironment"); // QUORVEL_HOME, or the data folder
    QTest::addColumn<QString>("kind");
    // The end comes while the box is up, nobody having answered it.
    QTest::addColumn<bool>("endWhileBoxUp");
    // What the start says stands there; %1 the name that is no folder.
    QTest::addColumn<QString>("said");
    const QString file = QStringLiteral("%1 是一个文件，不是文件夹");
    const QString dangling = QStringLiteral("%1 是一个链接，它指向的文件不存在");
    const QString denied = QStringLiteral("没有写入的权限");
    QTest::newRow("QUORVEL_HOME a file") << true << "file" << false << file;
    QTest::newRow("QUORVEL_HOME a file, ended while the box is up")
        << true << "file" << true << file;
    QTest::newRow("QUORVEL_HOME a link to nothing") << true << "dangling" << false << dangling;
    QTest::newRow("QUORVEL_HOME below a file") << true << "below a file" << false << file;
    // As an ordinary user: root may write whatever the mode says. A folder
    // that may not be entered is said to be one.
    QTest::newRow("QUORVEL_HOME of mode 000")
        << true << "no rights" << false << QStringLiteral("没有进入这个文件夹的权限");
    // Each file would fail for the one reason: it is told once.
    QTest::newRow("QUORVEL_HOME on a full disk")
        << true << "full disk" << false << QStringLiteral("磁盘空间不足");
    // Room for some of the default data files, and none for the rest or
    // the log: the start's writes fail for that one reason, told once.
    QTest::newRow("QUORVEL_HOME on a nearly full disk")
        << true << "nearly full disk" << false << QStringLiteral("磁盘空间不足");
    QTest::newRow("Quorvel a link to nothing") << false << "dangling" << false << dangling;
    QTest::newRow("Quorvel/Quorvel a file") << false << "file" << false << file;
    QTest::newRow("the data folder not writable") << false << "no rights" << false << denied;
    // Without HOME the folders are below the home of the user's account
    // (an ordinary user's, which is not there), never the root folder; a
    // user without an account is told there is no home.
    QTest::newRow("HOME unset") << false << "no home" << false << QString();
    QTest::newRow("HOME unset, no account")
        << false << "no account" << false << QStringLiteral("用户账户中也没有登记主文件夹");
}

void TestInstalled::unusableProgramFolder()
{
    QFETCH(bool, fromEnvironment);
    QFETCH(QString, kind);
    QFETCH(bool, endWhileBoxUp);
    QFETCH(QString, said);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const User user(root.filePath(QStringLiteral("user")));
    const QString outside = root.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    // The program folder, and the name on the way to it that is no folder.
    QString folder
        = fromEnvironment ? root.filePath(QStringLiteral("qhome")) : user.programFolder();
    QString standing = fromEnvironment ? folder : user.data + QStringLiteral("/Quorvel");
    const bool noHome = kind == u"no home" || kind == u"no account";
    // Run as itself, the program would take the home of this user's own
    // account, which no test writes in.
    if (noHome && !IsRoot())
        QSKIP("only root runs the program as a user whose home is not this one's");
    uid_t uid = kOrdinaryUser;
    const QString disk = root.filePath(QStringLiteral("disk"));
    const auto unmount = qScopeGuard([&disk] {
        if (QFileInfo::exists(disk))
            UnmountSmallDisk(disk);
    });
    if (kind.endsWith(u"full disk")) {
        if (const QString why = mountFullDisk(disk, kind == u"full disk" ? 0 : 2 * 4096);
            !why.isEmpty())
            QSKIP(qPrintable(why));
        folder = standing = disk + QStringLiteral("/qhome");
    } else if (kind == u"no home") {
        const struct passwd *account = ::getpwuid(kOrdinaryUser);
        QVERIFY(account);
        folder = standing = QDir::cleanPath(
            QFile::decodeName(account->pw_dir) + QStringLiteral("/.local/share/Quorvel/Quorvel"));
    } else if (kind == u"no account") {
        uid = userWithoutAccount();
        if (uid == 0)
            QSKIP("every user id tried has an account");
        folder = standing = QString();
    } else if (kind == u"file") {
        if (!fromEnvironment)
            QVERIFY(QDir().mkpath(standing));
        standing = folder;
        QFile own(standing);
        QVERIFY(own.open(QIODevice::WriteOnly) && own.write("the author's") == 12);
    } else if (kind == u"below a file") {
        QFile own(standing);
        QVERIFY(own.open(QIODevice::WriteOnly) && own.write("the author's") == 12);
        folder = standing + QStringLiteral("/sub");
    } else if (kind == u"dangling") {
        QVERIFY(QFile::link(outside + QStringLiteral("/gone"), standing));
    } else if (kind == u"no rights") {
        standing = fromEnvironment ? folder : user.data;
        QVERIFY(QDir().mkpath(standing));
    }
    const bool ordinary = kind == u"no rights" || noHome;
    if (ordinary)
        QVERIFY(GiveToOrdinaryUser(root.path(), uid));
    if (kind == u"no rights")
        QVERIFY(QFile::setPermissions(standing,
            fromEnvironment ? QFileDevice::Permissions()
                            : QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    said = said.contains(QStringLiteral("%1")) ? said.arg(standing) : said;
    const QString before = describe(standing);
    const QStringList outsideBefore = everythingIn(outside);
    const QStringList atTheRoot = { QStringLiteral("/.local"), QStringLiteral("/.config") };
    QStringList atTheRootBefore;
    for (const QString &name : atTheRoot)
        atTheRootBefore << describe(name);

    QProcessEnvironment environment
        = drivenEnvironment(fromEnvironment ? folder : QString(), QStringLiteral("ready"));
    user.into(environment);
    if (noHome) {
        for (const char *name :
            { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
            environment.remove(QString::fromLatin1(name));
    }
    putOnDisplay(environment, m_number);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(root.path());
    program.setChildProcessModifier([ordinary, uid] {
        for (int number : { SIGTERM, SIGHUP, SIGINT })
            std::signal(number, SIG_DFL);
        if (ordinary && IsRoot()
            && (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryGroup) != 0
                || ::setuid(uid) != 0))
            ::_exit(125);
    });
    program.start(programPath(), {});
    const auto stop = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    });
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    QString errors;
    QString taken;
    const auto readOutput = [&] {
        errors += QString::fromUtf8(program.readAllStandardError());
        taken += QString::fromUtf8(program.readAllStandardOutput());
    };
    XClient keyboard;
    QString error;
    QVERIFY2(keyboard.connectTo(m_number, &error), qPrintable(error));
    const auto isBox = [](const QString &title) { return title == u"温馨提示"; };
    QList<quint32> box;
    (void)QTest::qWaitFor(
        [&] {
            readOutput();
            box = keyboard.windowsOnShow(isBox);
            return !box.isEmpty() || program.state() == QProcess::NotRunning;
        },
        180000);
    readOutput();
    QVERIFY2(box.size() == 1, qPrintable(errors));
    // Said on standard error as the box shows: the folder, what stands there.
    const QString told = kind == u"no account"
        ? QStringLiteral("quorvel: 找不到用户的主文件夹:")
        : QStringLiteral("quorvel: 程序文件夹%1无法使用:").arg(folder);
    QVERIFY2(errors.contains(told) && errors.section(told, 1).section(u'\n', 0, 0).contains(said),
        qPrintable(errors));
    // Up to here, once.
    if (!said.isEmpty())
        QVERIFY2(errors.count(said) == 1, qPrintable(errors));
    QVERIFY(!taken.contains(QStringLiteral("ready")));
    if (!endWhileBoxUp) {
        QVERIFY(keyboard.press(XClient::kReturn, box.first()));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         readOutput();
                         return taken.contains(QStringLiteral("ready\n"))
                             || program.state() == QProcess::NotRunning;
                     },
                     180000),
            qPrintable(errors));
        QVERIFY(keyboard.windowsOnShow(isBox).isEmpty());
    }
    program.terminate();
    QVERIFY2(program.waitForFinished(60000), qPrintable(errors));
    readOutput();
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
        qPrintable(errors));
    QCOMPARE(errors.count(told), 1);
    // A box nobody answered is written down, where the log would have it.
    if (endWhileBoxUp)
        QVERIFY2(errors.contains(QStringLiteral("quorvel: 程序结束时无人应答，已显示的提示按"))
                && errors.contains(QStringLiteral("温馨提示：程序文件夹%1无法使用").arg(folder)),
            qPrintable(errors));
    // The settings of the program folder could not be stored, and the end
    // says so where it can be read.
    const QString ini = folder + QStringLiteral("/quorvel.ini");
    QVERIFY2(errors.contains(ini), qPrintable(errors));
    QCOMPARE(describe(standing), before);
    QCOMPARE(everythingIn(outside), outsideBefore);
    // No file is left on a full disk, an empty log least of all.
    if (kind == u"full disk")
        QCOMPARE(everythingIn(folder), QStringList());
    QStringList atTheRootAfter;
    for (const QString &name : atTheRoot)
        atTheRootAfter << describe(name);
    QCOMPARE(atTheRootAfter, atTheRootBefore);
    // As installed, the user's settings folder still keeps the layout.
    if (!fromEnvironment && !noHome)
        QVERIFY(QFileInfo(user.config + QStringLiteral("/Quorvel/Quorvel.conf")).isFile());
}

QTEST_GUILESS_MAIN(TestInstalled)
#include "tst_installed.moc"
