#pragma once

// The script checks of the tools menu: outline counts against the script's
// sections (32889), voice ids without a voice file (32899) and voice files
// that no script row uses (32900). Each walks a copy of the script on the
// user-interface thread under a progress window that pumps messages and can
// be cancelled, then shows its report in the information pane, or a box when
// there is nothing to report. Without an open project they do nothing.

#include <QObject>
#include <QString>

#include <functional>

class CMainFrame;
class CommandRegistry;
class CScriptList;
class ProgressSink;

class CCheckToolsController : public QObject
{
    Q_OBJECT
public:
    explicit CCheckToolsController(CMainFrame &frame);

    void RegisterCommands(CommandRegistry &commands);

    void OnCompareOutlineCounts(); // 32889
    void OnFindMissingVoices(); // 32899
    void OnFindUnusedVoiceFiles(); // 32900
    // A project is open and no check is walking.
    bool CanCheck() const;

    // Replaceable in tests: the message box (text, type, caption).
    std::function<int(const QString &text, unsigned type, const QString &caption)> m_showMessage;

private:
    using Check = std::function<QString(const CScriptList &script, ProgressSink *progress)>;
    void runCheck(const QString &caption, unsigned animationId, const Check &check,
        const QString &nothingFound);
    void showReport(const QString &html);

    CMainFrame &m_frame;
    bool m_running = false;
};
