/*
 * Keeps the shortcut list g_keyBindings, moves it between memory and a fixed-size binary record
 * file, and translates key presses into the Windows virtual-key codes that the bindings use.
 * Loading parses the file into a list and falls back to the built-in table when that list comes
 * out empty; saving serialises the whole list and replaces the file only if the bytes differ. A
 * key press is first turned from a Qt key into a virtual key and then tested against a binding
 * together with the keys held. Code 0 means "no key" throughout, so it must never match a binding.
 */
#include "app/keybindings.h"

#include "app/appstate.h"
#include "platform/codec.h"
#include "platform/programfolder.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>

namespace {

struct DefaultEntry
{
    quint16 modifier;
    quint16 key;
    qint32 command;
    quint16 param;
    const char16_t *name;
};

// As a modifier, 0 makes KeyBindingMatches demand that Shift, Ctrl and Alt are all up.
constexpr quint16 kNone = 0;

// Function keys are written as an offset from F1, so VK::F1 + 9 is F10. The array has a fixed
// size: a row too many fails to compile, but a row too few compiles and leaves a zeroed entry
// without a key, so change kDefaultKeyBindingCount along with the rows.
const DefaultEntry kDefaults[kDefaultKeyBindingCount] = {
    { kNone, VK::F1 + 0, 32816, 0, u"帮助" },
    { kNone, VK::F1 + 1, 32877, 0, u"学习模式" },
    { kNone, VK::F1 + 2, 32878, 0, u"测验模式" },
    { kNone, VK::F1 + 3, 32963, 0, u"抠图模式" },
    { kNone, VK::F1 + 4, 32781, 0, u"生成书本" },
    { kNone, VK::F1 + 5, 32869, 0, u"打开书本指定页" },
    { kNone, VK::F1 + 9, 32780, 0, u"分析脚本" },
    { kNone, VK::F1 + 10, 32807, 0, u"解析脚本" },
    { kNone, VK::F1 + 11, 32783, 0, u"浏览工程文件夹" },
    { kNone, VK::Prior, 32867, 0, u"向后翻页" },
    { kNone, VK::Next, 32868, 0, u"向前翻页" },
    { VK::Control, 'O', 32772, 0, u"打开" },
    { VK::Control, 'N', 32776, 0, u"新建书本" },
    { VK::Control, 'M', 32777, 0, u"修改书本" },
    { VK::Control, 'I', 32902, 0, u"导入书本" },
    { VK::Control, 'S', 32779, 0, u"保存勾勒数据" },
    { VK::Control, 'R', 32811, 0, u"矩形勾勒" },
    { VK::Control, 'T', 32817, 0, u"三角形勾勒" },
    { VK::Control, 'E', 32812, 0, u"椭圆勾勒" },
    { VK::Control, VK::F1 + 0, 32899, 0, u"查找多余语音" },
    { VK::Control, VK::F1 + 1, 32900, 0, u"查找脚本是否有对应的ID" },
    { VK::Control, VK::F1 + 3, 32912, 0, u"查看已生成书本信息" },
    { VK::Control, VK::F1 + 11, 32932, 0, u"插件管理" },
    { kNone, '1', 32811, 0, u"矩形勾勒" },
    { kNone, '2', 32817, 0, u"三角形" },
    { kNone, '3', 32812, 0, u"椭圆勾勒" },
    { kNone, '4', 32813, 0, u"4边形勾勒" },
    { VK::Control, VK::F1 + 4, 32970, 0, u"生成特殊数据" },
    { VK::Control, 'Z', 2031, 1, u"取消插入" },
    { kNone, 'J', 2032, 1, u"复制勾勒区域-左" },
    { kNone, 'L', 2032, 2, u"复制勾勒区域-右" },
    { kNone, 'I', 2032, 3, u"复制勾勒区域-上" },
    { kNone, 'K', 2032, 4, u"复制勾勒区域-下" },
    { kNone, 'Q', 2033, 2, u"勾勒倾斜-逆时针" },
    { VK::Shift, 'Q', 2033, 1, u"勾勒倾斜-顺时针" },
    { kNone, VK::F1 + 6, 32977, 0, u"全屏显示" },
    { kNone, VK::F1 + 7, 32978, 0, u"挂钩教辅脚本" },
};

// Named keys, in the order the key-binding page offers and parses them.
struct KeyName
{
    quint16 vk;
    const char16_t *name;
};
// GetKeyName and ParseKeyName both read this table, so a name added here can be shown and read
// back at once.
const KeyName kKeyNames[] = {
    { 0, u"无" },
    { VK::Shift, u"Shift" },
    { VK::Control, u"Ctrl" },
    { VK::Menu, u"Alt" },
    { VK::Insert, u"Insert" },
    { VK::Delete, u"Delete" },
    { VK::Home, u"Home" },
    { VK::End, u"End" },
    { VK::Prior, u"PgUp" },
    { VK::Next, u"PgDn" },
    { VK::Left, u"左" },
    { VK::Right, u"右" },
    { VK::Up, u"上" },
    { VK::Down, u"下" },
};

// Virtual keys other than letters, digits and function keys.
struct KeyPair
{
    quint16 vk;
    int qt;
};
// Order matters where two codes share a Qt key: VirtualKeyFromQtKey takes the first row, so
// Qt::Key_Minus gives 0x6D although 0xBD maps to it too.
const KeyPair kKeyTable[] = {
    { 0x08, Qt::Key_Backspace },
    { 0x09, Qt::Key_Tab },
    { 0x0D, Qt::Key_Return },
    { VK::Shift, Qt::Key_Shift },
    { VK::Control, Qt::Key_Control },
    { VK::Menu, Qt::Key_Alt },
    { 0x13, Qt::Key_Pause },
    { 0x14, Qt::Key_CapsLock },
    { 0x1B, Qt::Key_Escape },
    { 0x20, Qt::Key_Space },
    { VK::Prior, Qt::Key_PageUp },
    { VK::Next, Qt::Key_PageDown },
    { VK::End, Qt::Key_End },
    { VK::Home, Qt::Key_Home },
    { VK::Left, Qt::Key_Left },
    { VK::Up, Qt::Key_Up },
    { VK::Right, Qt::Key_Right },
    { VK::Down, Qt::Key_Down },
    { 0x2C, Qt::Key_Print },
    { VK::Insert, Qt::Key_Insert },
    { VK::Delete, Qt::Key_Delete },
    { 0x6A, Qt::Key_Asterisk },
    { 0x6B, Qt::Key_Plus },
    { 0x6D, Qt::Key_Minus },
    { 0x6E, Qt::Key_Period },
    { 0x6F, Qt::Key_Slash },
    { 0x90, Qt::Key_NumLock },
    { 0x91, Qt::Key_ScrollLock },
    { 0xBA, Qt::Key_Semicolon },
    { 0xBB, Qt::Key_Equal },
    { 0xBC, Qt::Key_Comma },
    { 0xBD, Qt::Key_Minus },
    { 0xBE, Qt::Key_Period },
    { 0xBF, Qt::Key_Slash },
    { 0xC0, Qt::Key_QuoteLeft },
    { 0xDB, Qt::Key_BracketLeft },
    { 0xDC, Qt::Key_Backslash },
    { 0xDD, Qt::Key_BracketRight },
    { 0xDE, Qt::Key_Apostrophe },
};

// Four bytes must be readable at p; p need not be aligned.
qint32 readInt32(const char *p)
{
    return qFromLittleEndian<qint32>(p);
}

} // namespace

