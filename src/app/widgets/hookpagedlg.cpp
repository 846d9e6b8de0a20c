#include "app/widgets/hookpagedlg.h"

#include "app/appstate.h"
#include "project/bookinfo.h"
#include "script/reasonlines.h"
#include "ui/widgets/fittedtext.h"
#include "ui/widgets/htmlmessagebox.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

CHookPageDlg::CHookPageDlg(QWidget *parent)
    : QDialog(parent)
    , m_scriptEdit(new QLineEdit(this))
    , m_pageEdit(new QLineEdit(this))
    , m_rangeLabel(new QLabel(QStringLiteral("页码范围"), this))
    , m_rangeArea(ScrollingText(m_rangeLabel, this))
{
    setObjectName(QStringLiteral("dialog191"));
    setWindowTitle(QStringLiteral("指定挂勾脚本页码"));
    m_scriptEdit->setObjectName(QStringLiteral("edit1028"));
    m_scriptEdit->setReadOnly(true);
    m_scriptEdit->setMinimumWidth(360);
    m_pageEdit->setObjectName(QStringLiteral("edit1030"));
    m_pageEdit->setValidator(new QIntValidator(m_pageEdit));
    m_rangeLabel->setObjectName(QStringLiteral("label1193"));
    // A reason may name a file: shown as it is, over as many lines as it
    // takes, and the command that converts a refused file can be selected
    // and copied from it.
    m_rangeLabel->setTextFormat(Qt::PlainText);
    m_rangeLabel->setWordWrap(true);
    m_rangeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A reason taller than the screen leaves it scrolls (fitRangeText).
    m_rangeArea->setObjectName(QStringLiteral("rangeArea"));

    auto *change = new QPushButton(QStringLiteral("更改"), this);
    change->setObjectName(QStringLiteral("button1029"));
    change->setAutoDefault(false);
    connect(change, &QPushButton::clicked, this, &CHookPageDlg::OnChangeScript);
    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("button1027"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CHookPageDlg::accept);

    auto *scriptBox = new QGroupBox(QStringLiteral("脚本路径(如无必要请勿更改)"), this);
    auto *scriptRow = new QHBoxLayout(scriptBox);
    scriptRow->addWidget(m_scriptEdit, 1);
    scriptRow->addWidget(change);
    auto *pageBox = new QGroupBox(QStringLiteral("指定左图在书中的页码"), this);
    auto *pageGrid = new QGridLayout(pageBox);
    pageGrid->addWidget(new QLabel(QStringLiteral("输入页码："), pageBox), 0, 0);
    pageGrid->addWidget(m_pageEdit, 0, 1);
    pageGrid->addWidget(m_rangeArea, 1, 0, 1, 2);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(scriptBox);
    layout->addWidget(pageBox);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
}

bool CHookPageDlg::hasPages() const
{
    return nFirstPage != kNoPage && nLastPage != kNoPage;
}

QString CHookPageDlg::rangeText(const QString &separator) const
{
    if (!hasPages()) {
        return QStringLiteral("页码起始范围:")
            + (m_whyNoPages.isEmpty() ? QStringLiteral("脚本中没有页码")
                                      : CommandOnItsOwnLine(m_whyNoPages));
    }
    return QStringLiteral("页码起始范围:%1%2%3").arg(nFirstPage).arg(separator).arg(nLastPage);
}

void CHookPageDlg::SetPageRange(int lastPage, int firstPage, const QString &whyNoPages)
{
    nLastPage = lastPage;
    nFirstPage = firstPage;
    m_whyNoPages = whyNoPages;
    if (isVisible()) {
        m_rangeLabel->setText(WithSoftBreaks(rangeText(QStringLiteral(" ~ "))));
        fitRangeText();
    }
}

