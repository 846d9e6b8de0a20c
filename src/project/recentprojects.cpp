#include "project/recentprojects.h"

#include "base/inifile.h"
#include "base/runlog.h"
#include "platform/programfolder.h"

#include <QFileInfo>

#include <utility>

namespace {
const QString kSection = QStringLiteral("最近打开文件");
const QString kCountKey = QStringLiteral("文件数");

// Whether the path can stand in the list as the file holds it: one that
// cannot is told, once, in the monthly log.
bool storable(const QString &iniPath, const QString &path)
{
    const QString why = CIniFile::WhyNotStored(QStringLiteral("工程路径"), path,
        QStringLiteral("程序设置文件%1").arg(QFileInfo(iniPath).fileName()));
    if (why.isEmpty())
        return true;
    WriteMonthlyLogOnce(why + QStringLiteral("\n该工程没有记入最近打开文件。"));
    return false;
}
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
    const int stored = qBound(0, ini.GetInt(kSection, kCountKey, 0), kMaxCount);
    m_count = 0;
    m_slots = {};
    // An entry this program could not write back (bytes that are no code
    // page 936 text) names no project it can open: it is left out.
    for (int i = 0; i < stored; ++i) {
        const QString path = ini.GetString(kSection, QString::number(i + 1));
        if (storable(m_iniPath, path))
            m_slots[size_t(m_count++)] = path;
    }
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
    if (!storable(m_iniPath, path))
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
