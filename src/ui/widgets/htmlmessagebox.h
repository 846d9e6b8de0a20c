#pragma once

// The program's message box for warnings and questions whose text is in the
// program's HTML dialect (ui/htmlconvert.h). A caller makes a local
// CHtmlMessageBox, may replace button captions with SetButtonText, and calls
// ShowMessage, which returns the id of the pressed button. Buttons carry
// Chinese captions unless the caller sets its own. Esc, and the close box
// where the button set allows it, end every box with IDCANCEL. The box may be
// shown from any thread: from a worker it runs on the user-interface thread
// while the worker waits.

#include <QMap>
#include <QString>

class QWidget;

// Button sets (low four bits of the type).
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
// Icons (bits 4-7).
inline constexpr unsigned MB_ICONHAND = 0x10;
inline constexpr unsigned MB_ICONERROR = MB_ICONHAND;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_ICONASTERISK = MB_ICONINFORMATION;
// No sound (the box never makes one).
inline constexpr unsigned MB_NOSOUND = 0x40000000;

// Button ids.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The caption every caller of the box uses.
inline const QString kWarmTipCaption = QStringLiteral("温馨提示");

class CHtmlMessageBox
{
public:
    CHtmlMessageBox() = default;
    ~CHtmlMessageBox() = default;

    // An id that already has a caption keeps its first one. Once a caption is
    // set, every button without one shows its English default.
    void SetButtonText(int id, const QString &text);

    // owner null: the application's main window (see SetMainWindow).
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
