#pragma once

// Dialog 191 "指定挂勾脚本页码": the page at which the shown pair starts, with
// the script's page range and the hooked script, which the author may replace
// here. Asked for the start page after a project opens or the work mode
// changes, and by the go-to-page command. The caller sets nPage, runs the
// dialog and reads bOk and nPage. The owner may give a page check, which OK
// passes first; "no page" (a script without pages) is never shown as a
// number.

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QScrollArea;

class CHookPageDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CHookPageDlg(QWidget *parent = nullptr);

    // Last page first, as the callers pass them; either may be "no page"
    // when the script names no page. whyNoPages is the reason a script that
    // could not be read gives ("" for one read that names no page): the
    // range says it in place of "脚本中没有页码".
    void SetPageRange(int lastPage, int firstPage, const QString &whyNoPages = QString());
    // Why a typed page cannot start a pair ("" when it can): a page the
    // script has no section for would only lead back to this dialog through
    // a refusal box, so OK refuses it at once with this text. A start value
    // it refuses is not offered: the first page is.
    void SetPageCheck(std::function<QString(int page)> check) { m_pageCheck = std::move(check); }

    bool bOk = false;
    int nPage = 0;
    QString strScriptPath;
    int nFirstPage = 0;
    int nLastPage = 0;

    // Button 1027 "确定".
    void accept() override;
    // Button 1029 "更改".
    void OnChangeScript();
    // The book's script as the owner has recorded it, shown in place of the
    // one chosen.
    void SetScriptPath(const QString &path);

Q_SIGNALS:
    // A script was chosen with "更改". The owner reads it and, when it reads
    // and holds data, records it as the book's script (a workbook through
    // its .script copy), then gives the dialog the recorded path
    // (SetScriptPath) and its page range (SetPageRange) before the dialog
    // shows them; one it refuses it tells, and the dialog stays as it was.
    // "更改" records nothing itself.
    void scriptChosen(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
    // The script file the author picks; "" when cancelled.
    virtual QString PromptForScript();

private:
    QString rangeText(const QString &separator) const;
    bool hasPages() const;
    void refuse(const QString &text);
    void showPage(int page);
    void fitRangeText();

    std::function<QString(int page)> m_pageCheck;
    QString m_whyNoPages;

    QLineEdit *m_scriptEdit;
    QLineEdit *m_pageEdit;
    QLabel *m_rangeLabel;
    QScrollArea *m_rangeArea;
};
