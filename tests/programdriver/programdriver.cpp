// Drives the real program from inside for the test of its start and end
// (tests/app/tst_main.cpp), as an author would with the mouse. Qt loads it
// into the program when QT_QPA_GENERIC_PLUGINS names "quorveldriver"; what
// follows the colon lists the steps, joined by '+' (Qt splits the variable
// at commas):
//   page     answers the start-page dialog with 确定 and waits for the page
//   cancel   closes the start-page dialog without a page
//   window   closes the main window as its close button does
//   toolbar  presses 关闭 on the toolbar
//   session  ends the session (the quit a session manager asks for)
// Each step is written to standard output as it is taken; the program's
// standard error stays the program's own.

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGenericPlugin>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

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

// What a window system sends when the window's close button is pressed.
void closeByItsButton(QWidget *window)
{
    QCloseEvent close;
    QCoreApplication::sendEvent(window->windowHandle(), &close);
}

void report(const QString &what)
{
    std::fputs(qPrintable(what + u'\n'), stdout);
    std::fflush(stdout);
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
        // The rest waits for the frame and for no question being asked.
        QPointer<QMainWindow> frame = mainWindow();
        if (!frame || QApplication::activeModalWidget())
            return nullptr;
        if (step == u"shown")
            return pageShown(frame) ? [] {} : std::function<void()>();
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
        if (step == u"session") {
            return [] {
                QEvent quit(QEvent::Quit);
                QCoreApplication::sendEvent(qApp, &quit);
            };
        }
        return [] {};
    }

    QStringList m_steps;
    QTimer m_timer;
    bool m_stepQueued = false;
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
