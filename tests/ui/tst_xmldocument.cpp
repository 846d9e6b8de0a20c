/*
 * Checks CXmlDocument as a parser, as a cursor over the parsed elements and as a reader of files
 * in several encodings. Text goes in through SetText, or as bytes through a temporary file and
 * LoadFile; the tests then move with FindChild, EnterElement and LeaveElement and read the current
 * element, or look straight at the records in Elements(). Broken markup still yields records, so a
 * failed parse is checked by its message and by the tree it leaves. The messages are compared word
 * for word, with their offsets and lengths, so a change in wording needs a change here as well.
 */
#include "ui/xmldocument.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestXmlDocument : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void elementText_data();
    void elementText();
    void references_data();
    void references();
    void wellFormed_data();
    void wellFormed();
    void neverEndedElementMovesChildren();
    void nestedNeverEndedElements_data();
    void nestedNeverEndedElements();
    void searchIsForwardOnly();
    void walkingLevels();
    void contentIsRaw();
    void loadedFiles_data();
    void loadedFiles();
    void declaredEncoding_data();
    void declaredEncoding();
    void hostileInput();

private:
    QString write(const QByteArray &bytes);
    QTemporaryDir m_dir;
    // Numbers the files, so that each call of write gets a name of its own in the shared
    // directory.
    int m_files = 0;
};

// Stores the bytes as they are and returns the path, or an empty string if the file can't be
// opened or takes fewer bytes. The file is closed on return, before the caller loads it.
QString TestXmlDocument::write(const QByteArray &bytes)
{
    const QString path = m_dir.filePath(QStringLiteral("f%1.xml").arg(++m_files));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

void TestXmlDocument::elementText_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("text");
    QTest::newRow("blanks kept") << "<a> x </a>"
                                 << " x ";
    QTest::newRow("cdata as it is") << "<a><![CDATA[<b>]]></a>"
                                    << "<b>";
    // Blanks count as text in the first row, but blanks with nothing but a comment between them
    // give an empty text.
    QTest::newRow("comment and blanks dropped") << "<a> <!-- c --> </a>"
                                                << "";
    QTest::newRow("text around a comment") << "<a>x<!-- c -->y&amp;</a>"
                                           << "xy&";
    QTest::newRow("references") << "<a>1&lt;2&#65;&#x42;</a>"
                                << "1<2AB";
    QTest::newRow("unknown reference kept") << "<a>&unknown;</a>"
                                            << "&unknown;";
    // One child element is enough to make the text empty, even with text on both sides of it.
    QTest::newRow("child element: nothing") << "<a>x<b/>y</a>"
                                            << "";
    QTest::newRow("empty element") << "<a/>"
                                   << "";
    QTest::newRow("chinese") << "<a>版本&nbsp;二</a>" << QString::fromUtf16(u"版本\u00A0二");
}

void TestXmlDocument::elementText()
{
    QFETCH(QString, xml);
    QFETCH(QString, text);
    CXmlDocument doc;
    QVERIFY(doc.SetText(xml));
    // FindChild makes the element current, and GetElementText reads the current element, so the
    // search has to come first.
    QVERIFY(doc.FindChild(QStringLiteral("a")));
    QCOMPARE(doc.GetElementText(), text);
}

