#pragma once

// The dictionary options dialog (221, "生成词典选项") and the script dialog's
// dictionary command that shows it and writes the dictionary.

#include <QDialog>

#include <functional>

class CMainFrame;
class CScriptList;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CDictOptionsDlg : public QDialog
{
    Q_OBJECT
public:
    enum { IDD = 221 };
    enum ControlId { IDC_DICT_NAME = 1151, IDC_DICT_MODEL = 1152, IDC_DICT_MATCH_CASE = 1153 };

    explicit CDictOptionsDlg(QWidget *parent = nullptr);

    void SetDictName(const QString &name);
    void SetModel(int model);
    void SetMatchCase(bool matchCase);
    QString GetDictName() const;
    int GetModel() const;
    bool GetMatchCase() const;

    QString m_strDictName;
    int m_nModel = -1;
    bool m_bMatchCase = false;

private:
    QLineEdit *m_name = nullptr;
    QComboBox *m_model = nullptr;
    QCheckBox *m_matchCase = nullptr;
};

// What the dictionary command asks of the author and the desktop; tests
// replace the parts.
struct DictionaryCommandHooks
{
    // Runs the prepared options dialog; true on OK.
    std::function<bool(CDictOptionsDlg &dialog)> runDialog;
    // Message boxes: HTML text, MB_* type, caption.
    std::function<int(const QString &html, unsigned type, const QString &caption)> ask;
    // Shows the written file in the file manager.
    std::function<bool(const QString &path)> showFile;
    // Told once the run's end has been handled (after the boxes and the
    // folder): 1 when the dictionary was written, else 0.
    std::function<void(int written)> finished;
};

// The script dialog's "生成词典" (32971, F5): prepares dialog 221 from the
// script path (name = the script's file name, model 1), and on OK writes
// "<folder above the script's folder>/<name>[.dct]" from the dialog's rows
// (which stay as they are), with the frame's voices, category table and
// scrambler key. The dictionary is written on the frame's worker (refused
// while another job runs) with a progress window whose 取消 stops it, as an
// end of the program does. The command returns as soon as the job runs;
// its end is handled on the window's thread when the worker delivers it: a
// written dictionary is named in the status bar, the voice ids that found
// no file in the open project are counted there and in a message, and the
// folder is shown unless the program is ending. Returns whether the job
// started; hooks.finished tells how it ended.
bool MakeDictionaryFromScriptDialog(CMainFrame &frame, QWidget *parent, const QString &scriptPath,
    const CScriptList &dictionaryScript, const DictionaryCommandHooks &hooks = {});
