#pragma once

// Free helpers used by every subsystem: paths and files, texts, dates, units,
// keys, the adapter address stamped into books, and scroll arithmetic.
//
// Paths are joined with '/' in memory. Paths read from project files and
// scripts may still hold the Windows '\', so the path-splitting helpers take
// both characters as separators.

#include <QList>
#include <QString>
#include <QStringList>
#include <Qt>

#include <functional>

class QFileDevice;
class WarningSink;

// ---- Paths and files --------------------------------------------------------

// The process's current folder, ending with '/'.
QString GetCurrentFolder();

// The part of the path before its last separator; "" when it holds none. With
// addSeparator a '/' is appended, also to "" (a bare name gives "/").
QString GetFolderOfPath(const QString &path, bool addSeparator);

// The part after the last separator (the whole path when it holds none); cut
// before its last '.' unless keepExtension.
QString GetFileNameOfPath(const QString &path, bool keepExtension);

// The file name's text after its last '.', with the dot when withDot; "" when
// the file name has no dot. A dot in a folder name does not count.
QString GetFileExtension(const QString &path, bool withDot);

// Folder and name with exactly one separator between them: trailing
// separators of the folder are dropped and one '/' is put in unless the name
// starts with a separator. An empty name gives the folder plus '/'.
QString JoinPath(const QString &folder, const QString &name);

// True for an existing file or folder. A path ending with a separator is
// never found, as on the Windows program, so callers test folders with
// FolderExists.
bool FileExists(const QString &path);

// True when both name the same file once made absolute and cleaned (links
// are not resolved); an empty path names no file.
bool IsSamePath(const QString &a, const QString &b);

// True for an existing folder, written with or without a trailing separator.
bool FolderExists(const QString &path);

// Size of a readable file, low 32 bits (book offsets are 32-bit); 0 when the
// file cannot be opened.
quint32 GetFileLength(const QString &path);

// Copies the source file from offset to its end into the destination at its
// current position, after cutting the destination there when truncate is
// set. Returns the number of bytes copied; 0 when the source cannot be opened
// (then warnings, when given, receives the source path and a hint), when the
// offset lies at or beyond its end, or when a read or write fails (bytes
// already written stay).
quint32 AppendFileData(const QString &sourcePath, QFileDevice *destination, bool truncate,
    quint32 offset, WarningSink *warnings);

// Finds a file whose project folder was moved: for every leading part of the
// folder (shortest first) and every trailing part of two or more components
// of the missing path (shortest first), the joined path is tested; the first
// one that exists is returned, "" when none does.
QString FindFileUnderFolder(const QString &folder, const QString &missingPath);

// The program's version, "%d.%d.%d.%d" or "%d.%d" as the Windows program shows
// it, for the program file itself; "" for any other file and when no version
// is known.
QString GetFileVersionText(const QString &path);

// ---- Texts ------------------------------------------------------------------

// Empties pieces and fills it with the parts of text between separators; an
// empty part is kept, except an empty rest after the last separator. Returns
// the number of pieces.
int SplitString(const QString &text, QChar separator, QStringList &pieces);

bool StartsWith(const QString &text, const QString &prefix);

// Compares after dropping trailing white space from both texts.
bool EndsWith(const QString &text, const QString &suffix);

bool ContainsDigit(const QString &text);

// False for an empty text; true when every character is '0' to '9'.
bool IsAllDigits(const QString &text);

// In place on a zero-terminated code page 936 buffer: 'a' to 'z' among the
// first n bytes (at most up to the terminating zero) become upper case.
// Double-byte characters are stepped over whole, so a trail byte that looks
// like a letter stays as it is.
void UpperCaseAscii(char *buffer, int n);

int CountNonEmptyStrings(const QStringList &strings);

// The arguments written in a script cell as key(a,b): "a,b". The text after
// "key(" up to the next ')' or the end; "" when the cell holds no "key".
QString GetKeyArgumentText(const QString &cell);

