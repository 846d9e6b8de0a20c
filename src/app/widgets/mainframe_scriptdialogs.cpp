// The main frame's script dialog, find, check dialog, unrecognised words, script-list menu.

#include "app/widgets/mainframe.h"

#include "app/appstate.h"
#include "app/widgets/dictionarydlg.h"
#include "base/helpers.h"
#include "pageview/outlineprompter.h"
#include "pageview/scriptqueries.h"
#include "script/scriptlist.h"
#include "script/unrecognisedwords.h"
#include "script/widgets/colorlistctrl.h"
#include "script/widgets/scriptdialog.h"
#include "ui/messageboxflags.h"
#include "ui/widgets/htmlmessagebox.h"

#include <QFileDialog>
#include <QStandardItemModel>

namespace {

enum : int {
    ScriptViewRow = 32872,
    ScriptPlayRowVoice = 32873,
};

// Rows written over the script the 脚本 pane shows, by any window of the
// program, are that script now: the pane takes the file as written (its
// rows, its time), so the pane is not stale and coming back to the program
// does not offer the program's own save as an edit made elsewhere.
void TakeOwnSave(CMainFrame &frame, const QString &path)
{
    if (IsSamePath(path, frame.m_scriptList->ScriptPath()))
        frame.TakeScriptFile(CScriptList::ReadScriptFile(path, nullptr, true));
}

} // namespace

void CMainFrame::ConnectScriptDialogs()
{
    SetCommandHandler(Cmd::ParseScript, [this] { OnParseScript(); });
    SetCommandHandler(Cmd::SaveParsedScriptAs, [this] { OnSaveParsedScriptAs(); });
    auto hasRows = [this] { return m_scriptList && m_scriptList->GetItemCount() > 0; };
    SetCommandHandler(
        ScriptViewRow, [this] { OnScriptViewRow(); }, hasRows);
    SetCommandHandler(
        ScriptPlayRowVoice, [this] { OnScriptPlayRowVoice(); }, hasRows);
    SetCommandHandler(
        Cmd::ScriptGoToPage, [this] { OnScriptGoToPage(); }, hasRows);

    connect(this, &CMainFrame::listRowDoubleClicked, this, [this](int controlId, int row) {
        if (controlId == Pane::OutlineTotals)
            ShowUnrecognisedWords(row);
        else if (controlId == Pane::UnrecognisedList && m_lstUnrecognised)
            CWordListCtrl(m_lstUnrecognised->ItemModel())
                .GetRowTriple(
                    row, &m_wordListTarget[0], &m_wordListTarget[1], &m_wordListTarget[2]);
    });
}

