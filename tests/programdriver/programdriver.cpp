// Drives the real program from inside for the test of its start and end
// (tests/app/tst_main.cpp), as an author would with the mouse. Qt loads it
// into the program when QT_QPA_GENERIC_PLUGINS names "quorveldriver"; what
// follows the colon lists the steps, joined by '+' (Qt splits the variable
// at commas):
//   page     answers the start-page dialog with 确定 and waits for the page
//   cancel   closes the start-page dialog without a page
//   window   closes the main window as its close button does
//   toolbar  presses 关闭 on the toolbar
//   hide     hides the window as the tray's 显示 does on a shown window
//   trayexit chooses 退出 in the tray's menu (the window shown or hidden)
//   quit     sends the program a quit event
//   session  ends the session as a manager that allows no questions does:
//            the program is told to save its data, then to quit
//   commit   the session manager asks the program to save its data (at a
//            checkpoint, or before a logout it may still cancel)
//   term     SIGTERM to the program (as kill, logout or systemctl send it)
//   int      SIGINT to the program (Ctrl+C in its terminal)
//   ready    does nothing once the window is on show with no question up:
//            the test, reading the steps, may then act from outside
//   cmd<id>  runs the frame's command <id> (its menu entry), once enabled
//   script   the script dialog's 生成词典, once the dialog has read its script
//   ok, yes  answers the box on the screen with 确定 or 是
//   told     answers it with 确定 as ok does, once it has written "box:"
//            and the box's text on a line of its own
//   go       does nothing once a line has come on standard input: the
//            test's word that it has done what it had to (held a job)
// Each step is written to standard output as it is taken; the program's
// standard error stays the program's own.

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGenericPlugin>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSessionManager>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>

#include <poll.h>
#include <unistd.h>

namespace {

void report(const QString &what)
{
    std::fputs(qPrintable(what + u'\n'), stdout);
    std::fflush(stdout);
}

QWidget *visibleTopLevel(const std::function<bool(QWidget *)> &wanted)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && wanted(widget))
            return widget;
    }
    return nullptr;
}

QMainWindow *mainWindow()
{
    return qobject_cast<QMainWindow *>(
        visibleTopLevel([](QWidget *w) { return w->inherits("QMainWindow"); }));
}

// The main window also when it is hidden in the tray.
QMainWindow *anyMainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<QMainWindow *>(widget))
            return window;
    }
    return nullptr;
}

// A command of the frame's tray menu, which exists also where no tray does.
QAction *trayCommand(QMainWindow *frame, int id)
{
    return frame->findChild<QAction *>(QStringLiteral("cmd%1").arg(id));
}

void trigger(QAction *action, const char *what)
{
    if (action)
        action->trigger();
    else
        report(QStringLiteral("no %1 in the program").arg(QLatin1String(what)));
}

QWidget *startPageDialog()
{
    return visibleTopLevel([](QWidget *w) { return w->objectName() == u"dialog191"; });
}

// The status pane that names the shown pages.
bool pageShown(QMainWindow *frame)
{
    const auto panes = frame->statusBar()->findChildren<QLabel *>();
    return std::any_of(panes.begin(), panes.end(),
        [](const QLabel *pane) { return pane->text().startsWith(u"挂钩页:p"); });
}

