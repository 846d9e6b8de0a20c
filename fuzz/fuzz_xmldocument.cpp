// Plug-in descriptions are files anyone can drop into the plug-in folder: the
// reader must take any bytes, and the index it builds must stay inside the
// text and walk without end.
#include "ui/xmldocument.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CXmlDocument doc;
    const bool loaded
        = doc.LoadBytes(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (loaded != doc.IsWellFormed())
        __builtin_trap();
    const int length = int(doc.Text().size());
    const auto &elements = doc.Elements();
    const int count = int(elements.size());
    for (int i = 1; i < count; ++i) {
        const CXmlDocument::Element &e = elements[size_t(i)];
        if (e.nOffset < 0 || e.nOpenTagLen <= 0 || e.nTotalLen < e.nOpenTagLen
            || e.nOffset + e.nTotalLen > length)
            __builtin_trap();
        for (int link : { e.iParent, e.iFirstChild, e.iNextSibling, e.iPrevSibling }) {
            if (link < 0 || link >= count)
                __builtin_trap();
        }
    }
    // Walk the whole tree depth-first through the public interface; every
    // element is met at most once.
    int visited = 0;
    int depth = 0;
    for (;;) {
        if (doc.FindChild(QString())) {
            if (++visited > count)
                __builtin_trap();
            doc.GetElementText();
            doc.GetElementContent();
            doc.GetTagName();
            if (doc.EnterElement())
                ++depth;
            continue;
        }
        if (depth == 0 || !doc.LeaveElement())
            break;
        --depth;
    }
    CXmlDocument::DecodeReferences(doc.Text().left(4096));
    return 0;
}
