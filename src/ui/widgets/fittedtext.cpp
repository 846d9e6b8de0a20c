/*
 * Fits windows and long texts to the screen. Plain text and HTML share softBreakPlaces, which
 * returns ascending offsets, and each caller copies its input piece by piece with a kSoftBreak at
 * every offset. The break points are real characters of the label's text, so a clipboard hook
 * takes them out of copies, and ScrollingText installs that hook on the label it wraps.
 */
#include "ui/widgets/fittedtext.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTextBoundaryFinder>

namespace {

// Longer than a line of the narrowest box holds.
constexpr qsizetype kLongestUnbroken = 32;

// Where break points go in text: the offsets before which one is put.
QList<qsizetype> softBreakPlaces(const QString &text)
{
    QList<qsizetype> places;
    // The finder stops wherever a layout could break anyway, so the distance between two stops is
    // the length of an unbreakable run.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end < 0)
            end = text.size();
        if (end - start > kLongestUnbroken) {
            // A run of 32 is left alone. One of 33 starting at 0 gets the places 1 to 31: none
            // before its first or its last character, which is often the space that ends the run.
            for (qsizetype i = start + 1; i < end - 1; ++i) {
                // A surrogate pair is one character.
                if (!text.at(i).isLowSurrogate())
                    places << i;
            }
        }
        start = end;
    }
    return places;
}

} // namespace

QPoint KeptOnScreen(const QPoint &wanted, const QSize &size, const QRect &free)
{
    // QRect's right() is the last pixel inside, hence the + 1. With free from 0 to 999 and a width
    // of 300, a wanted x of 900 becomes 700. For a window larger than free, qMax keeps the upper
    // bound from falling below the lower one, and the top left corner stays in view.
    return { qBound(free.left(), wanted.x(), qMax(free.left(), free.right() + 1 - size.width())),
        qBound(free.top(), wanted.y(), qMax(free.top(), free.bottom() + 1 - size.height())) };
}

QString WithSoftBreaks(const QString &text)
{
    const QList<qsizetype> places = softBreakPlaces(text);
    if (places.isEmpty())
        return text;
    QString out;
    out.reserve(text.size() + places.size());
    qsizetype from = 0;
    for (qsizetype place : places) {
        out += QStringView(text).mid(from, place - from);
        out += QChar(kSoftBreak);
        from = place;
    }
    out += QStringView(text).mid(from);
    return out;
}

QString HtmlWithSoftBreaks(const QString &html)
{
    QString out;
    out.reserve(html.size());
    qsizetype i = 0;
    while (i < html.size()) {
        // A tag is copied whole, and one that is never closed takes the rest of the string with
        // it. Each stretch between tags is measured by itself.
        if (html.at(i) == u'<') {
            qsizetype close = html.indexOf(u'>', i);
            close = close < 0 ? html.size() : close + 1;
            out += QStringView(html).mid(i, close - i);
            i = close;
            continue;
        }
        qsizetype end = html.indexOf(u'<', i);
        if (end < 0)
            end = html.size();
        // The text as it shows, each character mapped to the markup it
        // comes from: an entity is one character.
        QString shown;
        QList<qsizetype> from;
        for (qsizetype at = i; at < end;) {
            qsizetype next = at + 1;
            if (html.at(at) == u'&') {
                const qsizetype semicolon = html.indexOf(u';', at);
                // An ampersand counts as an entity only if a semicolon follows within ten
                // characters and before the next tag; otherwise it is an ordinary character.
                if (semicolon > at && semicolon < end && semicolon - at <= 10)
                    next = semicolon + 1;
            }
            shown += next - at == 1 ? html.at(at) : QChar(u'x');
            from << at;
            at = next;
        }
        from << end;
        qsizetype copied = i;
        for (qsizetype place : softBreakPlaces(shown)) {
            // Leads from a shown character back to its markup. For "a&amp;b" the starts are 0, 1
            // and 6, so a place before the b would land at 6, behind the whole entity.
            out += QStringView(html).mid(copied, from.at(place) - copied);
            out += QChar(kSoftBreak);
            copied = from.at(place);
        }
        out += QStringView(html).mid(copied, end - copied);
        i = end;
    }
    return out;
}

QString WithoutSoftBreaks(QString text)
{
    return text.remove(QChar(kSoftBreak));
}

void KeepSoftBreaksOutOfCopies(QLabel *label)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    const auto clean = [label, clipboard](QClipboard::Mode mode) {
        // Only a copy of this label's selection: the text it holds is the
        // label's own.
        if (!label->hasSelectedText())
            return;
        // Setting the text raises the same signal again; the test for a break point ends that
        // second round.
        const QString copied = clipboard->text(mode);
        if (copied.contains(QChar(kSoftBreak)))
            clipboard->setText(WithoutSoftBreaks(copied), mode);
    };
    // The label is the context object, so both connections end with it and the captured pointer is
    // not used afterwards.
    QObject::connect(
        clipboard, &QClipboard::dataChanged, label, [clean] { clean(QClipboard::Clipboard); });
    QObject::connect(
        clipboard, &QClipboard::selectionChanged, label, [clean] { clean(QClipboard::Selection); });
}

QScrollArea *ScrollingText(QLabel *label, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setFocusPolicy(Qt::NoFocus);
    // The resizable area gives the label its own width, so lines wrap and only the height needs
    // scrolling.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    // From here on the area owns the label and deletes it.
    area->setWidget(label);
    // The area gives its widget a background: the label keeps none.
    label->setAutoFillBackground(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    KeepSoftBreaksOutOfCopies(label);
    return area;
}