QAction *toolbarAction(QMainWindow *frame, const QString &text)
{
    for (const QToolBar *bar : frame->findChildren<QToolBar *>()) {
        for (QAction *action : bar->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    return nullptr;
}

// The button of the box on the screen that reads text, if there is one.
QPushButton *boxButton(const QString &text)
{
    QWidget *box = QApplication::activeModalWidget();
    if (!box)
        return nullptr;
    for (QPushButton *button : box->findChildren<QPushButton *>()) {
        if (button->isVisible() && button->isEnabled() && button->text() == text)
            return button;
    }
    return nullptr;
}

// The script dialog's command that makes a dictionary of its script, once
// the dialog has read the script: its rows are listed and no thread of its
// own reads on (the command would be refused as busy).
QAction *dictionaryCommand()
{
    QWidget *dialog = visibleTopLevel([](QWidget *w) { return w->objectName() == u"dialog179"; });
    if (!dialog)
        return nullptr;
    const auto threads = dialog->findChildren<QThread *>();
    if (std::any_of(threads.begin(), threads.end(), [](QThread *t) { return !t->isFinished(); }))
        return nullptr;
    const auto lists = dialog->findChildren<QAbstractItemView *>();
    if (std::none_of(lists.begin(), lists.end(),
            [](QAbstractItemView *list) { return list->model() && list->model()->rowCount() > 0; }))
        return nullptr;
    for (QAction *action : dialog->findChildren<QAction *>()) {
        if (action->text().startsWith(u"生成词典"))
            return action;
    }
    return nullptr;
}

// A line has come on standard input; it is taken.
bool lineOnInput()
{
    pollfd input { STDIN_FILENO, POLLIN, 0 };
    if (::poll(&input, 1, 0) != 1)
        return false;
    char line[64];
    return ::read(STDIN_FILENO, line, sizeof line) > 0;
}

// What a window system sends when the window's close button is pressed.
void closeByItsButton(QWidget *window)
{
    QCloseEvent close;
    QCoreApplication::sendEvent(window->windowHandle(), &close);
}

class Driver : public QObject
{
public:
    explicit Driver(const QString &steps)
        : m_steps(steps.split(u'+', Qt::SkipEmptyParts))
    {
        connect(&m_timer, &QTimer::timeout, this, &Driver::look);
        m_timer.start(20);
    }

private:
    // Each look takes the next step once the program is ready for it. The
    // step runs from an event of its own, never inside the timer's call: a
    // dialog's loop may run inside it.
    void look()
    {
        if (m_steps.isEmpty() || m_stepQueued)
            return;
        std::function<void()> step = ready(m_steps.first());
        if (!step)
            return;
        m_stepQueued = true;
        QTimer::singleShot(0, this, [this, step = std::move(step)] {
            report(m_steps.takeFirst());
            m_stepQueued = false;
            step();
        });
    }

    // The step when the program is ready for it, else null.
    std::function<void()> ready(const QString &step)
    {
        if (step == u"page" || step == u"cancel") {
            QPointer<QWidget> dialog = startPageDialog();
            if (!dialog)
                return nullptr;
            if (step == u"cancel")
                return [dialog] {
                    if (dialog)
                        closeByItsButton(dialog);
                };
            return [this, dialog] {
                if (!dialog)
                    return;
                if (auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("button1027"))) {
                    m_steps.prepend(QStringLiteral("shown"));
                    ok->click();
                }
            };
        }
        if (step == u"go")
            return lineOnInput() ? [] {} : std::function<void()>();
        if (step == u"ok" || step == u"yes" || step == u"told") {
            QPointer<QPushButton> button
                = boxButton(step == u"yes" ? QStringLiteral("是") : QStringLiteral("确定"));
            if (!button)
                return nullptr;
            return [button, tell = step == u"told"] {
                if (!button)
                    return;
                const QLabel *text = button->window()->findChild<QLabel *>(QStringLiteral("text"));
                if (tell && text)
                    report(QStringLiteral("box:") + QString(text->text()).replace(u'\n', u' '));
                button->click();
            };
        }
        // The rest waits for no question being asked and for the frame: on
        // show, or hidden by the step before.
        if (QApplication::activeModalWidget())
            return nullptr;
        if (m_hidden) {
            QPointer<QMainWindow> hidden = anyMainWindow();
            if (step == u"trayexit")
                return [hidden] { trigger(hidden ? trayCommand(hidden, 32934) : nullptr, "退出"); };
            return outside(step);
        }
        QPointer<QMainWindow> frame = mainWindow();
        if (!frame)
            return nullptr;
        if (step == u"shown")
            return pageShown(frame) ? [] {} : std::function<void()>();
        if (step == u"ready")
            return [] {};
        if (step.startsWith(u"cmd")) {
            QPointer<QAction> command = frame->findChild<QAction *>(step);
            if (!command || !command->isEnabled())
                return nullptr;
            return [command] {
                if (command)
                    command->trigger();
            };
        }
        if (step == u"script") {
            QPointer<QAction> dictionary = dictionaryCommand();
            if (!dictionary)
                return nullptr;
            return [dictionary] {
                if (dictionary)
                    dictionary->trigger();
            };
        }
        if (step == u"window")
            return [frame] {
                if (frame)
                    closeByItsButton(frame);
            };
        if (step == u"toolbar") {
            QPointer<QAction> close = toolbarAction(frame, QStringLiteral("关闭"));
            return [close] {
                if (close)
                    close->trigger();
                else
                    report(QStringLiteral("no 关闭 on the toolbar"));
            };
        }
        if (step == u"hide") {
            return [this, frame] {
                trigger(frame ? trayCommand(frame, 32933) : nullptr, "显示");
                m_hidden = frame && !frame->isVisible();
                if (!m_hidden)
                    report(QStringLiteral("the window stayed on show"));
            };
        }
        if (step == u"trayexit")
            return [frame] { trigger(frame ? trayCommand(frame, 32934) : nullptr, "退出"); };
        return outside(step);
    }

    // The ways out that come from outside the window.
    static std::function<void()> outside(const QString &step)
    {
        if (step == u"quit")
            return [] { sendQuit(); };
        if (step == u"commit")
            return [] { commitData(); };
        if (step == u"session") {
            return [] {
                commitData();
                sendQuit();
            };
        }
        if (step == u"term")
            return [] { ::kill(::getpid(), SIGTERM); };
        if (step == u"int")
            return [] { ::kill(::getpid(), SIGINT); };
        return [] {};
    }

    static void commitData()
    {
        // The manager Qt keeps for the application; without a session (as
        // here) it allows no questions.
        auto *manager = qApp->findChild<QSessionManager *>();
        if (!manager) {
            report(QStringLiteral("no session manager in the program"));
            return;
        }
        Q_EMIT qApp->commitDataRequest(*manager);
    }

    // What a session manager's last word, or any other sender's quit, is.
    static void sendQuit()
    {
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
    }

    QStringList m_steps;
    QTimer m_timer;
    bool m_stepQueued = false;
    bool m_hidden = false;
};

} // namespace

class QuorvelDriverPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "programdriver.json")
public:
    QObject *create(const QString &key, const QString &parameters) override
    {
        if (key.compare(u"quorveldriver", Qt::CaseInsensitive) != 0)
            return nullptr;
        return new Driver(parameters);
    }
};

#include "programdriver.moc"
