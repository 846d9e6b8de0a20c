// Preparing the script rows before the book's blocks are written, and the
// outline groups of attribute cells. The generator runs these on its own
// snapshot of the script (CScriptList::Snapshot), never on the rows the
// author sees.

#include "script/attrvocabulary.h"
#include "script/scriptlist.h"
#include "script/scripttext.h"

using namespace scripttext;

namespace {

constexpr std::uint32_t kRecognitionBits
    = SPECIAL_SREG | SPECIAL_CREG | SPECIAL_PREG | SPECIAL_KREG | SPECIAL_HREG | SPECIAL_WREG;

bool hasClickItem(const QString &voiceAttr)
{
    for (const QString &item : splitItems(voiceAttr, { u',' })) {
        const QString lower = lowerAscii(item);
        if (lower == u"c0" || lower == u"c1" || lower == u"c2")
            return true;
    }
    return false;
}

// The text inside "group(" ... ")", found without regard to case.
QString groupText(const QString &attribute)
{
    const QString lower = lowerAscii(attribute);
    const qsizetype open = lower.indexOf(u"group(");
    if (open < 0)
        return QString();
    const qsizetype start = open + 6;
    const qsizetype close = lower.indexOf(u')', start);
    return attribute.mid(start, close < 0 ? -1 : close - start);
}

std::uint32_t groupId(const QString &item)
{
    const qsizetype dot = item.indexOf(u'.');
    const std::uint32_t main
        = std::uint16_t(atoiText(dot < 0 ? QStringView(item) : QStringView(item).left(dot)));
    const std::uint32_t sub = dot < 0 ? 0 : std::uint16_t(atoiText(QStringView(item).mid(dot + 1)));
    return (sub << 16) | main;
}

} // namespace

void CScriptList::PrepareRowsForBook()
{
    for (int row = 0; row < GetItemCount(); ++row) {
        const QString &special = cell(row, SCRIPT_COL_SPECIAL);
        if (!special.isEmpty()) {
            SpecialData data;
            ParseSpecialData(special, &data);
            const QString &number = cell(row, SCRIPT_COL_NUMBER);
            // A recognition row without a voice of its own borrows the next
            // row's voice.
            if ((data.dwAttr & kRecognitionBits) && !number.isEmpty() && !IsSectionKeyword(number)
                && cell(row, SCRIPT_COL_VOICE).isEmpty())
                SetItemText(row, SCRIPT_COL_VOICE, cell(row + 1, SCRIPT_COL_VOICE));
        }

        if (!(ParseTextAttributes(cell(row, SCRIPT_COL_ATTR)) & TEXT_ATTR_XML))
            continue;
        // Each picture named in the XML text becomes a picture item of the
        // row, and the tag carries its index in the book's picture table.
        QString text = cell(row, SCRIPT_COL_TEXT);
        const QString openTag = QStringLiteral("<img>");
        const QString closeTag = QStringLiteral("</img>");
        qsizetype at = text.indexOf(openTag);
        while (at >= 0) {
            const qsizetype nameStart = at + openTag.size();
            const qsizetype close = text.indexOf(closeTag, nameStart);
            if (close < 0)
                break; // an unclosed tag names no picture
            const QString name = text.mid(nameStart, close - nameStart);
            const int index = CountPicturesBefore(row + 1, true);
            AppendToCell(row, SCRIPT_COL_PICTURE, name, QStringLiteral(","));
            const QString idText = QStringLiteral(" id=%1").arg(index);
            text.remove(nameStart, name.size());
            text.insert(at + 4, idText); // before the '>' of "<img>"
            at = text.indexOf(openTag, at + openTag.size() + idText.size());
        }
        SetItemText(row, SCRIPT_COL_TEXT, text);
    }
}

int CScriptList::TextSourceRow(int row) const
{
    if (m_textSourceRows.isEmpty())
        return validRow(row) ? row : -1;
    return row >= 0 && row < m_textSourceRows.size() ? m_textSourceRows.at(row) : -1;
}

