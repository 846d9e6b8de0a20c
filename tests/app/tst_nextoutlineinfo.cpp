// The next-outline pane's text: which row of the page's section comes next,
// from the project state and the page view's proposal.

#include "app/nextoutlineinfo.h"
#include "pageview/outlinerecord.h"
#include "script/helper_scriptrows.h"
#include "script/scriptlist.h"

#include <QTest>

class TestNextOutlineInfo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Pairs the query columns with the complete HTML expected from them, so the order of tests
    // inside NextOutlineInfoHtml is checked by which text wins.
    void text_data();
    void text();
};

void TestNextOutlineInfo::text_data()
{
    QTest::addColumn<bool>("projectOpen");
    QTest::addColumn<int>("sectionRow");
    QTest::addColumn<bool>("hasOutlines");
    QTest::addColumn<bool>("proposed");
    QTest::addColumn<uint>("key");
    QTest::addColumn<QString>("expected");

    // Only 2.1 needs fromParts: the whole number 2 is passed below as plain 2u, so a key without a
    // sub number has to equal its main number.
    const uint sub21 = OutlineKey::fromParts(2, 1).value;
    // Section row 0 would be a valid start, so the closed project alone has to decide this text.
    QTest::newRow("no project") << false << 0 << false << false << 0u << "还未打开书本工程";
    QTest::newRow("no page") << true << -1 << false << false << 0u << "未打开书本页面";
    // An empty outline list starts at the first numbered row; the row's
    // continuation joins it and the script's markup stays markup.
    QTest::newRow("empty list") << true << 0 << false << false << 0u
                                << "下一勾勒:<font color = red>[1]/3</font><br><Font "
                                   "WColor=Red Bold=True>UNIT 1</Font><br>world";
    // The total stays 3 whichever row is proposed: 1, 2 and 2.1 count, the unnumbered "world" row
    // does not.
    QTest::newRow("proposed 2") << true << 0 << true << true << 2u
                                << "下一勾勒:<font color = red>[2]/3</font><br>Second";
    QTest::newRow("proposed 2.1") << true << 0 << true << true << sub21
                                  << "下一勾勒:<font color = red>[2.1]/3</font><br>Sub";
    QTest::newRow("no proposal") << true << 0 << true << false << 0u << "没有下一个勾勒了";
    // A key with all bits set means that nothing comes next, even though the proposed flag is
    // true.
    QTest::newRow("key -1") << true << 0 << true << true << 0xFFFFFFFFu << "没有下一个勾勒了";
    // The search ends at the next section.
    QTest::newRow("number of another page") << true << 0 << true << true << 7u << "该页没有勾勒了";
    // Row 7 is the last row of the script, so the search also has to stop at the end of the list.
    QTest::newRow("empty last section") << true << 7 << false << false << 0u << "该页没有勾勒了";
    QTest::newRow("second page") << true << 5 << false << false << 0u
                                 << "下一勾勒:<font color = red>[7]/1</font><br>Other page";
}

void TestNextOutlineInfo::text()
{
    QFETCH(bool, projectOpen);
    QFETCH(int, sectionRow);
    QFETCH(bool, hasOutlines);
    QFETCH(bool, proposed);
    QFETCH(uint, key);
    QFETCH(QString, expected);

    // Rows count from 0, with the page rows at 0, 5 and 7; sectionRow in the data refers to these
    // positions.
    CScriptList script;
    fillScript(script,
        { "page|||1", "1||<Font WColor=Red Bold=True>UNIT 1</Font>", "||world", "2||Second",
            "2.1||Sub", "page|||2", "7||Other page", "page|||3" });
    NextOutlineQuery query;
    query.projectOpen = projectOpen;
    query.sectionRow = sectionRow;
    query.hasOutlines = hasOutlines;
    query.proposed = proposed;
    query.proposedKey = key;
    QCOMPARE(NextOutlineInfoHtml(script, query), expected);
}

QTEST_GUILESS_MAIN(TestNextOutlineInfo)
#include "tst_nextoutlineinfo.moc"
