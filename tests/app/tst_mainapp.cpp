// The program as it starts: Qt's own texts in Chinese, and the frame's menus
// and status bar with the texts and sizes of the Windows program.

#include "helper_boxup.h"
#include "helper_buttons.h"
#include "helper_frame.h"
#include "helper_nonfiles.h"
#include "helper_otherinstance.h"
#include "helper_standarderror.h"
#include "platform/helper_ordinaryuser.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/mainapp.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/playlistcontroller.h"
#include "base/inifile.h"
#include "base/runlog.h"
#include "platform/codec.h"
#include "platform/programfolder.h"
#include "platform/savefile.h"
#include "ui/messageboxflags.h"
#include "ui/playlist.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Should the program still wait on the named pipe at path when the limit is
// reached, a writer comes and goes, so that the program goes on and the test
// fails instead of waiting for ever. Ends the moment the program returns.
class PipeRelease
{
public:
    PipeRelease(const QString &path, std::chrono::seconds limit)
        : m_thread([this, name = QFile::encodeName(path), limit] {
            std::unique_lock lock(m_mutex);
            if (m_ended.wait_for(lock, limit, [this] { return m_done; }))
                return;
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            m_released = fd >= 0;
            if (fd >= 0)
                ::close(fd);
        })
    { }
    ~PipeRelease() { Done(); }
    // The program returned; true when it did without being released.
    bool Done()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return !m_released;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    bool m_released = false;
    std::thread m_thread;
};

// Shows one of Qt's file dialogs in folder and accepts it, as Qt's dialogs
// of the program are used: Qt notes the folder among its own settings.
bool useFileDialog(QWidget *parent, const QString &folder)
{
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDirectory(folder);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return false;
    static_cast<QDialog &>(dialog).accept();
    return true;
}

} // namespace

class TestMainApp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void qtDialogsSpeakChinese();
    void fileMenuTexts();
    void statusPanesOf177Pixels();
    void programFolderKeepsQtSettings();
    void settingsThatAreNoFiles_data();
    void settingsThatAreNoFiles();
    void playlistThatCannotBeReadIsKept();
    void anotherProgramsLockFileStays();
    void ownFilesAreReplacedByTheOneRule_data();
    void ownFilesAreReplacedByTheOneRule();
    void seedsDefaultDataFiles();
    void oddThingsWhereFilesBelong_data();
    void oddThingsWhereFilesBelong();
    void startClearsLeftoversOfKilledSaves_data();
    void startClearsLeftoversOfKilledSaves();
    void commandLineBookComesToFront();
    void unusableProgramFolderIsTold_data();
    void unusableProgramFolderIsTold();
    void unwritableSeededFolderIsToldOnce();

private:
    CMainFrame *start(const QStringList &arguments = { QStringLiteral("quorvel") });
    void startUseAndEnd(bool firstStart = false);
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_profile;
    std::unique_ptr<CMainApp> m_app;
};

void TestMainApp::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_profile = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid() && m_profile->isValid());
    useFreshProgramFolder(m_home->path(), m_profile->path());
}

void TestMainApp::cleanup()
{
    if (m_app) {
        if (CMainFrame *frame = m_app->MainFrame())
            frame->close();
        m_app->ExitInstance(0);
    }
    m_app.reset();
    ResetApplicationState();
}

CMainFrame *TestMainApp::start(const QStringList &arguments)
{
    m_app = std::make_unique<CMainApp>();
    if (!m_app->InitInstance(arguments))
        return nullptr;
    CMainFrame *frame = m_app->MainFrame();
    return QTest::qWaitForWindowExposed(frame) ? frame : nullptr;
}

