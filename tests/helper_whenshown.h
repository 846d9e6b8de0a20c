#pragma once

// Acts on a window once it is up (a modal box, a popup, an input box): the
// look is repeated from the event loop, the window's own loop included,
// until find gives a visible window, so a test waits for the window and not
// for a time. The look belongs to context and ends with it, so nothing is
// left pending for a window that never came.

#include <QApplication>
#include <QMenu>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

inline void WhenShown(
    QObject *context, std::function<QWidget *()> find, std::function<void(QWidget *)> act)
{
    auto *timer = new QTimer(context);
    QObject::connect(
        timer, &QTimer::timeout, context, [timer, find = std::move(find), act = std::move(act)] {
            QWidget *window = find();
            if (!window || !window->isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            act(window);
        });
    timer->start(10);
}

// The modal window that is up, if any.
inline QWidget *ActiveModal()
{
    return QApplication::activeModalWidget();
}

// The texts of the enabled items of the popup menu that a right click at
// point (in viewport) opens, the click going through window as a user's
// would; "no popup" when none opened.
inline QStringList EnabledPopupItems(QWidget *window, QWidget *viewport, const QPoint &point)
{
    QStringList enabled { QStringLiteral("no popup") };
    QObject click; // no look is left once the click returns
    WhenShown(&click, QApplication::activePopupWidget, [&](QWidget *popup) {
        auto *menu = qobject_cast<QMenu *>(popup);
        if (!menu)
            return;
        enabled.clear();
        for (QAction *a : menu->actions()) {
            if (!a->isSeparator() && a->isEnabled())
                enabled << a->text();
        }
        menu->close();
    });
    // The popup runs its own loop inside the click until the look closes it.
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, viewport->mapTo(window, point));
    return enabled;
}