void CHookPageDlg::fitRangeText()
{
    // A reason why the script has no pages may run over many lines (the
    // command that converts the file among them): the dialog widens for
    // its longest line and grows until every line shows, as far as the
    // screen lets it; past that the reason scrolls and the buttons stay on
    // the screen.
    const QRect free = screen()->availableGeometry();
    const QSize most
        = free.size() * kScreenTenths / 10 - (frameGeometry().size() - geometry().size());
    layout()->activate();
    const QFontMetrics metrics(m_rangeLabel->font());
    int longest = 0;
    for (const QString &line : m_rangeLabel->text().split(u'\n'))
        longest = qMax(longest, metrics.horizontalAdvance(line));
    const int besideWidth = width() - m_rangeArea->viewport()->width();
    const int wide = qMin(qMax(width(), besideWidth + longest + 2 * m_rangeLabel->margin() + 2),
        qMax(most.width(), minimumSizeHint().width()));
    const int textWidth = wide - besideWidth;
    const int besideHeight = height() - m_rangeArea->height();
    const int tallest = qMax(most.height() - besideHeight, metrics.height());
    const int whole = m_rangeLabel->heightForWidth(textWidth);
    const int textHeight = qMin(whole, tallest);
    // The scroll bar is there or not by the text's height alone: left to
    // the area, it may come up for a text that fits, and narrow it.
    m_rangeArea->setVerticalScrollBarPolicy(
        whole > tallest ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_rangeArea->setMinimumHeight(textHeight);
    const int needed = besideHeight + textHeight;
    resize(wide, qMin(qMax(height(), needed), qMax(most.height(), needed)));
    // Wherever it came up, it stays on the screen.
    const QRect frame = frameGeometry();
    if (const QPoint kept = KeptOnScreen(frame.topLeft(), frame.size(), free);
        kept != frame.topLeft())
        move(kept);
}

void CHookPageDlg::showPage(int page)
{
    m_pageEdit->setText(page == kNoPage ? QString() : QString::number(page));
    m_pageEdit->setFocus();
    m_pageEdit->selectAll();
}

void CHookPageDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    const QString script = g_bookInfo.scriptPath();
    if (!script.isEmpty())
        strScriptPath = script;
    m_scriptEdit->setText(strScriptPath);
    // The page offered is one OK takes: a start value the check refuses (no
    // page at all, or a page of another script) gives way to the first.
    if (hasPages() && m_pageCheck && !m_pageCheck(nPage).isEmpty())
        nPage = nFirstPage;
    showPage(nPage);
    m_rangeLabel->setText(WithSoftBreaks(rangeText(QStringLiteral("~"))));
    fitRangeText();
    bOk = false;
}

void CHookPageDlg::refuse(const QString &text)
{
    CHtmlMessageBox box;
    box.ShowMessage(text, MB_OK | MB_ICONINFORMATION, this, QStringLiteral("提示"));
    m_pageEdit->setFocus();
    m_pageEdit->selectAll();
}

void CHookPageDlg::accept()
{
    if (strScriptPath.isEmpty()) {
        refuse(QStringLiteral("请务必指定书本与之相应的脚本!"));
        return;
    }
    // An empty or partial number reads as 0, as the page edit's number
    // exchange would give it.
    const int page = m_pageEdit->text().toInt();
    if (m_pageCheck) {
        const QString why = m_pageCheck(page);
        if (!why.isEmpty()) {
            refuse(why.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")));
            return;
        }
    }
    nPage = page;
    bOk = true;
    g_bookInfo.setScriptPath(strScriptPath);
    QDialog::accept();
}

QString CHookPageDlg::PromptForScript()
{
    return QFileDialog::getOpenFileName(this, QString(),
        g_projectFolder + QStringLiteral("script/"),
        QStringLiteral("打开脚本(*.xls *.xlsx *.script)"));
}

void CHookPageDlg::SetScriptPath(const QString &path)
{
    strScriptPath = path;
    m_scriptEdit->setText(strScriptPath);
}

void CHookPageDlg::OnChangeScript()
{
    const QString path = PromptForScript();
    if (path.isEmpty())
        return;
    // The owner reads the script before anything records it: one that is
    // refused leaves the book's script, and this dialog, as they were.
    Q_EMIT scriptChosen(path);
    // Shown again with the new script's range; a page not yet given starts
    // at the script's first.
    if (m_pageEdit->text().isEmpty() && hasPages())
        nPage = nFirstPage;
    if (m_pageEdit->text().isEmpty())
        showPage(nPage);
}
