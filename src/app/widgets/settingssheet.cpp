/*
 * Runs a dialog of pages picked from a tree and carries their settings through checking and
 * writing. AddPage keeps m_pages, the stack and the tree in one order, so a single index names a
 * page in all three. Clicks, the first show and refused entries go through SetActivePage, which
 * fills a page before bringing it forward. The buttons go through OnCommand to applyPages, which
 * tells listeners with applied().
 */
#include "app/widgets/settingssheet.h"

#include "ui/htmlconvert.h"
#include "ui/widgets/htmlmessagebox.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

CPropertyPage::CPropertyPage(const QString &caption, QWidget *parent)
    : QWidget(parent)
    , m_caption(caption)
{ }

void CPropertyPage::EnsureInitialised()
{
    if (m_initialised)
        return;
    OnInitDialog();
    m_initialised = true;
}

// A replacement gets the plain text; the box takes HTML, so only that path escapes it. The cast is
// needed because this method is const.
void CPropertyPage::ShowMessage(const QString &text) const
{
    if (m_showMessage)
        m_showMessage(text);
    else
        ShowWarning(HtmlEscape(text), const_cast<CPropertyPage *>(this));
}

CPropSheetEx::CPropSheetEx(const QString &caption, QWidget *parent, int firstPage)
    : QDialog(parent)
    , m_firstPage(firstPage)
{
    setObjectName(QStringLiteral("CPropSheetEx"));
    setWindowTitle(caption);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("pageTree"));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setFixedWidth(140);
    m_stack = new QStackedWidget(this);
    m_buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    OkButton()->setText(QStringLiteral("确定"));
    CancelButton()->setText(QStringLiteral("取消"));
    ApplyButton()->setText(QStringLiteral("应用(&A)"));
    // The sheet closes with OK or Cancel; its Apply stays hidden.
    ApplyButton()->hide();

    auto *pages = new QHBoxLayout;
    pages->addWidget(m_tree);
    pages->addWidget(m_stack, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(pages, 1);
    layout->addWidget(m_buttons);

    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            SetActivePage(m_tree->indexOfTopLevelItem(item));
    });
    connect(OkButton(), &QPushButton::clicked, this, [this] { OnCommand(IdOk); });
    connect(CancelButton(), &QPushButton::clicked, this, [this] { OnCommand(IdCancel); });
    connect(ApplyButton(), &QPushButton::clicked, this, [this] { OnCommand(IdApplyNow); });
}

void CPropSheetEx::AddPage(CPropertyPage *page)
{
    m_pages.append(page);
    m_stack->addWidget(page);
    auto *item = new QTreeWidgetItem(m_tree, { page->Caption() });
    Q_UNUSED(item);
}

int CPropSheetEx::GetActiveIndex() const
{
    return m_stack->currentIndex();
}

// An index outside the list is ignored, as value() gives null there. Selecting the tree item sends
// currentItemChanged, which calls back here; by then the item is current, so the comparison ends
// the loop.
void CPropSheetEx::SetActivePage(int index)
{
    CPropertyPage *page = m_pages.value(index);
    if (!page)
        return;
    page->EnsureInitialised();
    m_stack->setCurrentWidget(page);
    QTreeWidgetItem *item = m_tree->topLevelItem(index);
    if (m_tree->currentItem() != item)
        m_tree->setCurrentItem(item);
}

void CPropSheetEx::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The stack makes the first page added current without filling it, so an unfilled current page
    // means none was chosen yet. A page set before the show stays. With three pages, a first page
    // of 5 is cut to 2.
    if (!m_pages.isEmpty() && !m_pages.value(GetActiveIndex())->IsInitialised())
        SetActivePage(qBound(0, m_firstPage, int(m_pages.size()) - 1));
}

QPushButton *CPropSheetEx::OkButton() const
{
    return m_buttons->button(QDialogButtonBox::Ok);
}

QPushButton *CPropSheetEx::CancelButton() const
{
    return m_buttons->button(QDialogButtonBox::Cancel);
}

QPushButton *CPropSheetEx::ApplyButton() const
{
    return m_buttons->button(QDialogButtonBox::Apply);
}

bool CPropSheetEx::applyPages()
{
    // Every page is checked before any writes, so a refused entry leaves
    // all settings as they were.
    for (int i = 0; i < m_pages.size(); ++i) {
        CPropertyPage *page = m_pages.at(i);
        if (page->IsInitialised() && !page->Validate()) {
            SetActivePage(i);
            return false;
        }
    }
    bool ok = true;
    // &= does not short-circuit, so the pages after a failed one still write. applied() follows
    // even then, as some settings may have changed.
    for (CPropertyPage *page : std::as_const(m_pages))
        ok &= page->OnApply();
    Q_EMIT applied();
    return ok;
}

// True means the id was known, not that the pages applied: a failed OK counts as handled, but the
// sheet stays open.
bool CPropSheetEx::OnCommand(int id)
{
    switch (id) {
    case IdApplyNow:
        applyPages();
        return true;
    case IdOk:
        if (applyPages())
            accept();
        return true;
    case IdCancel:
        reject();
        return true;
    default:
        return false;
    }
}