// A start, by default not the first (the stored layout is read as the
// program starts, and stored as it ends), one of Qt's file dialogs used (Qt
// keeps their history in QtProject.conf), and the end.
void TestMainApp::startUseAndEnd(bool firstStart)
{
    if (!firstStart) {
        QFile ini(m_home->filePath(QStringLiteral("quorvel.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        QVERIFY(ini.write(cp936::encode(QStringLiteral("[设置]\r\nFirst=No\r\n"))) > 0);
    }
    CMainFrame *frame = start();
    QVERIFY(frame);
    QVERIFY(useFileDialog(frame, m_home->path()));
    // The playlist changes too: the close has it to store.
    QVERIFY(frame->Playlist()->List()->AddPlaylistRow(
        QStringLiteral("a"), m_home->filePath(QStringLiteral("a.mp3"))));
    // What the end could not store (a layout file that leads out of the
    // program folder) is told in a box, answered here.
    ButtonAnswerer endsBox;
    QVERIFY(frame->close());
    m_app->ExitInstance(0);
    m_app.reset();
}

void TestMainApp::qtDialogsSpeakChinese()
{
    QVERIFY2(QFile::exists(CMainApp::QtTranslationsFile()),
        "Qt's translations are missing: scripts/deps.sh installs qt6-translations-l10n");
    {
        QDialogButtonBox before(QDialogButtonBox::Cancel);
        QCOMPARE(
            before.button(QDialogButtonBox::Cancel)->text().remove(u'&'), QStringLiteral("Cancel"));
    }
    QVERIFY(start());
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text().remove(u'&'), QStringLiteral("确定"));
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text().remove(u'&'), QStringLiteral("取消"));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Open"), QStringLiteral("打开"));
    // File types as the locale names them, and a folder.
    QTemporaryDir files;
    QVERIFY(QDir(files.path()).mkdir(QStringLiteral("sub")));
    QFile text(files.filePath(QStringLiteral("a.txt")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.close();
    // The type column of the file dialogs' model for the folder and the file.
    const auto types = [&files](const QStringList &expected) {
        QFileSystemModel model;
        model.setRootPath(files.path());
        const auto shown = [&] {
            QStringList texts;
            for (const QString &name : { QStringLiteral("sub"), QStringLiteral("a.txt") })
                texts << model.index(files.filePath(name), 2).data().toString();
            return texts;
        };
        QTRY_COMPARE(shown(), expected);
    };
    types({ QStringLiteral("文件夹"), QStringLiteral("纯文本文档") });
    if (QTest::currentTestFailed())
        return;

    // Exit takes them away with the program.
    m_app->MainFrame()->close();
    m_app.reset();
    QDialogButtonBox after(QDialogButtonBox::Cancel);
    QCOMPARE(after.button(QDialogButtonBox::Cancel)->text().remove(u'&'), QStringLiteral("Cancel"));
    types({ QStringLiteral("Folder"), QStringLiteral("plain text document") });
}

void TestMainApp::fileMenuTexts()
{
    CMainFrame *frame = start();
    QVERIFY(frame);
    QMenu *file = frame->menuBar()->actions().at(0)->menu();
    QVERIFY(file);
    // The popup of the recent projects, in front of its clear command.
    QMenu *recent = nullptr;
    for (QAction *a : file->actions()) {
        if (a->menu() && a->menu()->title() == QStringLiteral("最近打开文件"))
            recent = a->menu();
    }
    QVERIFY(recent);
    QVERIFY(recent->actions().contains(frame->Action(Cmd::RecentClear)));
    QCOMPARE(frame->Action(Cmd::RecentClear)->text(), QStringLiteral("清除最近打开文件"));
    // An ASCII opening and a full-width closing parenthesis, as the Windows
    // program has them.
    QCOMPARE(frame->Action(32898)->text(), QString::fromUtf16(u"多国语言设置(&M\uFF09"));
    QVERIFY(file->actions().contains(frame->Action(32898)));
}

void TestMainApp::statusPanesOf177Pixels()
{
    CMainFrame *frame = start();
    QVERIFY(frame);
    QList<QLabel *> panes;
    for (const StatusPane &p : StatusPanes())
        panes << frame->statusBar()->findChild<QLabel *>(QStringLiteral("indicator%1").arg(p.id));
    QCOMPARE(panes.size(), 9);
    QVERIFY(!panes.contains(nullptr));

    // Room for all nine: each is 177 pixels wide, whatever its text.
    frame->showNormal();
    frame->resize(1800, 700);
    QTRY_COMPARE(frame->statusBar()->width(), 1800);
    for (QLabel *pane : std::as_const(panes))
        QTRY_COMPARE(pane->width(), 177);
    frame->SetStatusText(Indicator::Message, QString(80, u'长'));
    QTest::qWait(50);
    QCOMPARE(panes.at(5)->width(), 177);

    // A window narrower than nine panes: they share what there is, all in
    // sight, and the window does not grow past its size.
    frame->resize(900, 700);
    QTRY_COMPARE(frame->width(), 900);
    QTRY_VERIFY(panes.last()->geometry().right() <= frame->statusBar()->width());
    for (QLabel *pane : std::as_const(panes)) {
        QVERIFY(pane->isVisible());
        QVERIFY(pane->width() < 177 && pane->width() >= 40);
    }
}

void TestMainApp::programFolderKeepsQtSettings()
{
    // m_profile stands for the user's own settings folder.
    CMainFrame *frame = start();
    QVERIFY(frame);
    // Qt's file dialogs keep their history among the user's settings.
    QVERIFY(useFileDialog(frame, m_home->path()));
    QSettings qtOwn(QSettings::UserScope, QStringLiteral("QtProject"));
    qtOwn.setValue(QStringLiteral("probe"), 1);
    qtOwn.sync();
    QVERIFY(frame->close());
    QCOMPARE(
        QDir(m_profile->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList());
    QVERIFY(QFile::exists(m_home->filePath(QStringLiteral("QtProject.conf"))));
    QVERIFY(QFile::exists(m_home->filePath(QStringLiteral("Quorvel.conf"))));
}

void TestMainApp::settingsThatAreNoFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    for (const char *name :
        { "Quorvel.conf", "QtProject.conf", "Quorvel.conf.lock", "我的播放列表.kpl" }) {
        for (const char *kind : { "named pipe", "socket", "folder", "link to a named pipe" })
            QTest::addRow("%s at %s", kind, name)
                << QString::fromUtf8(name) << QString::fromLatin1(kind);
    }
    // Said as the settings files say it, not as a playlist that is missing.
    QTest::newRow("dangling link at 我的播放列表.kpl")
        << QStringLiteral("我的播放列表.kpl") << QStringLiteral("dangling link");
}

// Qt's settings files and the playlist in the program folder: what is no
// file there (a named pipe nobody writes into above all) holds neither the
// start, nor a file dialog, nor the end. It stays as it is, and the monthly
// log names it; everything else is stored as ever.
void TestMainApp::settingsThatAreNoFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    const QString path = m_home->filePath(name);
    QTemporaryDir elsewhere;
    const QString pipe = elsewhere.filePath(QStringLiteral("pipe"));
    bool made = false;
    if (kind == u"named pipe")
        made = MakeNonFile(NonFile::Fifo, path);
    else if (kind == u"socket")
        made = MakeNonFile(NonFile::Socket, path);
    else if (kind == u"folder")
        made = QDir().mkdir(path);
    else if (kind == u"dangling link")
        made = QFile::link(pipe, path);
    else
        made = MakeNonFile(NonFile::Fifo, pipe) && QFile::link(pipe, path);
    QVERIFY2(made, strerror(errno));
    const unsigned type = TypeAt(path);
    startUseAndEnd();
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(TypeAt(path), type);
    if (kind == u"link to a named pipe")
        QCOMPARE(TypeAt(pipe), unsigned(S_IFIFO));
    QFile log(MonthlyLogPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    QVERIFY2(logged.contains(path + QStringLiteral(" 是")), qPrintable(logged));
    if (kind == u"dangling link") {
        QVERIFY2(logged.contains(path + QStringLiteral(" 是一个链接，它指向的文件不存在")),
            qPrintable(logged));
        QVERIFY(!QFileInfo::exists(pipe));
    }
    // The other files are stored as ever.
    for (const QString &other : { QStringLiteral("Quorvel.conf"), QStringLiteral("QtProject.conf"),
             QStringLiteral("我的播放列表.kpl") }) {
        if (name != other)
            QVERIFY2(QFileInfo(m_home->filePath(other)).isFile(), qPrintable(other));
    }
}

// A file at the playlist's name that is no playlist (the author's own, or
// one of a newer version) is not written over at the end: the list shown
// was not read from it.
void TestMainApp::playlistThatCannotBeReadIsKept()
{
    const QString path = m_home->filePath(QStringLiteral("我的播放列表.kpl"));
    const QByteArray own = "not a playlist at all";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(own) == own.size());
    }
    CMainFrame *frame = start();
    QVERIFY(frame);
    QVERIFY(frame->close());
    m_app->ExitInstance(0);
    m_app.reset();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), own);
    QFile log(MonthlyLogPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    QVERIFY2(logged.contains(path) && logged.contains(QStringLiteral("不是播放列表文件")),
        qPrintable(logged));
}

