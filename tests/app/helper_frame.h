#pragma once

// What the frame tests share: a shown main frame built as at start-up, and a
// watcher that answers the program's message boxes.

#include "app/appstate.h"
#include "app/widgets/mainframe.h"
#include "app/worker.h"
#include "platform/programfolder.h"
#include "ui/messageboxflags.h"
#include "ui/widgets/fittedtext.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>

#include <memory>

// Points the program folder and the layout profile at the two folders and
// starts from the state before any settings are loaded.
inline void useFreshProgramFolder(const QString &home, const QString &profile)
{
    qputenv("QUORVEL_HOME", home.toUtf8());
    ResetProgramFolder();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, profile);
    ResetApplicationState();
}

// Builds the frame as the program does and shows it; null when it cannot be
// built or shown.
inline std::unique_ptr<CMainFrame> startShownFrame()
{
    auto frame = std::make_unique<CMainFrame>();
    if (!frame->OnCreate())
        return nullptr;
    frame->resize(1024, 700);
    frame->show();
    if (!QTest::qWaitForWindowExposed(frame.get()))
        return nullptr;
    return frame;
}

// Ends a test's frame: its job stopped and waited for, its window closed,
// the frame gone and the program's state as before any settings.
inline void endShownFrame(std::unique_ptr<CMainFrame> &frame)
{
    if (frame) {
        frame->Worker()->CancelAndWait();
        frame->close();
    }
    frame.reset();
    ResetApplicationState();
}

// Whether the pane's tab is the one on show in its group (a pane alone is on
// show when it is open).
inline bool IsPaneInFront(CMainFrame *frame, int controlId)
{
    QDockWidget *dock = frame->PaneDock(controlId);
    if (!dock || dock->isHidden())
        return false;
    for (QTabBar *bar : frame->findChildren<QTabBar *>()) {
        if (!bar->isVisible())
            continue;
        for (int i = 0; i < bar->count(); ++i) {
            if (bar->tabText(i) == dock->windowTitle())
                return i == bar->currentIndex();
        }
    }
    return !dock->visibleRegion().isEmpty();
}

// Copies the example project into folder (ending in '/'), writable, so a
// test can change it; false when a file could not be copied.
inline bool CopyDemoProject(const QString &folder)
{
    const QString source = QuorvelTest::sourcePath(u"/examples/demo");
    QDirIterator it(source, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString copy = folder + file.mid(source.size() + 1);
        if (!QDir().mkpath(QFileInfo(copy).path()) || !QFile::copy(file, copy))
            return false;
        QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    return true;
}

// Takes the system voice out of the copy's script at folder: its book then
// has an error for the build log, so a run ends with the question whether
// to look at the log. False when the script could not be changed.
inline bool DropDemoSystemVoice(const QString &folder)
{
    QFile script(folder + QStringLiteral("script/demo.script"));
    if (!script.open(QIODevice::ReadOnly))
        return false;
    QByteArray rows = script.readAll();
    script.close();
    if (!rows.contains("en,sysvoice"))
        return false;
    rows.replace("en,sysvoice", "en");
    return script.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && script.write(rows) == rows.size();
}

// The text a box shows as the author reads it: boxes given HTML wrap it in
// their font.
inline QString ShownBoxText(const QLabel *label)
{
    if (!label)
        return QString();
    // As the author copies it: without the break points a long word is
    // given to wrap on the screen.
    const QString text = WithoutSoftBreaks(label->text());
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// Answers every box of the program with its first button and keeps the
// texts shown.
class BoxAnswerer : public QObject
{
public:
    // Answers every box with the button of id `answer` (IDOK 1, IDYES 6,
    // ...), else with OK, else by closing it.
    explicit BoxAnswerer(int answerId = 1)
        : answer(answerId)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            auto *label = box->findChild<QLabel *>(QStringLiteral("text"));
            texts << ShownBoxText(label);
            auto *button = box->findChild<QPushButton *>(QStringLiteral("button%1").arg(answer));
            if (!button)
                button = box->findChild<QPushButton *>(QStringLiteral("button1"));
            if (button)
                button->click();
            else
                box->reject();
        });
        m_timer.start(10);
    }
    QStringList texts;
    int answer;
    // Off while a test answers a window itself.
    void SetAnswering(bool on) { on ? m_timer.start(10) : m_timer.stop(); }

private:
    QTimer m_timer;
};
