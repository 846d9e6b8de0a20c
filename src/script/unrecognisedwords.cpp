/*
 * Moves the unplaced words of one sentence into a four-column item model and reads the position
 * numbers back out of a chosen row. Fill packs side, sentence index and word index as comma-joined
 * text into the last column, and GetRowTriple splits that text again, so both must keep the same
 * column and order.
 */
#include "script/unrecognisedwords.h"

#include "script/scripttext.h"

#include <QStandardItemModel>

using namespace scripttext;

CWordListCtrl::CWordListCtrl(QStandardItemModel *model)
    : m_model(model)
{ }

QString CWordListCtrl::OutlineNumberText(std::uint32_t outlineId, bool leftPage)
{
    // With outline id 0x00020003 the main number is 3 and the sub number 2: a left-page sentence
    // shows "3.2", a right-page one "3".
    const int main = int(outlineId & 0xFFFF);
    if (leftPage && outlineId > 0xFFFF)
        return QStringLiteral("%1.%2").arg(main).arg(outlineId >> 16);
    return QString::number(main);
}

bool CWordListCtrl::ParseTotalsLocator(const QString &text, bool *leftPage, int *sentenceIndex)
{
    // Without a comma the function returns before it writes, so the outputs keep the caller's
    // values.
    const qsizetype comma = text.indexOf(u',');
    if (comma < 0)
        return false;
    *leftPage = text.left(comma).trimmed() == u"1";
    *sentenceIndex = atoiText(QStringView(text).mid(comma + 1));
    return true;
}

int CWordListCtrl::Fill(int leftPage, int rightPage, const UnrecognisedSentence &sentence)
{
    m_model->removeRows(0, m_model->rowCount());
    const QString pair = QStringLiteral("%1,%2").arg(leftPage).arg(rightPage);
    const QString number = OutlineNumberText(sentence.outlineId, sentence.leftPage);
    const int side = sentence.leftPage ? 1 : 2;
    for (int w = 0; w < sentence.words.size(); ++w) {
        const UnrecognisedSentence::Word &word = sentence.words.at(w);
        // One coordinate other than zero is enough to count the word as placed. The loop index
        // still advances, so the locator gives the position among all words: if only words 0 and 2
        // have no box, their locators end in 0 and 2.
        if (word.box[0] || word.box[1] || word.box[2] || word.box[3])
            continue;
        const QString locator
            = QStringLiteral("%1,%2,%3").arg(side).arg(sentence.sentenceIndex).arg(w);
        QList<QStandardItem *> items;
        for (const QString &text : { pair, number, word.text, locator })
            items << new QStandardItem(text);
        m_model->appendRow(items);
    }
    return m_model->rowCount();
}

bool CWordListCtrl::GetRowTriple(int nRow, int *pA, int *pB, int *pC) const
{
    *pA = *pB = *pC = 0;
    if (nRow < 0 || nRow >= m_model->rowCount())
        return false;
    // Column 3 is where Fill put the locator.
    const QStringList items = m_model->index(nRow, 3).data().toString().split(u',');
    int *outputs[3] = { pA, pB, pC };
    for (int i = 0; i < 3 && i < items.size(); ++i)
        *outputs[i] = atoiText(items.at(i));
    return true;
}
