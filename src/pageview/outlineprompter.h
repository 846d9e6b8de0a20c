#pragma once

// The questions and messages the outline code puts to the author. The core
// classes stay free of windows: the user-interface side implements this with
// the program's message box, tests with a scripted double.

#include "ui/messageboxflags.h"

#include <QString>

class OutlinePrompter
{
public:
    // Button and icon flags, and results: the message box's own values.
    enum Type : unsigned {
        Ok = MB_OK,
        OkCancel = MB_OKCANCEL,
        YesNoCancel = MB_YESNOCANCEL,
        YesNo = MB_YESNO,
        IconQuestion = MB_ICONQUESTION,
        IconExclamation = MB_ICONEXCLAMATION,
        IconInformation = MB_ICONINFORMATION,
    };
    enum Result {
        IdOk = IDOK,
        IdCancel = IDCANCEL,
        IdYes = IDYES,
        IdNo = IDNO,
    };

    virtual ~OutlinePrompter() = default;

    // Shows text with the buttons and icon of type and returns the pressed
    // button. With html the text is the program's HTML dialect; otherwise it
    // is plain text (paths in it are never markup).
    virtual int showMessage(
        const QString &text, unsigned type, const QString &caption, bool html = false)
        = 0;
};
