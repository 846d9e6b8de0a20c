/*
 * Lets the author parse a script into an editable list, search it, check it and write it out as a
 * .script file. A parse or save-as runs as a Job on a worker thread; the Job carries input and
 * result, and finishWorker brings the result into the dialog on the GUI thread. m_strParsedPath
 * names the file the rows came from, m_strScriptPath the one that plain save and the dictionary
 * use. Browsing can make the two differ, and the author is then asked before the rows go
 * elsewhere. Plain save runs without a worker.
 */
#include "script/widgets/scriptdialog.h"

#include "base/boxlines.h"
#include "base/helpers.h"
#include "base/runlog.h"
#include "platform/savefile.h"
#include "platform/sinks.h"
#include "platform/writetarget.h"
#include "script/reasonlines.h"
#include "script/scriptdialogmodel.h"
#include "script/widgets/scriptcheckdlg.h"
#include "script/widgets/scriptfinddlg.h"
#include "ui/messageboxflags.h"
#include "ui/widgets/editlistctrl.h"
#include "ui/widgets/htmlmessagebox.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QThread>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// The values are the keys under which the constructor stores the menu actions in m_actions, and
// CommandAction finds them by the same numbers.
enum Command : int {
    SaveAs = 32870,
    Find = 32871,
    Save = 32919,
    Check = 32929,
    Dictionary = 32971,
};

// Lines the information line shows at most; a longer text scrolls there,
// and the list keeps its rows.
constexpr int kInfoLines = 3;

// Warnings of a parse or a save go to the run log, from whatever thread
// reads or writes; the run's one thread keeps them for the dialog too,
// which looks at them once that thread has ended. The log holds the lines
// of every file read or written: each names the one it is about.
class RunLogWarnings : public WarningSink
{
public:
    explicit RunLogWarnings(const QString &path = QString()) { setPath(path); }
    void setPath(const QString &path)
    {
        whose = QStringLiteral("脚本%1:").arg(QDir::toNativeSeparators(path));
    }
    void warn(const QString &message) override
    {
        // The log line gets the prefix with the path, while the kept message stays bare: the box
        // built from the messages names the file once in its own first line.
        WriteMonthlyLog(whose + message);
        messages << message;
    }
    QString whose;
    QStringList messages;
};

// The warnings of a parse for a box: a file full of them would make a box
// taller than the screen, so the first ones, and how many there are.
QString parseWarningsText(const QString &path, const QStringList &warnings)
{
    QStringList lines {
        QStringLiteral("脚本%1读入时有以下问题:").arg(QDir::toNativeSeparators(path))
    };
    lines << CutForABox(warnings);
    return lines.join(u'\n');
}

// What a save said, and, a line each under it, what it wrote otherwise than
// the list holds (a line break, a character GBK lacks, a cell cut) as the
// run log names it, cut as a box's lines are.
QString savedText(const QString &said, const QStringList &warnings)
{
    // A save without warnings keeps its plain message; otherwise the message becomes the heading
    // of the list of differences.
    if (warnings.isEmpty())
        return said;
    QStringList lines { said + QStringLiteral("，以下内容与列表中的不同:") };
    lines << CutForABox(warnings);
    return lines.join(u'\n');
}

} // namespace

// One parse or save-as run: its input, its result, and the progress texts
// it sends to the dialog's information line.
struct CScriptDlg::Job : public ProgressSink
{
    // The kind decides which way rows travel: a parse fills them on the worker, a save-as gets
    // them filled before the thread starts.
    enum Kind { Parse, SaveAs } kind = Parse;
    QString path;
    QList<ScriptRow> rows; // read by a parse, written by a save
    QString error;
    bool ok = false;
    // Atomic because the GUI thread sets it in cancelWorker while the worker reads it through
    // isCancelled.
    std::atomic_bool cancelled { false };
    RunLogWarnings warnings;
    // Set by startWorker before the thread starts, as setText needs it from the first progress
    // text on.
    CScriptDlg *dialog = nullptr;

    // The dialog has no progress bar, so range and steps are dropped; the texts and the cancel
    // flag are what this sink is used for.
    void setRange(int, int) override { }
    void step() override { }
    bool isCancelled() const override { return cancelled.load(); }
    void setText(const QString &text) override
    {
        // Posted to the dialog; dropped when the dialog is gone by then.
        QMetaObject::invokeMethod(
            dialog, [d = dialog, text] { d->SetInfoText(text); }, Qt::QueuedConnection);
    }
    // Runs on the worker thread and hands the reader or writer members of the job alone, never the
    // list or its model. The job doubles as the progress sink, which is how a cancel reaches the
    // loop inside.
    void run()
    {
        if (kind == Parse)
            ok = ReadScriptRows(path, rows, &error, this, &warnings);
        else
            ok = SaveScript(rows, path, &error, this, &warnings);
    }
};

