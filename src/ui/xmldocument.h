#pragma once

// One XML text in memory with an index of its elements, walked by name. The
// reader is tolerant: markup that is not well-formed is indexed as far as it
// goes and the first problem is kept as a message; loading succeeds only for
// a well-formed document. Files are sniffed for their encoding (byte-order
// mark, declared encoding, or a UTF-8 test) and held as Unicode text; element
// offsets count its UTF-16 units. Parsing is one pass with its own stack, so
// neither deep nesting nor long attributes can exhaust the program's stack;
// nesting beyond kMaxDepth, files beyond kMaxFileSize and markup that would
// take more than kMaxWorkSteps steps to index are refused with a message.

#include <QByteArray>
#include <QString>

#include <vector>

class CXmlDocument
{
public:
    static constexpr int kMaxDepth = 4096;
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
    static constexpr qint64 kMaxWorkSteps = 2 * 1024 * 1024;

    // nLevelFlags bits.
    static constexpr int kFirstChild = 0x80000;
    static constexpr int kNeverEnded = 0x100000;
    static constexpr int kIllFormedInside = 0x200000;
    static constexpr int kNotWellFormed = 0x800000;

    // m_nFileFlags bits.
    static constexpr int kUtf16LE = 0x01;
    static constexpr int kUtf8Bom = 0x04;
    static constexpr int kIgnoreCase = 0x08;
    static constexpr int kUtf16BE = 0x80;

    struct Element
    {
        int nOffset = 0;
        int nTotalLen = 0;
        int nOpenTagLen = 0;
        int nCloseTagLen = 0;
        int nLevelFlags = 0;
        int iParent = 0;
        int iFirstChild = 0;
        int iNextSibling = 0;
        int iPrevSibling = 0;
    };

    CXmlDocument() { SetText(QString()); }

    // Replaces the text and indexes it; returns IsWellFormed().
    bool SetText(const QString &text);
    // Reads, converts and indexes the file; true only when it was read and
    // is well-formed. The position goes back to the top.
    bool LoadFile(const QString &path);
    // The same for the bytes of a file already read.
    bool LoadBytes(QByteArray bytes);
    bool IsWellFormed() const;

    // The next element named name at the current level (any element for an
    // empty name); it becomes current. Searches forward only.
    bool FindChild(const QString &name);
    bool EnterElement();
    bool LeaveElement();
    // The current element's character data with references decoded; "" for
    // an element with child elements or without an end tag.
    QString GetElementText() const;
    // The raw text between the current element's tags.
    QString GetElementContent() const;
    // The current element's tag name; "" when there is none.
    QString GetTagName() const;

    const QString &Text() const { return m_strText; }
    // What the last load and parse found (encoding, notes, first problem).
    const QString &Result() const { return m_strResult; }
    int FileFlags() const { return m_nFileFlags; }
    const std::vector<Element> &Elements() const { return m_elements; }

    // Replaces character references and the named references of HTML 4.01
    // (and &apos;); anything else is kept as it stands.
    static QString DecodeReferences(const QString &text);
    // The encoding a text's first bytes declare (XML declaration or HTML
    // meta charset); "" when none.
    static QString DeclaredEncoding(const QByteArray &bytes);

private:
    void Parse();
    int TagNameEnd(int offset) const;
    bool NameMatches(int element, const QString &name) const;
    void ResetPosition();

    QString m_strText;
    QString m_strResult;
    int m_iParent = 0;
    int m_iCurrent = 0;
    int m_iChild = 0;
    int m_nPosType = 0;
    int m_nFileFlags = 0;
    std::vector<Element> m_elements;
};
