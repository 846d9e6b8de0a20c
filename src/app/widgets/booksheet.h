#pragma once

// The two-page book wizard through which the author fills or edits a book
// record. It works on a caller-owned buffer; the record counts as completed
// only when its nState is non-zero after the wizard has closed.

#include "project/bookinfo.h"

#include <QWizard>

struct BookWizardBuffer
{
    // Bit 0: a new project, whose name must not exist yet.
    static constexpr quint32 kNewProject = 1;
    // Bit 1: the pages start from the record.
    static constexpr quint32 kLoadRecord = 2;

    BookInfo info;
    quint32 nWizardFlags = 0;
    // Where new projects go (the program folder); used by the name check.
    QString programFolder;
};

class CBookInfoStep1;
class CBookInfoStep2;

class CBookSheet : public QWizard
{
    Q_OBJECT
public:
    CBookSheet(BookWizardBuffer *buffer, QWidget *parent = nullptr);

    CBookInfoStep1 *step1() const { return m_step1; }
    CBookInfoStep2 *step2() const { return m_step2; }

private:
    CBookInfoStep1 *m_step1;
    CBookInfoStep2 *m_step2;
};

// Runs the wizard modally on the buffer; returns the dialog's result.
int RunBookWizard(BookWizardBuffer *buffer, QWidget *parent);

// Controls of the two pages, named after their dialog control ids.
class QComboBox;
class QLineEdit;
namespace BookWizardControls {
QLineEdit *NumberEdit(QWidget *parent, int id, const QString &text = QString());
QComboBox *List(QWidget *parent, int id, const QStringList &items = {});
// Selects the entry, or nothing when the index is out of the list's range (a
// record made with other option files).
void Select(QComboBox *combo, int index);
} // namespace BookWizardControls
