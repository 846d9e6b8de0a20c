#pragma once

// The find dialog of the script dialog (180, "输入要查找内容"): the author
// types a text and the dialog sends the request to the script dialog that
// owns it. It searches nothing itself; it keeps the texts it has sent.

#include <QDialog>

class QCheckBox;
class QComboBox;

// The request numbers, kept for the packed request of findScriptText.
inline constexpr int WM_FIND_SCRIPT_TEXT = 1124;
inline constexpr int WM_FIND_SCRIPT_NEXT = 1125;

class CScriptFindDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CScriptFindDlg(QWidget *owner);

    // The column choice (0 all, k column k - 1) in the high 16 bits and the
    // match-case flag in the low ones.
    static int PackRequest(int columnChoice, bool matchCase)
    {
        return (columnChoice << 16) | (matchCase ? 1 : 0);
    }

    void OnFind();
    void OnFindNext();

    QComboBox *TextCombo() const { return m_text; }
    QComboBox *ColumnCombo() const { return m_column; }
    QCheckBox *MatchCaseBox() const { return m_matchCase; }

Q_SIGNALS:
    void findScriptText(const QString &text, int request);
    void findScriptNext();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QComboBox *m_text = nullptr;
    QComboBox *m_column = nullptr;
    QCheckBox *m_matchCase = nullptr;
};
