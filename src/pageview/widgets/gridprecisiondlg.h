#pragma once

// Dialog 199 "设置网格精度": the book-wide cell size in micrometres and the
// counts of the standard grid. OK asks once more, since it changes the grid
// of the whole book.

#include "pageview/widgets/griddialog.h"

class QSpinBox;

class CGridPrecisionDlg : public GridDialog
{
    Q_OBJECT
public:
    explicit CGridPrecisionDlg(QWidget *parent = nullptr);

    int m_nWidthUm = 0; // 1120 "宽度（微米）："
    int m_nHeightUm = 0; // 1121 "高度（微米）："
    int m_nHorzCount = 0; // 1118 "水平网格数："
    int m_nVertCount = 0; // 1119 "垂直网格数："

    // Refuses a cell width or height of 0 or less, then asks
    // "请确保数据是正确的..."; either way Cancel leaves the dialog open.
    void accept() override;

protected:
    void loadFields() override;
    void storeFields() override;

private:
    QSpinBox *m_width;
    QSpinBox *m_height;
    QSpinBox *m_horz;
    QSpinBox *m_vert;
};
