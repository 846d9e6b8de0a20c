#include "base/inifile.h"

#include "platform/privateprofile.h"
#include "platform/programfolder.h"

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
    return PrivateProfile::writeString(m_path, section, key, value);
}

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
    const qsizetype eq = line.lastIndexOf(u'=');
    return eq < 0 ? line : line.left(eq);
}

int CIniFile::GetSectionNames(QStringList &names) const
{
    names += PrivateProfile::sectionNames(m_path);
    return int(names.size());
}

bool CIniFile::GetStruct(
    const QString &section, const QString &key, void *data, qsizetype size) const
{
    return PrivateProfile::getStruct(m_path, section, key, data, size);
}

bool CIniFile::WriteStruct(
    const QString &section, const QString &key, const void *data, qsizetype size)
{
    return PrivateProfile::writeStruct(m_path, section, key, data, size);
}
