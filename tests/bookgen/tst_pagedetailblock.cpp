#include "helper_blockfixture.h"

#include "bookgen/pagedetailblock.h"

#include <QTest>

namespace {

constexpr quint32 kText = 1000;
constexpr quint32 kVoice = 5000;
constexpr quint32 kStart = 3000;

// Text records: rows 3, 5, 6 (ids 0 to 2), then row 8 (a voice without
// text) and row 9. Voice records after the reserved record 0: row 3 two
// (1, 2), row 5 one "null" (3), row 6 two (4, 5), row 8 one (6), row 9 one
// (7). Section rows, page_start rows among them, own none.
void fillScript(BlockFixture &f)
{
    f.SetRows({
        { "sys", "", "", "", "sysvoice" },
        { "page", "", "", "p4-p5" },
        { "page_start", "", "", "p4-p5" },
        { "1", "", "one", "", "a,b" },
        { "Page_Start", "", "intro", "p6", "v1" },
        { "", "", "more" },
        { "", "", "last", "", "v2,v3" },
        { "page_start", "", "", "p4" },
        { "", "", "", "", "v4" },
        { "2", "", "two" },
    });
    f.positions.lText = kText;
    f.positions.lVoice = kVoice;
    f.Pad(int(kStart));
}

} // namespace

class TestPageDetailBlock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void entries_data();
    void entries();
    void pagesFindTheirEntry_data();
    void pagesFindTheirEntry();
    void scriptWithoutPageStartWritesNothing();
    void failedWriteIsReported();
};

void TestPageDetailBlock::entries_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<quint32>("textPosition");
    QTest::addColumn<quint32>("texts");
    QTest::addColumn<quint32>("voicePosition");
    QTest::addColumn<quint32>("voices");
    // Neither text nor voice nor continuation rows: the device reads 1 text.
    QTest::newRow("empty page_start") << 0 << kText + 16 << 1u << kVoice + 20 + 32 << 0u;
    // A text of its own and two continuation rows with texts: 2 texts. The
    // voices of the row itself count with those of its continuation rows.
    QTest::newRow("own text and two continuation rows")
        << 1 << kText + 16 + 32 << 2u << kVoice + 20 + 3 * 32 << 4u;
    // Its continuation row has a voice and no text: the voice counts, the
    // row adds no text to the 1 of an empty page_start row.
    QTest::newRow("later row names the same page, voice-only continuation")
        << 2 << kText + 16 + 3 * 32 << 1u << kVoice + 20 + 6 * 32 << 1u;
}

void TestPageDetailBlock::entries()
{
    QFETCH(int, entry);
    QFETCH(quint32, textPosition);
    QFETCH(quint32, texts);
    QFETCH(quint32, voicePosition);
    QFETCH(quint32, voices);
    BlockFixture f;
    fillScript(f);
    QVERIFY(WritePageDetailBlock(*f.ctx));
    QCOMPARE(f.positions.lPageDetail, kStart);
    QCOMPARE(f.file.End(), kStart + 3 * 64);

    const qint64 at = kStart + 64 * entry;
    QCOMPARE(f.U32(at), textPosition);
    QCOMPARE(f.U32(at + 4), texts);
    QCOMPARE(f.U32(at + 8), voicePosition);
    QCOMPARE(f.U32(at + 12), voices);
    QCOMPARE(f.Bytes(at + 16, 48), QByteArray(48, '\0'));
    QCOMPARE(f.report.Count(-2), 0);
}

void TestPageDetailBlock::pagesFindTheirEntry_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("position");
    QTest::newRow("first page of a pair") << 4 << int(kStart);
    QTest::newRow("second page of a pair") << 5 << int(kStart);
    QTest::newRow("single page") << 6 << int(kStart + 64);
    QTest::newRow("no page_start row") << 7 << -1;
}

void TestPageDetailBlock::pagesFindTheirEntry()
{
    QFETCH(int, page);
    QFETCH(int, position);
    BlockFixture f;
    fillScript(f);
    QVERIFY(WritePageDetailBlock(*f.ctx));
    QCOMPARE(FindPageDetailEntry(*f.script, page, f.positions), position);
    QCOMPARE(PageDetailIndex(*f.script, f.positions).FindPageDetailEntry(page), position);
}

void TestPageDetailBlock::scriptWithoutPageStartWritesNothing()
{
    BlockFixture f;
    f.SetRows({ { "page", "", "", "p4-p5" }, { "1", "", "one" } });
    f.Pad(100);
    QVERIFY(WritePageDetailBlock(*f.ctx));
    QCOMPARE(f.positions.lPageDetail, 0u);
    QCOMPARE(f.file.End(), 100u);
    QCOMPARE(FindPageDetailEntry(*f.script, 4, f.positions), -1);
}

void TestPageDetailBlock::failedWriteIsReported()
{
    BlockFixture f;
    fillScript(f);
    f.file.Close();
    QVERIFY(!WritePageDetailBlock(*f.ctx));
    QVERIFY(f.report.Has(QStringLiteral("写进页码详细信息出错!"), -2));
    QVERIFY(f.file.Failed());
}

QTEST_GUILESS_MAIN(TestPageDetailBlock)
#include "tst_pagedetailblock.moc"
