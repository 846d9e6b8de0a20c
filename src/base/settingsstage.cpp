#include "base/settingsstage.h"

#include "base/runlog.h"
#include "platform/livefile.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// What fd holds, whole. False when a read fails.
bool readAll(int fd, QByteArray *bytes)
{
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

bool writeCopy(const QString &copy, const QByteArray &bytes)
{
    QFile file(copy);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

SettingsStage::SettingsStage()
    : m_folder(QDir::tempPath() + QStringLiteral("/quorvel-settings-XXXXXX"))
{
    if (!m_folder.isValid())
        WriteMonthlyLog(QStringLiteral("无法创建存放设置副本的临时文件夹,设置将不会保存:%1")
                            .arg(m_folder.errorString()));
}

QString SettingsStage::Folder() const
{
    return m_folder.isValid() ? m_folder.path() : QString();
}

QString SettingsStage::Take(const QString &path, const QString &root)
{
    if (!m_folder.isValid())
        return QString();
    Entry entry;
    entry.path = path;
    entry.root = root;
    entry.copy = m_folder.filePath(QFileInfo(path).fileName());
    QString error;
    const int fd = OpenRegularFileForReading(path, &error);
    if (fd >= 0) {
        entry.exists = true;
        if (!readAll(fd, &entry.stored)) {
            entry.kept = true;
            error = QStringLiteral("读取时出错");
        }
    } else if (ExistsOrLink(path)) {
        entry.kept = true;
    }
    if (entry.kept) {
        entry.stored.clear();
        WriteMonthlyLog(
            QStringLiteral("设置文件%1无法读取,程序不会改写它:%2").arg(shown(path), error));
    }
    // Qt's lock file beside it is Qt's no more: whatever stands there is
    // left alone, and what is no file is named, since it is surely no
    // leftover of the program's.
    const QString lock = path + QStringLiteral(".lock");
    struct stat status;
    if (::lstat(QFile::encodeName(lock).constData(), &status) == 0 && !S_ISREG(status.st_mode))
        WriteMonthlyLog(
            NotAFileText(lock, status.st_mode) + QStringLiteral(",程序不使用它,保持原样"));
    if (!writeCopy(entry.copy, entry.stored)) {
        WriteMonthlyLog(
            QStringLiteral("设置文件%1的副本无法写入临时文件夹%2").arg(shown(path), Folder()));
        entry.kept = true;
    }
    m_entries.append(entry);
    return entry.copy;
}

bool SettingsStage::Store(QStringList *problems)
{
    bool stored = true;
    for (Entry &entry : m_entries) {
        if (entry.kept) {
            stored = false;
            continue;
        }
        QFile copy(entry.copy);
        if (!copy.open(QIODevice::ReadOnly))
            continue; // Qt wrote nothing
        const QByteArray bytes = copy.readAll();
        if (bytes == entry.stored && (entry.exists || bytes.isEmpty()))
            continue;
        QString error;
        if (MakePathContained(QFileInfo(entry.path).path(), entry.root, &error)
            && WriteFileAtomically(entry.path, entry.root, bytes, &error)) {
            entry.stored = bytes;
            entry.exists = true;
            continue;
        }
        stored = false;
        const QString why = QStringLiteral("设置文件%1无法保存:%2").arg(shown(entry.path), error);
        WriteMonthlyLog(why);
        if (problems)
            *problems << why;
    }
    return stored;
}

detail::StagedFile::StagedFile(const QString &path, const QString &root)
    : copy(stage.Take(path, root))
{ }

CheckedSettings::CheckedSettings(const QString &path, const QString &root)
    : StagedFile(path, root)
    , QSettings(copy, QSettings::IniFormat)
{ }

CheckedSettings::~CheckedSettings()
{
    Store();
}

bool CheckedSettings::Store(QString *error)
{
    sync();
    QStringList problems;
    const bool stored = status() == QSettings::NoError && stage.Store(&problems);
    if (error)
        *error = problems.join(u'\n');
    return stored;
}
