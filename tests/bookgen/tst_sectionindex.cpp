// The section index of a generation run answers as the walk over the script
// does: the first "page" or "quiz" row from a start row whose attribute cell
// holds the page's reference, with the same loose reading of references
// ("p1" is held by "p10") and the single-page flag.

#include "helper_blockfixture.h"

#include "bookgen/sectionindex.h"

#include <QTest>

class TestSectionIndex : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answersAsTheWalk_data();
    void answersAsTheWalk();
};

void TestSectionIndex::answersAsTheWalk_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("single");
    QTest::newRow("pair") << 4 << 0 << 0 << 1 << false;
    QTest::newRow("second page of a pair") << 5 << 0 << 0 << 1 << false;
    QTest::newRow("reference held inside a longer one") << 1 << 0 << 0 << 4 << true;
    QTest::newRow("upper-case keyword and reference") << 10 << 0 << 0 << 4 << true;
    QTest::newRow("from a start row") << 4 << 0 << 2 << 7 << true;
    QTest::newRow("start beyond the last") << 4 << 0 << 8 << -1 << false;
    QTest::newRow("negative start") << 4 << 0 << -3 << 1 << false;
    QTest::newRow("front matter") << -2 << 0 << 0 << 9 << true;
    QTest::newRow("quiz") << 4 << 1 << 0 << 3 << true;
    QTest::newRow("quiz of a page without one") << 5 << 1 << 0 << -1 << false;
    QTest::newRow("no section") << 6 << 0 << 0 << -1 << false;
    QTest::newRow("keyword with an empty cell") << 8 << 0 << 0 << -1 << false;
    QTest::newRow("not a keyword") << 12 << 0 << 0 << -1 << false;
    QTest::newRow("unknown kind") << 4 << 2 << 0 << -1 << false;
}

void TestSectionIndex::answersAsTheWalk()
{
    QFETCH(int, page);
    QFETCH(int, kind);
    QFETCH(int, start);
    QFETCH(int, row);
    QFETCH(bool, single);
    BlockFixture f;
    f.SetRows({
        { "sys" },
        { "page", "", "", "p4-p5" },
        { "1", "", "p4 in a text" },
        { "Quiz", "", "", "P4-p4" },
        { "PAGE", "", "", "P10" },
        { "page" },
        { "1", "", "", "p12" },
        { "page", "", "", "p4" },
        { "page", "", "", "" },
        { "page", "", "", "p*2" },
    });
    const CScriptList &script = *f.script;
    const SectionIndex index(script);

    bool walked = !single, indexed = !single;
    QCOMPARE(script.FindSectionRow(page, kind, start, &walked), row);
    QCOMPARE(index.FindSectionRow(page, kind, start, &indexed), row);
    if (row >= 0) {
        QCOMPARE(walked, single);
        QCOMPARE(indexed, single);
    }
}

QTEST_GUILESS_MAIN(TestSectionIndex)
#include "tst_sectionindex.moc"
