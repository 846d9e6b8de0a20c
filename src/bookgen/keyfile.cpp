/*
 * Turns the text of the book key file into a BookKeys value and reports the first thing wrong with
 * it. LoadBookKeyFile reads the file within a size limit and hands the bytes to a KeyFileParser
 * made for that one load. The parser walks the lines, remembers which section it is in, passes
 * entries of a needed part to takeCipherEntry or takeScramblerEntry, and afterwards looks through
 * its seen flags for gaps. Keys gather in a local BookKeys and reach the caller only once the
 * whole parse has succeeded. The path functions resolve the setting against the program folder.
 */
#include "bookgen/keyfile.h"

#include "platform/programfolder.h"
#include "platform/regularfile.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cctype>
#include <iterator>

namespace {

// A key file is a few kilobytes; anything much larger is not one.
constexpr qint64 kMaxKeyFileSize = 64 * 1024;

// One row describes one cipher section. The table field is a pointer to a member of
// BookSectorKeys, so the same code can fill des, aes or idea without a branch for each.
struct CipherSection
{
    const char *name;
    int length;
    bool slashAndDot;
    std::array<QByteArray, BookSectorKeys::kCount> BookSectorKeys::*table;
    const char *characters;
};

// A row's place here is also its first index in m_seen, so takeCipherEntry must be given a
// reference into this array and not a copy of a row.
const CipherSection kCipherSections[] = {
    { "des", BookSectorKeys::kDesLength, false, &BookSectorKeys::des, "字母或数字" },
    { "aes", BookSectorKeys::kAesLength, true, &BookSectorKeys::aes, "字母、数字、'/'或'.'" },
    { "idea", BookSectorKeys::kIdeaLength, false, &BookSectorKeys::idea, "字母或数字" },
};

constexpr char kScramblerSection[] = "scrambler";

// Written as plain range tests, so the result does not depend on the C locale and a negative char,
// from a byte above 127, is simply refused.
bool IsAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// An empty value passes this test; takeCipherEntry checks the length first, which rules that out.
bool HasKeyCharacters(const QByteArray &value, bool slashAndDot)
{
    return std::all_of(value.begin(), value.end(), [slashAndDot](char c) {
        return IsAsciiAlnum(c) || (slashAndDot && (c == '/' || c == '.'));
    });
}

// Takes exactly eight hexadecimal digits after an optional prefix: "0x0000001F" and "0000001f"
// both give 31, while "1F" is refused for its length.
bool ParseKeyWord(QByteArray value, quint32 *word)
{
    if (value.startsWith("0x") || value.startsWith("0X"))
        value = value.mid(2);
    if (value.size() != 8)
        return false;
    // The digits are checked one by one because the conversion below is more lenient, for instance
    // about a leading plus sign. The cast is needed because isxdigit must not be given a negative
    // value.
    for (char c : value) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    bool ok = false;
    *word = value.toUInt(&ok, 16);
    return ok;
}

// Good for one parse only: the line counter and the seen flags start at zero with the object and
// are not reset by parse().
class KeyFileParser
{
public:
    KeyFileParser(const QString &path, BookKeyNeed need)
        : m_path(QDir::toNativeSeparators(path))
        , m_needSectors(need != BookKeyNeed::ScramblerKey)
        , m_needScrambler(need != BookKeyNeed::SectorKeys)
    { }

    bool parse(const QByteArray &contents, BookKeys *keys);
    QString error() const { return m_error; }

private:
    // Gives back false so that a check can report and leave in one return statement. The line
    // named is the one parse() is at.
    bool fail(const QString &text)
    {
        m_error = QStringLiteral("书本密钥文件%1第%2行:%3").arg(m_path).arg(m_line).arg(text);
        return false;
    }
    // Names no line, because an absent entry is only known after the last line has been read.
    bool missing(const QString &entry)
    {
        m_error = QStringLiteral("书本密钥文件%1缺少%2").arg(m_path, entry);
        return false;
    }
    bool takeCipherEntry(const CipherSection &section, const QByteArray &name,
        const QByteArray &value, BookKeys *keys);
    bool takeScramblerEntry(const QByteArray &name, const QByteArray &value, BookKeys *keys);