void TestXmlDocument::references_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("nbsp") << "a&nbsp;b" << QString::fromUtf16(u"a\u00A0b");
    QTest::newRow("apos and quot") << "&apos;&quot;"
                                   << "'\"";
    // Names are matched without regard to case only where that is unambiguous: the next row has
    // two names that differ just in the case of the first letter and stand for different
    // characters.
    QTest::newRow("capital letters fold") << "&AMP;&Lt;"
                                          << "&<";
    QTest::newRow("capital form kept apart")
        << "&Oslash;&oslash;&Dagger;" << QString::fromUtf16(u"\u00D8\u00F8\u2021");
    QTest::newRow("greek and euro")
        << "&alpha;&Omega;&euro;" << QString::fromUtf16(u"\u03B1\u03A9\u20AC");
    // One code point above 0xFFFF becomes two UTF-16 units in the QString.
    QTest::newRow("beyond the basic plane") << "&#x1F600;" << QString::fromUtf16(u"\U0001F600");
    // The digits end at x, but the whole reference up to the semicolon is replaced, so neither the
    // x nor the semicolon is left over.
    QTest::newRow("number stops at a non-digit") << "&#65x;"
                                                 << "A";
    // A reference that can't be decoded stays in the text character for character. The rows from
    // here on are such cases: code points that are no characters, names that are too long or not
    // ASCII, and references without a semicolon.
    QTest::newRow("code point 0 kept") << "&#0;"
                                       << "&#0;";
    QTest::newRow("surrogate kept") << "&#xD800;"
                                    << "&#xD800;";
    QTest::newRow("past Unicode kept") << "&#x110000;"
                                       << "&#x110000;";
    QTest::newRow("name too long") << "&abcdefghij;"
                                   << "&abcdefghij;";
    QTest::newRow("no semicolon") << "&amp b"
                                  << "&amp b";
    QTest::newRow("ampersand at the end") << "x&"
                                          << "x&";
    QTest::newRow("non-ASCII name") << "&ä;"
                                    << "&ä;";
}

void TestXmlDocument::references()
{
    QFETCH(QString, text);
    QFETCH(QString, decoded);
    QCOMPARE(CXmlDocument::DecodeReferences(text), decoded);
}

void TestXmlDocument::wellFormed_data()
{
    // The last column is the whole message, empty for a well-formed text. Offsets count characters
    // from 0.
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("wellFormed");
    QTest::addColumn<QString>("result");
    QTest::newRow("plain") << "<?xml version='1.0'?><a><b/></a>" << true << "";
    // The opening tag b is at 3. The end tag starts at 6, but this message gives 7, the place of
    // its slash; the stray end tag further down is reported at its <.
    QTest::newRow("mismatched end tag")
        << "<a><b></a>" << false
        << "偏移7处的结束标记'a'与偏移3处的开始标记'b'不匹配";
    QTest::newRow("root with sibling") << "<a/><b/>" << false << "根元素有同级元素";
    QTest::newRow("quoted > in attribute") << "<a x=\"1>2\"/>" << true << "";
    QTest::newRow("lone end tag") << "</x>" << false << "没有根元素";
    QTest::newRow("empty") << "" << false << "空文档";
    QTest::newRow("not ended") << "<a>x" << false << "偏移0处的元素'a'没有结束";
    // Neither element is ended, so b doesn't stay inside a but becomes its sibling at the top, and
    // the message is the one for a second root.
    QTest::newRow("not ended with a child") << "<a><b>" << false << "根元素有同级元素";
    QTest::newRow("stray end tag inside")
        << "<a></x></a>" << false << "偏移3处的结束标记'x'没有开始标记";
    QTest::newRow("bad comment") << "<a><!-x></a>" << false << "偏移3处的注释标记不正确";
    QTest::newRow("bad bracket") << "<a><![X]></a>" << false << "偏移3处的标记不正确";
    QTest::newRow("bad bang") << "<a><!Q></a>" << false << "偏移3处的!标记不正确";
    QTest::newRow("bad name") << "<a><1></a>" << false
                              << "偏移3处的标记名称字符不正确";
    QTest::newRow("unterminated comment")
        << "<a><!-- x" << false << "偏移3处的注释没有结束";
    QTest::newRow("unterminated tag")
        << "<a><b x='1" << false << "偏移3处的元素标记没有结束";
    QTest::newRow("lone < at the end") << "<a></a><" << false << "偏移7处的标记没有结束";
    // The > that closes the inner declaration must not be taken for the end of the DOCTYPE.
    QTest::newRow("doctype with inner markup")
        << "<!DOCTYPE a [<!ENTITY x 'y'>]><a/>" << true << "";
}

