#pragma once

// The program's message box for warnings and questions whose text is in the
// program's HTML dialect (ui/htmlconvert.h). A caller makes a local
// CHtmlMessageBox, may replace button captions with SetButtonText, and calls
// ShowMessage, which returns the id of the pressed button. Buttons carry
// Chinese captions unless the caller sets its own. Esc, and the close box
// where the button set allows it, end every box with IDCANCEL. The box may be
// shown from any thread: from a worker it runs on the user-interface thread
// while the worker waits.

#include "ui/messageboxflags.h"

#include <QMap>
#include <QString>

class QWidget;

// The caption every caller of the box uses.
inline const QString kWarmTipCaption = QStringLiteral("温馨提示");

// The property of each of the box's buttons that holds the id it answers
// with (IDOK, IDNO ...): whoever answers a box in the author's place finds
// its buttons by it.
inline constexpr char kButtonIdProperty[] = "buttonId";

class CHtmlMessageBox
{
public:
    CHtmlMessageBox() = default;
    ~CHtmlMessageBox() = default;

    // An id that already has a caption keeps its first one. Once a caption is
    // set, every button without one shows its English default.
    void SetButtonText(int id, const QString &text);

    // owner null: the application's main window (see SetMainWindow). While
    // a modal dialog is up that owner is not in (the start-page dialog over
    // the main frame), the box belongs to that dialog: the only window the
    // keyboard can reach. The box takes the focus and keeps it while it is
    // up, so Enter, Space and Esc answer it wherever it comes from.
    int ShowMessage(const QString &html, unsigned type, QWidget *owner, const QString &caption);

    // The Chinese default captions.
    void LoadDefaultButtonTexts();

    // The window a box without owner is centred over (the main frame
    // registers itself).
    static void SetMainWindow(QWidget *window);
    static QWidget *MainWindow();

    // Button ids of a set, left to right, and whether Esc / the close box
    // belong to it.
    static QList<int> ButtonsOfType(unsigned type);
    static bool IsCancellable(unsigned type);
    static QString EnglishButtonText(int id);

private:
    QMap<int, QString> m_mapButtonText;
    bool m_bButtonTextSet = false;
};

// Shorthand for the common warning: one OK button, the exclamation icon,
// caption "温馨提示".
int ShowWarning(const QString &html, QWidget *owner = nullptr);
