/*
 * Stateless helpers that cut and join paths, probe and copy files, take script texts apart, and
 * answer questions about dates, keys, adapters and scroll positions. Path helpers accept both '/'
 * and '\' because they find their cuts through the small functions at the top, and
 * FindFileUnderFolder builds on JoinPath and FileExists. The one thing kept between calls is the
 * adapter lister, which SetNetworkAdapterLister stores and GetNetworkAdapterAddress runs, both
 * under one mutex. Failure shows in the return value, as an empty text, 0 or false, so callers
 * must test it.
 */
#include "base/helpers.h"

#include "base/runlog.h"
#include "platform/codec.h"
#include "platform/regularfile.h"
#include "platform/sinks.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QNetworkInterface>

#include <algorithm>
#include <limits>

namespace {

bool isSeparator(QChar ch)
{
    return ch == u'/' || ch == u'\\';
}

// Gives -1 when the path holds no separator, so callers that cut at the result plus 1 get the
// whole path without a special case.
qsizetype lastSeparator(const QString &path)
{
    return std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
}

// A path made of separators alone becomes empty: "a/b//" gives "a/b", but "/" gives "". Callers
// that must tell the root from an empty path have to check for it themselves.
QString withoutTrailingSeparators(QString path)
{
    while (!path.isEmpty() && isSeparator(path.back()))
        path.chop(1);
    return path;
}

QStringList pathComponents(const QString &path)
{
    QStringList parts;
    qsizetype start = 0;
    // Runs one past the last character so that the end of the text closes the final part as a
    // separator would. Empty parts are skipped: "/a//b" gives "a" and "b", and the leading '/' is
    // lost, so a caller that needs it adds it again.
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i == path.size() || isSeparator(path.at(i))) {
            if (i > start)
                parts.append(path.mid(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// Narrower than QChar::isDigit, which also accepts digits of other scripts, such as full-width
// ones.
bool isAsciiDigit(QChar ch)
{
    return ch >= u'0' && ch <= u'9';
}

// The white space the Windows program trims from the right of a text.
QString trimmedRight(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0) {
        const char16_t ch = text.at(end - 1).unicode();
        if (ch != u' ' && ch != u'\t' && ch != u'\n' && ch != u'\r' && ch != u'\v' && ch != u'\f')
            break;
        --end;
    }
    return text.left(end);
}

// Returns 0 to 15, or -1 for a character that is no hexadecimal digit; callers test for the
// negative value before using the result.
int hexValue(QChar ch)
{
    const char16_t c = ch.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

QList<NetworkAdapter> systemNetworkAdapters()
{
    QList<NetworkAdapter> adapters;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        // Either sign is enough, the flag or the type, so that QueryAdapterAddress can pass the
        // loopback adapter over.
        const bool loopback = iface.flags().testFlag(QNetworkInterface::IsLoopBack)
            || iface.type() == QNetworkInterface::Loopback;
        adapters.append({ iface.hardwareAddress(), loopback });
    }
    return adapters;
}

// Guards g_adapterLister, which may be replaced on one thread while another reads the address.
QMutex g_adapterMutex;
NetworkAdapterLister g_adapterLister;

} // namespace

// ---- Paths and files --------------------------------------------------------

QString GetCurrentFolder()
{
    QString folder = QDir::currentPath();
    // QDir::currentPath ends with '/' only at a root, so the test keeps the root from becoming
    // "//".
    if (!folder.endsWith(u'/'))
        folder.append(u'/');
    return folder;
}

QString GetFolderOfPath(const QString &path, bool addSeparator)
{
    const qsizetype cut = lastSeparator(path);
    QString folder = cut >= 0 ? path.left(cut) : QString();
    if (addSeparator)
        folder.append(u'/');
    return folder;
}

QString GetFileNameOfPath(const QString &path, bool keepExtension)
{
    QString name = path.mid(lastSeparator(path) + 1);
    if (!keepExtension) {
        // The last dot counts, wherever it stands: "a.tar.gz" becomes "a.tar", and ".x" becomes an
        // empty name.
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot >= 0)
            name.truncate(dot);
    }
    return name;
}

QString GetFileExtension(const QString &path, bool withDot)
{
    const QString name = path.mid(lastSeparator(path) + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return QString();
    return withDot ? name.mid(dot) : name.mid(dot + 1);
}

QString JoinPath(const QString &folder, const QString &name)
{
    // Must come first, since front() below needs a non-empty name. The folder is not trimmed on
    // this way out.
    if (name.isEmpty())
        return folder + u'/';
    // The root works too: "/" is trimmed to "", then gets its '/' back, so "/" and "x" give "/x".
    QString joined = withoutTrailingSeparators(folder);
    if (!isSeparator(name.front()))
        joined.append(u'/');
    return joined + name;
}

bool FileExists(const QString &path)
{
    if (path.isEmpty() || isSeparator(path.back()))
        return false;
    return QFileInfo::exists(path);
}

bool IsSamePath(const QString &a, const QString &b)
{
    // A comparison of texts, without asking whether the files exist, so two paths to a file not
    // yet written can match. Relative paths are resolved against the current folder.
    return !a.isEmpty() && !b.isEmpty()
        && QDir::cleanPath(QFileInfo(a).absoluteFilePath())
        == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

bool FolderExists(const QString &path)
{
    QString folder = withoutTrailingSeparators(path);
    // Trimming has emptied the root path, so it is put back here; otherwise "/" would count as no
    // folder.
    if (folder.isEmpty() && path.startsWith(u'/'))
        folder = QStringLiteral("/");
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

quint32 GetFileLength(const QString &path)
{
    RegularFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return quint32(file.size() & 0xFFFFFFFF);
}

quint32 AppendFileData(const QString &sourcePath, QFileDevice *destination, bool truncate,
    quint32 offset, WarningSink *warnings)
{
    if (!destination || !destination->isOpen() || !destination->isWritable())
        return 0;
    // The cut happens before the source is opened, so the destination stays shortened even when
    // the source turns out to be missing.
    if (truncate && !destination->resize(destination->pos()))
        return 0;

    RegularFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        if (warnings)
            warnings->warn(sourcePath
                + QStringLiteral("\n请检查确定此文件是否存在\n"
                                 "本提示语只提示一次,详情请见运行日志"));
        return 0;
    }
    const qint64 size = source.size();
    // The first test also catches an empty source. The second keeps the count within the 32-bit
    // return value: a larger rest is refused whole instead of being reported with a wrapped count.
    if (qint64(offset) >= size || size - offset > std::numeric_limits<quint32>::max())
        return 0;
    if (!source.seek(offset))
        return 0;

    const qint64 total = size - offset;
    constexpr qint64 chunkSize = 64 * 1024;
    QByteArray chunk;
    // Copies in pieces of 64 KB so that a large source never sits in memory whole; 150 KB goes as
    // 64, 64 and 22. A short read or write ends the copy with 0, so the result is either the full
    // count or 0.
    for (qint64 left = total; left > 0;) {
        const qint64 want = std::min(left, chunkSize);
        chunk = source.read(want);
        if (chunk.size() != want || destination->write(chunk) != want)
            return 0;
        left -= want;
    }
    return quint32(total);
}

QString FindFileUnderFolder(const QString &folder, const QString &missingPath)
{
    const QStringList folderParts = pathComponents(folder);
    const QStringList missingParts = pathComponents(missingPath);

    // Trailing parts of two or more components; a ".." would lead out of the
    // folder, so the parts stop growing there.
    QStringList tails;
    // For "D:\old\proj\x.wav" the tails are "proj/x.wav", "old/proj/x.wav" and
    // "D:/old/proj/x.wav". The bare file name is left out, as a file of that name alone could be
    // an unrelated one.
    if (!missingParts.isEmpty() && missingParts.last() != u"..") {
        QString tail = missingParts.last();
        for (qsizetype i = missingParts.size() - 2; i >= 0 && missingParts.at(i) != u".."; --i) {
            tail = missingParts.at(i) + u'/' + tail;
            tails.append(tail);
        }
    }

    // pathComponents dropped the leading '/', so it is restored here. For the folder "/a/b" the
    // prefix is "/a" in the first round and "/a/b" in the second, each tried with every tail.
    QString prefix = folder.startsWith(u'/') ? QStringLiteral("/") : QString();
    for (qsizetype i = 0; i < folderParts.size(); ++i) {
        if (i > 0)
            prefix.append(u'/');
        prefix.append(folderParts.at(i));
        for (const QString &candidateTail : std::as_const(tails)) {
            const QString candidate = JoinPath(prefix, candidateTail);
            if (FileExists(candidate))
                return candidate;
        }
    }
    return QString();
}

QString GetFileVersionText(const QString &path)
{
    if (!QCoreApplication::instance() || path.isEmpty())
        return QString();
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist. Without the check for an empty
    // self, a missing path would compare equal to it.
    if (self.isEmpty() || QFileInfo(path).canonicalFilePath() != self)
        return QString();

    QString version = QCoreApplication::applicationVersion();
#ifdef QUORVEL_VERSION
    if (version.isEmpty())
        version = QStringLiteral(QUORVEL_VERSION);
#endif
    // The four 16-bit parts of a Windows file version: major.minor.patch.build.
    quint16 parts[4] = {};
    const QStringList fields = version.split(u'.');
    for (qsizetype i = 0; i < std::min<qsizetype>(fields.size(), 4); ++i)
        parts[i] = quint16(fields.at(i).toUInt());
    if (parts[2] || parts[3])
        return QString::asprintf("%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
    if (parts[0] || parts[1])
        return QString::asprintf("%d.%d", parts[0], parts[1]);
    return QString();
}

// ---- Texts ------------------------------------------------------------------

int SplitString(const QString &text, QChar separator, QStringList &pieces)
{
    pieces.clear();
    qsizetype start = 0;
    for (qsizetype found; (found = text.indexOf(separator, start)) >= 0; start = found + 1)
        pieces.append(text.mid(start, found - start));
    // With ',' as separator, "a,,b," gives "a", "" and "b": after the last comma start equals the
    // size, so no empty piece is added.
    if (start < text.size())
        pieces.append(text.mid(start));
    return int(pieces.size());
}

bool StartsWith(const QString &text, const QString &prefix)
{
    return text.startsWith(prefix);
}

bool EndsWith(const QString &text, const QString &suffix)
{
    // A suffix of white space alone is trimmed to "", which every text ends with.
    return trimmedRight(text).endsWith(trimmedRight(suffix));
}

bool ContainsDigit(const QString &text)
{
    return std::any_of(text.begin(), text.end(), isAsciiDigit);
}

bool IsAllDigits(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isAsciiDigit);
}

void UpperCaseAscii(char *buffer, int n)
{
    if (!buffer)
        return;
    for (int i = 0; i < n && buffer[i] != 0; ++i) {
        const auto byte = static_cast<unsigned char>(buffer[i]);
        // The range of lead bytes in code page 936. The trail byte is skipped because it may lie
        // in the letter range: in 0x81 0x61 the 0x61 is half a character, not an 'a'. A zero or
        // the limit n in its place is not stepped over, so the loop still stops there.
        if (byte >= 0x81 && byte <= 0xFE) {
            if (i + 1 < n && buffer[i + 1] != 0)
                ++i;
        } else if (byte >= 'a' && byte <= 'z') {
            buffer[i] = char(byte - 'a' + 'A');
        }
    }
}

int CountNonEmptyStrings(const QStringList &strings)
{
    return int(std::count_if(
        strings.begin(), strings.end(), [](const QString &s) { return !s.isEmpty(); }));
}

QString GetKeyArgumentText(const QString &cell)
{
    const qsizetype key = cell.indexOf(QStringLiteral("key"));
    if (key < 0)
        return QString();
    // Skips "key" and one more character, which is taken to be '(' without a look. The first "key"
    // in the cell counts, even inside a longer word, and case matters.
    QString arguments = cell.mid(key + 4);
    const qsizetype close = arguments.indexOf(u')');
    if (close >= 0)
        arguments.truncate(close);
    return arguments;
}

int CountKeyArguments(const QString &cell)
{
    // Never 0: a cell without "key", or with "key()", also counts as 1.
    return int(GetKeyArgumentText(cell).count(u',')) + 1;
}

bool ContainsId(const IdValuePair *pairs, int count, qint32 id)
{
    if (!pairs)
        return false;
    for (int i = 0; i < count; ++i) {
        if (pairs[i].id == id)
            return true;
    }
    return false;
}

bool IsEnglishTextChar(QChar ch)
{
    const char16_t c = ch.unicode();
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'1' && c <= u'9')
        || c == u' ' || c == u'!' || c == u'-' || c == u'?';
}

QString ExtractEnglishText(const QString &text)
{
    QString result;
    bool skip = false;
    bool pendingSpace = false;
    for (const QChar ch : text) {
        // A space ends the glued word, so the word after it is kept again.
        if (ch == u' ')
            skip = false;
        if (ch.unicode() >= 0x80) {
            // A word glued to a Chinese character is not English text.
            skip = true;
            pendingSpace = true;
            continue;
        }
        if (IsEnglishTextChar(ch)) {
            // The space owed for a run of other characters is written even when the letter after
            // it is skipped. So '我' followed by "ab cd" gives two spaces and "cd": one owed at
            // 'a', one from the text itself.
            if (pendingSpace) {
                result.append(u' ');
                pendingSpace = false;
            }
            if (!skip)
                result.append(ch);
        } else {
            pendingSpace = true;
        }
    }
    return result;
}

QString DecodeCustomCharCodes(const QString &text)
{
    QString result;
    // Bytes of adjacent codes are decoded together: one double-byte character
    // may be written as two codes.
    QByteArray pendingBytes;
    // An empty piece must return before the flush, since it means two codes stand side by side. In
    // "0x00C40x00E3" the bytes C4 and E3 then stay together and are decoded as one double-byte
    // character; a flush between them would split it.
    auto appendText = [&](const QString &piece) {
        if (piece.isEmpty())
            return;
        result += cp936::decode(pendingBytes);
        pendingBytes.clear();
        result += piece;
    };

    bool malformed = false;
    qsizetype from = 0;
    for (qsizetype at; (at = text.indexOf(QStringLiteral("0x"), from)) >= 0;) {
        appendText(text.mid(from, at - from));
        int digits[4] = { -1, -1, -1, -1 };
        for (int i = 0; i < 4 && at + 2 + i < text.size(); ++i)
            digits[i] = hexValue(text.at(at + 2 + i));
        if (std::any_of(std::begin(digits), std::end(digits), [](int d) { return d < 0; })) {
            malformed = true;
            appendText(QStringLiteral("0x"));
            // Moves past the "0x" alone, not past the four places looked at, so a code right
            // behind it is still found: in "0x0x4142" the first "0x" stays as text and the rest is
            // decoded.
            from = at + 2;
            continue;
        }
        for (int i = 0; i < 4; i += 2) {
            const int byte = digits[i] * 16 + digits[i + 1];
            if (byte != 0)
                pendingBytes.append(char(byte));
        }
        from = at + 6;
    }
    // Bytes of a code at the very end have had no text behind them to flush them, so they are
    // decoded here, before the remaining text.
    result += cp936::decode(pendingBytes);
    result += text.mid(from);
    // Logged once for the whole text, however many codes were malformed.
    if (malformed)
        WriteMonthlyLog(QStringLiteral("自造字解析错误!"));
    return result;
}

// ---- Time, units, keys, devices ----------------------------------------------

QString GetDateStamp(bool withTime)
{
    // The clock is read once, so date and time belong to the same moment even around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    if (!withTime)
        return QString::asprintf("%04d%02d%02d", d.year(), d.month(), d.day());
    const QTime t = now.time();
    return QString::asprintf(
        "%04d%02d%02d%02d%02d%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

double MillimetresToDots(double millimetres, int dotsPerInch)
{
    // The factor is inches per millimetre, 1 / 25.4, so 25.4 mm at 96 dots per inch gives about
    // 96. The result is not rounded.
    return millimetres * 0.03937007874015748 * dotsPerInch;
}

int IsKeyDown(int virtualKey)
{
    // The keyboard state comes from QGuiApplication; in a console program or before the
    // application object exists, no key counts as down.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 0;
    return IsKeyDown(virtualKey, QGuiApplication::queryKeyboardModifiers());
}

int IsKeyDown(int virtualKey, Qt::KeyboardModifiers modifiers)
{
    Qt::KeyboardModifier modifier;
    switch (virtualKey) {
    case 0x10:
        modifier = Qt::ShiftModifier;
        break;
    case 0x11:
        modifier = Qt::ControlModifier;
        break;
    case 0x12:
        modifier = Qt::AltModifier;
        break;
    default:
        return 0;
    }
    return modifiers.testFlag(modifier) ? 0x8000 : 0;
}

void SetNetworkAdapterLister(NetworkAdapterLister lister)
{
    QMutexLocker lock(&g_adapterMutex);
    g_adapterLister = std::move(lister);
}

bool QueryAdapterAddress(unsigned char *buffer, const NetworkAdapter &adapter)
{
    if (!buffer || adapter.isLoopback)
        return false;
    QString hex = adapter.hardwareAddress;
    hex.remove(u':').remove(u'-');
    // Checked digit by digit because QByteArray::fromHex skips invalid characters, which could
    // leave fewer than the six bytes read below.
    if (hex.size() != 12
        || !std::all_of(hex.begin(), hex.end(), [](QChar c) { return hexValue(c) >= 0; }))
        return false;
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    if (bytes.count('\0') == 6)
        return false;
    // Runs after every check, so a refused adapter leaves the buffer untouched.
    // "00:1A:2B:3C:4D:5E" is stored as FF 1A 2B 3C 4D 5E.
    for (int i = 0; i < 6; ++i)
        buffer[i] = bytes.at(i) == 0 ? 0xFF : static_cast<unsigned char>(bytes.at(i));
    return true;
}

void GetNetworkAdapterAddress(unsigned char *buffer)
{
    QList<NetworkAdapter> adapters;
    {
        QMutexLocker lock(&g_adapterMutex);
        // The lister runs with the mutex held, so it must not call SetNetworkAdapterLister or this
        // function: QMutex is not recursive and would lock up.
        adapters = g_adapterLister ? g_adapterLister() : systemNetworkAdapters();
    }
    for (const NetworkAdapter &adapter : std::as_const(adapters)) {
        if (QueryAdapterAddress(buffer, adapter))
            return;
    }
}

// ---- Scroll bars ------------------------------------------------------------

ScrollRangeSetup UpdateScrollRange(int visible, int content)
{
    if (visible <= 0)
        return {};
    const int difference = content - visible;
    // A partly filled last step counts as a whole one: content 145 in a visible 100 leaves 45,
    // which gives 2 + 1 = 3 steps.
    int steps = difference / 20 + (difference % 20 != 0 ? 1 : 0);
    if (steps < 0)
        steps = 0;
    if (steps > 0)
        return { steps, steps, true };
    return { 0, 1, true };
}

int ApplyScrollCode(ScrollCode code, int position, int limit, int thumbPosition)
{
    switch (code) {
    case ScrollCode::LineUp:
    case ScrollCode::PageUp:
        return position - 1;
    case ScrollCode::LineDown:
    case ScrollCode::PageDown:
        return position + 1;
    case ScrollCode::ThumbPosition:
    case ScrollCode::ThumbTrack:
        return thumbPosition;
    case ScrollCode::Top:
        return 0;
    case ScrollCode::Bottom:
        return limit;
    // The end of a scroll moves nothing. With no default label, a value outside the listed codes
    // also falls through to the unchanged position.
    case ScrollCode::EndScroll:
        break;
    }
    return position;
}
