#pragma once

// Asks for one line of text: a prompt, an edit line, "确定" and "取消". The
// line-width commands use it.

#include <QDialog>

class QLineEdit;
class QLabel;

class CInputBox : public QDialog
{
    Q_OBJECT
public:
    explicit CInputBox(QWidget *owner = nullptr);

    // 1 (OK) or 2 (Cancel or close); the text is in m_strInput after OK.
    int ShowModal(const QString &prompt, const QString &caption, const QString &defaultText);

    int m_nResult = 2;
    QString m_strInput;
    QString m_strPrompt;
    QString m_strCaption;
    QString m_strDefault;

    QLineEdit *Edit() const { return m_edit; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *m_pOwner;
    QLabel *m_prompt;
    QLineEdit *m_edit;
};
