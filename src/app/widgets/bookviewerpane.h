#pragma once

// Pane 3005, "书本信息": the tree of the generated books an author opened,
// one root per load, each line rendered from its HTML. The lines come from
// the core model (bookgen/bookdatatree.h), which reads a branch when it is
// first expanded.

#include <QTreeView>

#include <functional>

class CBookDataTree;

class CBookViewerPane : public QTreeView
{
    Q_OBJECT
public:
    explicit CBookViewerPane(QWidget *parent = nullptr);

    // The start-up step: item images, the HTML rendering, lines and buttons
    // at the root, the display font.
    void InitTree();

    CBookDataTree *Model() const { return m_model; }

    // Adds the book under a new root, selects and opens that root.
    void LoadBook(const QString &path);

    // Asks for a book file to show; replaceable in tests. Empty: cancelled.
    std::function<QString()> m_askBookPath;
    QString AskBookPath();

private:
    CBookDataTree *m_model = nullptr;
};
