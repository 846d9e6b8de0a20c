#pragma once

// Dialog 191 "指定挂勾脚本页码": the page at which the shown pair starts, with
// the script's page range and the hooked script, which the author may replace
// here. Asked for the start page after a project opens or the work mode
// changes, and by the go-to-page command. The caller sets nPage, runs the
// dialog and reads bOk and nPage.

#include <QDialog>

class QLabel;
class QLineEdit;

class CHookPageDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CHookPageDlg(QWidget *parent = nullptr);

    // Last page first, as the callers pass them.
    void SetPageRange(int lastPage, int firstPage);

    bool bOk = false;
    int nPage = 0;
    QString strScriptPath;
    int nFirstPage = 0;
    int nLastPage = 0;

    // Button 1027 "确定".
    void accept() override;
    // Button 1029 "更改".
    void OnChangeScript();

protected:
    void showEvent(QShowEvent *event) override;
    // The script file the author picks; "" when cancelled.
    virtual QString PromptForScript();

private:
    QString rangeText() const;

    QLineEdit *m_scriptEdit;
    QLineEdit *m_pageEdit;
    QLabel *m_rangeLabel;
};
