/*
 * Shows books as a tree whose lines are HTML: a delegate lays each line out in a QTextDocument and
 * paints it beside a small image, and the view adds loaded books to its model and moves to the new
 * root. Measuring and painting build the document through the same helper, so a row's height fits
 * the text drawn in it. InitTree installs the delegate, so it has to run before lines appear as
 * rendered HTML.
 */
#include "app/widgets/bookviewerpane.h"

#include "bookgen/bookdatatree.h"
#include "ui/htmlconvert.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFileDialog>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextDocument>

namespace {

constexpr int kImageSize = 16;

// The item images: block heading, opened (the selected image of most
// lines), page, head-record line. Other indexes show no picture.
QList<QIcon> ItemImages(const QStyle *style)
{
    return { style->standardIcon(QStyle::SP_DirClosedIcon),
        style->standardIcon(QStyle::SP_DirOpenIcon), style->standardIcon(QStyle::SP_FileIcon),
        style->standardIcon(QStyle::SP_MessageBoxInformation) };
}

// Draws a line's image and its HTML text.
class HtmlLineDelegate : public QStyledItemDelegate
{
public:
    HtmlLineDelegate(QList<QIcon> images, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_images(std::move(images))
    { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        // Emptied before the style draws the row: with the text left in, the raw markup would show
        // beneath the rendered line.
        opt.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

        QRect rect = opt.rect;
        const bool selected = opt.state & QStyle::State_Selected;
        const QIcon *icon = image(index, selected);
        if (icon) {
            // Centred in the row: at a height of 24 the image starts (24 - 16) / 2 = 4 pixels
            // below the top.
            const QRect iconRect(rect.left() + 1, rect.top() + (rect.height() - kImageSize) / 2,
                kImageSize, kImageSize);
            icon->paint(painter, iconRect);
        }
        // The text starts 20 pixels in even when the line has no image, so texts on one level line
        // up.
        rect.setLeft(rect.left() + kImageSize + 4);
        QTextDocument doc;
        prepare(doc, opt, index);
        painter->save();
        // The document draws from its own origin, so the painter is moved to the text's corner
        // first; the clip rectangle that follows is in the moved coordinates. The save and restore
        // around this keep both from reaching the next row.
        painter->translate(rect.topLeft());
        painter->setClipRect(QRect(QPoint(0, 0), rect.size()));
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = opt.palette;
        if (selected)
            context.palette.setColor(QPalette::Text, opt.palette.color(QPalette::HighlightedText));
        doc.documentLayout()->draw(painter, context);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        QTextDocument doc;
        prepare(doc, opt, index);
        // The 22 pixels added to the width cover the 20 that paint leaves for the image, plus 2
        // spare. A short line still gets 18 pixels of height, so the image fits.
        return QSize(int(doc.idealWidth()) + kImageSize + 6,
            std::max(kImageSize + 2, int(doc.size().height())));
    }

private:
    static void prepare(
        QTextDocument &doc, const QStyleOptionViewItem &opt, const QModelIndex &index)
    {
        doc.setDocumentMargin(1);
        doc.setDefaultFont(opt.font);
        // Headings inside a line stay inline, as larger bold text.
        QString html = index.data(Qt::DisplayRole).toString();
        // Only the bare lower-case tags match; a heading tag with attributes goes on to
        // ConvertHtmlDialect as it is.
        html.replace(QStringLiteral("<h2>"),
                QStringLiteral("<span style='font-size:large;font-weight:bold'>"))
            .replace(QStringLiteral("<h3>"), QStringLiteral("<span style='font-weight:bold'>"))
            .replace(QStringLiteral("</h2>"), QStringLiteral("</span>"))
            .replace(QStringLiteral("</h3>"), QStringLiteral("</span>"));
        doc.setHtml(ConvertHtmlDialect(html));
    }

    const QIcon *image(const QModelIndex &index, bool selected) const
    {
        // A line without data for the role gives 0, which is the first image and not an empty
        // place.
        const int i
            = index.data(selected ? CBookDataTree::SelectedImageRole : CBookDataTree::ImageRole)
                  .toInt();
        return i >= 0 && i < m_images.size() ? &m_images[i] : nullptr;
    }

    QList<QIcon> m_images;
};

} // namespace

// The model is made a child of the view because setModel does not take ownership.
CBookViewerPane::CBookViewerPane(QWidget *parent)
    : QTreeView(parent)
    , m_model(new CBookDataTree(this))
{
    setModel(m_model);
    setHeaderHidden(true);
}

void CBookViewerPane::InitTree()
{
    setItemDelegate(new HtmlLineDelegate(ItemImages(style()), this));
    setRootIsDecorated(true);
    setItemsExpandable(true);
    // Line heights depend on their HTML; uniform heights would give every row the height of the
    // first.
    setUniformRowHeights(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    QFont shown = font();
    shown.setFamilies({ QStringLiteral("微软雅黑"), QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("WenQuanYi Micro Hei"), shown.family() });
    shown.setPixelSize(14); // a cell height of 18 pixels
    setFont(shown);
}

void CBookViewerPane::LoadBook(const QString &path)
{
    const QModelIndex root = m_model->LoadBook(path);
    setCurrentIndex(root);
    expand(root);
    // With the root at the top, the room below it goes to the lines that expanding has just
    // opened.
    scrollTo(root, QAbstractItemView::PositionAtTop);
}

QString CBookViewerPane::AskBookPath()
{
    if (m_askBookPath)
        return m_askBookPath();
    return QFileDialog::getOpenFileName(this, QString(), QString(),
        QStringLiteral("书本数据(*.bin *.cin *.min *.tia);;所有数据(*)"));
}