int CScriptList::ExpandRewriteRows()
{
    const QString marker = QStringLiteral("rewrite=");
    // Rows below an insertion move: what the book makes of a row (a cell
    // cut, say) is told at the author's row the text came from.
    const auto traceTextSources = [this] {
        if (!m_textSourceRows.isEmpty())
            return;
        m_textSourceRows.resize(m_rows.size());
        for (int r = 0; r < m_rows.size(); ++r)
            m_textSourceRows[r] = r;
    };
    for (int row = 0; row < GetItemCount(); ++row) {
        const QString attr = cell(row, SCRIPT_COL_ATTR);
        if (!attr.contains(marker))
            continue;
        const QStringList items = splitItems(attr, { u',' });
        int itemIndex = -1;
        for (int i = 0; i < items.size(); ++i) {
            if (items.at(i).contains(marker)) {
                itemIndex = i;
                break;
            }
        }
        if (itemIndex < 0)
            continue;
        const QString &item = items.at(itemIndex);
        const QString id = item.mid(item.indexOf(marker) + marker.size());

        int target = -1;
        for (int r = row; r >= 0; --r) {
            if (cell(r, SCRIPT_COL_NUMBER) == id) {
                target = r;
                break;
            }
        }
        // An id that no row carries leaves the row as it is.
        if (target < 0)
            continue;
        traceTextSources();

        // Copy the target block first: rows inserted below may shift it.
        QList<ScriptRow> continuation;
        QList<int> continuationSources;
        for (int r = target + 1, end = blockEnd(target); r < end; ++r) {
            if (hasClickItem(cell(r, SCRIPT_COL_VOICE_ATTR))) {
                continuation.append(m_rows.at(r));
                continuationSources.append(TextSourceRow(r));
            }
        }

        if (hasClickItem(cell(target, SCRIPT_COL_VOICE_ATTR))) {
            const ScriptRow source = m_rows.at(target);
            SetItemText(row, SCRIPT_COL_VOICE_ATTR, source.cells[SCRIPT_COL_VOICE_ATTR]);
            SetItemText(row, SCRIPT_COL_TEXT, source.cells[SCRIPT_COL_TEXT]);
            SetItemText(row, SCRIPT_COL_VOICE, source.cells[SCRIPT_COL_VOICE]);
            m_textSourceRows[row] = TextSourceRow(target);
            QString cleaned = attr;
            if (items.size() > 1) {
                const bool last = itemIndex == items.size() - 1;
                cleaned.remove(last ? u',' + item : item + u',');
            } else {
                cleaned.remove(item);
            }
            SetItemText(row, SCRIPT_COL_ATTR, cleaned);
        }

        int insertAt = row + 1;
        for (int i = 0; i < continuation.size(); ++i) {
            const ScriptRow &source = continuation.at(i);
            InsertItem(insertAt, QString());
            for (int column : { SCRIPT_COL_VOICE_ATTR, SCRIPT_COL_TEXT, SCRIPT_COL_VOICE })
                SetItemText(insertAt, column, source.cells[size_t(column)]);
            m_textSourceRows[insertAt] = continuationSources.at(i);
            ++insertAt;
        }
        row = insertAt - 1;
    }
    return 1;
}

int CScriptList::CountGroupRows() const
{
    int count = 0;
    for (int row = 0; row < GetItemCount(); ++row) {
        if (lowerAscii(cell(row, SCRIPT_COL_ATTR)).contains(u"group"))
            ++count;
    }
    return count;
}

int CScriptList::CountGroupMembers(const QString &attribute)
{
    return countItems(groupText(attribute), { u',' });
}

int CScriptList::ParseGroup(int value, const QString &attribute, std::vector<GroupEntry> &entries)
{
    entries.clear();
    const QString text = groupText(attribute);
    const qsizetype next = lowerAscii(text).indexOf(u",next:");
    const QString current = next < 0 ? text : text.left(next);
    const QString following = next < 0 ? QString() : text.mid(next + 6);
    for (const QString &item : splitItems(current, { u',' }))
        entries.push_back({ value, groupId(item) });
    for (const QString &item : splitItems(following, { u',' }))
        entries.push_back({ value + 1, groupId(item) });
    return 1;
}
