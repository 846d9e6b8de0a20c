#include "ui/widgets/htmlmessagebox.h"

#include "ui/htmlconvert.h"
#include "ui/widgets/fittedtext.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

namespace {

QPointer<QWidget> g_mainWindow;

constexpr int kTextMargin = 14;
constexpr int kButtonSpacing = 11;
constexpr int kMinButtonWidth = 80;
constexpr int kMinButtonHeight = 23;
// The message text's own font; the buttons keep the system's.
const QString kBodyStyle = QStringLiteral("font-size:14px;font-family:'黑体'");

// The lines of html, which its "<br>"s separate, as paragraphs of their
// own: a triple click selects one line (a command to copy) and not the whole
// text. A line break inside an element (a coloured span over two lines) or
// a text with blocks of its own (headings, tables) stays as it is.
QString linesAsParagraphs(const QString &html)
{
    static const QRegularExpression tag(QStringLiteral(R"(<\s*(/?)\s*([a-zA-Z0-9]+)[^>]*?(/?)>)"));
    static const QStringList blocks { "p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "table", "tr",
        "td", "th", "ul", "ol", "li", "pre", "blockquote", "center", "hr" };
    static const QStringList empty { "br", "img", "icon", "meta", "wbr" };
    QStringList lines;
    qsizetype lineStart = 0;
    int depth = 0;
    auto it = tag.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(2).toLower();
        if (blocks.contains(name))
            return html;
        const bool closing = !m.captured(1).isEmpty();
        if (name == u"br") {
            if (depth == 0) {
                lines << html.mid(lineStart, m.capturedStart() - lineStart);
                lineStart = m.capturedEnd();
            }
        } else if (closing) {
            depth = qMax(0, depth - 1);
        } else if (m.captured(3).isEmpty() && !empty.contains(name)) {
            ++depth;
        }
    }
    if (lines.isEmpty())
        return html;
    lines << html.mid(lineStart);
    QString out;
    for (const QString &line : std::as_const(lines)) {
        out += line.trimmed().isEmpty()
            ? QStringLiteral("<p style=\"-qt-paragraph-type:empty;margin:0\"><br></p>")
            : QStringLiteral("<p style=\"margin:0\">") + line + QStringLiteral("</p>");
    }
    return out;
}

