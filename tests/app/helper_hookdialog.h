#pragma once

// 更改 in the hook-page dialog about to run, as an author presses it: the
// file dialog it opens takes file, typed; the hook dialog's script box then
// shows what it took (kept in *shown), and finish ends the dialog. The
// looks belong to context, as WhenShown's do.

#include "helper_whenshown.h"

#include "app/widgets/hookpagedlg.h"

#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

inline void ChangeScriptInHookDialog(QObject *context, const QString &file, QString *shown,
    std::function<void(QDialog *)> finish)
{
    WhenShown(
        context, [] { return qobject_cast<QFileDialog *>(ActiveModal()); },
        [file](QWidget *window) {
            window->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(file);
            QMetaObject::invokeMethod(window, "accept");
        });
    WhenShown(
        context, [] { return qobject_cast<CHookPageDlg *>(ActiveModal()); },
        [shown, finish = std::move(finish)](QWidget *hook) {
            hook->findChild<QPushButton *>(QStringLiteral("button1029"))->click();
            *shown = hook->findChild<QLineEdit *>(QStringLiteral("edit1028"))->text();
            finish(static_cast<QDialog *>(hook));
        });
}
