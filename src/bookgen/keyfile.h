#pragma once

// The book key file: the thirty sector key strings and the four scrambler
// key words. They must match the device firmware, so they are configuration,
// never part of the program. The file is plain text:
//
//   # comment            (lines starting with '#' or ';', and blank lines)
//   [des]                 0 = ... 9 = ...  32 letters or digits each
//   [aes]                 0 = ... 9 = ...  128 letters, digits, '/' or '.'
//   [idea]                0 = ... 9 = ...  16 letters or digits each
//   [scrambler]           k0 = ... k3 = ... 8 hexadecimal digits, "0x" optional
//
// Entry n of a cipher section serves cipher type (first type of the family)
// + n. Every entry must appear exactly once; anything else is refused.
// Error texts name the file, line and entry, never a key value.
//
// A use checks only the part it needs: the book viewer and the book
// generator the sector keys, special-data packages and dictionaries the
// scrambler key. The lines and section headers of the whole file are always
// checked; the entries of the other part are not looked at.

#include "bookgen/bookcipher.h"
#include "bookgen/scrambler.h"

#include <QString>

struct BookKeys
{
    BookSectorKeys sectors;
    ScramblerKey scrambler {};
};

// Default name of the key file in the program folder's Config/.
inline constexpr char kBookKeyFileName[] = "bookkeys.ini";

// <program folder>/Config/bookkeys.ini, used when the setting names no file.
QString DefaultBookKeyFilePath();
// The key file the setting names: the default when it names none, and a
// relative name within the program folder, wherever the program was started
// from.
QString BookKeyFilePath(const QString &setting);

// Which part of the key file a use needs.
enum class BookKeyNeed { SectorKeys, ScramblerKey, AllKeys };

// Reads the key file and checks the part that is needed. On success fills
// that part of `keys` and leaves the other as it was; on failure returns
// false with a text for the user and leaves `keys` unchanged.
bool LoadBookKeyFile(const QString &path, BookKeys *keys, QString *error,
    BookKeyNeed need = BookKeyNeed::AllKeys);