// The running box: an HTML text over a centred row of equal-sized buttons.
class CHtmlMsgBoxDialog : public QDialog
{
public:
    CHtmlMsgBoxDialog(QWidget *owner, const QString &caption, const QString &html, unsigned type,
        const QMap<int, QString> &captions)
        : QDialog(owner)
        , m_cancellable(CHtmlMessageBox::IsCancellable(type))
    {
        setWindowTitle(caption);
        setObjectName(QStringLiteral("CHtmlMsgBoxDialog"));
        Qt::WindowFlags flags
            = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
        if (m_cancellable)
            flags |= Qt::WindowCloseButtonHint;
        setWindowFlags(flags);

        auto *top = new QHBoxLayout;
        top->setContentsMargins(kTextMargin, kTextMargin, kTextMargin, kTextMargin);
        top->setSpacing(5);
        const QStyle::StandardPixmap icon = iconFor(type);
        if (icon != QStyle::SP_CustomBase) {
            auto *iconLabel = new QLabel(this);
            iconLabel->setObjectName(QStringLiteral("icon"));
            const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
            iconLabel->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(size, size));
            iconLabel->setAlignment(Qt::AlignTop);
            top->addWidget(iconLabel, 0, Qt::AlignTop);
        }
        m_text = new QLabel(this);
        m_text->setObjectName(QStringLiteral("text"));
        m_text->setTextFormat(Qt::RichText);
        if (!html.isEmpty())
            m_text->setText(
                QStringLiteral("<div style=\"%1\">%2</div>")
                    .arg(kBodyStyle,
                        linesAsParagraphs(HtmlWithSoftBreaks(ConvertHtmlDialect(html)))));
        m_text->setTextInteractionFlags(Qt::TextBrowserInteraction);
        m_text->setOpenExternalLinks(true);
        m_text->setWordWrap(false);
        // Enter and Space on the text answer the box (eventFilter).
        m_text->installEventFilter(this);
        // The text scrolls when it is taller than the screen leaves it
        // (FitTo), above buttons that stay on the screen.
        m_area = ScrollingText(m_text, this);
        m_area->setObjectName(QStringLiteral("textArea"));
        if (html.isEmpty())
            m_area->hide();
        top->addWidget(m_area, 1);

        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(kButtonSpacing);
        buttons->setContentsMargins(kButtonSpacing, 0, kButtonSpacing, kButtonSpacing);
        buttons->addStretch();
        const QList<int> ids = CHtmlMessageBox::ButtonsOfType(type);
        QList<QPushButton *> created;
        QSize common(kMinButtonWidth, kMinButtonHeight);
        for (int id : ids) {
            const QString text = captions.value(id, CHtmlMessageBox::EnglishButtonText(id));
            auto *button = new QPushButton(text, this);
            button->setObjectName(QStringLiteral("button%1").arg(id));
            button->setProperty(kButtonIdProperty, id);
            connect(button, &QPushButton::clicked, this, [this, id] { done(id); });
            const QSize hint = button->sizeHint();
            common = common.expandedTo(hint);
            created.append(button);
            buttons->addWidget(button);
        }
        for (QPushButton *b : created)
            b->setFixedSize(common);
        buttons->addStretch();
        if (!created.isEmpty()) {
            // A default past the last button falls back to the first.
            const qsizetype wanted = qsizetype((type & MB_DEFMASK) >> 8);
            QPushButton *preferred = created.value(wanted, created.first());
            preferred->setDefault(true);
            preferred->setFocus();
            m_default = preferred;
        }

        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        outer->addLayout(top);
        outer->addLayout(buttons);
        outer->setSizeConstraint(QLayout::SetFixedSize);
    }

    void reject() override { done(IDCANCEL); }

    // The box takes the focus as it comes up, and keeps it while it is up:
    // the window it is over may take the focus back after it (a file dialog
    // closed just before gives it back there), and the keys would then go to
    // a window the box blocks, leaving the box to the mouse alone.
    void showEvent(QShowEvent *event) override
    {
        QDialog::showEvent(event);
        activateWindow();
        if (!m_keepFocus) {
            m_keepFocus
                = connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focus) {
                      if (focus && focus != windowHandle() && isOver(focus))
                          activateWindow();
                  });
        }
    }
    void hideEvent(QHideEvent *event) override
    {
        disconnect(m_keepFocus);
        m_keepFocus = {};
        QDialog::hideEvent(event);
    }
    ~CHtmlMsgBoxDialog() override { disconnect(m_keepFocus); }

    // Keeps the box within the free area of its screen: a text too wide
    // for one line (a long path, a long sentence) wraps at the widest width
    // that fits, and a text still too tall scrolls, above the buttons.
    void FitTo(const QRect &screen)
    {
        if (m_area->isHidden())
            return;
        const QSize frame = frameGeometry().size() - geometry().size();
        const QSize widest = screen.size() * kScreenTenths / 10 - frame;
        // Whatever the box holds beside the text: icon, margins, buttons.
        const QSize others = sizeHint() - m_area->sizeHint();
        QSize fitted = m_text->sizeHint();
        if (others.width() + fitted.width() > widest.width()) {
            m_text->setWordWrap(true);
            fitted.setWidth(qMax(widest.width() - others.width(), kMinButtonWidth));
            fitted.setHeight(m_text->heightForWidth(fitted.width()));
        }
        const int tallest = qMax(widest.height() - others.height(), kMinButtonHeight);
        // The scroll bar is there or not by the text's height alone: left
        // to the area, it may come up for a text that fits, and narrow it.
        if (fitted.height() > tallest) {
            m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            // The scroll bar takes its width from the text's.
            const int bar = m_area->verticalScrollBar()->sizeHint().width();
            if (m_text->wordWrap())
                fitted.setWidth(fitted.width() - bar);
            m_area->setFixedSize(fitted.width() + bar, tallest);
        } else {
            m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_area->setFixedSize(fitted);
        }
    }

    // Enter and Space answer the box's default button while the text has
    // the focus too (after a click, a selection or a Tab into it): the text
    // would take them for its links and leave the box without an answer
    // from the keyboard.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_text && event->type() == QEvent::KeyPress && m_default) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
            if (mods == Qt::NoModifier
                && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
                    || key->key() == Qt::Key_Space)) {
                m_default->click();
                return true;
            }
        }
        return QDialog::eventFilter(watched, event);
    }

private:
    // Whether window is one the box is shown over: its owner, or a window
    // that owner belongs to.
    bool isOver(const QWindow *window) const
    {
        for (const QWidget *w = parentWidget(); w; w = w->parentWidget()) {
            if (w->window()->windowHandle() == window)
                return true;
        }
        return false;
    }

    static QStyle::StandardPixmap iconFor(unsigned type)
    {
        switch (type & 0xF0) {
        case MB_ICONHAND:
            return QStyle::SP_MessageBoxCritical;
        case MB_ICONQUESTION:
            return QStyle::SP_MessageBoxQuestion;
        case MB_ICONEXCLAMATION:
            return QStyle::SP_MessageBoxWarning;
        case MB_ICONINFORMATION:
            return QStyle::SP_MessageBoxInformation;
        default:
            return QStyle::SP_CustomBase;
        }
    }

    bool m_cancellable;
    QScrollArea *m_area = nullptr;
    QLabel *m_text = nullptr;
    QPointer<QPushButton> m_default;
    QMetaObject::Connection m_keepFocus;
};

