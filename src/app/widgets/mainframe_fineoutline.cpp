// The main frame's fine outline and word lists.

#include "app/widgets/fineoutlinecontroller.h"
#include "app/widgets/mainframe.h"

void CMainFrame::ConnectFineOutline()
{
    CFineOutlineController::Panes panes;
    panes.outlines = m_outlineList;
    panes.view = m_pView;
    panes.wordList = m_lstWords;
    panes.totals = m_lstOutlineTotals;
    m_fineOutline = new CFineOutlineController(this, panes);
    m_fineOutline->RegisterCommands(*this);
    // Kept greyed in the menu; reached through their key bindings.
    SetMenuOnlyDisabled(32989);
    SetMenuOnlyDisabled(32990);
    connect(m_fineOutline, &CFineOutlineController::showPane, this,
        [this](int id) { ShowPaneTab(id); });
    m_fineSentence = [this](bool leftPage, int index, UnrecognisedSentence *out) {
        return m_fineOutline->Sentence(leftPage, index, out);
    };
}