// Qt would wait on a lock file it did not make, and delete it once it
// looked old: the program makes none beside its layout, and leaves a file
// of that name as it is.
void TestMainApp::anotherProgramsLockFileStays()
{
    const QString path = m_home->filePath(QStringLiteral("Quorvel.conf.lock"));
    const QByteArray own = "12345\nanother program\n";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(own) == own.size());
    }
    CMainFrame *frame = start();
    QVERIFY(frame);
    QVERIFY(frame->close());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), own);
    QSettings layout(m_home->filePath(QStringLiteral("Quorvel.conf")), QSettings::IniFormat);
    QVERIFY(!layout.value(QStringLiteral("MultiPaneCtrl/State")).toByteArray().isEmpty());
}

void TestMainApp::ownFilesAreReplacedByTheOneRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("said");
    for (const char *name : { "我的播放列表.kpl", "Quorvel.conf", "QtProject.conf" }) {
        QTest::addRow("a link out of the program folder at %s", name)
            << QString::fromUtf8(name) << "link out" << QStringLiteral("程序文件夹之外");
        QTest::addRow("a read-only file at %s", name)
            << QString::fromUtf8(name) << "read-only" << QStringLiteral("只读");
    }
}

// The playlist, the layout and Qt's own settings written at the end keep
// the rule of every save: a link that leads out of the program folder, and
// a read-only file, are not replaced, and the monthly log says why.
void TestMainApp::ownFilesAreReplacedByTheOneRule()
{
    QFETCH(QString, name);
    QFETCH(QString, what);
    QFETCH(QString, said);
    const QString path = m_home->filePath(name);
    QTemporaryDir elsewhere;
    const QString real = what == u"link out" ? elsewhere.filePath(QStringLiteral("file")) : path;
    const QByteArray bytes = name.endsWith(u".kpl") ? PlaylistFileBytes(CPlaylist())
                                                    : QByteArray("[General]\nmine=1\n");
    {
        QFile file(real);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    if (what == u"link out")
        QVERIFY(QFile::link(real, path));
    else
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);

    struct stat before;
    QVERIFY(::stat(QFile::encodeName(real).constData(), &before) == 0);

    startUseAndEnd(true);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(QFileInfo(path).isSymLink(), what == u"link out");
    // The very file that was there, as it was.
    struct stat after;
    QVERIFY(::stat(QFile::encodeName(real).constData(), &after) == 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QFile file(real);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
    QFile log(MonthlyLogPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    QVERIFY2(logged.contains(path) && logged.contains(said), qPrintable(logged));
    // Tried and told once.
    const QStringList lines = logged.split(u'\n');
    QCOMPARE(std::count_if(lines.begin(), lines.end(),
                 [&said](const QString &line) { return line.contains(said); }),
        1);
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files),
        what == u"link out" ? QStringList { QStringLiteral("file") } : QStringList());
}