CScriptDlg::CScriptDlg(QWidget *parent)
    : QDialog(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("解析脚本(excel文件)"));
    setObjectName(QStringLiteral("dialog179"));
    setSizeGripEnabled(true);
    resize(860, 560);

    auto *group = new QGroupBox(QStringLiteral("操作"), this);
    group->setObjectName(QStringLiteral("ctl1006"));
    m_path = new QComboBox(group);
    m_path->setObjectName(QStringLiteral("ctl1008"));
    m_path->setEditable(true);
    m_path->setInsertPolicy(QComboBox::InsertAlphabetically);
    m_path->setMinimumWidth(300);
    auto *browse = new QPushButton(QStringLiteral("..."), group);
    browse->setObjectName(QStringLiteral("ctl1009"));
    auto *parse = new QPushButton(QStringLiteral("解析"), group);
    parse->setObjectName(QStringLiteral("ctl1007"));
    m_showTips = new QCheckBox(QStringLiteral("显示提示信息"), group);
    m_showTips->setObjectName(QStringLiteral("ctl1023"));
    m_showTips->setChecked(true);
    m_goto = new QLineEdit(group);
    m_goto->setObjectName(QStringLiteral("ctl1010"));
    // The validator still lets unfinished input such as an empty field or a lone minus sign stand,
    // which is why OnGoto checks the conversion again.
    m_goto->setValidator(new QIntValidator(m_goto));
    m_goto->setText(QStringLiteral("0"));
    m_goto->setMaximumWidth(70);
    m_gotoKind = new QComboBox(group);
    m_gotoKind->setObjectName(QStringLiteral("ctl1011"));
    // OnGoto casts the index of the chosen entry straight to ScriptGotoKind, so the order here
    // must stay that of the enum.
    m_gotoKind->addItems(
        { QStringLiteral("页(码)"), QStringLiteral("行(号)"), QStringLiteral("测验") });
    auto *gotoButton = new QPushButton(QStringLiteral("Go"), group);
    gotoButton->setObjectName(QStringLiteral("ctl1014"));
    m_find = new QComboBox(group);
    m_find->setObjectName(QStringLiteral("ctl1012"));
    m_find->setEditable(true);
    m_find->setInsertPolicy(QComboBox::NoInsert); // searches add their texts
    m_find->setMinimumWidth(200);
    auto *findButton = new QPushButton(QStringLiteral("Go"), group);
    findButton->setObjectName(QStringLiteral("ctl1015"));
    m_noEdit = new QCheckBox(QStringLiteral("禁止编辑"), group);
    m_noEdit->setObjectName(QStringLiteral("ctl1020"));
    m_editVoiceAttr = new QCheckBox(QStringLiteral("编辑语音属性"), group);
    m_editVoiceAttr->setObjectName(QStringLiteral("ctl1022"));
    // Enter is the dialog's: it parses, goes to or searches by the focus.
    for (QPushButton *b : { browse, parse, gotoButton, findButton })
        b->setAutoDefault(false);

    auto *grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("指定脚本解析路径："), group), 0, 0);
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(browse);
    pathRow->addWidget(parse);
    pathRow->addWidget(m_showTips);
    grid->addLayout(pathRow, 0, 1);
    auto *gotoRow = new QHBoxLayout;
    gotoRow->addWidget(new QLabel(QStringLiteral("Goto:"), group));
    gotoRow->addWidget(m_goto);
    gotoRow->addWidget(m_gotoKind);
    gotoRow->addWidget(gotoButton);
    gotoRow->addSpacing(12);
    gotoRow->addWidget(new QLabel(QStringLiteral("查找:"), group));
    gotoRow->addWidget(m_find, 1);
    gotoRow->addWidget(findButton);
    gotoRow->addWidget(m_noEdit);
    gotoRow->addWidget(m_editVoiceAttr);
    grid->addLayout(gotoRow, 1, 0, 1, 2);

    m_script = new CScriptList(this);
    m_script->SetEditable(true);
    m_list = new CEditListCtrl(1005, this);
    m_list->setModel(m_script);
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->SetComboColumn(SCRIPT_COL_VOICE_ATTR, true);
    m_list->SetComboItemsProvider([](int column, QStringList &choices) {
        if (column == SCRIPT_COL_VOICE_ATTR)
            choices << VoiceAttrChoices();
    });
    // With this policy a right click makes the list emit customContextMenuRequested, which the
    // column help below is connected to.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setToolTip(QStringLiteral("右键查看提示信息"));
    m_info = new QPlainTextEdit(QStringLiteral("信息"), this);
    m_info->setObjectName(QStringLiteral("ctl1013"));
    // A reason may be long (a refused file's path and the command that
    // converts it): it wraps within the window, which keeps its size, in a
    // line of a few rows that scrolls, so the list keeps its rows. Each of
    // its lines is a paragraph: a triple click takes the command alone,
    // to copy.
    m_info->setReadOnly(true);
    m_info->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_info->setFocusPolicy(Qt::ClickFocus);
    m_info->setFrameShape(QFrame::NoFrame);
    m_info->setBackgroundRole(QPalette::Window);
    m_info->viewport()->setAutoFillBackground(false);
    m_info->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_info->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The height is the text lines plus the document margin above and below and the frame on both
    // sides. With a line spacing of 16, a margin of 4 and no frame that is 3 * 16 + 8 = 56.
    m_info->setFixedHeight(m_info->fontMetrics().lineSpacing() * kInfoLines
        + 2 * int(m_info->document()->documentMargin()) + 2 * m_info->frameWidth());

    auto *menuBar = new QMenuBar(this);
    QMenu *menu = menuBar->addMenu(QStringLiteral("操作"));
    // Adds a menu entry with its shortcut, files it under its id and returns it, so that each call
    // can be connected in the same statement.
    auto addCommand = [&](int id, const QString &text, const QKeySequence &keys) {
        QAction *a = menu->addAction(text);
        a->setShortcut(keys);
        m_actions.insert(id, a);
        return a;
    };
    connect(addCommand(
                SaveAs, QStringLiteral("解析脚本另存为"), QKeySequence(QStringLiteral("Ctrl+S"))),
        &QAction::triggered, this, &CScriptDlg::OnSaveScriptAs);
    connect(addCommand(Find, QStringLiteral("查找"), QKeySequence(QStringLiteral("Ctrl+F"))),
        &QAction::triggered, this, &CScriptDlg::OnFind);
    connect(
        addCommand(Save, QStringLiteral("保存脚本"), QKeySequence(QStringLiteral("Ctrl+Shift+S"))),
        &QAction::triggered, this, &CScriptDlg::OnSaveScript);
    connect(addCommand(Check, QStringLiteral("检查脚本"), QKeySequence(QStringLiteral("Ctrl+K"))),
        &QAction::triggered, this, &CScriptDlg::OnCheckScript);
    menu->addSeparator();
    // F5 is a key of its own: it reaches the command also while the menu
    // entry is disabled, and the command refuses without a script path.
    QAction *dictionary = menu->addAction(QStringLiteral("生成词典\tF5"));
    m_actions.insert(Dictionary, dictionary);
    connect(dictionary, &QAction::triggered, this, &CScriptDlg::OnMakeDictionary);
    connect(menu, &QMenu::aboutToShow, this,
        [this, dictionary] { dictionary->setEnabled(!m_strScriptPath.isEmpty()); });
    // The F5 after the tab in the entry's text is only displayed. If the action had the key as a
    // real shortcut too, Qt would find it ambiguous and activate neither.
    connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this,
        &CScriptDlg::OnMakeDictionary);
    connect(new QShortcut(QKeySequence(Qt::Key_F3), this), &QShortcut::activated, this,
        &CScriptDlg::FindNext);

    auto *layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->addWidget(group);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_info);

    connect(browse, &QPushButton::clicked, this, &CScriptDlg::OnBrowse);
    connect(parse, &QPushButton::clicked, this, &CScriptDlg::OnParse);
    connect(gotoButton, &QPushButton::clicked, this, &CScriptDlg::OnGoto);
    connect(findButton, &QPushButton::clicked, this, &CScriptDlg::OnFindGo);
    connect(m_noEdit, &QCheckBox::toggled, this, &CScriptDlg::applyEditing);
    connect(m_editVoiceAttr, &QCheckBox::toggled, this, &CScriptDlg::applyEditing);
    connect(m_showTips, &QCheckBox::toggled, this, [this](bool on) {
        // The check box governs two things: the hint on the list here, and the column help, which
        // showColumnHelp leaves out while the box is off.
        m_list->setToolTip(on ? QStringLiteral("右键查看提示信息") : QString());
    });
    connect(m_list, &QAbstractItemView::pressed, this, [this](const QModelIndex &index) {
        // Row and column are the model's numbers, counted from 0.
        SetInfoText(QStringLiteral("单击的是第%1行第%2列").arg(index.row()).arg(index.column()));
    });
    // Where the window system asks for the context menu on the press, the
    // release that follows would hide a tip shown at once: the help waits
    // for the release.
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        m_helpPending = QGuiApplication::mouseButtons().testFlag(Qt::RightButton);
        if (m_helpPending)
            m_helpPos = pos;
        else
            showColumnHelp(pos);
    });
    // The filter sits on the viewport because a scroll area's mouse events arrive there and not at
    // the list itself.
    m_list->viewport()->installEventFilter(this);

    // The go-to field has the focus at the start, so Enter runs OnGoto until the focus moves;
    // keyPressEvent decides by the focused widget.
    m_goto->setFocus();
    m_goto->selectAll();
}

