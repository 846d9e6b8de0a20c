// Finding word boxes inside a sentence area of a page picture.

#include "pageview/fineoutline.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <vector>

namespace {

// A white page with words printed in black at known places; the ink box of
// each word is kept so that the found boxes can be checked against it.
struct Page
{
    // Ink boxes are added in the order of the Print calls, so inkBoxes[i] belongs to the i-th
    // printed word and can be compared with words[i] of a sentence listed in that order.
    QImage image;
    std::vector<QRect> inkBoxes;
    // Pixels() hands out a pointer into this vector, so that pointer holds until the next Pixels()
    // call or the end of the page.
    std::vector<int> pixels;

    Page(int width, int height)
        : image(width, height, QImage::Format_RGB32)
    {
        // QImage leaves new pixels uninitialised, so without this fill the ink search would run
        // over random content.
        image.fill(Qt::white);
    }

    void Print(const QString &word, QPoint at, int pixelSize)
    {
        // The word is drawn twice at the same place, once on the shared page and once on an empty
        // page of equal size. Scanning the second one finds the ink of this word without that of
        // its neighbours.
        QImage alone(image.size(), QImage::Format_RGB32);
        alone.fill(Qt::white);
        for (QImage *target : { &image, &alone }) {
            QPainter p(target);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(pixelSize);
            // Without smoothing the glyph edges stay plain black or white, so the ink box does not
            // hinge on where grey edge pixels fall around the 128 limit.
            font.setStyleStrategy(QFont::NoAntialias);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(at, word);
        }
        // A null QRect united with another gives the other one, so the first ink pixel sets the
        // box and later ones grow it.
        QRect box;
        for (int y = 0; y < alone.height(); ++y)
            for (int x = 0; x < alone.width(); ++x)
                if (qGray(alone.pixel(x, y)) < 128)
                    box |= QRect(x, y, 1, 1);
        inkBoxes.push_back(box);
    }

    const int *Pixels()
    {
        pixels.clear();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                pixels.push_back(int(image.pixel(x, y) & 0xFFFFFF));
        return pixels.data();
    }
};

// Each word starts with the whole area as its box, so a test can tell an untouched box from a
// refined or cleared one.
std::vector<FineWordEntry> Words(const QByteArrayList &texts, const FineRect &area)
{
    std::vector<FineWordEntry> words;
    for (const QByteArray &t : texts)
        words.push_back({ t, area.left, area.top, area.right, area.bottom });
    return words;
}

QRect Box(const FineWordEntry &w)
{
    // Both corners belong to the box: x0 = 10 and x1 = 12 make a width of 3.
    return QRect(QPoint(w.x0, w.y0), QPoint(w.x1, w.y1));
}

} // namespace

