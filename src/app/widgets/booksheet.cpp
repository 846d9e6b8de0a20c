#include "app/widgets/booksheet.h"

#include "app/widgets/bookinfostep1.h"
#include "app/widgets/bookinfostep2.h"

#include <QComboBox>
#include <QIntValidator>
#include <QLineEdit>

CBookSheet::CBookSheet(BookWizardBuffer *buffer, QWidget *parent)
    : QWizard(parent)
    , m_step1(new CBookInfoStep1(buffer, this))
    , m_step2(new CBookInfoStep2(buffer, this))
{
    setWizardStyle(QWizard::ClassicStyle);
    // Page 2 takes the record when it is first shown and keeps the author's
    // entries when the author goes back and forth.
    setOption(QWizard::IndependentPages, true);
    setOption(QWizard::NoBackButtonOnStartPage, true);
    setButtonText(QWizard::BackButton, QStringLiteral("< 上一步(&B)"));
    setButtonText(QWizard::NextButton, QStringLiteral("下一步(&N) >"));
    setButtonText(QWizard::FinishButton, QStringLiteral("完成"));
    setButtonText(QWizard::CancelButton, QStringLiteral("取消"));
    addPage(m_step1);
    addPage(m_step2);
    setStartId(0);
    // The window carries the shown page's own title, "设置书本信息(1)" or
    // "(2)", as a wizard does: the same sheet serves the new-book and the
    // book-settings commands, so a "new book" caption would misname the
    // second.
    connect(this, &QWizard::currentIdChanged, this, [this](int id) {
        if (const QWizardPage *shown = page(id))
            setWindowTitle(shown->title());
    });
    setWindowTitle(m_step1->title());
}

int RunBookWizard(BookWizardBuffer *buffer, QWidget *parent)
{
    CBookSheet sheet(buffer, parent);
    return sheet.exec();
}

namespace BookWizardControls {

QLineEdit *NumberEdit(QWidget *parent, int id, const QString &text)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setValidator(new QIntValidator(edit));
    edit->setObjectName(QString::number(id));
    return edit;
}

QComboBox *List(QWidget *parent, int id, const QStringList &items)
{
    auto *combo = new QComboBox(parent);
    combo->addItems(items);
    combo->setObjectName(QString::number(id));
    return combo;
}

void Select(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

} // namespace BookWizardControls
