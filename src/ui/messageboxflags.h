#pragma once

// Type flags, button ids and button captions of the program's message box.
// Window-free code that asks the author questions through an interface uses
// the same values, so the user-interface side passes them straight on.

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
// Default button (bits 8-11): the first, second or third of the set.
inline constexpr unsigned MB_DEFBUTTON1 = 0x000;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;
inline constexpr unsigned MB_DEFMASK = 0xF00;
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

// The buttons of the box, by id: the Chinese caption the box shows, which
// also names the answer wherever the program writes one down, and the
// English one a button shows once its caller has set captions of its own.
struct MessageBoxButtonText
{
    int id;
    const char16_t *chinese;
    const char16_t *english;
};
inline constexpr MessageBoxButtonText kMessageBoxButtonTexts[] = {
    { IDOK, u"确定", u"OK" },
    { IDCANCEL, u"取消", u"Cancel" },
    { IDABORT, u"终止", u"Abort" },
    { IDRETRY, u"重试", u"Retry" },
    { IDIGNORE, u"忽略", u"Ignore" },
    { IDYES, u"是", u"Yes" },
    { IDNO, u"否", u"No" },
};

// The texts of the button id; null for an id the box has no button for.
constexpr const MessageBoxButtonText *MessageBoxButtonTextOf(int id)
{
    for (const MessageBoxButtonText &button : kMessageBoxButtonTexts) {
        if (button.id == id)
            return &button;
    }
    return nullptr;
}
