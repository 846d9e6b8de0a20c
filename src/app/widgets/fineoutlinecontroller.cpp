/*
 * One command builds a list of sentences for each page side from the outline list, fits their word
 * boxes to the side's picture, and adds a row to the totals pane for each sentence with an
 * unmatched word. The other command prints the stored lists into the word pane. Both lists are
 * rebuilt together, so a side and index taken from a totals row lead to the right sentence only
 * until the next build.
 */
#include "app/widgets/fineoutlinecontroller.h"

#include "app/appstate.h"
#include "app/commandregistry.h"
#include "pageview/outlinelist.h"
#include "pageview/widgets/imageview.h"
#include "script/unrecognisedwords.h"
#include "script/widgets/colorlistctrl.h"

#include <QStandardItemModel>

namespace {

void AppendRow(CColorListCtrl *list, const QStringList &cells)
{
    QList<QStandardItem *> items;
    for (const QString &cell : cells)
        items << new QStandardItem(cell);
    list->ItemModel()->appendRow(items);
}

// Main number 3 with sub number 2 gives "3.2".
QString KeyText(OutlineKey key)
{
    return QStringLiteral("%1.%2").arg(key.mainNumber()).arg(key.subNumber());
}

} // namespace

CFineOutlineController::CFineOutlineController(QObject *parent, const Panes &panes)
    : QObject(parent)
    , m_panes(panes)
{ }

void CFineOutlineController::RegisterCommands(CommandRegistry &commands)
{
    // 精细勾勒处理, 单词列表: the frame greys them in the menu only, since an
    // enabled test would also stop their keys.
    commands.SetCommandHandler(32989, [this] { OnFineOutline(); });
    commands.SetCommandHandler(32990, [this] { OnWordList(); });
}

void CFineOutlineController::OnFineOutline()
{
    // When nCourse is non-zero or there is no outline list, the lists of the previous run are
    // kept, not emptied.
    if (g_bookInfo.nCourse != 0 || !m_panes.outlines)
        return;
    m_left = BuildFineSentences(*m_panes.outlines, LeftSide);
    m_right = BuildFineSentences(*m_panes.outlines, RightSide);
    // A side without a picture keeps the boxes BuildFineSentences gave it, and its sentences are
    // still checked for unmatched words.
    if (m_panes.view && m_panes.view->GetImage(LeftSide))
        RefineWordBoxes(LeftSide);
    if (m_panes.view && m_panes.view->GetImage(RightSide))
        RefineWordBoxes(RightSide);
    // Runs last so that the check sees the lists after refinement.
    ListUnmatchedSentences();
}

int CFineOutlineController::RefineWordBoxes(int side)
{
    const QImage *picture = m_panes.view ? m_panes.view->GetImage(side) : nullptr;
    // Any side other than LeftSide works on m_right.
    if (picture)
        RefineFineSentences(*picture, side == LeftSide ? m_left : m_right);
    return 1;
}

int CFineOutlineController::ListUnmatchedSentences()
{
    if (!m_panes.totals)
        return 1;
    const QString pages = QStringLiteral("%1, %2").arg(g_leftPage).arg(g_rightPage);
    for (int side : { 1, 2 }) {
        // Rows are appended without clearing the pane. The third cell holds side and zero-based
        // index: "2,0" is the first sentence of the right page, and Sentence() takes the same
        // index.
        const std::vector<FineSentence> &list = side == 1 ? m_left : m_right;
        for (size_t i = 0; i < list.size(); ++i)
            if (HasUnmatchedWord(list[i]))
                AppendRow(m_panes.totals,
                    { pages, list[i].key.text(), QStringLiteral("%1,%2").arg(side).arg(i) });
    }
    return 1;
}

void CFineOutlineController::OnWordList()
{
    if (!m_panes.wordList)
        return;
    // The pane is refilled from nothing, so repeating the command doesn't double its rows.
    m_panes.wordList->DeleteAllItems();
    for (int side : { 1, 2 }) {
        const std::vector<FineSentence> &list = side == 1 ? m_left : m_right;
        const QString sideText = QString::number(side);
        // Numbers shown here start at one, unlike the index in the totals rows: k = 0 is shown as
        // sentence 1.
        for (size_t k = 0; k < list.size(); ++k) {
            const FineSentence &s = list[k];
            AppendRow(m_panes.wordList,
                { (side == 1 ? QStringLiteral("左页第%1个句子") : QStringLiteral("右页第%1个句子"))
                        .arg(k + 1),
                    QStringLiteral("句子下面所有单词"), sideText,
                    FineBoxText(s.x0, s.y0, s.x1, s.y1) });
            // Word rows follow their sentence's row and carry a fifth cell, the key of that
            // sentence.
            for (size_t m = 0; m < s.words.size(); ++m) {
                const FineWordEntry &w = s.words[m];
                AppendRow(m_panes.wordList,
                    { QString::number(m + 1), QString::fromLatin1(w.text), sideText,
                        FineBoxText(w.x0, w.y0, w.x1, w.y1), KeyText(s.key) });
            }
        }
    }
    Q_EMIT showPane(3012);
}

bool CFineOutlineController::Sentence(bool leftPage, int index, UnrecognisedSentence *out) const
{
    const std::vector<FineSentence> &list = leftPage ? m_left : m_right;
    // On a bad index or a null target nothing is written to out.
    if (index < 0 || index >= int(list.size()) || !out)
        return false;
    const FineSentence &s = list[size_t(index)];
    out->leftPage = leftPage;
    out->sentenceIndex = index;
    out->outlineId = s.key.value;
    // Words are appended below, so a structure used for an earlier sentence must be emptied first.
    out->words.clear();
    for (const FineWordEntry &w : s.words) {
        UnrecognisedSentence::Word word;
        word.text = QString::fromLatin1(w.text);
        word.box[0] = w.x0;
        word.box[1] = w.y0;
        word.box[2] = w.x1;
        word.box[3] = w.y1;
        out->words.append(word);
    }
    return true;
}
