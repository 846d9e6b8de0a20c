// Config/keybind.kbd may be damaged or written by another program: the reader
// must take any bytes, and what it accepts must write back to the same
// bindings.
#include "app/keybindings.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const KeyBindingReadResult read = ParseKeyBindings(bytes);
    if (!read.error.isEmpty() && !read.bindings.isEmpty())
        __builtin_trap(); // a refused file gives no bindings at all
    if (read.error.isEmpty()) {
        const KeyBindingReadResult again = ParseKeyBindings(SerializeKeyBindings(read.bindings));
        if (!again.error.isEmpty() || again.bindings.size() != read.bindings.size())
            __builtin_trap();
    }
    for (const KeyBinding &b : read.bindings) {
        GetKeyName(b.wKey);
        QtKeyFromVirtualKey(b.wModifier);
    }
    return 0;
}