void TestMainApp::seedsDefaultDataFiles()
{
    // The author's own book options are kept.
    QVERIFY(QDir(m_home->path()).mkpath(QStringLiteral("zev")));
    const QByteArray own = cp936::encode(QStringLiteral("[年级]\r\n一年级=1\r\n"));
    const QString options = m_home->filePath(QStringLiteral("zev/书本选项.ini"));
    {
        QFile file(options);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(own);
    }
    QVERIFY(start());
    QFile kept(options);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), own);

    // Every pane style 0 to 12 has its name, the default 4 among them.
    const CIniFile ui(m_home->filePath(QStringLiteral("zev/UI.ini")));
    QStringList names;
    for (int i = 0; !ui.GetEntryName(QStringLiteral("Style"), i).isEmpty(); ++i)
        names << ui.GetEntryName(QStringLiteral("Style"), i);
    QCOMPARE(names.size(), 13);
    QCOMPARE(names.first(), QStringLiteral("默认"));
    QVERIFY(QFile::exists(m_home->filePath(QStringLiteral("zev/词性分类表.ini"))));
}

void TestMainApp::oddThingsWhereFilesBelong_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    // What the one line of the log that names it says; "" where nothing is
    // refused (a link to a file is read, wherever it leads).
    QTest::addColumn<QString>("said");
    const QString pipe = QStringLiteral("命名管道");
    const QString device = QStringLiteral("字符设备");
    const QString folder = QStringLiteral("文件夹，");
    const QString out = QStringLiteral("程序文件夹之外");
    // The lock of a folder that looks like a stage of a run that ended.
    const QString held = QStringLiteral("quorvel-settings-odd001/.held");
    const QString link = QStringLiteral("一个链接");
    QTest::newRow("named pipe at a stage's lock") << held << "fifo" << pipe;
    QTest::newRow("link to a device at a stage's lock") << held << "device" << link;
    QTest::newRow("dangling link at a stage's lock") << held << "dangling" << link;
    QTest::newRow("link out at a stage's lock") << held << "link out" << link;
    QTest::newRow("folder at a stage's lock") << held << "folder" << folder;
    for (const char *seeded : { "zev/UI.ini", "Config/README.txt" }) {
        const QString name = QString::fromUtf8(seeded);
        QTest::addRow("named pipe at %s", seeded) << name << "fifo" << pipe;
        QTest::addRow("link to a device at %s", seeded) << name << "device" << device;
        QTest::addRow("dangling link out at %s", seeded) << name << "dangling" << out;
        QTest::addRow("link out at %s", seeded) << name << "link out" << QString();
        QTest::addRow("folder at %s", seeded) << name << "folder" << folder;
    }
    // The folder of the seeded files itself: what stands there is said
    // once, not once for each file it should hold; a link as a link, with
    // where it leads (%1 the file outside).
    const QString zev = QStringLiteral("zev");
    QTest::newRow("named pipe at zev") << zev << "fifo" << pipe;
    QTest::newRow("file at zev") << zev << "file" << QStringLiteral("是一个文件，不是文件夹");
    QTest::newRow("link to a device at zev")
        << zev << "device" << QStringLiteral("zev 是一个链接，它指向的/dev/null 是一个字符设备");
    QTest::newRow("dangling link out at zev")
        << zev << "dangling" << QStringLiteral("zev 是一个链接，它指向的%1 不存在");
    QTest::newRow("link out to a file at zev")
        << zev << "link out" << QStringLiteral("zev 是一个链接，它指向的%1 是一个文件，");
    for (const char *conf : { "Quorvel.conf", "QtProject.conf" }) {
        const QString name = QString::fromUtf8(conf);
        QTest::addRow("named pipe at %s", conf) << name << "fifo" << pipe;
        QTest::addRow("link to a device at %s", conf) << name << "device" << device;
        QTest::addRow("dangling link out at %s", conf)
            << name << "dangling" << QStringLiteral("无法读取");
        QTest::addRow("link out at %s", conf) << name << "link out" << out;
        QTest::addRow("folder at %s", conf) << name << "folder" << folder;
    }
}

