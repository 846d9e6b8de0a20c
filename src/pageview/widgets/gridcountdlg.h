#pragma once

// Dialog 200 "设置网格数": the column and row counts of one page's grid, under
// a caption set by the caller ("设置左页网格数", "设置右页网格数").

#include "pageview/widgets/griddialog.h"

class QSpinBox;

class CGridCountDlg : public GridDialog
{
    Q_OBJECT
public:
    explicit CGridCountDlg(QWidget *parent = nullptr);

    void SetCaption(const QString &caption);

    int m_nHorzCount = 0; // 1118 "水平网格数："
    int m_nVertCount = 0; // 1119 "垂直网格数："

protected:
    void loadFields() override;
    void storeFields() override;

private:
    QSpinBox *m_horz;
    QSpinBox *m_vert;
};
