#include "app/widgets/mainapp.h"

#include "app/widgets/dbusinterface.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/programend.h"
#include "base/helpers.h"
#include "base/runlog.h"
#include "base/settingsstage.h"
#include "pageview/fineoutline.h"
#include "platform/programfolder.h"
#include "platform/regularfile.h"
#include "ui/htmlconvert.h"
#include "ui/pluginlist.h"
#include "ui/widgets/htmlmessagebox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QSplashScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>

#include <clocale>

namespace {

const char kLocaleVariable[] = "LC_ALL";

// The few texts of Qt's file dialogs that its Chinese translation lacks.
class MissingQtTexts : public QTranslator
{
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char * /*disambiguation*/,
        int /*n*/) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return QString();
        static const QHash<QByteArray, QString> texts { { "Folder", QStringLiteral("文件夹") },
            { "Drive", QStringLiteral("驱动器") } };
        return texts.value(sourceText);
    }
};

// Qt's file dialogs write their history into Qt's settings as each goes,
// and read it as the next is made. Each write is looked at in between
// (SettingsStage::Check): as a file dialog goes, and as any window is made,
// before a dialog's own constructor reads the settings.
class QtSettingsWatch : public QObject
{
public:
    explicit QtSettingsWatch(SettingsStage &stage)
        : m_stage(stage)
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType() && static_cast<QWidget *>(child)->isWindow())
                m_stage.Check();
        } else if (event->type() == QEvent::Show) {
            if (auto *dialog = qobject_cast<QFileDialog *>(watched))
                connect(dialog, &QObject::destroyed, this, &QtSettingsWatch::Check,
                    Qt::UniqueConnection);
        }
        return false;
    }

    void Check() { m_stage.Check(); }

private:
    SettingsStage &m_stage;
};

} // namespace

CChineseSystemLocale::CChineseSystemLocale()
    : m_hadValue(qEnvironmentVariableIsSet(kLocaleVariable))
    , m_value(qgetenv(kLocaleVariable))
{
    qputenv(kLocaleVariable, "zh_CN.UTF-8");
}

void CChineseSystemLocale::Restore()
{
    if (m_restored)
        return;
    m_restored = true;
    if (m_hadValue)
        qputenv(kLocaleVariable, m_value);
    else
        qunsetenv(kLocaleVariable);
    // glibc took the Chinese locale (or, where it is not installed, "C"):
    // it goes back to the author's.
    std::setlocale(LC_ALL, "");
}

CMainApp::CMainApp() = default;

