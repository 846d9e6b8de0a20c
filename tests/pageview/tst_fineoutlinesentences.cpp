// Sentences of the page pair built from the outline rows, and their words
// refined against a page picture.

#include "pageview/fineoutlinesentences.h"
#include "pageview/outlinelist.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTest>

namespace {

// QVERIFY returns from this helper alone: a failed insert marks the test as failed, but the
// calling test goes on with the row missing.
void AddRow(COutlineList &list, int number, int side, const QString &text, QRect box)
{
    OutlineRecord record;
    record.nSide = side;
    record.geo.nType = ShapeRectangle;
    record.geo.nLeft = qint16(box.left());
    record.geo.nTop = qint16(box.top());
    // right() and bottom() are the last pixels inside: QRect(10, 10, 50, 20) is stored as 10, 10,
    // 59, 29.
    record.geo.nRight = qint16(box.right());
    record.geo.nBottom = qint16(box.bottom());
    QVERIFY(list.InsertOutline(
                OutlineKey::fromParts(number, 0), QString(), QString(), text, record, false)
        >= 0);
}

QRect Area(const FineSentence &s)
{
    return QRect(QPoint(s.x0, s.y0), QPoint(s.x1, s.y1));
}

} // namespace

class TestFineOutlineSentences : public QObject
{
    Q_OBJECT

private slots:
    void sentencesFollowNumbersAndSides()
    {
        COutlineList list;
        AddRow(list, 4, 1, QStringLiteral("the cat"), QRect(10, 10, 50, 20));
        AddRow(list, 5, 2, QStringLiteral("a dog"), QRect(20, 40, 50, 20));
        // The Chinese characters and the double space yield no words, so this row gives "red" and
        // "hat". Its number 5 is also used on side 2, and the sides must stay separate.
        AddRow(list, 5, 1, QStringLiteral("我的 red  hat"), QRect(30, 70, 50, 20));
        AddRow(list, 7, 1, QStringLiteral("big sun"), QRect(10, 100, 40, 20));
        AddRow(list, 7, 1, QStringLiteral("not used"), QRect(60, 130, 40, 30));

        const std::vector<FineSentence> left = BuildFineSentences(list, 1);
        const std::vector<FineSentence> right = BuildFineSentences(list, 2);
        QCOMPARE(left.size(), size_t(3));
        QCOMPARE(right.size(), size_t(1));
        QCOMPARE(left[0].key.mainNumber(), 4);
        QCOMPARE(left[1].key.mainNumber(), 5);
        QCOMPARE(right[0].key.mainNumber(), 5);
        QCOMPARE(left[1].words.size(), size_t(2));
        QCOMPARE(left[1].words[0].text, QByteArray("red"));
        QCOMPARE(left[1].words[1].text, QByteArray("hat"));

        // Two rows numbered 7: one sentence over both shapes, words from the
        // first row only, every word boxed with the whole area.
        const FineSentence &seven = left[2];
        // The rows cover 10 to 49 by 100 to 119 and 60 to 99 by 130 to 159; the sentence spans
        // both, gap included.
        QCOMPARE(Area(seven), QRect(QPoint(10, 100), QPoint(99, 159)));
        QCOMPARE(seven.words.size(), size_t(2));
        QCOMPARE(seven.words[1].text, QByteArray("sun"));
        for (const FineWordEntry &w : seven.words)
            QCOMPARE(QRect(QPoint(w.x0, w.y0), QPoint(w.x1, w.y1)), Area(seven));
        // Before any refining the boxes hold the area, and that does not count as unmatched.
        QVERIFY(!HasUnmatchedWord(seven));
    }

    void wordsAreRefinedOnThePicture()
    {
        QImage page(400, 200, QImage::Format_RGB32);
        page.fill(Qt::white);
        {
            // The inner block ends the painter before the picture is read.
            QPainter p(&page);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(18);
            font.setStyleStrategy(QFont::NoAntialias);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(QPoint(100, 100), QStringLiteral("run"));
            p.drawText(QPoint(150, 100), QStringLiteral("sun"));
        }
        COutlineList list;
        AddRow(list, 1, 1, QStringLiteral("run sun"), QRect(95, 80, 100, 26));
        // Nothing is printed near this row, so its words must end up unmatched while the first
        // sentence is found in the same call.
        AddRow(list, 2, 1, QStringLiteral("moon star"), QRect(95, 150, 100, 26));
        std::vector<FineSentence> sentences = BuildFineSentences(list, 1);
        RefineFineSentences(page, sentences);
        QCOMPARE(sentences.size(), size_t(2));
        const FineWordEntry &run = sentences[0].words[0];
        // The word is drawn from x = 100 on baseline 100, so one pixel of slack is allowed there.
        // Staying below 150 keeps it apart from "sun", and y0 above 80 shows the box shrank from
        // the area's top.
        QVERIFY(run.x0 >= 99 && run.x1 < 150 && run.y0 > 80 && run.y1 <= 101);
        QVERIFY(!HasUnmatchedWord(sentences[0]));
        QVERIFY(HasUnmatchedWord(sentences[1]));
        // The row's area 95, 80, 194, 105 comes back widened by 30 sideways and 10 up and down.
        QCOMPARE(Area(sentences[0]), QRect(QPoint(65, 70), QPoint(224, 115)));
    }

    void boxText()
    {
        QCOMPARE(FineBoxText(1, 2, 30, 40), QStringLiteral("x0 = 1, y0 = 2, x1 = 30, y1 = 40"));
    }
};

QTEST_MAIN(TestFineOutlineSentences)
#include "tst_fineoutlinesentences.moc"
