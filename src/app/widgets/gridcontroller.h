#pragma once

// The page-grid commands: grid precision, the left and right pages' base
// points and cell counts, and the book's grid compensation. They change the
// grids of the shown pair and the project's grid records.

#include <QObject>

class CImageView;
class CommandRegistry;
class PageViewState;

class CGridController : public QObject
{
    Q_OBJECT
public:
    // view: the page view whose pictures size the grids (it outlives the
    // controller); state: the views' settings.
    CGridController(QWidget *window, CImageView *view, PageViewState &state);

    void RegisterCommands(CommandRegistry &commands);

    // Recomputes the grids of the shown sides (GridLeftSide, GridRightSide)
    // from the present settings.
    void RecomputeGrid(int sides);

    void OnGridPrecision(); // 32879
    void OnGridBasePoint(bool left); // 32883, 32884
    void OnGridCount(bool left); // 32881, 32882

Q_SIGNALS:
    // The grids changed: the views redraw.
    void gridsChanged();

private:
    void reportWriteFailure(const QString &why);

    QWidget *m_window;
    CImageView *m_view;
    PageViewState &m_state;
};