    QString m_path;
    // Entries of a part the caller does not use are not looked at, so that
    // a damaged entry there stops only the uses that need it.
    bool m_needSectors;
    bool m_needScrambler;
    QString m_error;
    // Counts from 1 once parsing starts, and includes blank and comment lines, so the number
    // agrees with a text editor.
    int m_line = 0;
    // Entries seen, per cipher section and for the scrambler.
    std::array<std::array<bool, BookSectorKeys::kCount>, std::size(kCipherSections)> m_seen {};
    std::array<bool, 4> m_seenWords {};
};

bool KeyFileParser::takeCipherEntry(
    const CipherSection &section, const QByteArray &name, const QByteArray &value, BookKeys *keys)
{
    // The distance from the start of the table gives the row number, so the aes row yields 1.
    const auto sectionIndex = &section - kCipherSections;
    const QString where = QStringLiteral("[%1]").arg(QLatin1String(section.name));
    // Exactly one digit is allowed, so "7" gives index 7 while "07" and "10" are refused. This
    // range has to stay in step with kCount, which sizes the arrays indexed below.
    if (name.size() != 1 || name.at(0) < '0' || name.at(0) > '9')
        return fail(QStringLiteral("%1中的条目名称不对，条目只能是0到9").arg(where));
    const int index = name.at(0) - '0';
    if (m_seen[sectionIndex][index])
        return fail(QStringLiteral("%1的条目%2重复出现").arg(where).arg(index));
    m_seen[sectionIndex][index] = true;
    if (value.size() != section.length)
        return fail(QStringLiteral("%1的条目%2应有%3个字符，实有%4个")
                        .arg(where)
                        .arg(index)
                        .arg(section.length)
                        .arg(value.size()));
    if (!HasKeyCharacters(value, section.slashAndDot))
        return fail(QStringLiteral("%1的条目%2只能含有%3")
                        .arg(where)
                        .arg(index)
                        .arg(QString::fromUtf8(section.characters)));
    (keys->sectors.*section.table)[index] = value;
    return true;
}

bool KeyFileParser::takeScramblerEntry(
    const QByteArray &name, const QByteArray &value, BookKeys *keys)
{
    // parse() has already lowered the name, so "K2" arrives as "k2" and gives 2. A name of another
    // shape gives -1, and something like "k9" gives 9; the range test refuses both.
    const int index = name.size() == 2 && name.at(0) == 'k' ? name.at(1) - '0' : -1;
    if (index < 0 || index > 3)
        return fail(QStringLiteral("[scrambler]中的条目名称不对，条目只能是k0到k3"));
    if (m_seenWords[index])
        return fail(QStringLiteral("[scrambler]的条目k%1重复出现").arg(index));
    m_seenWords[index] = true;
    if (!ParseKeyWord(value, &keys->scrambler[index]))
        return fail(QStringLiteral("[scrambler]的条目k%1应为8位十六进制数字").arg(index));
    return true;
}

// Stops at the first bad line. By then some entries may already be in keys, so the caller should
// pass an object it can throw away.
bool KeyFileParser::parse(const QByteArray &contents, BookKeys *keys)
{
    // After the first header, either cipherSection is set or inScrambler is true, but not both;
    // the dispatch of entries below relies on this.
    const CipherSection *cipherSection = nullptr;
    bool inScrambler = false;
    bool inSection = false;
    const QList<QByteArray> lines = contents.split('\n');
    for (const QByteArray &rawLine : lines) {
        ++m_line;
        // Trimming also removes the carriage return that Windows line ends leave after the split.
        QByteArray line = rawLine.trimmed();
        // A UTF-8 byte order mark would otherwise hide the '[' or '#' that begins the first line.
        if (m_line == 1 && line.startsWith("\xEF\xBB\xBF"))
            line = line.mid(3).trimmed();
        // Comments are recognised only at the start of a line. In "k0 = 12345678 # old" the tail
        // belongs to the value, which is then refused.
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            if (!line.endsWith(']'))
                return fail(QStringLiteral("节名应以']'结尾"));
            // Spaces and case do not matter here, so "[ DES ]" selects the des row. A section may
            // be opened again later; the seen flags still catch an entry repeated there.
            const QByteArray section = line.mid(1, line.size() - 2).trimmed().toLower();
            cipherSection = nullptr;
            for (const CipherSection &candidate : kCipherSections) {
                if (section == candidate.name)
                    cipherSection = &candidate;
            }
            inScrambler = section == kScramblerSection;
            if (!cipherSection && !inScrambler)
                return fail(QStringLiteral("未知的节，节只能是[des]、[aes]、[idea]和[scrambler]"));
            inSection = true;
            continue;
        }
        // The first '=' divides the line. This check and the next come before the skip, so a
        // malformed line is refused even in a part that is not needed.
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            return fail(QStringLiteral("应为\"名称 = 值\"形式的行"));
        if (!inSection)
            return fail(QStringLiteral("第一个节之前不能有条目"));
        if (cipherSection ? !m_needSectors : !m_needScrambler)
            continue;
        // Only the name is lowered. The value keeps its case, since the cipher strings are stored
        // just as written.
        const QByteArray name = line.left(equals).trimmed().toLower();
        const QByteArray value = line.mid(equals + 1).trimmed();
        const bool taken = cipherSection ? takeCipherEntry(*cipherSection, name, value, keys)
                                         : takeScramblerEntry(name, value, keys);
        if (!taken)
            return false;
    }