// Something that is no file where one of the program's own files belongs
// (a named pipe, a device behind a link, a link out of the program folder
// or one that leads nowhere, a folder) holds no start and no end: it is
// never opened waiting, never followed out, never written through, and
// nothing is made where a link points outside. The monthly log names it in
// one line, though the program looks at it more than once.
void TestMainApp::oddThingsWhereFilesBelong()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, said);
    const QString path = m_home->filePath(name);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString elsewhere = outside.filePath(QStringLiteral("file"));
    bool made = false;
    if (kind == u"fifo") {
        made = MakeNonFile(NonFile::Fifo, path);
    } else if (kind == u"device") {
        made = QFile::link(QStringLiteral("/dev/null"), path);
    } else if (kind == u"dangling") {
        made = QFile::link(elsewhere, path);
    } else if (kind == u"link out") {
        QFile file(elsewhere);
        made = file.open(QIODevice::WriteOnly) && file.write("[General]\nmine=1\n") > 0;
        made = made && QFile::link(elsewhere, path);
    } else if (kind == u"file") {
        QFile file(path);
        made = file.open(QIODevice::WriteOnly) && file.write("the author's") > 0;
    } else {
        made = QDir().mkdir(path);
    }
    QVERIFY2(made, strerror(errno));
    if (said.contains(QStringLiteral("%1")))
        said = said.arg(elsewhere);
    const unsigned type = TypeAt(path);
    const QStringList outsideBefore = QDir(outside.path()).entryList(QDir::Files);
    {
        PipeRelease release(path, std::chrono::seconds(120));
        startUseAndEnd();
        QVERIFY2(release.Done(), "the program waited on the named pipe");
        if (QTest::currentTestFailed())
            return;
    }

    QCOMPARE(TypeAt(path), type);
    QCOMPARE(QDir(outside.path()).entryList(QDir::Files), outsideBefore);
    if (kind == u"link out")
        QCOMPARE(QFileInfo(elsewhere).size(), qint64(17));
    // No log at all where nothing was said.
    QFile log(MonthlyLogPath());
    const QStringList lines = log.open(QIODevice::ReadOnly)
        ? QString::fromUtf8(log.readAll()).split(u'\n')
        : QStringList();
    const QString shown = QDir::toNativeSeparators(path);
    QStringList naming;
    for (const QString &line : lines) {
        if (line.contains(shown))
            naming << line;
    }
    if (said.isEmpty()) {
        QVERIFY2(naming.isEmpty(), qPrintable(naming.join(u'\n')));
    } else {
        QCOMPARE(naming.size(), 1);
        QVERIFY2(naming.first().contains(said), qPrintable(naming.first()));
    }
}

