#pragma once

// The special-data package of the point-read script: the script menu's
// "生成特殊数据包" and the session-bus GenerateSpecialData both come here.
// The questions are asked first, the package is written on the frame's
// worker with a progress window and Cancel, and the folder is shown when it
// was written.

#include "bookgen/specialdatapackage.h"

#include <QObject>

#include <functional>
#include <memory>

class CMainFrame;
class CProgressSinkAdapter;
class CommandRegistry;

class CPackageController : public QObject
{
    Q_OBJECT
public:
    // The script menu's command.
    static constexpr int kCommandId = 32995;

    explicit CPackageController(CMainFrame &frame);
    ~CPackageController() override;

    void RegisterCommands(CommandRegistry &commands);

    // Without an open project asks for a script file first (1 when that is
    // cancelled); then starts the package of the frame's script beside its
    // script folder. 0 otherwise, also when it is refused.
    int GenerateSpecialData();

    // Asks for the script file; "" when cancelled.
    std::function<QString()> m_askScriptPath;
    // Message boxes: HTML text, MB_* type, caption; returns the button id.
    std::function<int(const QString &html, unsigned type, const QString &caption)> m_ask;

Q_SIGNALS:
    // The worker's run has ended and its after-actions are done.
    void packageFinished(int outcome, const QString &path);

private:
    // Reads the script chosen without a project into the frame's list: a
    // .script, .xls or .xlsx alike. Why it was not read, naming the file;
    // "" once read.
    QString LoadScriptWithoutProject(const QString &path);
    void OnPackageWritten(const SpdPackageResult &result, const QString &path);

    CMainFrame &m_frame;
    std::unique_ptr<CProgressSinkAdapter> m_sink;
};
