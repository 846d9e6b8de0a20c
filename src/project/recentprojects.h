#pragma once

// The five project files opened last, kept in the program ini file
// ("最近打开文件"). Slot 0 is the project opened last. Paths that differ only
// in letter case count as the same project, as they do for the Windows
// program sharing the list's habits. A path the program ini file cannot hold
// whole (a character code page 936 lacks, or more bytes than a value holds)
// is kept out of the list, and the monthly log says so once.

#include <QString>

#include <array>

class CRecentProjectList
{
public:
    static constexpr int kMaxCount = 5;
    // Menu commands of slots 0..4, and the clear command behind them.
    static constexpr int kFirstCommand = 32957;
    static constexpr int kClearCommand = 32962;

    // Bound to an ini file; without a path, the program ini file.
    CRecentProjectList();
    explicit CRecentProjectList(const QString &iniPath);
    virtual ~CRecentProjectList();

    void Load();
    bool Save() const;
    // Moves or inserts the path into slot 0 and saves; returns false when the
    // list did not change (the path was already in slot 0, or the file could
    // not hold it).
    bool Add(const QString &path);
    void Clear();

    int Count() const { return m_count; }
    QString Path(int slot) const;

private:
    QString m_iniPath;
    std::array<QString, kMaxCount> m_slots;
    int m_count = 0;
};
