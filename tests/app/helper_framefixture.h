#pragma once

// A shown main frame over a fresh program folder, with a folder for copies
// of the example project; one per test function.

#include "helper_frame.h"

#include "app/worker.h"

#include <QTemporaryDir>

#include <memory>

struct FrameFixture
{
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QTemporaryDir> profile;
    std::unique_ptr<QTemporaryDir> projects;
    std::unique_ptr<CMainFrame> frame;

    bool start()
    {
        home = std::make_unique<QTemporaryDir>();
        profile = std::make_unique<QTemporaryDir>();
        projects = std::make_unique<QTemporaryDir>();
        useFreshProgramFolder(home->path(), profile->path());
        frame = startShownFrame();
        return frame != nullptr;
    }

    void stop()
    {
        if (frame)
            frame->Worker()->CancelAndWait();
        frame.reset();
        ResetApplicationState();
    }

    // A writable copy of the example project; its folder ends with '/', ""
    // when it could not be copied.
    QString copyDemo() const
    {
        const QString folder = projects->path() + QStringLiteral("/demo/");
        return CopyDemoProject(folder) ? folder : QString();
    }
};
