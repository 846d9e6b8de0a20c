/*
 * Stands in for the host and the view the outline editor talks to, so a test can run the editor
 * without either real one. What the editor tells them lands in public fields, and what it asks for
 * is answered from public fields, so a test sets those first and compares them afterwards.
 */
#pragma once

// A host for the outline editor that answers from a script and records what
// the editor asked and told, and a view that is only a geometry.

#include "pageview/outlineeditor.h"

#include <QList>
#include <QStringList>

class RecordingEditorHost : public OutlineEditorHost
{
public:
    int showMessage(const QString &text, unsigned type, const QString &, bool) override
    {
        messages.append(text);
        // A queued answer goes to the next message whatever its kind, an Ok box included, so a
        // script has to count those too. The defaults below apply once the queue is empty.
        if (!answers.isEmpty())
            return answers.takeFirst();
        return (type & 0xF) == OutlinePrompter::Ok ? OutlinePrompter::IdOk : OutlinePrompter::IdYes;
    }
    OutlineEditorSettings Settings() const override { return settings; }
    int CurrentRow() const override { return currentRow; }
    void SetCurrentRow(int row) override { currentRow = row; }
    void OutlinesEdited() override { ++edits; }
    void MarkModified() override { modified = true; }
    bool EditOutlineRegion(OutlineRecord *record) override
    {
        ++regionDialogs;
        // The callback plays the user's changes to the record. They are made even when regionOk is
        // false, which lets a test check that a cancelled dialog's changes are dropped.
        if (regionAnswer)
            regionAnswer(record);
        return regionOk;
    }
    int SelectionAnchor() const override { return anchor; }
    void SetSelectionAnchor(int row) override { anchor = row; }
    void SetStatusText(EditorPane pane, const QString &text) override
    {
        (pane == EditorPane::Point ? pointText : centreText) = text;
    }
    void DeleteCurrentOutline() override { ++deletes; }

    OutlineEditorSettings settings;
    QList<int> answers; // for questions; Ok boxes answer IdOk
    QStringList messages;
    int currentRow = -1;
    int anchor = -1;
    int edits = 0;
    bool modified = false;
    int regionDialogs = 0;
    bool regionOk = true;
    std::function<void(OutlineRecord *)> regionAnswer;
    QString pointText;
    QString centreText;
    int deletes = 0;
};

class GeometryOnlyView : public OutlineEditorView
{
public:
    const CViewGeometry &Geometry() const override { return geometry; }
    void RepaintView(const QRect &rect) override { repaints.append(rect); }
    QRect VisibleRect() const override { return QRect(scroll, QSize(800, 600)); }
    QPoint MaxScroll() const override { return QPoint(1200, 1000); }
    // The position is taken as given and not clamped to MaxScroll(), so a test sees exactly what
    // was asked for.
    void ScrollTo(QPoint position) override { scroll = position; }

    CViewGeometry geometry;
    QList<QRect> repaints;
    QPoint scroll;
};