QString KeyBindingFilePath()
{
    return GetProgramFolder() + QStringLiteral("Config/keybind.kbd");
}

QList<KeyBinding> DefaultKeyBindings()
{
    QList<KeyBinding> list;
    list.reserve(kDefaultKeyBindingCount);
    for (const DefaultEntry &e : kDefaults)
        list.append(
            KeyBinding { e.modifier, e.key, e.command, e.param, QString::fromUtf16(e.name) });
    return list;
}

KeyBindingReadResult ParseKeyBindings(const QByteArray &data)
{
    KeyBindingReadResult result;
    if (data.size() < kKeyBindHeaderSize) {
        result.error = QStringLiteral("快捷键文件不完整(只有%1字节)").arg(data.size());
        return result;
    }
    // Only the upper end is capped. A negative count passes through, the loop below does not run,
    // and the result is an empty list without an error.
    const qint32 count = qMin(readInt32(data.constData() + 4), kKeyBindMaxRecords);
    // Records missing at the end read as zeros: bindings without a key,
    // which never act, as the Windows program reads them. Only the records
    // the data reaches into are looked at; the rest are such bindings.
    const qint32 present = qint32(qMin<qint64>(
        count, (data.size() - kKeyBindHeaderSize + kKeyBindRecordSize - 1) / kKeyBindRecordSize));
    // The record count was rounded up so that a cut last record is still read: 732 bytes hold 700
    // after the header, and (700 + 511) / 512 gives 2 records, the second with 188 bytes.
    result.bindings.reserve(qMax(count, 0));
    for (qint32 i = 0; i < present; ++i) {
        // Zeroed for each record, so the bytes a cut record lacks read as 0, which also ends a
        // name that was cut short.
        char rec[kKeyBindRecordSize] = {};
        const qint64 at = kKeyBindHeaderSize + qint64(i) * kKeyBindRecordSize;
        std::memcpy(
            rec, data.constData() + at, size_t(qMin<qint64>(kKeyBindRecordSize, data.size() - at)));
        const char *name = rec + 16;
        // Searches 262 bytes, the longest name plus its NUL, which stays inside the record as the
        // name starts at byte 16.
        const void *nul = std::memchr(name, 0, kKeyBindNameMax + 1);
        if (!nul) {
            // One bad name refuses the whole file: the records already read are dropped, so
            // LoadKeyBindings sees an empty list and takes the full defaults instead of a partial
            // set.
            result.bindings.clear();
            result.error = QStringLiteral("快捷键文件已损坏: 第%1条记录的名称过长").arg(i + 1);
            return result;
        }
        KeyBinding b;
        // Modifier, key and parameter keep only the low 16 bits of their 32-bit words: 0x00010070
        // reads as 0x0070. The command keeps all 32.
        b.wModifier = quint16(readInt32(rec) & 0xFFFF);
        b.wKey = quint16(readInt32(rec + 4) & 0xFFFF);
        b.nCommand = readInt32(rec + 8);
        b.wParam = quint16(readInt32(rec + 12) & 0xFFFF);
        b.szName = cp936::decode(name, static_cast<const char *>(nul) - name);
        result.bindings.append(b);
    }
    // Appends empty bindings up to the stated count: a count of 5 with 2 records present adds 3.
    if (count > present)
        result.bindings.resize(count);
    return result;
}