// For a slot with a matching _data slot, Qt Test fills the table first and then runs the slot once
// for each row, where QFETCH reads the columns by name.
class TestFineOutline : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { InitYuvTables(); }

    void luminance_data()
    {
        QTest::addColumn<int>("rgb");
        QTest::addColumn<int>("y");
        // White gives 254, not 255, which equals the sum of the three pure colours below: 76 + 149
        // + 29.
        QTest::newRow("white") << 0xFFFFFF << 254;
        QTest::newRow("black") << 0x000000 << 0;
        QTest::newRow("red") << 0xFF0000 << 76;
        QTest::newRow("green") << 0x00FF00 << 149;
        QTest::newRow("blue") << 0x0000FF << 29;
    }
    void luminance()
    {
        QFETCH(int, rgb);
        QFETCH(int, y);
        QCOMPARE(FineLuminance(rgb), y);
    }

    void similarity_data()
    {
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QByteArray>("recognised");
        QTest::addColumn<int>("similarity");
        QTest::newRow("a reads as o") << QByteArray("cat") << QByteArray("cot") << 100;
        QTest::newRow("capitals map") << QByteArray("Sun") << QByteArray("sun") << 100;
        // Six letters of six give 100, and the long word adds 10. The three-letter words above get
        // no such addition.
        QTest::newRow("long word bonus") << QByteArray("sunset") << QByteArray("sunset") << 110;
        // Equal spellings still fall short here, as a recognised "a" does not count for an
        // expected one: 5 of 6 letters give 83, plus 10 makes 93.
        QTest::newRow("a missed in a long word") << QByteArray("planet") << QByteArray("planet") << 93;
        QTest::newRow("two of three") << QByteArray("cat") << QByteArray("c*t") << 66;
        // One letter of three would be 33 by plain share, but so weak a match is reported as 0.
        QTest::newRow("one of three") << QByteArray("cat") << QByteArray("c**") << 0;
        QTest::newRow("order counts") << QByteArray("cat") << QByteArray("tc*") << 0;
        QTest::newRow("too many letters") << QByteArray("at") << QByteArray("ot***") << 0;
        QTest::newRow("too few letters") << QByteArray("cattle") << QByteArray("cat") << 0;
    }
    void similarity()
    {
        QFETCH(QByteArray, expected);
        QFETCH(QByteArray, recognised);
        QFETCH(int, similarity);
        QCOMPARE(FineLetterSimilarity(expected, recognised), similarity);
    }

    void printedWordsAreBoxed_data()
    {
        QTest::addColumn<QByteArrayList>("texts");
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("lower case") << QByteArrayList { "we", "can", "run" } << 18;
        QTest::newRow("with capitals") << QByteArrayList { "Sun", "and", "Moon" } << 18;
    }
    void printedWordsAreBoxed()
    {
        QFETCH(QByteArrayList, texts);
        QFETCH(int, pixelSize);
        Page page(520, 200);
        int x = 100;
        for (const QByteArray &t : texts) {
            page.Print(QString::fromLatin1(t), QPoint(x, 110), pixelSize);
            // The next word starts half the font size past the last ink, 9 pixels at size 18, so
            // the gap does not depend on the font's own space width.
            x = page.inkBoxes.back().right() + pixelSize / 2;
        }
        FineOutlineSetImage(page.image.width(), page.image.height(), page.Pixels());
        QRect all;
        for (const QRect &r : page.inkBoxes)
            all |= r;
        // The area is drawn 4 pixels around the ink. Refining then widens it by 30 sideways and 10
        // up and down, hence the 34 and 14 checked below.
        FineRect area { all.left() - 4, all.top() - 4, all.right() + 4, all.bottom() + 4 };
        std::vector<FineWordEntry> words = Words(texts, area);
        const int threshold = FineOutlineRefineGroup(&area, words.data(), int(words.size()));
        QVERIFY(threshold > 0);
        QCOMPARE(area.left, all.left() - 34);
        QCOMPARE(area.top, all.top() - 14);
        for (size_t i = 0; i < words.size(); ++i) {
            const QRect found = Box(words[i]);
            // The found box may miss at most one pixel of ink on each side, and the later check
            // lets it reach at most 3 pixels beyond the ink. Together they bound the error both
            // ways.
            QVERIFY2(found.adjusted(-1, -1, 1, 1).contains(page.inkBoxes[i]),
                qPrintable(QStringLiteral("%1: found %2,%3 %4x%5")
                               .arg(QString::fromLatin1(words[i].text))
                               .arg(found.x())
                               .arg(found.y())
                               .arg(found.width())
                               .arg(found.height())));
            QVERIFY(page.inkBoxes[i].adjusted(-3, -3, 3, 3).contains(found));
        }
    }

    void unmatchedSentenceIsCleared()
    {
        // Five expected words and an empty area: nothing matches, every box
        // is cleared and the sentence reports 0.
        Page page(300, 120);
        // The area begins at x = 100 and widens to 70, so this word at 40 puts ink on the page but
        // not among the expected words.
        page.Print(QStringLiteral("zz"), QPoint(40, 60), 20);
        FineOutlineSetImage(page.image.width(), page.image.height(), page.Pixels());
        FineRect area { 100, 40, 250, 90 };
        std::vector<FineWordEntry> words = Words({ "one", "two", "three", "four", "five" }, area);
        QCOMPARE(FineOutlineRefineGroup(&area, words.data(), int(words.size())), 0);
        for (const FineWordEntry &w : words)
            QCOMPARE(Box(w), QRect(QPoint(0, 0), QPoint(0, 0)));
    }

    void areaWidensToThePicture()
    {
        Page page(200, 100);
        FineOutlineSetImage(page.image.width(), page.image.height(), page.Pixels());
        // Widening would give -20, -5, 220 and 105; each edge stops at the first or last pixel of
        // the 200 by 100 picture.
        FineRect area { 10, 5, 190, 95 };
        std::vector<FineWordEntry> words = Words({ "word" }, area);
        FineOutlineRefineGroup(&area, words.data(), 1);
        QCOMPARE(area.left, 0);
        QCOMPARE(area.top, 0);
        QCOMPARE(area.right, 199);
        QCOMPARE(area.bottom, 99);
    }

    void refusedSentencesKeepTheirBoxes_data()
    {
        QTest::addColumn<QByteArrayList>("texts");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("right");
        QTest::newRow("page number right") << QByteArrayList { "page", "12" } << 600 << 950 << 700;
        QTest::newRow("page number left") << QByteArrayList { "page", "3a" } << 20 << 901 << 149;
        QByteArrayList many;
        // The loop includes kFineMaxWords itself, so the list is one word longer than the limit.
        for (int i = 0; i <= kFineMaxWords; ++i)
            many << "w";
        QTest::newRow("over the word limit") << many << 10 << 10 << 100;
    }
    void refusedSentencesKeepTheirBoxes()
    {
        QFETCH(QByteArrayList, texts);
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(int, right);
        Page page(800, 1000);
        FineOutlineSetImage(page.image.width(), page.image.height(), page.Pixels());
        FineRect area { left, top, right, top + 30 };
        std::vector<FineWordEntry> words = Words(texts, area);
        QCOMPARE(FineOutlineRefineGroup(&area, words.data(), int(words.size())), 0);
        // An unchanged area shows that the refusal comes before the widening, and the word boxes
        // are kept rather than set to 0.
        QCOMPARE(area.left, left);
        QCOMPARE(area.top, top);
        QCOMPARE(Box(words.back()), QRect(QPoint(left, top), QPoint(right, top + 30)));
    }

    void pageNumberNeedsBothWords()
    {
        // "page" followed by a word is an ordinary sentence: it is analysed
        // (and found nowhere on a blank page, so its boxes are cleared).
        Page page(800, 1000);
        FineOutlineSetImage(page.image.width(), page.image.height(), page.Pixels());
        FineRect area { 600, 950, 700, 980 };
        std::vector<FineWordEntry> words = Words({ "page", "one" }, area);
        QCOMPARE(FineOutlineRefineGroup(&area, words.data(), 2), 0);
        QCOMPARE(Box(words[0]), QRect(QPoint(0, 0), QPoint(0, 0)));
        // Refused and unmatched sentences both return 0; the left edge moved from 600 to 570 shows
        // that this one was analysed.
        QCOMPARE(area.left, 570);
    }
};

QTEST_MAIN(TestFineOutline)
#include "tst_fineoutline.moc"
