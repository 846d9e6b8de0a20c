#pragma once

// Keyboard shortcuts of the main frame. Config/keybind.kbd keeps them in the
// Windows program's binary form: a 32-byte header (a zero word, the record
// count, 24 zero bytes) followed by 512-byte records of modifier, key,
// command and parameter (little-endian int32 each) and a NUL-terminated code
// page 936 name. Keys are Windows virtual-key codes in the file and in
// memory; one table turns them into Qt keys.

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <Qt>

#include <cstdint>

struct KeyBinding
{
    quint16 wModifier = 0; // virtual key that must be held: 0 none, 0x10 Shift, 0x11 Ctrl, 0x12 Alt
    quint16 wKey = 0; // virtual key of the key press
    qint32 nCommand = 0; // command id when wParam is 0, else a private message number
    quint16 wParam = 0; // 0: command; non-zero: message parameter
    QString szName; // display name (at most 261 code page 936 bytes on disk)

    bool operator==(const KeyBinding &) const = default;
};

// On-disk layout of one keybind.kbd record.
struct KeyBindingRecord
{
    std::int32_t modifier;
    std::int32_t key;
    std::int32_t command;
    std::int32_t param;
    char name[496];
};
static_assert(sizeof(KeyBindingRecord) == 512);

inline constexpr int kKeyBindHeaderSize = 32;
inline constexpr int kKeyBindRecordSize = 512;
inline constexpr int kKeyBindNameMax = 261; // bytes before the terminating NUL
inline constexpr int kDefaultKeyBindingCount = 37;
// A genuine file holds a few dozen records; a count beyond this in a damaged
// header is read as this many, so it cannot fill memory.
inline constexpr qint32 kKeyBindMaxRecords = 4096;

// Virtual-key codes used by the program.
namespace VK {
inline constexpr quint16 Shift = 0x10, Control = 0x11, Menu = 0x12, Prior = 0x21, Next = 0x22,
                         End = 0x23, Home = 0x24, Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28,
                         Insert = 0x2D, Delete = 0x2E, F1 = 0x70, F24 = 0x87;
}

// The path of Config/keybind.kbd in the program folder.
QString KeyBindingFilePath();

// The 37 built-in bindings, in their fixed order.
QList<KeyBinding> DefaultKeyBindings();

struct KeyBindingReadResult
{
    QList<KeyBinding> bindings;
    QString error; // empty when the file was read whole
};

// Parses the file contents. Records that a file shorter than its record count
// lacks read as zeros (bindings without a key, which never act). A file
// shorter than its header, or one holding a name without its NUL within 262
// bytes, is refused with an error text (the caller then keeps the defaults).
KeyBindingReadResult ParseKeyBindings(const QByteArray &data);
QByteArray SerializeKeyBindings(const QList<KeyBinding> &bindings);

// Fills g_keyBindings from Config/keybind.kbd, else with the defaults. A file
// that exists but cannot be used gives the defaults and its reason in *error.
void LoadKeyBindings(QString *error = nullptr);
void LoadDefaultKeyBindings();

// Writes the bindings to the file (atomically, making its folder when
// missing; a file that holds them already is left as it is); returns the
// number of records, 0 on failure with the old file whole and the reason in
// *error.
int WriteKeyBindingFile(
    const QString &path, const QList<KeyBinding> &bindings, QString *error = nullptr);

// The name as the file keeps it: at most 261 code page 936 bytes, cut
// before a character that would not fit whole.
QString BoundedKeyBindingName(const QString &name);

// Windows virtual-key code <-> Qt::Key; 0 / Qt::Key_unknown when there is none.
int QtKeyFromVirtualKey(quint16 vk);
quint16 VirtualKeyFromQtKey(int qtKey);

// The virtual key of a key press. Windows names the key itself, whatever
// Shift makes of it: Shift+1 is the key 1 with Shift held, where Qt reports
// the symbol '!'. With Shift held, the symbols of the digit row of a US
// keyboard give their digit (the keypad's own symbols stay what they are).
quint16 VirtualKeyFromKeyPress(int qtKey, Qt::KeyboardModifiers modifiers);
// The digit key of an X11 / Wayland key code of the top row (10 is 1, ..., 18
// is 9, 19 is 0): the key's place on the keyboard, whatever the layout puts
// on it; 0 for any other key code.
quint16 DigitRowVirtualKey(quint32 xkbKeycode);

// Key names as the key-binding page shows and reads them back.
QString GetKeyName(quint16 vk);
quint16 ParseKeyName(const QString &text);

// Finds the bindings a key press matches, in list order. `held` holds the
// virtual keys down now: Shift, Ctrl, Alt, and any other key, since a binding
// may name any key as the one to hold.
struct HeldModifiers
{
    bool shift = false;
    bool control = false;
    bool alt = false;
    QSet<quint16> keys; // other keys held down
    bool isDown(quint16 vk) const;
};
bool KeyBindingMatches(const KeyBinding &binding, quint16 vk, const HeldModifiers &held);

// True for a key press that types text in a text field: a letter, a digit,
// the space bar or a punctuation key, alone or with Shift.
bool IsTypingKey(quint16 vk, const HeldModifiers &held);
