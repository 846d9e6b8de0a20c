// What the script dialog decides without a window: search, go-to, the
// check's errors, the column choices and help, and the unrecognised words.
#include "script/scriptdialogmodel.h"
#include "script/scriptlist.h"
#include "script/unrecognisedwords.h"

#include <QStandardItemModel>
#include <QTest>

namespace {

// Rows given as their cells 0..4 (number, voice attribute, text, attribute,
// voice).
void fill(CScriptList &list, const QList<QStringList> &rows)
{
    QList<ScriptRow> out;
    for (const QStringList &cells : rows) {
        // A fresh row for each entry keeps cells that were not given empty. An entry must not be
        // longer than row.cells, as the loop below does not check its index.
        ScriptRow row;
        for (int c = 0; c < cells.size(); ++c)
            row.cells[size_t(c)] = cells.at(c);
        out.append(row);
    }
    list.SetRows(out);
}

} // namespace

// The script tests build their list in memory through fill, so the position of an entry there is
// the row index that the expectations use.
class TestScriptDialogModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matchCase");
        // Choice 0 searches across the columns, and a choice n looks only at cell n - 1. "apple"
        // stands in cell 2, so choice 3 finds it and choice 1 does not.
        QTest::addColumn<int>("columnChoice");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("case matters") << "page" << true << 0 << QList<int> { 0 };
        QTest::newRow("case ignored") << "page" << false << 0 << QList<int> { 0, 2 };
        // "p1,p12" contains the text twice, yet row 2 is listed once.
        QTest::newRow("a row is found once") << "p1" << false << 0 << QList<int> { 0, 2 };
        QTest::newRow("only column 3") << "apple" << true << 3 << QList<int> { 1 };
        QTest::newRow("only column 1") << "apple" << true << 1 << QList<int> {};
        // An empty search text selects nothing, although as a substring it would match each row.
        QTest::newRow("empty text") << "" << true << 0 << QList<int> {};
    }
    void search()
    {
        QFETCH(QString, text);
        QFETCH(bool, matchCase);
        QFETCH(int, columnChoice);
        QFETCH(QList<int>, rows);
        CScriptList list;
        fill(list,
            { { "page", "", "", "p1-p2" }, { "1", "", "apple", "wod" },
                { "Page", "", "", "p1,p12" } });
        QCOMPARE(FindScriptRows(list, text, matchCase, columnChoice), rows);
    }

    void gotoRows_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("message");
        const int page = int(ScriptGotoKind::Page), line = int(ScriptGotoKind::Row),
                  quiz = int(ScriptGotoKind::Quiz);
        // The page number is matched as the start of a text, so "p5" is already found in "p50-p51"
        // at row 1, ahead of the exact "p5-p6" at row 2. The first match wins.
        QTest::newRow("page 5 matches p50 first") << 5 << page << 1 << "";
        // A negative number stands for a starred page: -2 looks for "p*2", found at row 3.
        QTest::newRow("front page") << -2 << page << 3 << "";
        // Rows 4 and 5 both hold "p3-p3", so only the kind in the number cell tells them apart.
        // "QUIZ" in capitals still counts as a quiz row.
        QTest::newRow("quiz 3") << 3 << quiz << 5 << "";
        QTest::newRow("page missing")
            << 4 << page << -1 << "没有在脚本中找到页面4!请确定脚本中有该页面!";
        QTest::newRow("quiz missing")
            << 5 << quiz << -1 << "没有在脚本中找到测验页面5!请确定脚本中有该页面!";
        QTest::newRow("row") << 2 << line << 2 << "";
        // The list has six rows, 0 to 5. The number 6 equals the count and passes the range check
        // without a message but gives row -1; from 7 on there is the out-of-range text. Callers
        // therefore have to test the row as well as the message.
        QTest::newRow("row count is accepted, selects nothing") << 6 << line << -1 << "";
        QTest::newRow("beyond the rows") << 7 << line << -1 << "超出范围,无法定位!";
    }
    void gotoRows()
    {
        QFETCH(int, number);
        QFETCH(int, kind);
        QFETCH(int, row);
        QFETCH(QString, message);
        CScriptList list;
        fill(list,
            { { "page", "", "", "p1-p2" }, { "page", "", "", "p50-p51" },
                { "page", "", "", "p5-p6" }, { "page", "", "", "p*2-p*3" },
                { "page", "", "", "p3-p3" }, { "QUIZ", "", "", "p3-p3" } });
        const ScriptGotoResult result = FindScriptGotoRow(list, number, ScriptGotoKind(kind));
        QCOMPARE(result.row, row);
        QCOMPARE(result.message, message);
    }

    void checkFindsTypicalErrors()
    {
        CScriptList list;
        // Rows 0, 2 and 3 carry the row errors. The empty row 4, the quiz row with its page
        // attribute and the number "-3" must pass without one.
        fill(list,
            { { "page", "C0,MA", "x", "" }, { "1", "", "text" }, { "abc" }, { "sys" },
                { "", "", "", "", "" }, { "Quiz", "", "", "p1-p1" }, { "-3" }, { "sys" } });
        QList<int> seen;
        const QList<ScriptCheckError> errors = CheckScriptRows(list, [&](int row) { seen << row; });
        // The callback gets each row index once and in order, including rows without errors, so it
        // can drive a progress display.
        QCOMPARE(seen, (QList<int> { 0, 1, 2, 3, 4, 5, 6, 7 }));
        QList<QStringList> got;
        // Errors are flattened to strings so that one QCOMPARE covers row, column, text and order
        // together.
        for (const ScriptCheckError &e : errors)
            got << QStringList { QString::number(e.row), QString::number(e.column), e.text };
        // Row 0 gives three errors, one for each wrong column. The last error belongs to the whole
        // script: its row 8 equals the row count and is one past the last valid index, so code
        // that selects the row of an error must allow for that.
        QCOMPARE(got,
            (QList<QStringList> { { "0", "1", "该行脚本应该为空" },
                { "0", "2", "该行脚本应该为空" }, { "0", "3", "页属性不应该为空" },
                { "2", "1", "abc是非法的类型" }, { "3", "4", "书本语音id不能为空" },
                { "8", "5", "脚本必须有书本语音" } }));
    }

    void voiceAttributeChoices()
    {
        const QStringList choices = VoiceAttrChoices();
        // The checked positions fit three blocks of twelve: C0 starts at 0, C1 at 12, and C2 ends
        // at 35. Within a block a plain entry is followed by its ",re" form.
        QCOMPARE(choices.size(), 36);
        QCOMPARE(choices.mid(0, 3), (QStringList { "C0,MA", "C0,MA,re", "C0,FA" }));
        QCOMPARE(choices.at(10), QStringLiteral("C0,歌曲"));
        QCOMPARE(choices.at(12), QStringLiteral("C1,MA"));
        QCOMPARE(choices.last(), QStringLiteral("C2,歌曲,re"));
    }

    void columnHelp_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("numberCell");
        QTest::addColumn<QString>("start");
        QTest::newRow("number column") << 0 << "1"
                                       << "该列为勾勒号和勾勒模式\npage:学习模式;";
        // For column 3 the help depends on the number cell: "PAGE", in any case, gives page
        // attributes, "1.2" gives outline attributes, and an empty cell gives text attributes.
        QTest::newRow("page attribute") << 3 << "PAGE"
                                        << "页属性:\n前言,人物介绍:pref; \n";
        QTest::newRow("outline attribute") << 3 << "1.2"
                                           << "勾勒属性:\n模块 m;";
        QTest::newRow("text attribute") << 3 << ""
                                        << "文本属性:\nedittag:";
        QTest::newRow("voice") << 4 << "1"
                               << "该列为语音id号(注意中英文:_c/_e)";
        QTest::newRow("no help") << 6 << "1"
                                 << "";
    }
    void columnHelp()
    {
        QFETCH(int, column);
        QFETCH(QString, numberCell);
        QFETCH(QString, start);
        const QString help = ScriptColumnHelp(column, numberCell);
        // Each string starts with an empty one, so startsWith would pass whatever the help was.
        // The case without help needs its own check.
        if (start.isEmpty())
            QVERIFY(help.isEmpty());
        else
            QVERIFY2(help.startsWith(start), qPrintable(help));
    }

    void outlineNumbers_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<bool>("left");
        QTest::addColumn<QString>("text");
        // The id packs two numbers: 0x20005 has 5 in its low 16 bits and 2 above them. The left
        // form joins them as "5.2", and the right form keeps only the 5. With nothing in the upper
        // part no dot is added.
        QTest::newRow("left with sub") << uint(0x20005) << true << "5.2";
        QTest::newRow("right with sub") << uint(0x20005) << false << "5";
        QTest::newRow("left main only") << uint(5) << true << "5";
        QTest::newRow("right main only") << uint(5) << false << "5";
    }
    void outlineNumbers()
    {
        QFETCH(uint, id);
        QFETCH(bool, left);
        QFETCH(QString, text);
        QCOMPARE(CWordListCtrl::OutlineNumberText(id, left), text);
    }

    void wordsWithoutBoxesAreListed()
    {
        QStandardItemModel model(0, 4);
        // The row present beforehand shows that Fill replaces the model's content: index 0 must
        // hold the new entry afterwards.
        model.appendRow(new QStandardItem("old row"));
        CWordListCtrl list(&model);
        UnrecognisedSentence sentence;
        sentence.leftPage = false;
        sentence.sentenceIndex = 4;
        sentence.outlineId = 0x10003;
        // Only words without boxes are listed, so "found" is skipped and Fill returns 2.
        sentence.words = { { "found", { 1, 2, 3, 4 } }, { "lost", {} }, { "gone", {} } };
        QCOMPARE(list.Fill(12, 13, sentence), 2);
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("12,13"));
        // The id 0x10003 would read "3.1" on a left page; this sentence is on the right, so only
        // "3" is shown.
        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("3"));
        QCOMPARE(model.index(1, 2).data().toString(), QStringLiteral("gone"));
        // The triple is page side, sentence index and word index: 2 for the right page, 4 from
        // sentenceIndex, and 2 because "gone" is entry 2 of words. The word index counts found
        // words too, so it differs from the model row, which is 1.
        QCOMPARE(model.index(1, 3).data().toString(), QStringLiteral("2,4,2"));
        int a = -1, b = -1, c = -1;
        QVERIFY(list.GetRowTriple(1, &a, &b, &c));
        QCOMPARE((QList<int> { a, b, c }), (QList<int> { 2, 4, 2 }));
        // For a row that does not exist the call returns false and also sets the three outputs to
        // 0, overwriting the values of the earlier call.
        QVERIFY(!list.GetRowTriple(5, &a, &b, &c));
        QCOMPARE((QList<int> { a, b, c }), (QList<int> { 0, 0, 0 }));

        // A box with only its first value non-zero still counts as a box, so nothing is listed.
        sentence.words = { { "found", { 1, 0, 0, 0 } } };
        QCOMPARE(list.Fill(12, 13, sentence), 0);
    }

    void totalsLocator()
    {
        bool left = false;
        int index = -1;
        // The first number gives the side, 1 for left and 2 for right, the same coding as in the
        // row triple; the second is the index. Text without a comma, such as "17", is rejected.
        QVERIFY(CWordListCtrl::ParseTotalsLocator("1,7", &left, &index));
        QVERIFY(left);
        QCOMPARE(index, 7);
        QVERIFY(CWordListCtrl::ParseTotalsLocator("2,0", &left, &index));
        QVERIFY(!left);
        QVERIFY(!CWordListCtrl::ParseTotalsLocator("17", &left, &index));
    }
};

QTEST_GUILESS_MAIN(TestScriptDialogModel)
#include "tst_scriptdialogmodel.moc"
