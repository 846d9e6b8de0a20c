/*
 * Checks the steps that ready a script list for the book: rows that borrow a voice, picture tags
 * that become numbers, rewrite rows that take over another row's cells, and group cells. The tests
 * fill lists from strings whose cells are parted by |, let a step change the list in place and
 * read cells back by row and column, so expected rows count from 0 and include the ones a step has
 * inserted. The last test runs both steps, preparation first, on a copy.
 */
#include "helper_scriptrows.h"

#include "script/scriptlist.h"

#include <QTest>

class TestRowPreparation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recognitionRowsBorrowVoices();
    void xmlPictureTags();
    void rewriteRows();
    void rewriteContinuationRows();
    void rewriteWithoutTarget();
    void groups();
    void preparationWorksOnSnapshot();
};

// A numbered row with a recognition attribute and an empty voice takes the voice of the row right
// below it.
void TestRowPreparation::recognitionRowsBorrowVoices()
{
    CScriptList list;
    fillScript(list,
        { "1|||||||attr=wreg", "2||||next", "page|||||||attr=wreg", "|||||||attr=sreg",
            "3||||own|||attr=hreg", "4", "5|||||||attr=kok", "6||||x", "7|||||||attr=creg" });
    list.PrepareRowsForBook();
    QCOMPARE(list.GetItemText(0, SCRIPT_COL_VOICE), QStringLiteral("next"));
    QCOMPARE(list.GetItemText(2, SCRIPT_COL_VOICE), QString()); // a section row
    QCOMPARE(list.GetItemText(3, SCRIPT_COL_VOICE), QString()); // a continuation row
    // The row below has no voice, so a copy made without looking first would wipe this one.
    QCOMPARE(list.GetItemText(4, SCRIPT_COL_VOICE), QStringLiteral("own"));
    QCOMPARE(list.GetItemText(6, SCRIPT_COL_VOICE), QString()); // no recognition bit
    QCOMPARE(list.GetItemText(8, SCRIPT_COL_VOICE), QString()); // the last row
}

void TestRowPreparation::xmlPictureTags()
{
    CScriptList list;
    fillScript(list,
        { "page||||||a,b", "1||||||c", "2||x<img>p1.png</img> y <img>p2.png</img><img>open|xml",
            "3||<img>q.png</img>|en" });
    list.PrepareRowsForBook();
    // Numbering goes on from the pictures of earlier rows: page has 2 and the next row has 1, so
    // the tags get 3 and 4. An opening img tag without its closing one stays as text.
    QCOMPARE(list.GetItemText(2, SCRIPT_COL_TEXT),
        QStringLiteral("x<img id=3></img> y <img id=4></img><img>open"));
    QCOMPARE(list.GetItemText(2, SCRIPT_COL_PICTURE), QStringLiteral("p1.png,p2.png"));
    // Only xml rows are rewritten.
    QCOMPARE(list.GetItemText(3, SCRIPT_COL_TEXT), QStringLiteral("<img>q.png</img>"));
    // 2 + 1 + 2 pictures: the two tags of row 2 now count through its picture cell, while q.png in
    // the en row does not.
    QCOMPARE(list.CountPicturesBefore(-1, true), 5);
}

void TestRowPreparation::rewriteRows()
{
    CScriptList list;
    fillScript(list,
        { "5|C1|five|x|v5", "6||six|en,rewrite=5|v6", "7||seven|rewrite=5", "8||eight|rewrite=6,k",
            "6b|x" });
    // Text, voice and voice attribute come from the target. Of its own attributes the row keeps
    // what is left without rewrite=, and the target's attribute x is not taken.
    QCOMPARE(list.ExpandRewriteRows(), 1);
    QCOMPARE(list.GetItemText(1, SCRIPT_COL_TEXT), QStringLiteral("five"));
    QCOMPARE(list.GetItemText(1, SCRIPT_COL_VOICE), QStringLiteral("v5"));
    QCOMPARE(list.GetItemText(1, SCRIPT_COL_VOICE_ATTR), QStringLiteral("C1"));
    QCOMPARE(list.GetItemText(1, SCRIPT_COL_ATTR), QStringLiteral("en"));
    QCOMPARE(list.GetItemText(2, SCRIPT_COL_ATTR), QString());
    // Rows are taken as they stand when reached: 6 was rewritten already.
    QCOMPARE(list.GetItemText(3, SCRIPT_COL_TEXT), QStringLiteral("five"));
    QCOMPARE(list.GetItemText(3, SCRIPT_COL_ATTR), QStringLiteral("k"));
    // A target without a click item leaves the row as it was.
    CScriptList plain;
    fillScript(plain, { "6|x|six", "8||eight|rewrite=6,k" });
    plain.ExpandRewriteRows();
    QCOMPARE(plain.GetItemText(1, SCRIPT_COL_TEXT), QStringLiteral("eight"));
    QCOMPARE(plain.GetItemText(1, SCRIPT_COL_ATTR), QStringLiteral("rewrite=6,k"));
}

