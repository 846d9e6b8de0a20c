#pragma once

#include "bookgen/generation.h"

#include <QString>

#include <functional>

// A reporter that writes the project's build log and hands status texts on.
class BuildLogReporter : public GenerationReporter
{
public:
    BuildLogReporter(const QString &projectFolder, const QString &bookTitle);
    void Log(const QString &text, int step) override;
    void SetStatusText(const QString &text) override;
    void SetJobStatus(const QString &text) override;

    std::function<void(const QString &)> onStatusText;
    std::function<void(const QString &)> onJobStatus;
    // The first line that could not be written, for one message.
    QString LogError() const { return m_logError; }

private:
    QString m_projectFolder;
    QString m_bookTitle;
    QString m_logError;
};