void TestXmlDocument::wellFormed()
{
    QFETCH(QString, xml);
    QFETCH(bool, wellFormed);
    QFETCH(QString, result);
    CXmlDocument doc;
    QCOMPARE(doc.SetText(xml), wellFormed);
    QCOMPARE(doc.IsWellFormed(), wellFormed);
    QCOMPARE(doc.Result(), result);
    // Record 0 stands for the document itself and carries the flag for the whole text. It is there
    // even when the text is empty.
    QCOMPARE(bool(doc.Elements().front().nLevelFlags & CXmlDocument::kNotWellFormed), !wellFormed);
}

void TestXmlDocument::neverEndedElementMovesChildren()
{
    CXmlDocument doc;
    QVERIFY(!doc.SetText(QStringLiteral("<a><b><c/><d/></a>")));
    // Five records for four elements, because record 0 is the document.
    const auto &e = doc.Elements();
    // Records: 1 a, 2 b, 3 c, 4 d. b was never ended: c and d follow it under a.
    QCOMPARE(int(e.size()), 5);
    QVERIFY(e[2].nLevelFlags & CXmlDocument::kNeverEnded);
    // A never-ended element shrinks to its opening tag, since what follows it no longer belongs to
    // it.
    QCOMPARE(e[2].nTotalLen, e[2].nOpenTagLen);
    // An index of 0 means none: record 0 is the document, which can't be anyone's child or
    // sibling.
    QCOMPARE(e[2].iFirstChild, 0);
    QCOMPARE(e[2].iNextSibling, 3);
    QCOMPARE(e[3].iParent, 1);
    QCOMPARE(e[4].iParent, 1);
    QCOMPARE(e[1].iFirstChild, 2);
    QCOMPARE(e[2].iPrevSibling, 4); // the first child points at the last
    // The whole text from the opening to the end tag of a: 3 + 3 + 4 + 4 + 4 characters.
    QCOMPARE(e[1].nTotalLen, 18);
    QVERIFY(doc.FindChild(QStringLiteral("a")));
    QVERIFY(doc.EnterElement());
    QStringList names;
    // An empty name matches any element, so the loop visits the children in order until FindChild
    // returns false after the last.
    while (doc.FindChild(QString()))
        names << doc.GetTagName();
    QCOMPARE(names, QStringList({ "b", "c", "d" }));
}

void TestXmlDocument::nestedNeverEndedElements_data()
{
    // Per element record (1, 2, ...): its parent and its next sibling after
    // the never-ended elements have given up their children.
    QTest::addColumn<QString>("xml");
    // Entry 0 of each list belongs to record 1. A parent of 0 is the document, and a next sibling
    // of 0 means there is none.
    QTest::addColumn<QList<int>>("parents");
    QTest::addColumn<QList<int>>("nextSiblings");
    // The records are 1 r, 2 a, 3 b, 4 c. The end tag of r leaves a and b open, so both give up
    // their children and a, b and c end up side by side under r: 2 leads to 3 and 3 to 4.
    QTest::newRow("two levels inside an ended element")
        << "<r><a><b><c/></r>" << QList<int> { 0, 1, 1, 1 } << QList<int> { 0, 3, 4, 0 };
    QTest::newRow("three levels at the document's end")
        << "<a><b><c><d/>" << QList<int> { 0, 0, 0, 0 } << QList<int> { 2, 3, 4, 0 };
    // The records are r, a, x, b, y, c, z. Children moved up from different levels must still be
    // linked in document order, 2 to 7 without a gap.
    QTest::newRow("children on every level")
        << "<r><a><x/><b><y/><c><z/></r>" << QList<int> { 0, 1, 1, 1, 1, 1, 1 }
        << QList<int> { 0, 3, 4, 5, 6, 7, 0 };
}

