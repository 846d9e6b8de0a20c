/*
 * Reads and writes ini values for one file whose path is fixed at construction, handing the file
 * work to PrivateProfile. Text, flags and numbers are written through WriteString, which first has
 * WhyTextNotStored look for anything the file could not give back unchanged. The reason for a
 * refusal stays in m_refusal until the next such write, so a caller reads Refusal() right after a
 * false result.
 */
#include "base/inifile.h"

#include "platform/codec.h"
#include "platform/privateprofile.h"
#include "platform/programfolder.h"

#include <QFileInfo>

namespace {

// A character as a message shows it: a control character by its number.
QString shownCharacter(char32_t c)
{
    if (c < 0x20 || c == 0x7F)
        return QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    return QString::fromUcs4(&c, 1);
}

} // namespace

QString WhyTextNotStored(const QString &what, const QString &text, qsizetype capacity,
    const QString &place, TextHolder holder, bool showText)
{
    const QString shown = showText ? QStringLiteral(":\n") + text : QString();
    // Going by whole code points keeps a surrogate pair together, so the message can show the
    // character itself and not half of it.
    for (const char32_t c : text.toUcs4()) {
        const bool endsLine = holder == TextHolder::IniValue && (c == u'\r' || c == u'\n');
        if (c == 0 || endsLine || !cp936::canEncode(QString::fromUcs4(&c, 1)))
            return QStringLiteral("%1含有%2无法保存的字符\"%3\"%4")
                .arg(what, place, shownCharacter(c), shown);
    }
    // Characters that the code page holds one by one but not side by side.
    if (!cp936::canEncode(text))
        return QStringLiteral("%1含有%2无法保存的字符%3").arg(what, place, shown);
    const qsizetype bytes = cp936::byteLength(text);
    // The limit counts encoded bytes, not characters, and is inclusive: with a capacity of 259,
    // 259 bytes pass and 260 are refused.
    if (capacity >= 0 && bytes > capacity)
        return QStringLiteral("%1太长(%2字节)，%3中最多只能保存%4字节%5")
            .arg(what)
            .arg(bytes)
            .arg(place)
            .arg(capacity)
            .arg(shown);
    return QString();
}

CIniFile::CIniFile()
    : m_path(GetProgramIniPath())
{ }

CIniFile::CIniFile(const QString &path)
    : m_path(path)
{ }

CIniFile::~CIniFile() = default;

int CIniFile::GetString(
    const QString &section, const QString &key, const QString &defaultValue, QString *value) const
{
    // The empty default makes an absent key and an empty value look alike, so both take
    // defaultValue below.
    const QString stored = PrivateProfile::getString(m_path, section, key, QString());
    if (stored.isEmpty()) {
        *value = defaultValue;
        return 0;
    }
    *value = stored;
    return int(stored.size());
}

QString CIniFile::GetString(
    const QString &section, const QString &key, const QString &defaultValue) const
{
    return PrivateProfile::getString(m_path, section, key, defaultValue);
}

bool CIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    // Any length: what reads a value back is the writer's to judge.
    m_refusal = WhyTextNotStored(
        QStringLiteral("[%1] %2的值").arg(section, key), value, -1, QFileInfo(m_path).fileName());
    if (!m_refusal.isEmpty())
        return false;
    // A false from here leaves m_refusal empty, which tells a failed write from refused text.
    return PrivateProfile::writeString(m_path, section, key, value);
}

QString CIniFile::WhyNotStored(
    const QString &what, const QString &value, const QString &place, qsizetype capacity)
{
    return WhyTextNotStored(what, value, capacity, place);
}

// The default passes through the same test as a stored value. Other stored text, such as "1",
// reads as false even when the default is true.
bool CIniFile::GetBool(const QString &section, const QString &key, bool defaultValue) const
{
    QString text;
    GetString(section, key, defaultValue ? QStringLiteral("Yes") : QStringLiteral("No"), &text);
    const QString upper = text.toUpper();
    return upper == u"YES" || upper == u"Y" || upper == u"TRUE";
}

bool CIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    return WriteString(section, key, value ? QStringLiteral("Yes") : QStringLiteral("No"));
}

int CIniFile::GetInt(const QString &section, const QString &key, int defaultValue) const
{
    return PrivateProfile::getInt(m_path, section, key, defaultValue);
}

bool CIniFile::WriteInt(const QString &section, const QString &key, int value)
{
    return WriteString(section, key, QString::number(value));
}

int CIniFile::GetSectionCount() const
{
    return int(PrivateProfile::sectionNames(m_path).size());
}

QString CIniFile::GetEntryName(const QString &section, int index) const
{
    const QStringList lines = PrivateProfile::sectionLines(m_path, section);
    if (index < 0 || index >= lines.size())
        return QString();
    const QString &line = lines.at(index);
    // "a=b=1" gives "a=b"; a line with no '=' is returned whole.
    const qsizetype eq = line.lastIndexOf(u'=');
    return eq < 0 ? line : line.left(eq);
}

int CIniFile::GetSectionNames(QStringList &names) const
{
    names += PrivateProfile::sectionNames(m_path);
    // Counts names already in the list too: two there before and three sections found give 5.
    return int(names.size());
}

bool CIniFile::GetStruct(
    const QString &section, const QString &key, void *data, qsizetype size) const
{
    return PrivateProfile::getStruct(m_path, section, key, data, size);
}

// The record bypasses WriteString and its text check, so Refusal() still speaks of the last text
// write.
bool CIniFile::WriteStruct(
    const QString &section, const QString &key, const void *data, qsizetype size)
{
    return PrivateProfile::writeStruct(m_path, section, key, data, size);
}
