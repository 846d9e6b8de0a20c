#pragma once

// Dialog 229 "调整书本网格--网格补偿设定": the book-wide grid offsets, fine
// tune and the way the device locates the grid horizontally. The caller fills
// it from the three "网格补偿" records and writes them back after OK.

#include "pageview/pagegrid.h"
#include "pageview/widgets/griddialog.h"

class QRadioButton;
class QSpinBox;

class CGridCompensationDlg : public GridDialog
{
    Q_OBJECT
public:
    explicit CGridCompensationDlg(QWidget *parent = nullptr);

    // The reserved bytes of the locating record travel through unchanged.
    void SetCompensation(const GridCompensation &compensation);
    GridCompensation GetCompensation() const { return m_compensation; }

    // Button 1207 "说明": the help text in the HTML message box, line for
    // line.
    void ShowHelp();

    // Plain text, its lines separated by "\n".
    static QString HelpText();

protected:
    void loadFields() override;
    void storeFields() override;

private:
    GridCompensation m_compensation;
    QSpinBox *m_vertical;
    QSpinBox *m_horizontal;
    QSpinBox *m_fineVertical;
    QSpinBox *m_fineHorizontal;
    QSpinBox *m_pageNumX[6];
    QRadioButton *m_byGroove;
    QRadioButton *m_byPageNumber;
};