    // The need flag sits in the loop condition, so a part that was skipped is not reported as
    // missing. An empty file gets through the walk above and fails here.
    for (std::size_t s = 0; m_needSectors && s < std::size(kCipherSections); ++s) {
        for (int index = 0; index < BookSectorKeys::kCount; ++index) {
            if (!m_seen[s][index])
                return missing(QStringLiteral("[%1]的条目%2")
                                   .arg(QLatin1String(kCipherSections[s].name))
                                   .arg(index));
        }
    }
    for (int index = 0; m_needScrambler && index < 4; ++index) {
        if (!m_seenWords[index])
            return missing(QStringLiteral("[scrambler]的条目k%1").arg(index));
    }
    return true;
}

} // namespace

QString DefaultBookKeyFilePath()
{
    // The parts are joined without a separator, so this relies on the program folder ending in a
    // slash.
    return GetProgramFolder() + QStringLiteral("Config/") + QLatin1String(kBookKeyFileName);
}

QString BookKeyFilePath(const QString &setting)
{
    if (setting.isEmpty())
        return DefaultBookKeyFilePath();
    if (QDir::isAbsolutePath(setting))
        return setting;
    return GetProgramFolder() + setting;
}

// error may be null, in which case only the return value tells of the failure; keys must point to
// an object.
bool LoadBookKeyFile(const QString &path, BookKeys *keys, QString *error, BookKeyNeed need)
{
    const QString shownPath = QDir::toNativeSeparators(path);
    RegularFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("无法打开书本密钥文件%1:%2").arg(shownPath, file.errorString());
        return false;
    }
    if (file.size() > kMaxKeyFileSize) {
        if (error)
            *error = QStringLiteral("书本密钥文件%1太大，不是密钥文件").arg(shownPath);
        return false;
    }
    // Asking for one byte more than the limit shows a file that grew after the size check: 65537
    // bytes read means it is too large.
    const QByteArray contents = file.read(kMaxKeyFileSize + 1);
    if (contents.size() > kMaxKeyFileSize || file.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("无法读取书本密钥文件%1:%2").arg(shownPath, file.errorString());
        return false;
    }

    BookKeys loaded;
    KeyFileParser parser(path, need);
    if (!parser.parse(contents, &loaded)) {
        if (error)
            *error = parser.error();
        return false;
    }
    // Only the checked part is copied, because the other part of loaded was not filled from the
    // file.
    if (need != BookKeyNeed::ScramblerKey)
        keys->sectors = loaded.sectors;
    if (need != BookKeyNeed::SectorKeys)
        keys->scrambler = loaded.scrambler;
    return true;
}