void TestRowPreparation::rewriteContinuationRows()
{
    CScriptList list;
    fillScript(list,
        { "1|x|one||v1", "|c0|a||va", "|x|b||vb", "|C2|c||vc", "2||two|rewrite=1", "3||three" });
    list.ExpandRewriteRows();
    // 6 rows + 2: of the three rows below number 1, those with c0 and C2 are inserted after row 4,
    // and the one with x is passed over.
    QCOMPARE(list.GetItemCount(), 8);
    QCOMPARE(list.GetItemText(4, SCRIPT_COL_TEXT), QStringLiteral("two")); // "x" is no click item
    QCOMPARE(list.GetItemText(5, SCRIPT_COL_NUMBER), QString());
    QCOMPARE(list.GetItemText(5, SCRIPT_COL_TEXT), QStringLiteral("a"));
    QCOMPARE(list.GetItemText(5, SCRIPT_COL_VOICE), QStringLiteral("va"));
    QCOMPARE(list.GetItemText(6, SCRIPT_COL_VOICE_ATTR), QStringLiteral("C2"));
    QCOMPARE(list.GetItemText(7, SCRIPT_COL_TEXT), QStringLiteral("three"));

    // The last block of the list runs to its end; a row may name itself.
    CScriptList last;
    // Row 9 is its own target: it keeps its text, loses the rewrite= and gets one copy of tail, so
    // 2 + 1 = 3 rows. There is just one copy, although it lands inside the block being copied.
    fillScript(last, { "9|c0|nine|rewrite=9|v9", "|c1|tail||vt" });
    last.ExpandRewriteRows();
    QCOMPARE(last.GetItemCount(), 3);
    QCOMPARE(last.GetItemText(0, SCRIPT_COL_ATTR), QString());
    QCOMPARE(last.GetItemText(1, SCRIPT_COL_TEXT), QStringLiteral("tail"));
    QCOMPARE(last.GetItemText(2, SCRIPT_COL_TEXT), QStringLiteral("tail"));
}

void TestRowPreparation::rewriteWithoutTarget()
{
    CScriptList list;
    // The second row finds its target first, so a result kept from that search would turn three
    // into one.
    fillScript(list, { "1|c0|one||v1", "2||two|rewrite=1", "3||three|rewrite=77" });
    list.ExpandRewriteRows();
    QCOMPARE(list.GetItemText(1, SCRIPT_COL_TEXT), QStringLiteral("one"));
    // An id no row carries leaves the row alone (not the previous target).
    QCOMPARE(list.GetItemText(2, SCRIPT_COL_TEXT), QStringLiteral("three"));
    QCOMPARE(list.GetItemText(2, SCRIPT_COL_ATTR), QStringLiteral("rewrite=77"));
}

void TestRowPreparation::groups()
{
    // A member n.m packs into dwId with n in the low and m in the high 16 bits: 2.1 gives
    // 0x00010002. The prefix next: adds 1 to the value passed in, 7 to 8.
    const QString text = QStringLiteral("x,group(1,2.1,next:3),y");
    QCOMPARE(CScriptList::CountGroupMembers(text), 3);
    std::vector<GroupEntry> entries;
    QCOMPARE(CScriptList::ParseGroup(7, text, entries), 1);
    QCOMPARE(entries.size(), size_t(3));
    QCOMPARE(entries[0].nValue, 7);
    QCOMPARE(entries[0].dwId, 1u);
    QCOMPARE(entries[1].nValue, 7);
    QCOMPARE(entries[1].dwId, 0x00010002u);
    QCOMPARE(entries[2].nValue, 8);
    QCOMPARE(entries[2].dwId, 3u);

    // The result replaces what entries held: three before, one now. The part after the dot is cut
    // to 16 bits, 70000 - 65536 = 4464.
    CScriptList::ParseGroup(1, QStringLiteral("GROUP(4.70000)"), entries);
    QCOMPARE(entries.size(), size_t(1));
    QCOMPARE(entries[0].dwId, (quint32(70000 & 0xFFFF) << 16) | 4u);
    QCOMPARE(CScriptList::CountGroupMembers(QStringLiteral("none")), 0);
    CScriptList::ParseGroup(1, QStringLiteral("none"), entries);
    QVERIFY(entries.empty());

    CScriptList list;
    fillScript(list, { "1|||Group(1)", "2|||x", "3|||group(2)" });
    QCOMPARE(list.CountGroupRows(), 2);
}

void TestRowPreparation::preparationWorksOnSnapshot()
{
    CScriptList shown;
    fillScript(shown, { "1|c0|one||v1", "2||two|rewrite=1", "3||<img>a</img>|xml" });
    // Comparing the saved bytes catches a change in any saved cell or in the number of rows, not
    // just in the cells read below.
    const QByteArray before = shown.SaveScriptData();
    const auto copy = shown.Snapshot();
    copy->PrepareRowsForBook();
    copy->ExpandRewriteRows();
    QCOMPARE(copy->GetItemText(1, SCRIPT_COL_TEXT), QStringLiteral("one"));
    QCOMPARE(copy->GetItemText(2, SCRIPT_COL_PICTURE), QStringLiteral("a"));
    QCOMPARE(shown.SaveScriptData(), before);
}

QTEST_GUILESS_MAIN(TestRowPreparation)
#include "tst_rowpreparation.moc"
