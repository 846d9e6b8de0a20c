#pragma once

// Private-profile ini files as the Windows program reads and writes them:
// code page 936 on disk, CR LF line ends, section and key names looked up
// without regard to ASCII case, struct values as upper-case hex bytes plus one
// checksum byte (the sum of the bytes mod 256). Every call opens the file by
// path, so nothing is cached (a Batch, below, holds one thread's writes until
// it commits); writes keep every other line of the file (comments, unknown
// sections, keys in another case) and replace the file atomically. A section
// name ends at the last ']' of its line, so a name holding ']' reads back.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace PrivateProfile {

// The value of the key, trimmed of white space and of one pair of surrounding
// quotes; the default when the section or key is absent. A present key with
// an empty value gives "" (not the default), as the Windows call does.
QString getString(const QString &path, const QString &section, const QString &key,
    const QString &defaultValue = QString());

// True when the key exists (its value may be empty).
bool hasKey(const QString &path, const QString &section, const QString &key);

// A decimal integer with an optional sign, from the leading characters of the
// value ("12abc" gives 12, "abc" gives 0, "0x1F" gives 31); the default when
// the key is absent or its value is empty.
int getInt(const QString &path, const QString &section, const QString &key, int defaultValue);

// Reads a struct value of exactly size bytes. Fails, leaving data unchanged,
// when the key is absent or the length or checksum is wrong.
bool getStruct(
    const QString &path, const QString &section, const QString &key, void *data, qsizetype size);

// Writes the key, creating the file and the section when missing. Returns
// false when the file could not be written, when it is unusable (see
// fileProblem), when the write would take it past the size limit and when
// another program held the file's lock for five seconds (WriterLock,
// writeplace.h): a program stopped or hung never freezes this one's
// windows. Another program that puts its own file at the name meanwhile
// by a rename, taking no lock, is seen: the write is made again over its
// file, under that file's lock, so that no write acknowledged by this
// program or another one is lost.
bool writeString(
    const QString &path, const QString &section, const QString &key, const QString &value);
bool writeStruct(const QString &path, const QString &section, const QString &key, const void *data,
    qsizetype size);

// Why the last of the writes above, or of the deletions below, made on
// this thread to path was not made, for the author: in the words of its
// refusal (another program held the file past the wait, ...), naming the
// file; what is wrong with the file, or that it could not be written, when
// nothing more is known.
QString writeFailure(const QString &path);

// Removes one key, or a whole section with its keys.
bool deleteKey(const QString &path, const QString &section, const QString &key);
bool deleteSection(const QString &path, const QString &section);

// Collects the writes and deletions this thread makes to one file while it
// is open, and replaces the file once, at commit: a save of many keys is one
// synced write, and a failure part way writes nothing. Reads on this thread
// see the collected changes; other threads read and write the file as it
// is, and commit applies the changes to the file as it is then. A batch
// opened while this thread has one open on the same file joins it, and the
// outer one writes. Destroyed without commit, the changes are dropped.
class Batch
{
public:
    explicit Batch(const QString &path);
    ~Batch();
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

    // Ends the batch and writes what it collected (nothing when it holds no
    // change). False, with the file as it was and the reason in *error, when
    // the file could not be written or is unusable (see fileProblem). A
    // joined batch returns true: its changes wait for the outer one.
    bool commit(QString *error = nullptr);

    // A commit in steps, for a file that goes in place together with
    // another one, or not at all. stage() ends the batch and writes what
    // it collected beside the file until the disk holds it; place() puts
    // it in place, keeping the old file aside while the batch lives;
    // restore() puts the old file back. From stage() until the batch goes,
    // other threads' writes to this file wait, so that none is lost in
    // between; writes to other files go on. False, with the file as it was
    // (restore: saying where each is) and the reason in *error; a batch
    // with no change of its own stages and places nothing.
    bool stage(QString *error = nullptr);
    bool place(QString *error = nullptr);
    bool restore(QString *error = nullptr);

    struct State;
    struct Staged;

private:
    void close();
    // Ends the batch: what it collected, null when it holds no change of
    // its own.
    std::unique_ptr<State> end();

    QString m_path;
    std::unique_ptr<State> m_state; // null when joined or done
    std::unique_ptr<Staged> m_staged; // from stage() on
};

// Makes the writes of one change (writes returns false when one of them was
// not taken) in a batch on path and commits it: all of them reach the file
// together, or none. False, with the file as it was and the reason, naming
// the file, in *error.
bool writeTogether(
    const QString &path, const std::function<bool()> &writes, QString *error = nullptr);

// Section names in file order; the entry lines ("key=value", trimmed) and the
// key names of one section in file order.
QStringList sectionNames(const QString &path);
QStringList sectionLines(const QString &path, const QString &section);
QStringList keyNames(const QString &path, const QString &section);

// Why the file cannot be used as an ini file, for a message to the author;
// "" when it can (or does not exist yet). A file over the size limit, or one
// that cannot be read, is read as empty and never written (every write and
// delete returns false), so nothing in it is lost; once it is usable again,
// writes work again.
QString fileProblem(const QString &path);

// The struct text form: hex bytes and checksum, and its parser.
QByteArray encodeStruct(const void *data, qsizetype size);
bool decodeStruct(const QByteArray &text, void *data, qsizetype size);

} // namespace PrivateProfile