QByteArray SerializeKeyBindings(const QList<KeyBinding> &bindings)
{
    QByteArray out(kKeyBindHeaderSize, '\0');
    qToLittleEndian<qint32>(qint32(bindings.size()), out.data() + 4);
    for (const KeyBinding &b : bindings) {
        KeyBindingRecord rec;
        // Clears the unused tail of the name as well. Equal lists must give equal bytes, since
        // WriteKeyBindingFile compares them with the file to decide whether to write.
        std::memset(&rec, 0, sizeof rec);
        // The four numbers are laid out as little-endian bytes first and then copied over the
        // front of the record, so the file is the same on a host of either byte order.
        char bytes[16];
        qToLittleEndian<qint32>(b.wModifier, bytes);
        qToLittleEndian<qint32>(b.wKey, bytes + 4);
        qToLittleEndian<qint32>(b.nCommand, bytes + 8);
        qToLittleEndian<qint32>(b.wParam, bytes + 12);
        std::memcpy(&rec, bytes, sizeof bytes);
        // Offers 262 of the field's 496 bytes, the same span in which ParseKeyBindings looks for
        // the NUL.
        cp936::encodeField(b.szName, rec.name, kKeyBindNameMax + 1);
        out.append(reinterpret_cast<const char *>(&rec), sizeof rec);
    }
    return out;
}

void LoadDefaultKeyBindings()
{
    // Appends without clearing, so calling this on a filled list adds the defaults after what is
    // there.
    g_keyBindings.append(DefaultKeyBindings());
}