CScriptDlg::~CScriptDlg()
{
    // The thread has to end before the dialog does: destroying a running QThread aborts the
    // program. Done here, the list and the information line that finishWorker uses still exist,
    // since the child widgets go later, in the base class destructor.
    cancelWorker();
}

int CScriptDlg::ask(const QString &text, unsigned type, const QString &caption)
{
    // A callback in m_ask takes the place of the box and gets the plain text, without the HTML
    // conversion below.
    if (m_ask)
        return m_ask(text, type, caption);
    CHtmlMessageBox box;
    // The box shows HTML, so the text is escaped first and line breaks become break tags
    // afterwards. The other way round the tags would be escaped too and appear as text.
    return box.ShowMessage(
        text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")), type, this, caption);
}

QAction *CScriptDlg::CommandAction(int id) const
{
    // An id that was never stored gives a null pointer.
    return m_actions.value(id);
}

QList<CScriptCheckDlg *> CScriptDlg::CheckDialogs() const
{
    return findChildren<CScriptCheckDlg *>(QString(), Qt::FindDirectChildrenOnly);
}

QList<CScriptFindDlg *> CScriptDlg::FindDialogs() const
{
    return findChildren<CScriptFindDlg *>(QString(), Qt::FindDirectChildrenOnly);
}

bool CScriptDlg::IsModified() const
{
    return m_list->IsModified();
}

void CScriptDlg::SetInfoText(const QString &text)
{
    m_info->setPlainText(text);
}

QString CScriptDlg::InfoText() const
{
    return m_info->toPlainText();
}

// ---- parsing and saving ------------------------------------------------------

void CScriptDlg::ParseFile(const QString &path)
{
    // The path has to stand in the combo box because OnParse reads it from there. m_strScriptPath
    // changes at once, even if the author then declines the parse; confirmOtherTarget notices that
    // it no longer matches the rows on show.
    m_path->setCurrentText(path);
    m_strScriptPath = path;
    OnParse();
}

void CScriptDlg::OnParse()
{
    // The typed or chosen text counts, not m_strScriptPath. With an empty field the button opens
    // the file choice and ends there; the chosen file is parsed at the next press.
    const QString path = m_path->currentText().trimmed();
    if (path.isEmpty()) {
        OnBrowse();
        return;
    }
    if (IsBusy()) {
        ask(QStringLiteral("有数据在处理中，请稍等片刻!"), MB_OK, QString());
        return;
    }
    // A new parse replaces the rows: edits not yet saved are asked about.
    if (IsModified()
        && ask(QStringLiteral("列表有改动，重新解析将丢失这些改动，是否继续?"),
               MB_YESNO | MB_ICONQUESTION, QStringLiteral("提示"))
            != IDYES)
        return;
    // The job is shared between the dialog, the thread's function and the finished handler, so it
    // lives until the last of them lets go.
    auto job = std::make_shared<Job>();
    job->kind = Job::Parse;
    job->path = path;
    job->warnings.setPath(path);
    SetInfoText(QStringLiteral("解析脚本中..."));
    startWorker(job);
}

void CScriptDlg::OnBrowse()
{
    QString path;
    if (m_chooseOpenPath)
        path = m_chooseOpenPath();
    else
        path = QFileDialog::getOpenFileName(this, QString(), QString(),
            QStringLiteral("脚本文件(*.xls *.xlsx *.script)"), nullptr, QFileDialog::ReadOnly);
    // A cancelled choice leaves both the field and m_strScriptPath as they were.
    if (path.isEmpty())
        return;
    m_path->setCurrentText(path);
    m_strScriptPath = path;
}

void CScriptDlg::OnSaveScriptAs()
{
    // The busy check comes before the rows are looked at, because a running parse is about to
    // replace them.
    if (IsBusy()) {
        ask(QStringLiteral("有数据在处理中，请稍等片刻!"), MB_OK, QString());
        return;
    }
    if (m_script->GetItemCount() == 0) {
        ask(QStringLiteral("没有数据，请先解析脚本!"), MB_OK | MB_ICONINFORMATION,
            QStringLiteral("提示"));
        return;
    }
    // The file dialog asks nothing of a file standing at the name: what the
    // save would refuse is said first, and only then is the author asked.
    const QString chosen = m_chooseSavePath
        ? m_chooseSavePath()
        : QFileDialog::getSaveFileName(this, QString(), QString(),
            QStringLiteral("列表文件(*.script)"), nullptr, QFileDialog::DontConfirmOverwrite);
    QString refused;
    // An empty path means that nothing is to be written; the text in refused then tells a refusal,
    // which is shown, from a change of mind, which is not.
    const QString path = ConfirmSaveAs(
        chosen, m_strParsedPath,
        [this](const QString &text, unsigned type, const QString &caption) {
            return ask(text, type, caption);
        },
        &refused);
    if (!refused.isEmpty())
        SetInfoText(QStringLiteral("保存文件失败!(%1)").arg(refused));
    if (path.isEmpty())
        return;
    auto job = std::make_shared<Job>();
    job->kind = Job::SaveAs;
    job->path = path;
    job->warnings.setPath(path);
    // The job gets its own list of rows, so the worker never reads the model.
    job->rows = m_script->Rows();
    SetInfoText(QStringLiteral("保存脚本中..."));
    startWorker(job);
}

// Gives the path a save-as writes to: "a" becomes "a.script", "a.SCRIPT" stays as it is, and
// "a.xls" gives an empty string, as does an empty choice.
QString CScriptDlg::SaveAsTarget(QString chosen)
{
    if (chosen.isEmpty())
        return QString();
    if (GetFileExtension(chosen, false).isEmpty())
        chosen += QStringLiteral(".script");
    if (GetFileExtension(chosen, false).compare(u"script", Qt::CaseInsensitive) != 0)
        return QString();
    return chosen;
}

// Tests in the order extension, write refusal, overwriting, and returns the path only when none of
// them stops the save. An empty result with an empty refused means that the author cancelled or
// answered other than yes. It works on its arguments and asks through the given function, so it
// needs no dialog.
QString CScriptDlg::ConfirmSaveAs(
    const QString &chosen, const QString &parsedPath, const Asker &ask, QString *refused)
{
    refused->clear();
    if (chosen.isEmpty())
        return QString();
    const QString target = SaveAsTarget(chosen);
    if (target.isEmpty()) {
        // Nothing is written, as ever, and no box is shown: the status says
        // why.
        *refused = QStringLiteral("%1不是.script文件").arg(QDir::toNativeSeparators(chosen));
        return QString();
    }
    // The save writes within the open project as every save does.
    if (const QString why = WriteTargetRefusal(target, WriteRoot()); !why.isEmpty()) {
        ask(SaveAsFailedText(why), MB_OK | MB_ICONEXCLAMATION, kWarmTipCaption);
        *refused = why;
        return QString();
    }
    // A new file needs no question. For an existing one the second button is the default, so a
    // careless Enter does not overwrite it.
    if (QFileInfo::exists(target)
        && ask(OtherTargetQuestion(parsedPath, OverwriteQuestion(target)),
               MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, QStringLiteral("提示"))
            != IDYES)
        return QString();
    return target;
}

QString CScriptDlg::SaveAsFailedText(const QString &reason)
{
    return QStringLiteral("解析脚本另存为失败:\n") + reason;
}

QString CScriptDlg::OtherTargetQuestion(const QString &parsedPath, const QString &question)
{
    // The question is appended after arg has run, so a percent sign with a digit in its path is
    // not taken for a placeholder.
    return QStringLiteral("列表中的内容解析自:\n%1\n").arg(parsedPath) + question;
}

QString CScriptDlg::OverwriteQuestion(const QString &target)
{
    return QStringLiteral("是否用它们覆盖:\n%1").arg(target);
}

// Writes the rows back to m_strScriptPath on the GUI thread, without a job, a progress sink or a
// way to cancel. Each test returns before anything is written, and the modified flag is cleared
// only after the write has succeeded.
void CScriptDlg::OnSaveScript()
{
    if (m_strScriptPath.isEmpty()) {
        ask(QStringLiteral("脚本路径为空"), MB_OK, QCoreApplication::applicationName());
        return;
    }
    if (IsBusy()) {
        ask(QStringLiteral("有数据在处理中，请稍等片刻!"), MB_OK, QString());
        return;
    }
    // The workbook stays the author's: its rows go only into a .script file.
    if (IsWorkbookPath(m_strScriptPath)) {
        SetInfoText(QStringLiteral("Excel文件不会被改写，请用\"解析脚本另存为\"保存为.script文件"));
        return;
    }
    if (m_script->GetItemCount() == 0) {
        ask(QStringLiteral("没有数据，请先解析脚本!"), MB_OK | MB_ICONINFORMATION,
            QStringLiteral("提示"));
        return;
    }
    // What the save would refuse is said before the question below.
    if (const QString refused = WriteTargetRefusal(m_strScriptPath, WriteRoot());
        !refused.isEmpty()) {
        ask(refused, MB_OK | MB_ICONEXCLAMATION, kWarmTipCaption);
        SetInfoText(QStringLiteral("保存文件失败!(%1)").arg(refused));
        return;
    }
    // No question comes up when the rows were parsed from this very file: saving over it is what
    // the command is for.
    if (!confirmOtherTarget(OverwriteQuestion(m_strScriptPath)))
        return;
    QString error;
    RunLogWarnings warnings(m_strScriptPath);
    if (!SaveScript(*m_script, m_strScriptPath, &error, nullptr, &warnings)) {
        // On failure the list stays marked as modified, so closing the window still asks about the
        // edits.
        ask(error, MB_OK, QString());
        SetInfoText(QStringLiteral("保存文件失败!(%1)").arg(error));
        return;
    }
    m_list->SetModified(false);
    SetInfoText(savedText(QStringLiteral("脚本已保存:%1").arg(m_strScriptPath), warnings.messages));
    Q_EMIT scriptSaved(m_strScriptPath);
}

void CScriptDlg::startWorker(std::shared_ptr<Job> job)
{
    // Dialog and m_job are set before the thread starts, since the job may send a text at once and
    // finishWorker compares against m_job.
    job->dialog = this;
    m_job = job;
    // The list is neither edited nor replaced while a worker holds its rows.
    m_list->SetEditingEnabled(false);
    m_worker = QThread::create([job] { job->run(); });
    m_worker->setParent(this);
    // The dialog is the context object, so the handler is queued to the GUI thread and not run on
    // the worker. It captures the job to let finishWorker recognise a run that a cancel has
    // already dealt with.
    connect(m_worker, &QThread::finished, this, [this, job] { finishWorker(job); });
    m_worker->start();
}

// Takes over the result of a run on the GUI thread, called either by the thread's finished signal
// or directly by cancelWorker. Whichever comes first resets m_job, and the later call returns at
// the comparison.
void CScriptDlg::finishWorker(std::shared_ptr<Job> job)
{
    if (job != m_job)
        return; // already finished by a cancel
    // Released before applyEditing and the signals below, so that the run no longer counts as the
    // current one when they look.
    m_job.reset();
    if (m_worker) {
        // The finished signal is sent shortly before the thread has really ended; waiting makes it
        // certain that the QThread is not deleted while it still runs.
        m_worker->wait();
        m_worker->deleteLater();
        m_worker = nullptr;
    }
    // startWorker switched editing off. The check boxes decide whether it comes back, so a list
    // locked by the author stays locked.
    applyEditing();
    // A cancelled run is dropped whatever it had reached: rows already read do not replace the
    // list, and the modified flag stays as it was.
    if (job->cancelled) {
        SetInfoText(QStringLiteral("已取消"));
        Q_EMIT workerFinished(false);
        return;
    }
    if (job->kind == Job::Parse) {
        // This happens after a failed parse too: the list then shows what the job holds, which may
        // be nothing, and the paths below still name the file that was tried.
        m_script->SetRows(job->rows);
        m_list->SetModified(false);
        // The rows now on show are this file's: saving and the dictionary
        // follow it, whether it was chosen, typed or handed over.
        m_strParsedPath = job->path;
        m_strScriptPath = job->path;
        // The found rows are row numbers of the old list; kept, they would send F3 to unrelated
        // rows of the new one.
        m_foundRows.clear();
        layoutColumns();
        if (job->ok) {
            SetInfoText(QStringLiteral("脚本解析完成"));
            if (!job->warnings.messages.isEmpty())
                ask(parseWarningsText(job->path, job->warnings.messages),
                    MB_OK | MB_ICONEXCLAMATION, QStringLiteral("提示"));
        } else {
            // A failed parse may come without a reason, in which case the information line is
            // emptied and no box appears.
            const QString reason = CommandOnItsOwnLine(job->error);
            SetInfoText(reason);
            if (!reason.isEmpty())
                ask(reason, MB_OK | MB_ICONINFORMATION, QStringLiteral("提示"));
        }
    } else if (job->ok) {
        // Only a file that is really written makes the list unmodified.
        m_list->SetModified(false);
        SetInfoText(
            savedText(QStringLiteral("脚本另存为:%1").arg(job->path), job->warnings.messages));
        // Neither path changes after a save-as, so a later plain save still goes to
        // m_strScriptPath and not to the file just written.
        Q_EMIT scriptSaved(job->path);
    } else {
        ask(SaveAsFailedText(job->error), MB_OK | MB_ICONEXCLAMATION, kWarmTipCaption);
        SetInfoText(QStringLiteral("保存文件失败!(%1)").arg(job->error));
    }
    Q_EMIT workerFinished(job->ok);
}

// Stops the run and does not return until the thread has ended, blocking the GUI for as long as
// the job takes to notice the flag. The worker cannot get stuck on the blocked GUI, because its
// texts are posted and not waited for.
void CScriptDlg::cancelWorker()
{
    std::shared_ptr<Job> job = m_job;
    if (!job)
        return;
    job->cancelled = true;
    if (m_worker)
        m_worker->wait();
    // Called directly because the handler of the finished signal is still queued. When that
    // handler runs later, m_job no longer matches and it does nothing.
    finishWorker(job);
}

// Keeps events running until the job is finished or the time is up; true means that no run is
// left. Waiting for the thread alone would not do, as finishWorker itself arrives as a queued
// event. A timeout of -1 waits without limit.
bool CScriptDlg::WaitForWorker(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (IsBusy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !IsBusy();
}

// ---- go to and search ----------------------------------------------------------

void CScriptDlg::OnGoto()
{
    bool ok = false;
    // The conversion also fails for an empty field and for a number too large for an int, and both
    // lead to the same message.
    const int n = m_goto->text().trimmed().toInt(&ok);
    if (!ok) {
        ask(QStringLiteral("请输入一个整数。"), MB_OK, QString());
        return;
    }
    const ScriptGotoResult result
        = FindScriptGotoRow(*m_script, n, ScriptGotoKind(m_gotoKind->currentIndex()));
    // Message and row are looked at separately, so a result can bring a remark and still move the
    // list.
    if (!result.message.isEmpty())
        ask(result.message, MB_OK, QString());
    if (result.row >= 0)
        SelectRow(result.row, true);
}

// Scrolls to a row, selects it whole and makes it current. With clear the earlier selection goes
// first; without it the row is added, which ShowFindResult uses to select several.
void CScriptDlg::SelectRow(int row, bool clear)
{
    m_list->setFocus();
    const QModelIndex index = m_script->index(row, 0);
    // A row outside the list moves the focus to the list and changes nothing else.
    if (!index.isValid())
        return;
    m_list->scrollTo(index, QAbstractItemView::EnsureVisible);
    QItemSelectionModel *selection = m_list->selectionModel();
    if (clear)
        selection->clearSelection();
    selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate moves the current cell without touching the selection; the default behaviour of
    // setting a current cell could drop the rows selected before.
    selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

int CScriptDlg::FindAll(const QString &text, bool matchCase, int columnChoice)
{
    if (text.isEmpty()) {
        ask(QStringLiteral("Sorry,but the search string should not be empty!"), MB_OK, QString());
        return 0;
    }
    // The result replaces the earlier one even when it is empty, after which FindNext does
    // nothing. An empty search text returns above and leaves the earlier rows in place.
    m_foundRows = FindScriptRows(*m_script, text, matchCase, columnChoice);
    if (m_foundRows.isEmpty()) {
        ask(QStringLiteral("没有找到: ") + text, MB_OK, QString());
        return 0;
    }
    return int(m_foundRows.size());
}

void CScriptDlg::ShowFindResult(bool matchCase, int columnChoice)
{
    const int n = FindAll(m_strLastFind, matchCase, columnChoice);
    if (n <= 0) {
        SetInfoText(QStringLiteral("没有找到结果!"));
        return;
    }
    SetInfoText(QStringLiteral("查找到%1行有该数据").arg(n));
    // All found rows end selected, the first one focused and in view.
    for (int i = n - 1; i >= 0; --i)
        SelectRow(m_foundRows.at(i), i == n - 1);
    // With three rows found, the loop above visits entries 2, 1 and 0, and only the first visit
    // clears the old selection. The cursor counts from 1, so 1 stands for entry 0, which is now
    // current, and FindNext goes on to the second.
    m_nFoundCursor = 1;
    m_find->addItem(m_strLastFind);
    m_find->setCurrentText(m_strLastFind);
}

// Steps through the rows of the last search and starts again after the last one: with three rows
// the cursor goes 1, 2, 3, 1. The step drops the multiple selection and leaves one row selected.
void CScriptDlg::FindNext()
{
    if (m_foundRows.isEmpty())
        return;
    ++m_nFoundCursor;
    if (m_nFoundCursor > m_foundRows.size())
        m_nFoundCursor = 1;
    SelectRow(m_foundRows.at(m_nFoundCursor - 1), true);
}

void CScriptDlg::OnFindGo()
{
    const QString text = m_find->currentText();
    // An empty field repeats the last search if there was one; the message is for the case that
    // neither text exists.
    if (text.isEmpty() && m_strLastFind.isEmpty()) {
        ask(QStringLiteral("请先输入要查找的内容!"), MB_OK, QString());
        return;
    }
    if (!text.isEmpty())
        m_strLastFind = text;
    // The search from the main window matches case and passes column choice 0; other choices come
    // from the search window through OnFindText.
    ShowFindResult(true, 0);
}

void CScriptDlg::OnFind()
{
    // The window is not modal and deletes itself when closed. Each call opens another one, and
    // FindDialogs returns those that still exist.
    auto *dialog = new CScriptFindDlg(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &CScriptFindDlg::findScriptText, this, &CScriptDlg::OnFindText);
    connect(dialog, &CScriptFindDlg::findScriptNext, this, [this] {
        FindNext();
        m_list->setFocus();
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void CScriptDlg::OnFindText(const QString &text, int request)
{
    m_strLastFind = text;
    // The request packs two values: the low 16 bits say whether case matters, the rest is the
    // column choice. So 0x00020001 means match case with column choice 2.
    ShowFindResult(request & 0xFFFF, request >> 16);
    m_list->setFocus();
}

// ---- check and dictionary ---------------------------------------------------------

void CScriptDlg::OnCheckScript()
{
    if (m_script->GetItemCount() == 0) {
        ask(QStringLiteral("请先解析脚本"), MB_OK, QStringLiteral("提示"));
        return;
    }
    // Shown before the check starts and not modal, so the author can keep it open beside the list
    // while going through the errors.
    auto *dialog = new CScriptCheckDlg(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    // The check runs on the GUI thread and returns the errors together at the end; until then the
    // callback writes the row being looked at, counted from 1, into the status text.
    const QList<ScriptCheckError> errors = CheckScriptRows(*m_script,
        [dialog](int row) { dialog->SetMessage(QStringLiteral("正在分析%1行").arg(row + 1)); });
    for (const ScriptCheckError &e : errors)
        dialog->AddError(e.row, e.column, e.text);
    dialog->SetMessage(QStringLiteral("检查脚本完成"));
}

void CScriptDlg::OnMakeDictionary()
{
    // This test is needed although the menu entry is disabled without a path, because the F5
    // shortcut calls the method directly.
    if (m_strScriptPath.isEmpty()) {
        ask(QStringLiteral("请先指定脚本路径，再生成词典"), MB_OK | MB_ICONINFORMATION,
            QStringLiteral("提示"));
        return;
    }
    if (IsBusy()) {
        ask(QStringLiteral("有数据在处理中，请稍等片刻!"), MB_OK, QString());
        return;
    }
    if (!confirmOtherTarget(QStringLiteral("是否用它们生成%1的词典?")
                                .arg(GetFileNameOfPath(m_strScriptPath, true))))
        return;
    // The dictionary is made from the rows in the list, unsaved edits included; the path goes
    // along as the script's name. Without a callback the command ends here quietly.
    if (m_makeDictionary)
        m_makeDictionary(m_strScriptPath, *m_script);
}

bool CScriptDlg::confirmOtherTarget(const QString &question)
{
    // No question is needed when nothing has been parsed yet or when both paths mean the same
    // file. They differ, for example, after browsing to another script without parsing it.
    if (m_strParsedPath.isEmpty() || IsSamePath(m_strParsedPath, m_strScriptPath))
        return true;
    return ask(OtherTargetQuestion(m_strParsedPath, question),
               MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, QStringLiteral("提示"))
        == IDYES;
}

// ---- editing, help and layout -----------------------------------------------------

void CScriptDlg::applyEditing()
{
    // Works out the editing state afresh from both check boxes and the running job, so it can be
    // called after a change to any of them and in any order.
    const bool noEdit = m_noEdit->isChecked();
    m_list->SetEditingEnabled(!noEdit && !IsBusy());
    // The voice attribute column offers its list of choices unless the author has ticked the box
    // for editing that attribute; with editing forbidden the column stays a choice column whatever
    // that box says.
    m_list->SetComboColumn(SCRIPT_COL_VOICE_ATTR, noEdit || !m_editVoiceAttr->isChecked());
}

QString CScriptDlg::ColumnHelpAt(int row, int column) const
{
    // The help depends on the row as well as the column: the row's number cell is passed along.
    return ScriptColumnHelp(column, m_script->GetItemText(row, SCRIPT_COL_NUMBER));
}

void CScriptDlg::showColumnHelp(const QPoint &pos)
{
    if (!m_showTips->isChecked())
        return;
    const QModelIndex index = m_list->indexAt(pos);
    // A click below the last row or beside the columns meets no cell and brings no help.
    if (!index.isValid())
        return;
    const QString help = ColumnHelpAt(index.row(), index.column());
    QToolTip::showText(m_list->viewport()->mapToGlobal(pos),
        help.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")), m_list);
}

bool CScriptDlg::eventFilter(QObject *watched, QEvent *event)
{
    // Shows the help that the context menu request put off, at the place of the press and not of
    // the release. Clearing the flag first keeps a later right release from showing it again, and
    // the event still goes on to the base class.
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton && m_helpPending) {
        m_helpPending = false;
        showColumnHelp(m_helpPos);
    }
    return QDialog::eventFilter(watched, event);
}

void CScriptDlg::layoutColumns()
{
    // The shares add up to 14 tenths, so the columns are wider than the view and the list scrolls
    // sideways: a viewport of 800 gives 1120 in all. This runs after each parse that was not
    // cancelled and resets widths the author had dragged.
    const int w = m_list->viewport()->width();
    const int widths[SCRIPT_COLUMN_COUNT] = { w / 10, w / 10, 2 * w / 10, 2 * w / 10, w / 10,
        2 * w / 10, 2 * w / 10, 2 * w / 10, w / 10 };
    for (int i = 0; i < SCRIPT_COLUMN_COUNT; ++i)
        m_list->setColumnWidth(i, widths[i]);
}

void CScriptDlg::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Columns 6 and 7 keep what the author gave them.
    const int w = m_list->viewport()->width();
    for (int column : { 0, 1, 4, 5, 8 })
        m_list->setColumnWidth(column, w / 10);
    // While resizing, the text column gets four tenths, more than layoutColumns gives any column,
    // so the next parse makes it narrower again.
    m_list->setColumnWidth(SCRIPT_COL_TEXT, 4 * w / 10);
    m_list->setColumnWidth(SCRIPT_COL_ATTR, 2 * w / 10);
}

// ---- keys and closing ---------------------------------------------------------------

void CScriptDlg::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Accepting the key here keeps it from QDialog, which would close the window on it.
        event->accept(); // the dialog does not close on Esc
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Enter goes to a row from the go-to field, searches from the search box and parses from
        // anywhere else. The search box is editable, so its focus may be on the inner line edit,
        // and both widgets are tested.
        QWidget *focus = focusWidget();
        if (focus == m_goto)
            OnGoto();
        else if (focus == m_find || (focus && focus == m_find->lineEdit()))
            OnFindGo();
        else
            OnParse();
        event->accept();
        return;
    }
    default:
        QDialog::keyPressEvent(event);
    }
}

// Asks up to two questions, first about a running job and then about unsaved edits, and closes
// only if neither holds it back. Any answer but yes to the first keeps the job running and the
// window open.
void CScriptDlg::closeEvent(QCloseEvent *event)
{
    if (IsBusy()) {
        if (ask(QStringLiteral("有线程在处理数据，是否真的退出?"), MB_YESNOCANCEL,
                QStringLiteral("请先确定"))
            != IDYES) {
            event->ignore();
            return;
        }
        // The worker holds the rows: it is stopped and waited for, never left
        // running behind a closed window.
        cancelWorker();
    }
    if (IsModified()) {
        const int answer = ask(QStringLiteral("列表有改动,是否保存?"),
            MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2, QStringLiteral("提示"));
        if (answer == IDYES) {
            // The save-as works on the worker thread or may be called off, so the window stays
            // open for now. After a successful save the list is unmodified, and the next attempt
            // to close passes without this question.
            OnSaveScriptAs();
            event->ignore();
            return;
        }
        // Only a clear no throws the edits away; cancelling or closing the box keeps the window
        // open.
        if (answer != IDNO) {
            event->ignore();
            return;
        }
    }
    event->accept();
}