// Number of ',' in GetKeyArgumentText plus 1.
int CountKeyArguments(const QString &cell);

// One entry of the id lists the tutoring block keeps (8 bytes on disk).
struct IdValuePair
{
    qint32 id;
    qint32 value;
};
static_assert(sizeof(IdValuePair) == 8);

// True when one of the first count entries has the id.
bool ContainsId(const IdValuePair *pairs, int count, qint32 id);

// 'A'-'Z', 'a'-'z', space, '!', '-', '?' and '1'-'9' (not '0').
bool IsEnglishTextChar(QChar ch);

// The English words of a mixed Chinese and English text: a word that follows
// a Chinese character without a space between is dropped, every run of other
// characters before a kept character becomes one space, spaces are kept.
QString ExtractEnglishText(const QString &text);

// Replaces every self-made glyph code "0x" + four hexadecimal digits by the
// character of its two code page 936 bytes (a zero byte stands for nothing).
// A "0x" without four hexadecimal digits behind it stays as it is and writes
// "自造字解析错误!" to the run log.
QString DecodeCustomCharCodes(const QString &text);

// ---- Time, units, keys, devices ----------------------------------------------

// Local date "yyyyMMdd", with withTime "yyyyMMddHHmmss".
QString GetDateStamp(bool withTime);

double MillimetresToDots(double millimetres, int dotsPerInch);

// 0x8000 when the modifier key with that Windows virtual-key code (as key
// bindings store them: 0x10 Shift, 0x11 Ctrl, 0x12 Alt) is held now, else 0.
// Other keys report 0.
int IsKeyDown(int virtualKey);
// The same against given modifiers.
int IsKeyDown(int virtualKey, Qt::KeyboardModifiers modifiers);

// One network adapter as the system lists it.
struct NetworkAdapter
{
    QString hardwareAddress; // "00:1A:2B:3C:4D:5E"
    bool isLoopback = false;
};
using NetworkAdapterLister = std::function<QList<NetworkAdapter>()>;

// Replaces the system's adapter list, for tests; an empty function restores it.
void SetNetworkAdapterLister(NetworkAdapterLister lister);

// Copies one adapter's six-byte address into buffer, each zero byte replaced
// by 0xFF. Returns false, leaving the buffer as it is, for a loopback adapter
// or an address that is not six bytes or all zero.
bool QueryAdapterAddress(unsigned char *buffer, const NetworkAdapter &adapter);

// Fills the six-byte buffer with the address of the first adapter that has
// one; leaves it unchanged when none has, so callers fill in their default
// first.
void GetNetworkAdapterAddress(unsigned char *buffer);

// A trace hook the book generator calls with the text of its steps.
inline void DebugTrace(const QString &) { }

// ---- Scroll bars ------------------------------------------------------------

// How to set up a scroll bar that scrolls in 20-pixel steps.
struct ScrollRangeSetup
{
    int steps = 0; // the result the caller keeps
    int maximum = 0; // range 0..maximum
    bool resetPosition = false; // set the position to 0
};

// Steps for content shown in a visible area: the difference divided by 20,
// rounded away from zero, never below 0. No visible area gives range 0..0;
// nothing to scroll gives range 0..1 and position 0.
ScrollRangeSetup UpdateScrollRange(int visible, int content);

// Scroll codes as scroll messages carry them.
enum class ScrollCode : int {
    LineUp = 0,
    LineDown = 1,
    PageUp = 2,
    PageDown = 3,
    ThumbPosition = 4,
    ThumbTrack = 5,
    Top = 6,
    Bottom = 7,
    EndScroll = 8,
};

// The new position: line and page moves go by 1, thumb codes take the thumb
// position, top gives 0 and bottom the limit. The result is not clamped (a
// line up at 0 gives -1); the scroll bar keeps its value within the range.
int ApplyScrollCode(ScrollCode code, int position, int limit, int thumbPosition);
