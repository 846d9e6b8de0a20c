#include "bookgen/keyfile.h"

#include "platform/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cctype>
#include <iterator>

namespace {

// A key file is a few kilobytes; anything much larger is not one.
constexpr qint64 kMaxKeyFileSize = 64 * 1024;

struct CipherSection
{
    const char *name;
    int length;
    bool slashAndDot;
    std::array<QByteArray, BookSectorKeys::kCount> BookSectorKeys::*table;
    const char *characters;
};

const CipherSection kCipherSections[] = {
    { "des", BookSectorKeys::kDesLength, false, &BookSectorKeys::des, "letters or digits" },
    { "aes", BookSectorKeys::kAesLength, true, &BookSectorKeys::aes,
        "letters, digits, '/' or '.'" },
    { "idea", BookSectorKeys::kIdeaLength, false, &BookSectorKeys::idea, "letters or digits" },
};

constexpr char kScramblerSection[] = "scrambler";

bool IsAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool HasKeyCharacters(const QByteArray &value, bool slashAndDot)
{
    return std::all_of(value.begin(), value.end(), [slashAndDot](char c) {
        return IsAsciiAlnum(c) || (slashAndDot && (c == '/' || c == '.'));
    });
}

bool ParseKeyWord(QByteArray value, quint32 *word)
{
    if (value.startsWith("0x") || value.startsWith("0X"))
        value = value.mid(2);
    if (value.size() != 8)
        return false;
    for (char c : value) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    bool ok = false;
    *word = value.toUInt(&ok, 16);
    return ok;
}

QString Tr(const char *text)
{
    return QCoreApplication::translate("BookKeyFile", text);
}

class KeyFileParser
{
public:
    explicit KeyFileParser(const QString &path)
        : m_path(QDir::toNativeSeparators(path))
    { }

    bool parse(const QByteArray &contents, BookKeys *keys);
    QString error() const { return m_error; }

private:
    bool fail(const QString &text)
    {
        m_error = Tr("Book key file %1, line %2: %3").arg(m_path).arg(m_line).arg(text);
        return false;
    }
    bool takeCipherEntry(const CipherSection &section, const QByteArray &name,
        const QByteArray &value, BookKeys *keys);
    bool takeScramblerEntry(const QByteArray &name, const QByteArray &value, BookKeys *keys);

