#pragma once

// The script dialog (179, "解析脚本(excel文件)"): a modeless window in which
// the author opens a point-read script (.xls/.xlsx workbook or .script
// text), reads it row by row, edits cells in place, searches it, jumps to a
// page, row or quiz, checks it for typical errors, saves it as a .script
// file and makes a dictionary from it.
//
// Parsing and saving-as run on a worker that reads the file into a copy of
// the rows (or writes a copy of them); the copy is swapped into the list on
// the user-interface thread. While a worker runs the list cannot be edited,
// and closing the window cancels the worker and waits for it.

#include "script/scriptlist.h"

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

class CEditListCtrl;
class CScriptCheckDlg;
class CScriptFindDlg;
class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QThread;

class CScriptDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CScriptDlg(QWidget *parent = nullptr);
    ~CScriptDlg() override;

    // A message box: text (plain), MB_* type, caption; returns the button id.
    using Asker = std::function<int(const QString &text, unsigned type, const QString &caption)>;

    // ---- what the owner and tests replace
    Asker m_ask;
    // The file chosen to parse and the .script file to save as; "" cancels.
    std::function<QString()> m_chooseOpenPath;
    std::function<QString()> m_chooseSavePath;
    // Makes a dictionary from the list (the generator lives above this
    // window); set by the main frame.
    std::function<void(const QString &scriptPath, const CScriptList &rows)> m_makeDictionary;

    // ---- commands
    void ParseFile(const QString &path);
    void OnParse();
    void OnBrowse();
    void OnSaveScriptAs();
    void OnSaveScript();
    void OnGoto();
    void OnFindGo();
    void OnFind();
    void OnCheckScript();
    void OnMakeDictionary();
    void OnFindText(const QString &text, int request);
    void FindNext();

    // The .script file a save-as writes for the name the author chose:
    // ".script" is added to a name without extension; any other extension
    // gives "" and nothing is written.
    static QString SaveAsTarget(QString chosen);
    // The question asked before rows parsed from one file are written over
    // another: where they came from, then what is to be done with them.
    static QString OtherTargetQuestion(const QString &parsedPath, const QString &question);
    static QString OverwriteQuestion(const QString &target);
    // Both windows' 解析脚本另存为 once the author has chosen a name: the
    // .script file the rows parsed from parsedPath are to be written to, or
    // "" when nothing is. What the save would refuse is said at once
    // through ask, before any question (a yes would lead only to the
    // refusal); a file standing there is written over only on the author's
    // yes. After a refusal *refused says why, for the status; it stays ""
    // when the author cancelled or said no.
    static QString ConfirmSaveAs(
        const QString &chosen, const QString &parsedPath, const Asker &ask, QString *refused);
    // The box of a save-as refused or failed for reason.
    static QString SaveAsFailedText(const QString &reason);

    int FindAll(const QString &text, bool matchCase, int columnChoice);
    void ShowFindResult(bool matchCase, int columnChoice);
    void SelectRow(int row, bool clear);
    void SetInfoText(const QString &text);

    // ---- state
    bool IsBusy() const { return m_worker != nullptr; }
    // Waits until the running worker has ended and its result is in.
    bool WaitForWorker(int timeoutMs = 30000);
    bool IsModified() const;
    QString ScriptPath() const { return m_strScriptPath; }
    QString InfoText() const;
    const QList<int> &FoundRows() const { return m_foundRows; }
    CScriptList *Script() const { return m_script; }
    CEditListCtrl *List() const { return m_list; }
    QComboBox *PathCombo() const { return m_path; }
    QLineEdit *GotoEdit() const { return m_goto; }
    QComboBox *GotoKindCombo() const { return m_gotoKind; }
    QComboBox *FindCombo() const { return m_find; }
    QCheckBox *NoEditBox() const { return m_noEdit; }
    QCheckBox *VoiceAttrBox() const { return m_editVoiceAttr; }
    QCheckBox *ShowTipsBox() const { return m_showTips; }
    QAction *CommandAction(int id) const;
    QList<CScriptCheckDlg *> CheckDialogs() const;
    QList<CScriptFindDlg *> FindDialogs() const;
    // The help the right click on a cell shows ("" when none).
    QString ColumnHelpAt(int row, int column) const;

Q_SIGNALS:
    // A worker has ended and its result is in.
    void workerFinished(bool ok);
    // The list's rows were written into path, by 保存脚本 or 解析脚本另存为:
    // whoever shows that file takes it as written.
    void scriptSaved(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Job;
    void startWorker(std::shared_ptr<Job> job);
    void finishWorker(std::shared_ptr<Job> job);
    void cancelWorker();
    void applyEditing();
    void layoutColumns();
    int ask(const QString &text, unsigned type, const QString &caption);
    void showColumnHelp(const QPoint &pos);
    // True when the rows may go where the kept path says: they were parsed
    // from that file, or the author agrees (default No) to the question.
    bool confirmOtherTarget(const QString &question);

    CScriptList *m_script = nullptr;
    CEditListCtrl *m_list = nullptr;
    QComboBox *m_path = nullptr;
    QLineEdit *m_goto = nullptr;
    QComboBox *m_gotoKind = nullptr;
    QComboBox *m_find = nullptr;
    QCheckBox *m_noEdit = nullptr;
    QCheckBox *m_editVoiceAttr = nullptr;
    QCheckBox *m_showTips = nullptr;
    QPlainTextEdit *m_info = nullptr;
    QMap<int, QAction *> m_actions;

    QThread *m_worker = nullptr;
    std::shared_ptr<Job> m_job;
    QList<int> m_foundRows;
    int m_nFoundCursor = 1;
    QString m_strLastFind;
    QString m_strScriptPath;
    // The file whose rows the list holds ("" before the first parse).
    QString m_strParsedPath;
    // A right click whose help is shown when the button is released.
    bool m_helpPending = false;
    QPoint m_helpPos;
};
