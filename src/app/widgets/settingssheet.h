#pragma once

// The settings sheet "设置": property pages chosen from a tree, with OK,
// Cancel and Apply. A page fills its controls from the program's settings
// the first time it is shown and writes them back when the sheet applies; a
// page the author never opened writes nothing.

#include <QDialog>

#include <functional>

class QDialogButtonBox;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

class CPropertyPage : public QWidget
{
    Q_OBJECT
public:
    explicit CPropertyPage(const QString &caption, QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    bool IsInitialised() const { return m_initialised; }
    // Fills the controls once, as the page is first shown.
    void EnsureInitialised();

    // Checks what the author entered before anything is written; false
    // (after telling the author) keeps the sheet open on this page.
    virtual bool Validate() { return true; }
    // Writes the controls back; false keeps the sheet open.
    virtual bool OnApply() { return true; }

    // How the page tells the author of a refusal (the program's box unless
    // replaced).
    std::function<void(const QString &text)> m_showMessage;

protected:
    virtual void OnInitDialog() = 0;
    void ShowMessage(const QString &text) const;

private:
    QString m_caption;
    bool m_initialised = false;
};

class CPropSheetEx : public QDialog
{
    Q_OBJECT
public:
    // Command ids of the sheet's buttons.
    enum { IdOk = 1, IdCancel = 2, IdApplyNow = 12321 };

    CPropSheetEx(const QString &caption, QWidget *parent, int firstPage = 0);

    // The sheet takes the page over; pages appear in the order added.
    void AddPage(CPropertyPage *page);
    int GetPageCount() const { return int(m_pages.size()); }
    CPropertyPage *GetPage(int index) const { return m_pages.value(index); }
    int GetActiveIndex() const;
    void SetActivePage(int index);

    // OK and Apply run every page's apply (a page that was never opened
    // writes nothing); OK then closes the sheet. Any other command goes on
    // to the dialog. True when the command was handled.
    bool OnCommand(int id);

    QPushButton *OkButton() const;
    QPushButton *CancelButton() const;
    QPushButton *ApplyButton() const;
    QTreeWidget *Tree() const { return m_tree; }

Q_SIGNALS:
    // The pages wrote their settings (Apply, or OK before the sheet closes).
    void applied();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool applyPages();

    QTreeWidget *m_tree = nullptr;
    QStackedWidget *m_stack = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    QList<CPropertyPage *> m_pages;
    int m_firstPage = 0;
};
