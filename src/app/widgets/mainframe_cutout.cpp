// The main frame's cut-out mode and dialog.

#include "app/widgets/mainframe.h"

#include "app/appstate.h"
#include "pageview/widgets/cutoutdlg.h"
#include "pageview/widgets/imageview.h"

// The frame's side of the page views in cut-out mode: the current outline
// is the frame's, questions go through the program's message box.
class CCutoutController : public QObject, public CutoutViewHost
{
public:
    explicit CCutoutController(CMainFrame &frame)
        : QObject(&frame)
        , m_frame(frame)
    { }

    int showMessage(const QString &text, unsigned type, const QString &caption, bool html) override
    {
        return m_frame.Prompter().showMessage(text, type, caption, html);
    }

    void SetCurrentRow(int row) override
    {
        if (row == g_curOutlineRow)
            return;
        g_curOutlineRow = row;
        for (CImageView *view : { m_frame.m_pView, m_frame.m_pView2 }) {
            if (view)
                view->RepaintView();
        }
    }

private:
    CMainFrame &m_frame;
};

void CMainFrame::ConnectCutOut()
{
    m_cutout = new CCutoutController(*this);
    for (CImageView *view : { m_pView, m_pView2 }) {
        if (view)
            view->EnableCutout(*m_outlineList, *m_scriptList, *m_cutout);
    }
}
