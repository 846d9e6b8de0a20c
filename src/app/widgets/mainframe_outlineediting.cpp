// The main frame's drawing and editing outlines in the page views.

#include "app/widgets/mainframe.h"

#include "app/widgets/outlineeditingcontroller.h"

void CMainFrame::ConnectOutlineEditing()
{
    m_outlineEditing = new COutlineEditingController(*this);
    m_outlineEditing->Connect();
}

void CMainFrame::CommitPendingEdits()
{
    if (m_outlineEditing)
        m_outlineEditing->CommitPendingEdits();
}
