#include "project/recentprojects.h"

#include "base/inifile.h"
#include "platform/programfolder.h"

#include <utility>

namespace {
const QString kSection = QStringLiteral("最近打开文件");
const QString kCountKey = QStringLiteral("文件数");
} // namespace

CRecentProjectList::CRecentProjectList()
    : m_iniPath(GetProgramIniPath())
{ }

CRecentProjectList::CRecentProjectList(const QString &iniPath)
    : m_iniPath(iniPath)
{ }

CRecentProjectList::~CRecentProjectList() = default;

void CRecentProjectList::Load()
{
    const CIniFile ini(m_iniPath);
    m_count = qBound(0, ini.GetInt(kSection, kCountKey, 0), kMaxCount);
    for (int i = 0; i < kMaxCount; ++i)
        m_slots[size_t(i)]
            = i < m_count ? ini.GetString(kSection, QString::number(i + 1)) : QString();
}

bool CRecentProjectList::Save() const
{
    CIniFile ini(m_iniPath);
    bool ok = ini.WriteInt(kSection, kCountKey, m_count);
    for (int i = 0; i < m_count; ++i)
        ok = ini.WriteString(kSection, QString::number(i + 1), m_slots[size_t(i)]) && ok;
    return ok;
}

bool CRecentProjectList::Add(const QString &path)
{
    const auto same
        = [&](const QString &slot) { return slot.compare(path, Qt::CaseInsensitive) == 0; };
    if (m_count > 0 && same(m_slots[0]))
        return false;
    QString carry = path;
    int i = 0;
    for (; i < m_count && !same(m_slots[size_t(i)]); ++i)
        std::swap(carry, m_slots[size_t(i)]);
    if (i < m_count)
        m_slots[size_t(i)] = carry; // the path's old place takes the displaced entry
    else if (m_count < kMaxCount)
        m_slots[size_t(m_count++)] = carry;
    // With a full list the carry is the oldest path, which drops out.
    Save();
    return true;
}

void CRecentProjectList::Clear()
{
    m_count = 0;
    for (QString &slot : m_slots)
        slot.clear();
    Save();
}

QString CRecentProjectList::Path(int slot) const
{
    return slot >= 0 && slot < m_count ? m_slots[size_t(slot)] : QString();
}
