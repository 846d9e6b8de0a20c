#pragma once

// Every ini file of the program (the program ini file, project files, the
// grid and option files) is read and written through this class. Each call
// opens the file by path, so nothing is cached and other writers' changes are
// seen at once.

#include <QString>
#include <QStringList>

// What holds a stored text, for the characters it cannot take.
enum class TextHolder {
    // A fixed-size field of a record, read back up to its first zero byte.
    Field,
    // A value of an ini file, which ends at its line.
    IniValue,
};

// Why the text cannot be stored whole as code page 936 text of at most
// capacity bytes (a negative capacity: any length) in the file the author
// knows as place, in the author's words naming the text as what; "" when it
// can. A character the code page lacks would come back as '?', a NUL would
// end the text, a line break would end an ini value: each is refused. The
// text itself follows the reason unless showText is false.
QString WhyTextNotStored(const QString &what, const QString &text, qsizetype capacity,
    const QString &place, TextHolder holder = TextHolder::IniValue, bool showText = true);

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
    // Stores the value whole or not at all: a value holding a character the
    // file cannot hold (one code page 936 lacks, a NUL, a line break) writes
    // nothing, returns false, and Refusal() says why.
    bool WriteString(const QString &section, const QString &key, const QString &value);

    // The Windows program reads a path, as every value it reads back as
    // text, into a buffer of 260 bytes: at most 259 bytes of the value
    // reach it.
    static constexpr qsizetype kValueCapacity = 259;
    // Why the value cannot be stored whole in a value of the file the author
    // knows as place, naming it as what; "" when it can.
    static QString WhyNotStored(const QString &what, const QString &value, const QString &place,
        qsizetype capacity = kValueCapacity);
    // Why the last write of a value was refused; "" after one that was not.
    QString Refusal() const { return m_refusal; }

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
    QString m_refusal;
};
