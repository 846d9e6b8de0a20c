#pragma once

// Every ini file of the program (the program ini file, project files, the
// grid and option files) is read and written through this class. Each call
// opens the file by path, so nothing is cached and other writers' changes are
// seen at once.

#include <QString>
#include <QStringList>

class CIniFile
{
public:
    // The program ini file in the program folder.
    CIniFile();
    explicit CIniFile(const QString &path);
    virtual ~CIniFile();

    QString path() const { return m_path; }

    // Buffer form: the default goes into *value when the key is absent or its
    // value empty, and the result is then 0; otherwise the length read.
    int GetString(const QString &section, const QString &key, const QString &defaultValue,
        QString *value) const;
    // The stored value, or the default when the key is absent.
    QString GetString(
        const QString &section, const QString &key, const QString &defaultValue = QString()) const;
    bool WriteString(const QString &section, const QString &key, const QString &value);

    // True for "YES", "Y" and "TRUE" in any case; the default when the key is
    // absent or empty. Written "Yes" / "No".
    bool GetBool(const QString &section, const QString &key, bool defaultValue) const;
    bool WriteBool(const QString &section, const QString &key, bool value);

    int GetInt(const QString &section, const QString &key, int defaultValue) const;
    bool WriteInt(const QString &section, const QString &key, int value);

    int GetSectionCount() const;
    // The index-th entry line of the section cut before its last '='; "" when
    // there is no such line.
    QString GetEntryName(const QString &section, int index) const;
    // Appends every section name; returns the array's new size.
    int GetSectionNames(QStringList &names) const;

    // Whole records: false, leaving data unchanged, when absent or damaged.
    bool GetStruct(const QString &section, const QString &key, void *data, qsizetype size) const;
    bool WriteStruct(const QString &section, const QString &key, const void *data, qsizetype size);

private:
    QString m_path;
};
