#pragma once

// A shown main frame over a fresh program folder, with a folder for copies
// of the example project; one per test function.

#include "helper_frame.h"

#include "app/appstate.h"
#include "app/worker.h"
#include "project/projectfile.h"

#include <QTemporaryDir>

#include <memory>

struct FrameFixture
{
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QTemporaryDir> profile;
    std::unique_ptr<QTemporaryDir> projects;
    std::unique_ptr<CMainFrame> frame;

    // The folders alone, for a test that builds its frame later or never.
    void startFolders()
    {
        home = std::make_unique<QTemporaryDir>();
        profile = std::make_unique<QTemporaryDir>();
        projects = std::make_unique<QTemporaryDir>();
        useFreshProgramFolder(home->path(), profile->path());
    }

    bool start()
    {
        startFolders();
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

    // The copy of the example project in folder taken as the open project,
    // as the opening leaves it but without its questions and before any
    // page is shown, with its script loaded; false, with the reason, when
    // its book record cannot be read.
    bool takeDemoAsProject(const QString &folder, QString *error) const
    {
        g_projectFile = folder + QStringLiteral("demo.zuz");
        g_projectFolder = folder;
        if (!ProjectFile(g_projectFile)
                 .ReadBookInfo(&g_bookInfo, &g_tutorScriptPath, &g_tutorSourcePath, error))
            return false;
        g_projectOpen = true;
        frame->LoadScriptFile(folder + QStringLiteral("script/demo.script"));
        return true;
    }
};
