#pragma once

// The window that lists the errors the script check finds (181,
// "检查脚本可能出现的错误"): one row per error with the script's row number,
// column number and description, and a status line. It only shows what it
// is given.

#include <QDialog>

class QLabel;
class QTableWidget;

class CScriptCheckDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CScriptCheckDlg(QWidget *parent = nullptr);

    void SetMessage(const QString &text);
    void AddError(int row, int column, const QString &message);

    QTableWidget *List() const { return m_list; }
    QString Message() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QTableWidget *m_list = nullptr;
    QLabel *m_message = nullptr;
    bool m_columnsSized = false;
};