void TestMainApp::startClearsLeftoversOfKilledSaves_data()
{
    QTest::addColumn<bool>("linkedConfig");
    QTest::newRow("Config a folder") << false;
    QTest::newRow("Config a link to the author's own folder") << true;
}

// What killed saves left goes as the program starts, in Config/ also when it
// is a link; a save that another instance is making meanwhile lands.
void TestMainApp::startClearsLeftoversOfKilledSaves()
{
    QFETCH(bool, linkedConfig);
    const QDir home(m_home->path());
    QTemporaryDir outside;
    if (linkedConfig) {
        QVERIFY(QDir(outside.path()).mkpath(QStringLiteral("config")));
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("config")), home.filePath("Config")));
    } else {
        QVERIFY(home.mkpath(QStringLiteral("Config")));
    }
    const QString settings = home.filePath(QStringLiteral("Config/settings.ini"));
    std::unique_ptr<ContainedSaveFile> save;
    OtherInstance other([&](int step) {
        if (step == 1) {
            save = std::make_unique<ContainedSaveFile>(settings, QString());
            return save->open() && save->write("[new]\r\n");
        }
        return save->commit();
    });
    QVERIFY(other.started());
    QVERIFY(other.run(1));

    const QString target = outside.filePath(QStringLiteral("target.quorvel-Ab12Cd.tmp"));
    const QStringList leftovers = { QStringLiteral("quorvel.ini.quorvel-Ab12Cd.tmp"),
        QStringLiteral("Config/keybind.kbd.quorvel-zz99ZZ.tmp") };
    // The author's own files, and a link that only looks like a leftover;
    // and the saves of a project that another instance may be writing.
    const QStringList kept = { QStringLiteral("notes.tmp"), QStringLiteral("a.quorvel-x.tmp"),
        QStringLiteral("Prj/demo/book.ini.quorvel-Ab12Cd.tmp"),
        QStringLiteral("Prj/demo/oliFile/p001.oli.quorvel-Cd34Ef.tmp") };
    QVERIFY(home.mkpath(QStringLiteral("Prj/demo/oliFile")));
    for (const QString &name : leftovers + kept + QStringList { target }) {
        QFile file(QDir::isAbsolutePath(name) ? name : home.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString link = home.filePath(QStringLiteral("link.quorvel-Qq11Qq.tmp"));
    QVERIFY(QFile::link(target, link));
    QVERIFY(start());
    for (const QString &name : leftovers)
        QVERIFY2(!QFileInfo::exists(home.filePath(name)), qPrintable(name));
    for (const QString &name : kept)
        QVERIFY2(QFileInfo::exists(home.filePath(name)), qPrintable(name));
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo::exists(target));
    QVERIFY(other.run(2));
    QFile saved(settings);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("[new]\r\n"));
}

void TestMainApp::commandLineBookComesToFront()
{
    const QString book = QuorvelTest::sourcePath(u"/fuzz/corpus/bookviewer/learning.tia");
    CMainFrame *frame = start({ QStringLiteral("quorvel"), book });
    QVERIFY(frame);
    QTRY_VERIFY(IsPaneInFront(frame, Pane::BookTree));
}

