#pragma once

// Dialog 230 "设置网格基准点": the grid's corner at the spine and the page
// bottom (right-bottom on a left page, left-bottom on a right page). Its
// caller tests the dialog's result.

#include "pageview/widgets/griddialog.h"

class QSpinBox;

class CGridBasePointDlg : public GridDialog
{
    Q_OBJECT
public:
    explicit CGridBasePointDlg(QWidget *parent = nullptr);

    // Stores both values and shows them when the dialog is open.
    void SetBasePoint(int x, int y);
    // Takes the fields' values first when the dialog is open.
    void GetBasePoint(int *x, int *y);

protected:
    void loadFields() override;
    void storeFields() override;

private:
    int m_nBaseX = 0; // 1212 "横向="
    int m_nBaseY = 0; // 1214 "纵向="
    QSpinBox *m_x;
    QSpinBox *m_y;
};