CMainApp::~CMainApp()
{
    // Qt's settings go back where Qt keeps them by itself: the folder of
    // their copies goes with the program.
    m_qtSettingsWatch.reset();
    if (m_qtSettings) {
        m_qtSettings->Store();
        m_qtSettingsHeld.reset();
        for (QSettings::Format format : { QSettings::NativeFormat, QSettings::IniFormat })
            QSettings::setPath(format, QSettings::UserScope,
                QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }
    // A run that follows in this process reads every settings file afresh.
    SettingsStage::ForgetFilesNotRead();
    // Qt's texts and the locale go with the program, as they came with it.
    if (m_missingQtTexts)
        QLocale::setDefault(m_localeBefore);
}

QString CMainApp::ProjectPathFromArguments(const QStringList &arguments)
{
    QString path = arguments.mid(1).join(u' ');
    if (path.size() >= 2 && path.startsWith(u'"') && path.endsWith(u'"'))
        path = path.mid(1, path.size() - 2);
    return path;
}

QString CMainApp::QtTranslationsFile()
{
    return JoinPath(
        QLibraryInfo::path(QLibraryInfo::TranslationsPath), QStringLiteral("qtbase_zh_CN.qm"));
}

bool CMainApp::InitInstance(const QStringList &arguments)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QCoreApplication::setApplicationName(QStringLiteral("Quorvel"));
    InitCoreResources();
    // Qt's standard folders, and the program folder among them, are below
    // the user's home: without $HOME they would be in the root folder.
    UseAccountHomeWhereUnset();
    // The default data files (style names, book options) wherever the
    // program folder is; the author's own files stay as they are. A disk
    // without room for them is a program folder that keeps nothing, found
    // here, before anything else is written there.
    QStringList seedProblems;
    const bool seeded
        = !ProgramFolderProblem().isEmpty() || SeedProgramFolderAtStart(&seedProblems);
    // A program folder that cannot keep anything is said first, on standard
    // error, since the run log lives in it, and in a box once the frame
    // runs; the log is not tried for it. The program runs all the same;
    // what it would store there is lost, and each loss is told.
    const QString folderProblem = ProgramFolderProblem();
    if (!folderProblem.isEmpty())
        WriteStandardErrorLine(folderProblem);
    // Qt's own settings (the file dialogs' history) stay where Qt keeps
    // them, in the user's settings folder, unless the program folder is
    // named by $QUORVEL_HOME: then nothing goes to the user's profile. Either
    // way Qt works on a copy in a folder of this run, taken and given back
    // the checked way (settingsstage.h), since it would wait on whatever
    // stands at their names. The folders of killed runs go first.
    SettingsStage::RemoveStagesOfEndedRuns();
    m_qtSettings = std::make_unique<SettingsStage>();
    QString qtSettingsFile;
    if (IsProgramFolderFromEnvironment()) {
        qtSettingsFile = GetProgramFolder() + QStringLiteral("QtProject.conf");
        m_qtSettings->Take(qtSettingsFile, ProgramWriteFolder());
    } else {
        const QString settings
            = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        qtSettingsFile = settings + QStringLiteral("/QtProject.conf");
        m_qtSettings->Take(qtSettingsFile, WriteFolder(settings, QStringLiteral("设置文件夹")));
    }
    for (QSettings::Format format : { QSettings::NativeFormat, QSettings::IniFormat })
        QSettings::setPath(format, QSettings::UserScope, m_qtSettings->Folder());
    // What Qt holds of its own settings, held all the run: the file dialogs'
    // settings write into it and Qt writes the copy for them, saying nothing
    // of a write that found no room. The stage compares the copy with it
    // before the copy goes back.
    m_qtSettingsHeld
        = std::make_unique<QSettings>(QSettings::UserScope, QStringLiteral("QtProject"));
    m_qtSettingsHeld->setFallbacksEnabled(false);
    m_qtSettings->Hold(m_qtSettingsHeld->fileName(), m_qtSettingsHeld.get());
    if (qApp)
        m_qtSettingsWatch = std::make_unique<QtSettingsWatch>(*m_qtSettings);
    QStringList setAside;
    if (folderProblem.isEmpty()) {
        // Each reason a default could not be written is said once, in one
        // line.
        const QString notAll = QStringLiteral("程序文件夹%1中的默认数据文件无法全部写入")
                                   .arg(QDir::toNativeSeparators(GetProgramFolder()));
        if (!seeded && seedProblems.isEmpty())
            WriteMonthlyLog(notAll);
        for (const QString &why : std::as_const(seedProblems))
            WriteMonthlyLog(notAll + u':' + why);
        // Settings saves of a killed program leave their temporary files
        // here; they would pile up from run to run. The old content a save
        // set aside when the program ended is the author's: it stays, and
        // the author is told where it is.
        for (const QString &why : RemoveProgramFolderLeftovers(GetProgramFolder(), &setAside))
            WriteMonthlyLog(why);
        for (const QString &line : std::as_const(setAside))
            WriteMonthlyLog(line);
    }

    // The program speaks Chinese whatever the desktop's language: Qt's own
    // dialogs and buttons too, and the texts Qt takes from the locale (file
    // types). Without the translations they stay English.
    m_localeBefore = QLocale();
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    m_missingQtTexts = std::make_unique<MissingQtTexts>();
    QCoreApplication::installTranslator(m_missingQtTexts.get());
    m_qtTranslator = std::make_unique<QTranslator>();
    if (m_qtTranslator->load(QtTranslationsFile())) {
        QCoreApplication::installTranslator(m_qtTranslator.get());
    } else {
        WriteMonthlyLog(QStringLiteral("Qt的中文翻译%1无法读取，Qt的对话框将显示英文")
                            .arg(QtTranslationsFile()));
        m_qtTranslator.reset();
    }

    // The skin: an optional style sheet beside the program's files.
    RegularFile skin(GetProgramFolder() + QStringLiteral("blue.qss"));
    if (qApp && skin.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));

    // The fine outline reads luminance through tables built once.
    InitYuvTables();

    // The updater runs at every start when it is there; its absence changes
    // nothing.
    const QString updater = JoinPath(GetProgramFolder(), QStringLiteral("Updater"));
    if (QFileInfo(updater).isExecutable())
        QProcess::startDetached(updater, {});

    // The plug-ins of the plug-in folder are taken stock of by their
    // metadata; none of their code is loaded or run.
    InitialisePlugIns(PluginFolder());
    m_frame = std::make_unique<CMainFrame>();
    if (!m_frame->OnCreate()) {
        m_frame.reset();
        CHtmlMessageBox box;
        box.ShowMessage(QStringLiteral("打开主窗口失败，请告知软件开发者"), MB_OK, nullptr,
            QStringLiteral("提示"));
        return false;
    }
    m_frame->AddStoreForNextRun(qtSettingsFile, [stage = m_qtSettings.get()] {
        QStringList problems;
        stage->Store(&problems);
        return problems.join(u'\n');
    });
    auto *bus = new CDBusInterface(m_frame.get());
    bus->Register();
    // The session's end, a quit event and the signals end in the frame's
    // one end.
    new CProgramEnd(*m_frame);

    const QString project = ProjectPathFromArguments(arguments);
    if (arguments.size() > 1)
        m_frame->OpenProjectAsync(project);
    // Without a window manager "maximised" means nothing: start at the size
    // of the screen all the same.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        m_frame->setGeometry(screen->availableGeometry());
    m_frame->showMaximized();
    if (QSplashScreen *splash = m_frame->Splash(); splash && splash->isVisible())
        splash->raise(); // stays above the frame until timer 2034 ends it
    // Over the frame once it runs: an end that comes first (a signal) finds
    // no box to wait for, and the box it would have been is written down.
    if (!folderProblem.isEmpty()) {
        QTimer::singleShot(0, m_frame.get(), [frame = m_frame.get(), folderProblem] {
            frame->TellAfterJob(kWarmTipCaption, folderProblem, false, MB_OK | MB_ICONEXCLAMATION,
                [&] { return ShowWarning(HtmlEscape(folderProblem), frame); });
        });
    } else if (!setAside.isEmpty()) {
        // Every old content in one box, as a project's are at its opening.
        const QString text = setAside.join(u'\n');
        QTimer::singleShot(0, m_frame.get(), [frame = m_frame.get(), text] {
            frame->TellAfterJob(kWarmTipCaption, text, false, MB_OK | MB_ICONEXCLAMATION,
                [&] { return ShowWarning(HtmlEscape(text).replace(u'\n', "<br>"), frame); });
        });
    }
    return true;
}

int CMainApp::ExitInstance(int code)
{
    // What the program holds goes here, while main() still runs: the frame
    // with its worker (the job ends first), its files, the player and the
    // audio device. Nothing is left for the objects of static lifetime,
    // which die in the order the program was linked in.
    m_frame.reset();
    return code;
}
