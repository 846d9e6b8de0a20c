#pragma once

// A vertically stacked list of rich-text items of varying height. Each item's
// HTML (the program's dialect, ui/htmlconvert.h) is laid out by its own text
// document; the list keeps a selected item, scrolls by pixels both ways,
// follows links inside the items and reports clicks, selection changes and
// key actions through notify().

#include "platform/colorref.h"

#include <QAbstractScrollArea>
#include <QHeaderView>
#include <QList>
#include <QRect>

#include <memory>

class QTextDocument;

// Notification codes.
inline constexpr unsigned HTMLLIST_SELECTION = 1, HTMLLIST_CLICK = 2, HTMLLIST_RCLICK = 3,
                          HTMLLIST_DBLCLICK = 4, HTMLLIST_CHECK = 5;

struct HtmlListNotify
{
    int idFrom = 0;
    unsigned code = 0;
    int item = -1;
    QString text;
    int data = 0;
    bool checked = false;
};

struct HtmlListItem
{
    int id = 0;
    int height = 0;
    int kind = 1;
    QString text;
    int data = 0;
    QRect rect;
    bool checked = false;
    bool fixedHeight = false;
    int image = -1;
    QString text2;
    std::unique_ptr<QTextDocument> drawer;
};

// The header strip at the top of the list (without columns).
class CHTMLListHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit CHTMLListHeader(QWidget *parent);
    QSize sizeHint() const override { return QSize(QHeaderView::sizeHint().width(), 20); }
};

class CHTMLListCtrl : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 20;
    static constexpr int kTextOffset = 5;

    explicit CHTMLListCtrl(QWidget *parent = nullptr);
    ~CHTMLListCtrl() override;

    // Places the list in its parent with the given id (sent in every
    // notification).
    bool Create(QWidget *parent, const QRect &rect, int id);

    // height 0: measured from the laid-out HTML (its height + 10). Returns
    // the item's id (its index).
    int InsertItem(const QString &html, int image = -1, const QString &text2 = QString(),
        int kind = 1, int height = 0);
    // Removes every item and the selection.
    void DeleteAllItems();
    // Links of the items are reported with this message and parameter
    // (linkMessage()).
    void SetLinkMessage(int message, int param);
    QHeaderView *GetHeaderCtrl() const { return m_header; }
    void EnsureVisible(int item);
    void SetCheck(int item, bool checked);
    void SetAllChecks(bool checked);

    int GetItemCount() const { return int(m_items.size()); }
    const HtmlListItem *Item(int index) const;
    int GetSelection() const { return m_nSel; }
    int TotalHeight() const { return m_nTotalHeight; }
    int MaxWidth() const { return m_nMaxWidth; }
    int ControlId() const { return m_nCtrlId; }
    // The item whose link lies under a point of the viewport, with the link;
    // -1 when none.
    int HitTestLink(const QPoint &point, QString *href = nullptr) const;
    // The item under a point of the viewport; -1 when none.
    int ItemAt(const QPoint &point) const;

    COLORREF m_crSelection = 0xFECA7F;

Q_SIGNALS:
    void notify(const HtmlListNotify &notification);
    // A link of an item was clicked.
    void linkMessage(int message, int param, const QString &href);

protected:
    virtual void DrawItem(QPainter &painter, const QRect &rect, const HtmlListItem &item,
        bool selected, const QRect &repaintArea);

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void UpdateScrollBars();
    void UpdateHeaderPlace();
    void Send(unsigned code, int item);
    QRect ItemRect(int index) const;
    int FirstVisibleItem() const;
    int VisibleCount() const;
    std::unique_ptr<QTextDocument> MakeDrawer(const QString &html) const;

    QList<HtmlListItem *> m_items;
    int m_nNextId = 0;
    int m_nCtrlId = 0;
    int m_nTotalHeight = 0;
    int m_nMaxWidth = 0;
    int m_nSel = -1;
    bool m_bFocused = false;
    int m_linkMessage = 0;
    int m_linkParam = 0;
    CHTMLListHeader *m_header = nullptr;
};