    QString m_path;
    QString m_error;
    int m_line = 0;
    // Entries seen, per cipher section and for the scrambler.
    std::array<std::array<bool, BookSectorKeys::kCount>, std::size(kCipherSections)> m_seen {};
    std::array<bool, 4> m_seenWords {};
};

bool KeyFileParser::takeCipherEntry(
    const CipherSection &section, const QByteArray &name, const QByteArray &value, BookKeys *keys)
{
    const auto sectionIndex = &section - kCipherSections;
    if (name.size() != 1 || name.at(0) < '0' || name.at(0) > '9')
        return fail(Tr("unknown entry name in [%1]; the entries are 0 to 9.").arg(section.name));
    const int index = name.at(0) - '0';
    if (m_seen[sectionIndex][index])
        return fail(Tr("entry %1 of [%2] appears twice.").arg(index).arg(section.name));
    m_seen[sectionIndex][index] = true;
    if (value.size() != section.length)
        return fail(Tr("entry %1 of [%2] must be %3 characters long; it has %4.")
                        .arg(index)
                        .arg(section.name)
                        .arg(section.length)
                        .arg(value.size()));
    if (!HasKeyCharacters(value, section.slashAndDot))
        return fail(Tr("entry %1 of [%2] may only hold %3.")
                        .arg(index)
                        .arg(section.name, Tr(section.characters)));
    (keys->sectors.*section.table)[index] = value;
    return true;
}

bool KeyFileParser::takeScramblerEntry(
    const QByteArray &name, const QByteArray &value, BookKeys *keys)
{
    const int index = name.size() == 2 && name.at(0) == 'k' ? name.at(1) - '0' : -1;
    if (index < 0 || index > 3)
        return fail(
            Tr("unknown entry name in [%1]; the entries are k0 to k3.").arg(kScramblerSection));
    if (m_seenWords[index])
        return fail(Tr("entry k%1 of [%2] appears twice.").arg(index).arg(kScramblerSection));
    m_seenWords[index] = true;
    if (!ParseKeyWord(value, &keys->scrambler[index]))
        return fail(Tr("entry k%1 of [%2] must be eight hexadecimal digits.")
                        .arg(index)
                        .arg(kScramblerSection));
    return true;
}

bool KeyFileParser::parse(const QByteArray &contents, BookKeys *keys)
{
    const CipherSection *cipherSection = nullptr;
    bool inScrambler = false;
    bool inSection = false;
    const QList<QByteArray> lines = contents.split('\n');
    for (const QByteArray &rawLine : lines) {
        ++m_line;
        QByteArray line = rawLine.trimmed();
        if (m_line == 1 && line.startsWith("\xEF\xBB\xBF"))
            line = line.mid(3).trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            if (!line.endsWith(']'))
                return fail(Tr("a section header must end with ']'."));
            const QByteArray section = line.mid(1, line.size() - 2).trimmed().toLower();
            cipherSection = nullptr;
            for (const CipherSection &candidate : kCipherSections) {
                if (section == candidate.name)
                    cipherSection = &candidate;
            }
            inScrambler = section == kScramblerSection;
            if (!cipherSection && !inScrambler)
                return fail(Tr("unknown section; the sections are [des], [aes], [idea] and "
                               "[scrambler]."));
            inSection = true;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            return fail(Tr("a line of the form name = value was expected."));
        if (!inSection)
            return fail(Tr("an entry stands before the first section."));
        const QByteArray name = line.left(equals).trimmed().toLower();
        const QByteArray value = line.mid(equals + 1).trimmed();
        const bool taken = cipherSection ? takeCipherEntry(*cipherSection, name, value, keys)
                                         : takeScramblerEntry(name, value, keys);
        if (!taken)
            return false;
    }

    for (std::size_t s = 0; s < std::size(kCipherSections); ++s) {
        for (int index = 0; index < BookSectorKeys::kCount; ++index) {
            if (!m_seen[s][index]) {
                m_error = Tr("Book key file %1: entry %2 of [%3] is missing.")
                              .arg(m_path)
                              .arg(index)
                              .arg(kCipherSections[s].name);
                return false;
            }
        }
    }
    for (int index = 0; index < 4; ++index) {
        if (!m_seenWords[index]) {
            m_error = Tr("Book key file %1: entry k%2 of [%3] is missing.")
                          .arg(m_path)
                          .arg(index)
                          .arg(kScramblerSection);
            return false;
        }
    }
    return true;
}

} // namespace

QString DefaultBookKeyFilePath()
{
    return GetProgramFolder() + QStringLiteral("Config/") + QLatin1String(kBookKeyFileName);
}

bool LoadBookKeyFile(const QString &path, BookKeys *keys, QString *error)
{
    const QString shownPath = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = Tr("Cannot open the book key file %1: %2").arg(shownPath, file.errorString());
        return false;
    }
    if (file.size() > kMaxKeyFileSize) {
        if (error)
            *error = Tr("The book key file %1 is too large to be a key file.").arg(shownPath);
        return false;
    }
    const QByteArray contents = file.read(kMaxKeyFileSize + 1);
    if (contents.size() > kMaxKeyFileSize || file.error() != QFileDevice::NoError) {
        if (error)
            *error = Tr("Cannot read the book key file %1: %2").arg(shownPath, file.errorString());
        return false;
    }

    BookKeys loaded;
    KeyFileParser parser(path);
    if (!parser.parse(contents, &loaded)) {
        if (error)
            *error = parser.error();
        return false;
    }
    *keys = loaded;
    return true;
}