void TestXmlDocument::nestedNeverEndedElements()
{
    QFETCH(QString, xml);
    QFETCH(QList<int>, parents);
    QFETCH(QList<int>, nextSiblings);
    CXmlDocument doc;
    QVERIFY(!doc.SetText(xml));
    const auto &e = doc.Elements();
    QCOMPARE(int(e.size()), parents.size() + 1);
    QList<int> parentOf, nextOf;
    for (size_t i = 1; i < e.size(); ++i) {
        parentOf << e[i].iParent;
        nextOf << e[i].iNextSibling;
    }
    QCOMPARE(parentOf, parents);
    QCOMPARE(nextOf, nextSiblings);
    // Every parent's first child points back at its last one.
    for (size_t i = 0; i < e.size(); ++i) {
        // Walks to the end of the sibling chain. With a single child, last stays at the first
        // child, which then has to point at itself.
        int last = e[i].iFirstChild;
        if (last == 0)
            continue;
        while (e[size_t(last)].iNextSibling != 0)
            last = e[size_t(last)].iNextSibling;
        QCOMPARE(e[size_t(e[i].iFirstChild)].iPrevSibling, last);
    }
}

void TestXmlDocument::searchIsForwardOnly()
{
    CXmlDocument doc;
    QVERIFY(doc.SetText(QStringLiteral("<Plugin><Author>a</Author><Version>1</Version></Plugin>")));
    QVERIFY(doc.FindChild(QStringLiteral("Plugin")));
    QVERIFY(doc.EnterElement());
    QVERIFY(doc.FindChild(QStringLiteral("Version")));
    QCOMPARE(doc.GetElementText(), QStringLiteral("1"));
    // The search goes on from the current element, Version, and Author stands before it. Callers
    // that need both have to ask in document order.
    QVERIFY(!doc.FindChild(QStringLiteral("Author")));
    // Names compare with case, and the whole name.
    CXmlDocument other;
    QVERIFY(other.SetText(QStringLiteral("<r><versions/><version/><Version>2</Version></r>")));
    QVERIFY(other.FindChild(QStringLiteral("r")));
    other.EnterElement();
    QVERIFY(other.FindChild(QStringLiteral("Version")));
    QCOMPARE(other.GetElementText(), QStringLiteral("2"));
}

void TestXmlDocument::walkingLevels()
{
    CXmlDocument doc;
    QVERIFY(doc.SetText(QStringLiteral("<r><a><x>1</x></a><b>2</b></r>")));
    QVERIFY(!doc.EnterElement()); // no current element yet
    QVERIFY(!doc.LeaveElement()); // already at the top
    QVERIFY(doc.FindChild(QStringLiteral("r")));
    QVERIFY(doc.EnterElement());
    QVERIFY(doc.FindChild(QStringLiteral("a")));
    QVERIFY(doc.EnterElement());
    QVERIFY(doc.FindChild(QStringLiteral("x")));
    QCOMPARE(doc.GetElementText(), QStringLiteral("1"));
    // Leaving makes the parent the current element again, so the next FindChild continues behind a
    // and finds b.
    QVERIFY(doc.LeaveElement());
    QCOMPARE(doc.GetTagName(), QStringLiteral("a"));
    QVERIFY(doc.FindChild(QStringLiteral("b")));
    QCOMPARE(doc.GetElementText(), QStringLiteral("2"));
    QVERIFY(doc.LeaveElement());
    QCOMPARE(doc.GetTagName(), QStringLiteral("r"));
    // The cursor is on r at the top level, and a forward search doesn't look at the current
    // element again.
    QVERIFY(!doc.FindChild(QStringLiteral("r")));
}

void TestXmlDocument::contentIsRaw()
{
    CXmlDocument doc;
    QVERIFY(doc.SetText(QStringLiteral("<h>a&amp;b<!--c--></h>")));
    QVERIFY(doc.FindChild(QStringLiteral("h")));
    // The content is the source between the tags, with references and comments left in; the text
    // has them decoded and dropped.
    QCOMPARE(doc.GetElementContent(), QStringLiteral("a&amp;b<!--c-->"));
    QCOMPARE(doc.GetElementText(), QStringLiteral("a&b"));
    // Without a parsed text or a current element both getters return an empty string.
    CXmlDocument none;
    QCOMPARE(none.GetElementContent(), QString());
    QCOMPARE(none.GetElementText(), QString());
}