CScriptDlg *CMainFrame::OnParseScript()
{
    auto *dialog = new CScriptDlg(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->m_makeDictionary = [this, dialog](const QString &path, const CScriptList &rows) {
        MakeDictionaryFromScriptDialog(*this, dialog, path, rows);
    };
    connect(dialog, &CScriptDlg::scriptSaved, this,
        [this](const QString &path) { TakeOwnSave(*this, path); });
    m_scriptDialogs.append(dialog);
    dialog->show();
    if (!m_strScriptPath.isEmpty())
        dialog->ParseFile(m_strScriptPath);
    return dialog;
}

void CMainFrame::OnSaveParsedScriptAs()
{
    if (!m_scriptList)
        return;
    // Offered beside the project's own script, as a .script file: a workbook
    // script is kept as it is.
    const QString suggested = JoinPath(g_projectFolder, QStringLiteral("script/"))
        + GetFileNameOfPath(m_strScriptPath, false) + QStringLiteral(".script");
    // The question of the check below stands in for the file dialog's own,
    // which would come before the check. The suggested name is the hooked
    // script itself: no file is written over without the author's yes.
    const QString chosen = m_askSaveScriptPath
        ? m_askSaveScriptPath(suggested)
        : QFileDialog::getSaveFileName(this, QStringLiteral("解析脚本另存为"), suggested,
            QStringLiteral("脚本文件(*.script)"), nullptr, QFileDialog::DontConfirmOverwrite);
    const auto ask = [this](const QString &text, unsigned type, const QString &caption) {
        CHtmlMessageBox box;
        return box.ShowMessage(
            text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")), type, this, caption);
    };
    QString refused;
    const QString path = CScriptDlg::ConfirmSaveAs(chosen, m_strScriptPath, ask, &refused);
    if (path.isEmpty()) {
        if (!refused.isEmpty())
            SetStatusText(Indicator::Message, QStringLiteral("解析脚本未保存: %1").arg(refused));
        return;
    }
    QString error;
    if (!SaveScript(*m_scriptList, path, &error)) {
        ask(CScriptDlg::SaveAsFailedText(error), MB_OK | MB_ICONEXCLAMATION, kWarmTipCaption);
        SetStatusText(Indicator::Message, QStringLiteral("解析脚本未保存: %1").arg(error));
        return;
    }
    TakeOwnSave(*this, path);
    SetStatusText(Indicator::Message, QStringLiteral("解析脚本已保存: %1").arg(path));
}

QList<CScriptDlg *> CMainFrame::ScriptDialogs() const
{
    QList<CScriptDlg *> open;
    for (const QPointer<CScriptDlg> &dialog : m_scriptDialogs) {
        if (dialog)
            open.append(dialog);
    }
    return open;
}

int CMainFrame::ScriptAnchorRow() const
{
    if (!m_lstScript || !m_scriptList)
        return -1;
    const int row = m_lstScript->currentIndex().row();
    return row < m_scriptList->GetItemCount() ? row : -1;
}

void CMainFrame::OnScriptViewRow()
{
    const int row = ScriptAnchorRow();
    if (row < 0)
        return;
    QString text;
    const QAbstractItemModel *model = m_lstScript->model();
    for (int column = 0; column < model->columnCount(); ++column) {
        QString cell = m_scriptList->GetItemText(row, column);
        // A .script line seldom carries the line column: the row's own label
        // stands in for it, as the script dialog shows it.
        if (column == SCRIPT_COL_LINE && cell.isEmpty())
            cell = ScriptRowLabel(row);
        text += model->headerData(column, Qt::Horizontal).toString() + QStringLiteral(": ") + cell
            + u'\n';
    }
    Prompter().showMessage(text, OutlinePrompter::Ok, QString());
}

void CMainFrame::OnScriptPlayRowVoice()
{
    const int row = ScriptAnchorRow();
    if (row < 0)
        return;
    const QString voice = m_scriptList->GetFirstVoice(row, 0);
    if (voice.isEmpty()) {
        Prompter().showMessage(QStringLiteral("该行没有语音!"), OutlinePrompter::IconInformation,
            QStringLiteral("提示"));
        return;
    }
    const QString path = m_scriptList->GetVoiceFilePath(voice);
    if (path.isEmpty())
        return;
    if (!FileExists(path)) {
        Prompter().showMessage(path + QStringLiteral("文件不存在"), OutlinePrompter::Ok, QString());
        return;
    }
    PlayFile(path);
}

void CMainFrame::OnScriptGoToPage()
{
    const int row = ScriptAnchorRow();
    if (row < 0)
        return;
    int left = FindPageNumberAbove(*m_scriptList, row, true);
    int right = FindPageNumberAbove(*m_scriptList, row, false);
    // A row under a single-page reference names one page: that page opens,
    // never a page 0 or the "no page" value.
    if (left == NO_PAGE && right == NO_PAGE) {
        SetStatusText(Indicator::Message, QStringLiteral("该行之上没有页码"));
        return;
    }
    if (left == NO_PAGE)
        left = right;
    if (right == NO_PAGE)
        right = left;
    if (m_goToPage)
        m_goToPage(left, right);
}

void CMainFrame::ShowUnrecognisedWords(int totalsRow)
{
    if (!m_lstOutlineTotals || !m_lstUnrecognised || !m_fineSentence)
        return;
    const QAbstractItemModel *totals = m_lstOutlineTotals->model();
    if (totalsRow < 0 || totalsRow >= totals->rowCount())
        return;
    bool leftPage = true;
    int index = 0;
    if (!CWordListCtrl::ParseTotalsLocator(
            totals->index(totalsRow, 2).data().toString(), &leftPage, &index))
        return;
    UnrecognisedSentence sentence;
    if (!m_fineSentence(leftPage, index, &sentence))
        return;
    sentence.leftPage = leftPage;
    sentence.sentenceIndex = index;
    CWordListCtrl(m_lstUnrecognised->ItemModel()).Fill(g_leftPage, g_rightPage, sentence);
}