// *error is written only when parsing fails, so pass in an empty string. A file that is missing or
// cannot be opened gives the defaults without a message.
void LoadKeyBindings(QString *error)
{
    g_keyBindings.clear();
    RegularFile file(KeyBindingFilePath());
    if (file.exists() && file.open(QIODevice::ReadOnly)) {
        // Records past the most the program reads are never looked at.
        const qint64 limit = kKeyBindHeaderSize + qint64(kKeyBindMaxRecords) * kKeyBindRecordSize;
        // Reads at most 32 + 4096 * 512 = 2097184 bytes, however large the file is.
        const QByteArray data = file.read(limit);
        KeyBindingReadResult r = ParseKeyBindings(data);
        if (!r.error.isEmpty() && error)
            *error = r.error;
        g_keyBindings = r.bindings;
    }
    // Covers a missing file, a refused one and a valid one with no records alike: an empty list
    // never stays in force.
    if (g_keyBindings.isEmpty())
        LoadDefaultKeyBindings();
}

// An empty list also returns 0 when it is written, so 0 alone does not prove a failure.
int WriteKeyBindingFile(const QString &path, const QList<KeyBinding> &bindings, QString *error)
{
    // A program folder set up by hand may lack Config/.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("无法创建文件夹 %1").arg(folder);
        return 0;
    }
    const QByteArray data = SerializeKeyBindings(bindings);
    // A list edited back to what the file holds costs no write.
    RegularFile current(path);
    // Sizes are compared first, so the contents are read only when they could match; the 37
    // defaults take 32 + 37 * 512 = 18976 bytes.
    if (current.open(QIODevice::ReadOnly) && current.size() == data.size()
        && current.readAll() == data)
        return int(bindings.size());
    // The program folder is the author's own: its files follow the author's
    // links (a Config/ kept with other settings elsewhere). Only a file that
    // lies in the open project is held inside it.
    if (!WriteFileAtomically(path, WriteRoot(), data, error))
        return 0;
    return int(bindings.size());
}

QString BoundedKeyBindingName(const QString &name)
{
    return cp936::truncateToBytes(name, kKeyBindNameMax);
}

int QtKeyFromVirtualKey(quint16 vk)
{
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return vk; // Qt::Key_0.. and Qt::Key_A.. share the ASCII codes
    if (vk >= VK::F1 && vk <= VK::F24)
        return Qt::Key_F1 + (vk - VK::F1);
    // Number pad digits share the Qt keys of the digit row, so the way back loses the difference:
    // 0x61 gives Qt::Key_1, which returns as '1' (0x31).
    if (vk >= 0x60 && vk <= 0x69) // number pad digits
        return Qt::Key_0 + (vk - 0x60);
    for (const KeyPair &p : kKeyTable) {
        if (p.vk == vk)
            return p.qt;
    }
    return Qt::Key_unknown;
}

quint16 VirtualKeyFromQtKey(int qtKey)
{
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return quint16(qtKey);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return quint16(VK::F1 + (qtKey - Qt::Key_F1));
    // Qt tells the number pad's Enter from Return, while both are 0x0D here.
    if (qtKey == Qt::Key_Enter)
        return 0x0D;
    // Qt reports Shift+Tab as Backtab; the key itself is still Tab.
    if (qtKey == Qt::Key_Backtab)
        return 0x09;
    for (const KeyPair &p : kKeyTable) {
        if (p.qt == qtKey)
            return p.vk;
    }
    return 0;
}