void TestMainApp::unusableProgramFolderIsTold_data()
{
    QTest::addColumn<QString>("kind"); // what stands at QUORVEL_HOME
    QTest::addColumn<QString>("said"); // %1: QUORVEL_HOME
    QTest::newRow("a file") << "file" << QStringLiteral("%1 是一个文件，不是文件夹");
    QTest::newRow("a named pipe") << "fifo"
                                  << QStringLiteral("%1 是一个命名管道(FIFO)，不是文件夹");
    // A link is named as a link, with what stands where it leads.
    QTest::newRow("a link to a device")
        << "device"
        << QStringLiteral("%1 是一个链接，它指向的/dev/null 是一个字符设备，不是文件夹");
    QTest::newRow("a link to nothing")
        << "dangling" << QStringLiteral("%1 是一个链接，它指向的文件不存在");
}

// A program folder nothing can be kept in is told as the program starts, in
// a box over the frame and in the same words on standard error (the run log
// lives in that folder); the frame runs all the same. An end that asks
// nothing, which shows no box, says on standard error what it could not
// store. What stands there stays as it is.
void TestMainApp::unusableProgramFolderIsTold()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString home = root.filePath(QStringLiteral("qhome"));
    bool made = false;
    if (kind == u"file") {
        QFile file(home);
        made = file.open(QIODevice::WriteOnly) && file.write("the author's") == 12;
    } else if (kind == u"fifo") {
        made = MakeNonFile(NonFile::Fifo, home);
    } else if (kind == u"device") {
        made = QFile::link(QStringLiteral("/dev/null"), home);
    } else {
        made = QFile::link(root.filePath(QStringLiteral("gone")), home);
    }
    QVERIFY2(made, strerror(errno));
    const unsigned type = TypeAt(home);
    qputenv("QUORVEL_HOME", QFile::encodeName(home));
    ResetProgramFolder();
    const QString problem = QStringLiteral("程序文件夹%1无法使用:%2。").arg(home, said.arg(home));

    CapturedStandardError captured(root.filePath(QStringLiteral("stderr")));
    QVERIFY(captured.IsCapturing());
    QString shown;
    WhenBoxUp box(QStringLiteral("程序文件夹"), [&shown] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        shown = dialog->findChild<QLabel *>(QStringLiteral("text"))->text();
        dialog->done(IDOK);
    });
    CMainFrame *frame = start();
    QVERIFY(frame);
    QTRY_VERIFY(box.happened);
    QVERIFY2(shown.contains(problem) && shown.contains(QStringLiteral("程序照常运行")),
        qPrintable(shown));
    QVERIFY(frame->isVisible());
    QVERIFY(frame->EndProgram(CMainFrame::EndQuestions::None));
    m_app->ExitInstance(0);
    m_app.reset();
    const QString errors = captured.Text();
    QCOMPARE(errors.count(QStringLiteral("quorvel: ") + problem), 1);
    // The settings and the layout, which it would keep, are not stored.
    for (const QString &name : { QStringLiteral("quorvel.ini"), QStringLiteral("Quorvel.conf") })
        QVERIFY2(errors.contains(home + u'/' + name), qPrintable(errors));
    QCOMPARE(TypeAt(home), type);
    QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
        QStringList({ QStringLiteral("qhome"), QStringLiteral("stderr") }));
}

// The default data files of a folder nothing can be written in are said to
// be missing once, not once for each of them. As an ordinary user: root
// writes whatever the mode says.
void TestMainApp::unwritableSeededFolderIsToldOnce()
{
    const QString zev = m_home->filePath(QStringLiteral("zev"));
    QVERIFY(QDir().mkpath(zev));
    QVERIFY(GiveToOrdinaryUser(m_home->path()));
    QVERIFY(QFile::setPermissions(zev, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString seeded = RunAsOrdinaryUser([this] {
        QStringList problems;
        SeedProgramFolder(m_home->path(), &problems);
        return problems.join(u'\n');
    });
    QCOMPARE(seeded,
        QStringLiteral("文件夹%1无法写入(没有写入的权限)，其中的默认数据文件没有写入").arg(zev));
    QVERIFY(QDir(zev).isEmpty());
    QVERIFY(QFileInfo::exists(m_home->filePath(QStringLiteral("Config/README.txt"))));
}

// The project's hold on its folder ends with the program, before main()
// returns, and not with the objects of static lifetime.
QTEST_MAIN(TestMainApp)
#include "tst_mainapp.moc"