void TestXmlDocument::loadedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    // 13 bytes in UTF-8, 3 for each of the two characters and 7 for the tags, but 9 characters
    // once decoded. The expected messages below rest on these numbers.
    const QByteArray chinese = QString::fromUtf16(u"<a>插件</a>").toUtf8();
    QTest::newRow("empty file") << QByteArray() << false << QString()
                                << "ANSI 长度0  空文档";
    QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBF") + chinese << true
                                << QString::fromUtf16(u"插件")
                                << "UTF-8 字节顺序标记 + 长度13 转为长度9 ";
    QTest::newRow("first byte <: utf-8")
        << chinese << true << QString::fromUtf16(u"插件") << "UTF-8 长度13 转为长度9 ";
    // The declaration takes 39 bytes and the element 11, which makes 50. The four bytes of text
    // become two characters, hence 48.
    QTest::newRow("declared gb2312")
        << QByteArray("<?xml version=\"1.0\" encoding=\"gb2312\"?><a>\xB2\xE5\xBC\xFE</a>") << true
        << QString::fromUtf16(u"插件") << "gb2312 长度50 转为长度48 ";
    QTest::newRow("utf-16 little-endian")
        << QByteArray("\xFF\xFE", 2)
            + QByteArray(reinterpret_cast<const char *>(u"<a>\u63D2\u4EF6</a>"), 18)
        << true << QString::fromUtf16(u"插件") << "UTF-16LE 字节顺序标记 + 长度9 转为18字节 ";
    // The length is given because the zero bytes would otherwise end the string: 2 for the mark
    // and 18 for nine units. The literal is split before each a, which would otherwise be read as
    // part of the hex escape.
    QTest::newRow("utf-16 big-endian") << QByteArray("\xFE\xFF\x00<\x00"
                                                     "a\x00>\x63\xD2\x4E\xF6\x00<\x00/\x00"
                                                     "a\x00>",
        20) << true << QString::fromUtf16(u"插件")
                                       << "UTF-16BE 字节顺序标记 + 长度9 已交换字节顺序 转为18字节 ";
    QTest::newRow("declared utf-32 reads nothing")
        << QByteArray("<?xml version='1.0' encoding='UTF-32'?><a/>") << false << QString()
        << "UTF-32 长度43  空文档";
    // The length is needed for the zero byte inside. That byte is removed before parsing, which
    // leaves 9 of the 10.
    QTest::newRow("nulls removed") << QByteArray("<a>x\0y</a>", 10) << true << "xy"
                                   << "UTF-8 长度10 (去掉1个空字符) 转为长度9 ";
    // Without a mark or a declaration a leading < means UTF-8. Both bytes are invalid there and
    // become U+FFFD, yet the file still loads; only the message tells of the loss.
    QTest::newRow("gbk read as utf-8 when it starts with <")
        << QByteArray("<a>\xB2\xE5</a>") << true << QString::fromUtf16(u"\uFFFD\uFFFD")
        << "UTF-8 长度9 转为长度9 (转换时丢失了字符!) ";
}

void TestXmlDocument::loadedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, loaded);
    QFETCH(QString, text);
    QFETCH(QString, result);
    CXmlDocument doc;
    QCOMPARE(doc.LoadFile(write(bytes)), loaded);
    // The message is checked for files that fail to load as well; only the element's text needs a
    // successful load.
    QCOMPARE(doc.Result(), result);
    if (loaded) {
        QVERIFY(doc.FindChild(QStringLiteral("a")));
        QCOMPARE(doc.GetElementText(), text);
    }
}

