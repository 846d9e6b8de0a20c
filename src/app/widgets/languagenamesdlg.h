#pragma once

// Edits the project's table of per-language long and short file names
// (names/names.mln). The list is loaded when the dialog opens and written back
// whole by 确定; 取消 discards every change.

#include "project/languagenames.h"

#include <QDialog>
#include <QMessageBox>

class QLineEdit;
class QListWidget;
class QTreeWidget;

class CLanguageNamesDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CLanguageNamesDlg(const QString &projectFolder, QWidget *parent = nullptr);

    static QString LanguageFromCode(int code) { return LanguageNames::LanguageFromCode(code); }
    static int CodeFromLanguage(const QString &language)
    {
        return LanguageNames::CodeFromLanguage(language);
    }

    // Loads the file into the list; runs once, when the dialog is first shown.
    void OnInitDialog();
    // Appends a row unless the language is listed already.
    bool AddRow(const QString &language, const QString &longName, const QString &shortName);
    void OnAdd();
    void OnDelete();
    void OnLanguageChanged();
    // Writes the file and closes; a failed write keeps the dialog open.
    bool OnSave();

    QList<LanguageName> Rows() const;
    QString FilePath() const { return m_path; }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Every message goes through here (tests answer without a window).
    virtual QMessageBox::StandardButton Message(
        const QString &text, const QString &caption, QMessageBox::StandardButtons buttons);

private:
    QString m_path;
    bool m_loaded = false;
    QListWidget *m_listLanguages; // 1057
    QTreeWidget *m_listNames; // 1062
    QLineEdit *m_editLong; // 1058
    QLineEdit *m_editShort; // 1059
};
