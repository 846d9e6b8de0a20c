#include "app/widgets/dictionarydlg.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/mainframe.h"
#include "app/worker.h"
#include "base/helpers.h"
#include "bookgen/dictionary.h"
#include "bookgen/keyfile.h"
#include "bookgen/mediascratch.h"
#include "platform/programfolder.h"
#include "platform/savefile.h"
#include "platform/writetarget.h"
#include "script/scriptlist.h"
#include "script/widgets/scriptdialog.h"
#include "ui/htmlconvert.h"
#include "ui/widgets/htmlmessagebox.h"
#include "ui/widgets/progresswnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString kDictionaryBusy = QStringLiteral("数据在处理中，请稍等片刻再生成词典");
const QString kCaption = QStringLiteral("提示");
const QString kDictionaryNotMade = QStringLiteral("词典未生成");

// Asks the author through the hooks' stand-in, else in a box of owner's.
int AskAuthor(
    const DictionaryCommandHooks &hooks, QWidget *owner, const QString &html, unsigned type)
{
    if (hooks.ask)
        return hooks.ask(html, type, kCaption);
    CHtmlMessageBox box;
    return box.ShowMessage(html, type, owner, kCaption);
}

struct DictionaryOutcome
{
    bool written = false;
    bool cancelled = false;
    QString error;
    int voicesWithoutFile = 0;
};

// The voices are looked up in the open project: without one, or with ids it
// has no file for, the dictionary is written without them, and the author
// is told so.
QString VoicesWithoutFileMessage(int count)
{
    if (!g_projectOpen)
        return QStringLiteral("没有打开工程：词典的语音在打开的工程中查找，%1个语音没有找到文件，"
                              "词典中没有这些语音。请先打开工程再生成词典。")
            .arg(count);
    return QStringLiteral("%1个语音在打开的工程%2中找不到文件，词典中没有这些语音。")
        .arg(count)
        .arg(HtmlEscape(QDir::toNativeSeparators(g_projectFolder)));
}

} // namespace

CDictOptionsDlg::CDictOptionsDlg(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("生成词典选项"));
    auto *group = new QGroupBox(QStringLiteral("设置生成词典信息"), this);
    auto *form = new QFormLayout(group);
    m_name = new QLineEdit(group);
    m_name->setObjectName(QStringLiteral("1151"));
    m_model = new QComboBox(group);
    m_model->setObjectName(QStringLiteral("1152"));
    m_model->addItems(
        { QStringLiteral("K7Q0,K8Q0机型"), QStringLiteral("其他所有机型(新数据结构)") });
    m_model->setCurrentIndex(-1);
    m_matchCase = new QCheckBox(QStringLiteral("区分大小写"), group);
    m_matchCase->setObjectName(QStringLiteral("1153"));
    form->addRow(QStringLiteral("词典名称:"), m_name);
    form->addRow(QStringLiteral("使用机型:"), m_model);
    form->addRow(m_matchCase);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        m_strDictName = GetDictName();
        m_nModel = GetModel();
        m_bMatchCase = GetMatchCase();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
}

void CDictOptionsDlg::SetDictName(const QString &name)
{
    m_strDictName = name;
    m_name->setText(name);
}

void CDictOptionsDlg::SetModel(int model)
{
    m_nModel = model;
    m_model->setCurrentIndex(model);
}

void CDictOptionsDlg::SetMatchCase(bool matchCase)
{
    m_bMatchCase = matchCase;
    m_matchCase->setChecked(matchCase);
}

QString CDictOptionsDlg::GetDictName() const
{
    return m_name->text();
}

int CDictOptionsDlg::GetModel() const
{
    return m_model->currentIndex();
}

bool CDictOptionsDlg::GetMatchCase() const
{
    return m_matchCase->isChecked();
}

