#pragma once

// The questions and messages the outline code puts to the author. The core
// classes stay free of windows: the user-interface side implements this with
// the program's message box, tests with a scripted double.

#include <QString>

class OutlinePrompter
{
public:
    // Button and icon flags, and results, with the values of the message box
    // the program uses everywhere, so an implementation can pass them on.
    enum Type : unsigned {
        Ok = 0x0,
        OkCancel = 0x1,
        YesNoCancel = 0x3,
        YesNo = 0x4,
        IconQuestion = 0x20,
        IconExclamation = 0x30,
        IconInformation = 0x40,
    };
    enum Result {
        IdOk = 1,
        IdCancel = 2,
        IdYes = 6,
        IdNo = 7,
    };

    virtual ~OutlinePrompter() = default;

    // Shows text with the buttons and icon of type and returns the pressed
    // button. With html the text is the program's HTML dialect; otherwise it
    // is plain text (paths in it are never markup).
    virtual int showMessage(
        const QString &text, unsigned type, const QString &caption, bool html = false)
        = 0;
};