void TestXmlDocument::declaredEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("encoding");
    QTest::newRow("xml declaration") << QByteArray("<?xml version='1.0' encoding='GBK'?>") << "GBK";
    // A comment may stand before the declaration, but in the next two rows another instruction or
    // an element in front of it ends the search with an empty name.
    QTest::newRow("declaration after a comment")
        << QByteArray("<!-- c --><?xml encoding=\"big5\"?>") << "big5";
    QTest::newRow("other processing instruction first")
        << QByteArray("<?pi x?><?xml encoding='gbk'?>") << "";
    QTest::newRow("element first") << QByteArray("<a><?xml encoding='gbk'?></a>") << "";
    // For HTML the charset comes from the meta tag, whatever the case of the tag names. In the
    // next row the meta tag stands after the end of the head and is not used.
    QTest::newRow("html meta") << QByteArray("<HTML><head><META http-equiv=\"Content-Type\" "
                                             "content=\"text/html; charset=gb2312\"></head>")
                               << "gb2312";
    QTest::newRow("html without charset")
        << QByteArray("<html><head><title>x</title></head><meta http-equiv='Content-Type' "
                      "content='text/html; charset=gbk'>")
        << "";
    QTest::newRow("plain text") << QByteArray("hello") << "";
}

void TestXmlDocument::declaredEncoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, encoding);
    // Works on the bytes alone, without a document or any decoding first.
    QCOMPARE(CXmlDocument::DeclaredEncoding(bytes), encoding);
}

void TestXmlDocument::hostileInput()
{
    CXmlDocument doc;
    // Nesting far deeper than any description: refused, not followed.
    const QString deep = QStringLiteral("<a>").repeated(20000);
    // 20000 levels are well past the limit of 4096 that the message names. The later cases use
    // 4000 or 3000 levels, below that limit, to reach the code behind it.
    QVERIFY(!doc.SetText(deep));
    QVERIFY2(doc.Result().startsWith(QStringLiteral("元素嵌套超过4096层")),
        qPrintable(doc.Result()));
    // The same depth closed by an end tag far outside.
    QVERIFY(!doc.SetText(
        QStringLiteral("<r>") + QStringLiteral("<a>").repeated(4000) + QStringLiteral("</r>")));
    // End tags that match nothing, against a deep stack, again and again:
    // refused once the work grows too large, not read for ever.
    const QString unmatched
        = QStringLiteral("<a>").repeated(4000) + QStringLiteral("</b>").repeated(1000000);
    // Comparing each of the million end tags with all 4000 open elements would take four thousand
    // million steps. The parser has to give up with its own message instead.
    QVERIFY(!doc.SetText(unmatched));
    QVERIFY(doc.Result().startsWith(QStringLiteral("文档太复杂(偏移")));
    // Forty times over, one end tag closes 3000 open elements at once, so moving children up must
    // stay cheap for many siblings.
    QCOMPARE(CXmlDocument().SetText(QStringLiteral("<r>")
                 + (QStringLiteral("<x>") + QStringLiteral("<a>").repeated(3000)
                     + QStringLiteral("</x>"))
                       .repeated(40)
                 + QStringLiteral("</r>")),
        false);
    // A huge attribute value is read through once.
    const QString huge
        = QStringLiteral("<a x='") + QString(4 * 1024 * 1024, u'y') + QStringLiteral("'>t</a>");
    // The same document object is used again after the failures, so SetText must start afresh each
    // time.
    QVERIFY(doc.SetText(huge));
    QVERIFY(doc.FindChild(QStringLiteral("a")));
    QCOMPARE(doc.GetElementText(), QStringLiteral("t"));
    // Bytes that are no text in any encoding.
    QByteArray noise;
    // 7919 is odd, so the low byte runs through all 256 values, 16 times over. The first byte is
    // 0, not a <.
    for (int i = 0; i < 4096; ++i)
        noise += char((i * 7919) & 0xFF);
    QVERIFY(!doc.LoadFile(write(noise)));
    // A missing file says why.
    QVERIFY(!doc.LoadFile(m_dir.filePath(QStringLiteral("none.xml"))));
    QVERIFY(!doc.Result().isEmpty());
    // The reason has to fit on a single line.
    QVERIFY(!doc.Result().contains(u'\n'));
}

QTEST_GUILESS_MAIN(TestXmlDocument)
#include "tst_xmldocument.moc"