namespace {

// The dictionary's word goes to the status bar, and to the information line
// of the script window it was asked from: neither keeps what an earlier job
// or command left there.
void SayDictionaryState(CMainFrame &frame, QWidget *owner, const QString &text)
{
    frame.SetStatusText(Indicator::Message, text);
    if (auto *scriptWindow = qobject_cast<CScriptDlg *>(owner))
        scriptWindow->SetInfoText(text);
}

// The end of a dictionary's run, on the window's thread.
void OnDictionaryWritten(CMainFrame &frame, const QPointer<QWidget> &owner,
    const DictionaryCommandHooks &hooks, const DictionaryOutcome &outcome, const QString &target,
    const QString &folder)
{
    const auto finish = [&hooks](bool written) {
        if (hooks.finished)
            hooks.finished(written ? 1 : 0);
    };
    frame.UpdateCommandStates();
    // Once an end has been asked for (its question may be up, waiting for
    // this run), what the run would say goes to the monthly log.
    const auto ask = [&](const QString &html, unsigned type) {
        return frame.TellAfterJob(
            kCaption, html, true, type, [&] { return AskAuthor(hooks, owner.data(), html, type); });
    };

    if (outcome.cancelled) {
        SayDictionaryState(frame, owner, QStringLiteral("已取消生成词典"));
        return finish(false);
    }
    if (!outcome.written) {
        SayDictionaryState(frame, owner, kDictionaryNotMade);
        ask(HtmlEscape(DictionaryFailedMessage(target)) + QStringLiteral("<br>")
                + HtmlEscape(outcome.error),
            MB_OK | MB_ICONWARNING);
        return finish(false);
    }
    // The status line is narrow: it names the file, whose folder the box
    // below and the file manager show.
    const QString made = QStringLiteral("词典已生成: %1").arg(GetFileNameOfPath(target, true));
    if (outcome.voicesWithoutFile > 0) {
        SayDictionaryState(frame, owner,
            QStringLiteral("%1，%2个语音找不到文件").arg(made).arg(outcome.voicesWithoutFile));
        ask(VoicesWithoutFileMessage(outcome.voicesWithoutFile), MB_OK | MB_ICONEXCLAMATION);
    } else {
        SayDictionaryState(frame, owner, made);
    }
    // An end asked for, also while the box above was up, opens nothing on
    // the desktop.
    if (!frame.EndAskedFor()) {
        if (hooks.showFile)
            hooks.showFile(target);
        else if (frame.m_openFolder)
            frame.m_openFolder(folder);
    }
    finish(true);
}

// The dictionary's target as the author is told of it: where a link
// stands at its name, with where the link leads, as every save names it.
QString TargetName(const QString &target)
{
    const QString named = QDir::toNativeSeparators(target);
    const QString real = RealPlace(target);
    if (real.isEmpty() || real == QDir::cleanPath(QFileInfo(target).absoluteFilePath()))
        return named;
    return QStringLiteral("%1(即%2)").arg(named, QDir::toNativeSeparators(real));
}

// Why the dictionary cannot be written at target, by the rule of every
// save: a link out of its folder, what is no file, a read-only file, a
// folder it cannot be made in. "" when it may be.
QString TargetRefusal(const QString &target)
{
    return WriteTargetRefusal(target, WriteFolder(GetFolderOfPath(target, false)));
}

} // namespace

