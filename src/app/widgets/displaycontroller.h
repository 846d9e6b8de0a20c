#pragma once

// How the page view shows the pages: the outline and grid colours, the line
// widths, the display switches of grid, cells and page frame, the pages shown,
// zoom and the rotation of a single shown picture.

#include "platform/colorref.h"

#include <QObject>

#include <functional>

class CMainFrame;
class CommandRegistry;

class CDisplayController : public QObject
{
    Q_OBJECT
public:
    explicit CDisplayController(CMainFrame &frame);

    void RegisterCommands(CommandRegistry &commands);
    // Texts and checks of the zoom, display and page items.
    void UpdateCommands();

    // Colour commands 32885, 32886, 32924, 32848, 32847, 32849.
    void OnColor(int commandId);
    // Line-width commands 32851, 32852, 32850.
    void OnLineWidth(int commandId);
    void SetZoom(int percent);
    void OnRotate(bool clockwise); // 32913, 32914

    // Replaceable in tests: the colour dialog (false: cancelled) and the
    // input box (false: cancelled).
    std::function<bool(COLORREF *color)> m_pickColor;
    std::function<bool(const QString &current, QString *entered)> m_askText;

private:
    void repaint();

    CMainFrame &m_frame;
};
