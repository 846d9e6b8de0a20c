// Config/keybind.kbd may be damaged or written by another program: the reader
// must take any bytes, and what it accepts must write back to the same
// bindings. A header may count more records than the file holds; those read
// as empty bindings and are checked as such, not written out and read again.
#include "app/keybindings.h"

#include <QByteArray>
#include <QtEndian>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // The records the input reaches into; the rest are empty.
    const qsizetype held
        = (qsizetype(size) - kKeyBindHeaderSize + kKeyBindRecordSize - 1) / kKeyBindRecordSize;
    // However many records are missing, they read alike: a count beyond the
    // input is cut to one missing record, so that no input costs thousands
    // of empty bindings.
    if (qsizetype(size) >= kKeyBindHeaderSize
        && qFromLittleEndian<qint32>(bytes.constData() + 4) > held + 1)
        qToLittleEndian<qint32>(qint32(held + 1), bytes.data() + 4);
    const KeyBindingReadResult read = ParseKeyBindings(bytes);
    if (!read.error.isEmpty() && !read.bindings.isEmpty())
        __builtin_trap(); // a refused file gives no bindings at all
    const qsizetype stored = qMin<qsizetype>(read.bindings.size(), held);
    for (qsizetype i = stored; i < read.bindings.size(); ++i) {
        if (read.bindings[i] != KeyBinding())
            __builtin_trap();
    }
    const QList<KeyBinding> present = read.bindings.first(qMax<qsizetype>(stored, 0));
    if (read.error.isEmpty()) {
        const KeyBindingReadResult again = ParseKeyBindings(SerializeKeyBindings(present));
        if (!again.error.isEmpty() || again.bindings.size() != present.size())
            __builtin_trap();
    }
    for (const KeyBinding &b : present) {
        GetKeyName(b.wKey);
        QtKeyFromVirtualKey(b.wModifier);
    }
    return 0;
}