bool MakeDictionaryFromScriptDialog(CMainFrame &frame, QWidget *parent, const QString &scriptPath,
    const CScriptList &dictionaryScript, const DictionaryCommandHooks &hooks)
{
    const QPointer<QWidget> owner(parent);
    const auto ask = [&](const QString &html, unsigned type) {
        return AskAuthor(hooks, owner.data(), html, type);
    };
    // A refusal is the command's last word, said before its box.
    const auto refuse = [&](const QString &html) {
        SayDictionaryState(frame, owner.data(), kDictionaryNotMade);
        ask(html, MB_OK | MB_ICONWARNING);
        return false;
    };

    // The dictionary is written on the frame's worker, one job at a time.
    CWorker *worker = frame.Worker();
    if (worker->IsRunning()) {
        ask(kDictionaryBusy, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }

    // Without the key nothing can be made: said before the author fills in
    // the dialog or answers a question.
    QString error;
    BookKeys keys;
    const QString keyFile = BookKeyFilePath(g_bookKeyFile);
    if (!LoadBookKeyFile(keyFile, &keys, &error, BookKeyNeed::ScramblerKey))
        return refuse(HtmlEscape(error));

    CDictOptionsDlg dialog(parent);
    dialog.SetMatchCase(false);
    dialog.SetDictName(GetFileNameOfPath(scriptPath, false));
    dialog.SetModel(kDictModelNew);
    const bool confirmed
        = hooks.runDialog ? hooks.runDialog(dialog) : dialog.exec() == QDialog::Accepted;
    if (!confirmed)
        return false;

    // The name becomes a file beside the project: it may not leave the
    // folder above the script's.
    const QString name = dialog.GetDictName().trimmed();
    if (name.isEmpty() || IsNameOutsideFolder(name) || name.contains(u'/') || name.contains(u'\\'))
        return refuse(QStringLiteral("词典名称不能作为文件名:") + HtmlEscape(name));
    const QString folder = GetFolderOfPath(GetFolderOfPath(scriptPath, false), true);
    QString target = JoinPath(folder, name);
    if (GetFileExtension(target, false).isEmpty())
        target += QStringLiteral(".dct");
    // What the write would refuse is said before anything is asked: offering
    // it would only lead to a failure after the author agreed.
    if (const QString refused = TargetRefusal(target); !refused.isEmpty())
        return refuse(HtmlEscape(refused));
    // A name with an extension of its own may name any file there, the
    // project file too: it is replaced only when the author says so.
    if (FileExists(target)
        && ask(QStringLiteral("文件%1已存在，是否覆盖?").arg(HtmlEscape(TargetName(target))),
               MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
            != IDYES)
        return false;

    DictionaryOptions options;
    options.nModel = std::max(dialog.GetModel(), 0);
    options.bMatchCase = dialog.GetMatchCase();
    options.categoryIniPath = GetProgramFolder() + QStringLiteral("zev/词性分类表.ini");
    // The job reads copies: the window stays open to the author meanwhile.
    const std::shared_ptr<const CScriptList> voices(
        frame.m_scriptList ? frame.m_scriptList->Snapshot() : nullptr);
    options.voicePath
        = [voices](const QString &id) { return voices ? voices->GetVoiceFilePath(id) : QString(); };
    // The job's own copy of the rows: it merges them in place.
    const std::shared_ptr<CScriptList> rows(dictionaryScript.Snapshot());
    options.key = keys.scrambler;

    // A long list, or a large voice file, takes a while: the run shows its
    // progress and stops at Cancel, and the window goes on meanwhile. Its
    // result comes back through the worker to OnDictionaryWritten.
    const QPointer<CProgressWnd> window
        = new CProgressWnd(owner ? owner.data() : &frame, QStringLiteral("生成词典中"));
    // The job reports to it until it ends: the result's handler deletes it,
    // or the worker, its parent, when a result is dropped at the end.
    auto *sink = new CProgressSinkAdapter(window, worker);
    const QPointer<CProgressSinkAdapter> sinkAlive(sink);
    const QPointer<CMainFrame> frameAlive(&frame);
    const DictionaryCommandHooks handlerHooks = hooks;
    const bool started = worker->Start(
        QStringLiteral("生成词典"),
        [rows, options, target, folder, window, sinkAlive, frameAlive, owner, handlerHooks](
            WorkerContext &context) {
            JobProgress progress(context);
            DictionaryOutcome outcome;
            outcome.written = GenerateDictionaryFromRows(
                target, *rows, options, &outcome.error, &progress, &outcome.voicesWithoutFile);
            // Once the dictionary is in place a stop changes nothing: only
            // the writer says whether the run ended as stopped.
            outcome.cancelled = !outcome.written && outcome.error == DictionaryStoppedText();
            context.post([outcome, target, folder, window, sinkAlive, frameAlive, owner,
                             handlerHooks] {
                // Gone at once: a box shown next must not stand in front of it.
                delete window.data();
                delete sinkAlive.data();
                if (frameAlive)
                    OnDictionaryWritten(*frameAlive, owner, handlerHooks, outcome, target, folder);
            });
        },
        sink, window.data());
    if (!started) {
        delete window.data();
        delete sink;
        ask(kDictionaryBusy, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // What an earlier job left in the status bar is over.
    SayDictionaryState(frame, owner, QStringLiteral("正在生成词典..."));
    frame.UpdateCommandStates();
    if (window)
        window->Show();
    return true;
}