void centreOver(CHtmlMsgBoxDialog *box, QWidget *owner)
{
    QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    box->FitTo(free);
    box->adjustSize();
    QRect reference = free;
    if (owner && owner->isVisible() && !owner->isMinimized())
        reference = owner->frameGeometry();
    const QSize size = box->size();
    // Over the middle of its owner, and within the screen wherever the
    // owner lies.
    const int x = reference.left() + (reference.width() - size.width()) / 2;
    const int y = reference.top() + (reference.height() - size.height()) / 2;
    box->move(KeptOnScreen({ x, y }, size, free));
}

// The window a box shown for owner belongs to. A modal dialog that is up
// (the start-page dialog, a question) blocks every window outside it, its
// owner's too: a box of the owner's would come up where neither the window
// system's focus nor the keyboard reaches it. It belongs to that dialog
// instead, unless owner is already inside it or above it.
QWidget *boxOwner(QWidget *owner)
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return owner;
    for (QWidget *w = owner ? owner->window() : nullptr; w; w = w->parentWidget()) {
        if (w == modal)
            return owner;
    }
    return modal;
}

int runBox(const QString &html, unsigned type, QWidget *requested, const QString &caption,
    const QMap<int, QString> &captions)
{
    QWidget *owner = boxOwner(requested);
    QString title = caption;
    if (title.isEmpty())
        title = requested ? requested->window()->windowTitle() : QString();
    if (title.isEmpty())
        title = QStringLiteral("Error");
    // On the heap: a dialog the box belongs to may go while the box is up,
    // and takes the box with it.
    QPointer<CHtmlMsgBoxDialog> box = new CHtmlMsgBoxDialog(owner, title, html, type, captions);
    box->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    centreOver(box, owner);
    const int answer = box->exec();
    if (!box)
        return IDCANCEL;
    delete box.data();
    return answer;
}

} // namespace

void CHtmlMessageBox::SetButtonText(int id, const QString &text)
{
    if (!m_mapButtonText.contains(id))
        m_mapButtonText.insert(id, text);
    m_bButtonTextSet = true;
}

void CHtmlMessageBox::LoadDefaultButtonTexts()
{
    m_mapButtonText.clear();
    for (const MessageBoxButtonText &button : kMessageBoxButtonTexts)
        m_mapButtonText.insert(button.id, QString::fromUtf16(button.chinese));
}

int CHtmlMessageBox::ShowMessage(
    const QString &html, unsigned type, QWidget *owner, const QString &caption)
{
    if (!m_bButtonTextSet)
        LoadDefaultButtonTexts();
    QPointer<QWidget> ownerWindow = owner ? owner : MainWindow();
    const QMap<int, QString> captions = m_mapButtonText;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !qobject_cast<QApplication *>(app))
        return -1;
    if (QThread::currentThread() == app->thread())
        return runBox(html, type, ownerWindow, caption, captions);
    // Widgets live on the user-interface thread: a worker asks there and
    // waits for the answer.
    int result = -1;
    QMetaObject::invokeMethod(
        app, [&] { result = runBox(html, type, ownerWindow.data(), caption, captions); },
        Qt::BlockingQueuedConnection);
    return result;
}

void CHtmlMessageBox::SetMainWindow(QWidget *window)
{
    g_mainWindow = window;
}

QWidget *CHtmlMessageBox::MainWindow()
{
    return g_mainWindow.data();
}

QList<int> CHtmlMessageBox::ButtonsOfType(unsigned type)
{
    switch (type & 0xF) {
    case MB_OKCANCEL:
        return { IDOK, IDCANCEL };
    case MB_ABORTRETRYIGNORE:
        return { IDABORT, IDRETRY, IDIGNORE };
    case MB_YESNOCANCEL:
        return { IDYES, IDNO, IDCANCEL };
    case MB_YESNO:
        return { IDYES, IDNO };
    case MB_RETRYCANCEL:
        return { IDRETRY, IDCANCEL };
    default:
        return { IDOK };
    }
}

bool CHtmlMessageBox::IsCancellable(unsigned type)
{
    const unsigned set = type & 0xF;
    return set != MB_ABORTRETRYIGNORE && set != MB_YESNO;
}

QString CHtmlMessageBox::EnglishButtonText(int id)
{
    const MessageBoxButtonText *button = MessageBoxButtonTextOf(id);
    return button ? QString::fromUtf16(button->english) : QString();
}

int ShowWarning(const QString &html, QWidget *owner)
{
    CHtmlMessageBox box;
    return box.ShowMessage(html, MB_OK | MB_ICONEXCLAMATION, owner, kWarmTipCaption);
}
