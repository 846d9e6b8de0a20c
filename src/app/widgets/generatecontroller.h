#pragma once

// The generate-book command (32781, F5): the questions before a run, the
// progress window, the run on the frame's worker from a snapshot of the open
// project, and what follows it (status text, the folder or build log
// opened, a message when the book could not be made).

#include "bookgen/bookgenerator.h"
#include "bookgen/buildlogreporter.h"

#include <QObject>

#include <functional>

class CMainFrame;
class CommandRegistry;

class CGenerateController : public QObject
{
    Q_OBJECT
public:
    explicit CGenerateController(CMainFrame &frame);

    void RegisterCommands(CommandRegistry &commands);

    void OnGenerateBook(); // 32781

    // The snapshot the run works on, from the open project and the
    // settings; false with a message for the author when the script could
    // not be read, the keys cannot be loaded or the title cannot name the
    // book file.
    bool TakeSnapshot(GenerationSnapshot *snapshot, QString *error) const;

    // Message boxes: text in the program's HTML dialect, MB_* type, caption;
    // returns the button id. Tests answer here.
    std::function<int(const QString &html, unsigned type, const QString &caption)> m_ask;
    // Opens a file or folder with the desktop's program; false when that
    // failed.
    std::function<bool(const QString &path)> m_open;
    // Called with the snapshot before the run starts (tests fix the clock,
    // adapter and cipher type here).
    std::function<void(GenerationSnapshot &)> m_adjustSnapshot;

Q_SIGNALS:
    // The run has ended and its after-actions are done.
    void bookGenerated(const GenerationResult &result);

private:
    void OnBookGenerated(const GenerationResult &result, const BuildLogSummary &log,
        int afterGenerate, const QString &projectFolder);
    bool ReconcileQuizType();
    // Why no snapshot can be taken (the title names no book file, the script
    // could not be read, the book keys cannot be loaded), in the words the
    // author is told; "" when one can, with the sector keys in keys.
    QString SnapshotRefusal(BookKeys *keys) const;
    // Why the run would refuse to write the book or its game map where they
    // go (what stands at their names, a folder they cannot be made in), in
    // the run's own words; "" when it would not. Asked once SnapshotRefusal
    // has found the title usable.
    QString TargetsRefusal() const;
    // Tells the author that no book was made, and why (html).
    void refuse(const QString &html);

    CMainFrame &m_frame;
};
