#pragma once

// The fine-outline commands: finding every English word's box on the pages
// on show (32989) and listing the sentences and words (32990). The results
// stay until the next run; the outline totals' rows point into them.

#include "pageview/fineoutlinesentences.h"

#include <QObject>

#include <vector>

class CColorListCtrl;
class CImageView;
class COutlineList;
class CommandRegistry;
struct UnrecognisedSentence;

class CFineOutlineController : public QObject
{
    Q_OBJECT
public:
    struct Panes
    {
        COutlineList *outlines = nullptr;
        CImageView *view = nullptr;
        CColorListCtrl *wordList = nullptr; // 3012
        CColorListCtrl *totals = nullptr; // 3014
    };
    CFineOutlineController(QObject *parent, const Panes &panes);

    void RegisterCommands(CommandRegistry &commands);

    void OnFineOutline(); // 32989
    void OnWordList(); // 32990
    int RefineWordBoxes(int side);
    int ListUnmatchedSentences();

    bool Sentence(bool leftPage, int index, UnrecognisedSentence *out) const;
    const std::vector<FineSentence> &LeftSentences() const { return m_left; }
    const std::vector<FineSentence> &RightSentences() const { return m_right; }

Q_SIGNALS:
    // The word-list pane was filled and wants its tab in front.
    void showPane(int controlId);

private:
    Panes m_panes;
    std::vector<FineSentence> m_left;
    std::vector<FineSentence> m_right;
};