quint16 VirtualKeyFromKeyPress(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // Must run before the general lookup, where Qt::Key_Asterisk means the number pad's 0x6A.
    // Shift+8 on the main row thus gives '8', while the pad's own * still gives 0x6A with Shift
    // held.
    if (modifiers.testFlag(Qt::ShiftModifier) && !modifiers.testFlag(Qt::KeypadModifier)) {
        static constexpr struct
        {
            int symbol;
            char digit;
        } kShiftedDigits[] = {
            { Qt::Key_Exclam, '1' },
            { Qt::Key_At, '2' },
            { Qt::Key_NumberSign, '3' },
            { Qt::Key_Dollar, '4' },
            { Qt::Key_Percent, '5' },
            { Qt::Key_AsciiCircum, '6' },
            { Qt::Key_Ampersand, '7' },
            { Qt::Key_Asterisk, '8' },
            { Qt::Key_ParenLeft, '9' },
            { Qt::Key_ParenRight, '0' },
        };
        for (const auto &d : kShiftedDigits) {
            if (d.symbol == qtKey)
                return quint16(d.digit);
        }
    }
    return VirtualKeyFromQtKey(qtKey);
}

quint16 DigitRowVirtualKey(quint32 xkbKeycode)
{
    // Key code 14, for example, gives '1' + 4 = '5'.
    if (xkbKeycode >= 10 && xkbKeycode <= 18)
        return quint16('1' + (xkbKeycode - 10));
    if (xkbKeycode == 19)
        return '0';
    return 0;
}

QString GetKeyName(quint16 vk)
{
    QString name;
    for (const KeyName &k : kKeyNames) {
        if (k.vk == vk)
            name = QString::fromUtf16(k.name); // a later entry wins
    }
    // A code found in neither the table nor these ranges yields an empty string. Function keys
    // count from 1: 0x7B - 0x70 + 1 gives "F12".
    if (name.isEmpty()) {
        if ((vk >= 'A' && vk <= 'Z') || (vk >= '1' && vk <= '9'))
            name = QChar(vk);
        else if (vk >= VK::F1 && vk <= VK::F24)
            name = QStringLiteral("F%1").arg(vk - VK::F1 + 1);
    }
    // Named keys come out in capitals ("Ctrl" as "CTRL"); ParseKeyName ignores case, so they still
    // read back.
    return name.toUpper();
}

// Returns 0 both for the table's own "no key" name and for text it does not know, so a caller
// cannot tell them apart.
quint16 ParseKeyName(const QString &text)
{
    for (const KeyName &k : kKeyNames) {
        if (text.compare(QString::fromUtf16(k.name), Qt::CaseInsensitive) == 0)
            return k.vk;
    }
    for (int i = 1; i <= 12; ++i) {
        if (text.compare(QStringLiteral("F%1").arg(i), Qt::CaseInsensitive) == 0)
            return quint16(VK::F1 + i - 1);
    }
    if (text.size() == 1) {
        // Virtual keys of letters are the capital ASCII codes, so "q" must become 'Q' (0x51).
        const QChar c = text.at(0).toUpper();
        if ((c >= u'A' && c <= u'Z') || (c >= u'1' && c <= u'9'))
            return c.unicode();
    }
    return 0;
}

bool HeldModifiers::isDown(quint16 vk) const
{
    switch (vk) {
    case VK::Shift:
        return shift;
    case VK::Control:
        return control;
    case VK::Menu:
        return alt;
    default:
        // Shift, Ctrl and Alt are answered from their flags alone; putting their codes into keys
        // has no effect here.
        return keys.contains(vk);
    }
}

bool KeyBindingMatches(const KeyBinding &binding, quint16 vk, const HeldModifiers &held)
{
    // The test for 0 keeps zero-filled records from matching a press that has no virtual key,
    // which arrives as 0 too.
    if (binding.wKey != vk || vk == 0)
        return false;
    // Only the named modifier is checked, so a Shift+Q binding also matches while Ctrl is down as
    // well.
    if (binding.wModifier != 0)
        return held.isDown(binding.wModifier);
    // Without this a plain Q binding would also fire on Shift+Q, which the defaults bind
    // separately. Other held keys do not stop a match.
    return !held.shift && !held.control && !held.alt;
}

bool IsTypingKey(quint16 vk, const HeldModifiers &held)
{
    // Shift is left out on purpose, as a shifted key still types text.
    if (held.control || held.alt)
        return false;
    return vk == 0x20 || (vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')
        || (vk >= 0x60 && vk <= 0x6F) // number pad
        || (vk >= 0xBA && vk <= 0xC0) || (vk >= 0xDB && vk <= 0xDE); // punctuation
}
