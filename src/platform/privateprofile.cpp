#include "platform/privateprofile.h"

#include "platform/codec.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"
#include "platform/writepath.h"
#include "platform/writeplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace PrivateProfile {

namespace {

// Larger files are not ini files the program wrote; reading them would only
// cost memory.
constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

// The file a path names, whatever name reaches it (WritePlace::Key); a
// name no write can take (its folder is missing or refused) by its path with
// every link resolved, as far as they can be.
QString fileKey(const QString &path, const WriteFolder &root)
{
    WritePlace place;
    if (place.Resolve(path, root))
        return place.Key();
    const QString real = RealPlace(path);
    return real.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : real;
}

// As many times as a writer that found no file writes again over one made
// meanwhile by another writer that found none either.
constexpr int kWriteAttempts = 16;

// The locks of the file a change is made to, held from its read to its
// write (writeplace.h): this process's threads' first, so that only one
// of them waits for other programs, then every program's. The place is
// the folder held open and the name there, resolved once for the whole
// change: the locks, the read and the write all go to that one file,
// whatever the name leads to meanwhile (a link re-pointed, the folder
// made, renamed or replaced). Read-modify-write of one file must not
// interleave between the user-interface thread and the worker, nor
// between two programs of one program folder.
using Held = WriterLock;

struct Line
{
    QByteArray raw; // the line as stored, without its line end
    enum Kind { Other, Section, Entry } kind = Other;
    QString name; // section name or key, trimmed
    QString value; // entry value, trimmed, quotes kept
};

QByteArray trimmedBytes(const QByteArray &bytes)
{
    return bytes.trimmed();
}

// Names are found by character, not by byte: a double-byte character may end
// in 0x5D (']'), as 沒 (9B 5D) does, and must not end a section name.
Line parseLine(const QByteArray &raw)
{
    Line line;
    line.raw = raw;
    const QByteArray bytes = trimmedBytes(raw);
    if (bytes.isEmpty())
        return line;
    const QString text = cp936::decode(bytes);
    if (text.startsWith(u'[')) {
        // The last ']' closes the name, so a name holding ']' reads back as
        // written ("[a]b]" is section "a]b"), as Windows reads it too.
        const qsizetype close = text.lastIndexOf(u']');
        line.kind = Line::Section;
        line.name = text.mid(1, close < 0 ? -1 : close - 1).trimmed();
        return line;
    }
    line.kind = Line::Entry;
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0) {
        line.name = text.trimmed();
        return line;
    }
    line.name = text.left(eq).trimmed();
    line.value = text.mid(eq + 1).trimmed();
    return line;
}

// ASCII letters fold; every other character, Chinese included, must match.
bool sameName(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

struct Document
{
    std::vector<Line> lines;
    // Unusable: the file is there but cannot be read whole (too large,
    // unreadable). It reads as empty and is never written, so what it holds
    // stays as it is.
    enum State { Missing, Loaded, Unusable } state = Missing;

    // Index of the first header of the section, or -1.
    qsizetype findSection(const QString &section) const
    {
        const QString wanted = section.trimmed();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].kind == Line::Section && sameName(lines[i].name, wanted))
                return qsizetype(i);
        }
        return -1;
    }

    // One past the last line belonging to the section that starts at header.
    qsizetype sectionEnd(qsizetype header) const
    {
        qsizetype i = header + 1;
        while (i < qsizetype(lines.size()) && lines[size_t(i)].kind != Line::Section)
            ++i;
        return i;
    }

    qsizetype findEntry(const QString &section, const QString &key) const
    {
        const qsizetype header = findSection(section);
        if (header < 0)
            return -1;
        const QString wanted = key.trimmed();
        const qsizetype end = sectionEnd(header);
        for (qsizetype i = header + 1; i < end; ++i) {
            const Line &line = lines[size_t(i)];
            if (line.kind == Line::Entry && sameName(line.name, wanted))
                return i;
        }
        return -1;
    }
};

} // namespace

QString fileProblem(const QString &path)
{
    const QFileInfo info(path);
    struct stat there;
    if (::stat(QFile::encodeName(path).constData(), &there) != 0) {
        if (errno == ENOENT)
            return QString();
        // A name that goes through a file as through a folder names none:
        // said as a write by it is refused.
        WritePlace place;
        QString refused;
        if (errno == ENOTDIR && !place.Resolve(path, WriteFolder(), &refused))
            return refused;
    }
    if (info.size() > kMaxFileSize)
        return QStringLiteral("%1 有 %2 MB，超过配置文件的上限 %3 MB：其中的设置不能读取，"
                              "也不会写入，文件保持原样。请检查此文件，或将它移走。")
            .arg(QDir::toNativeSeparators(path))
            .arg(info.size() / (1024 * 1024))
            .arg(kMaxFileSize / (1024 * 1024));
    RegularFile file(path);
    if (file.open(QIODevice::ReadOnly))
        return QString();
    const QString shown = QDir::toNativeSeparators(path);
    const QString kept = QStringLiteral("其中的设置不能读取，也不会写入，文件保持原样。");
    // A link is named as a link, with what stands where it leads: the
    // reading's own words would give the link's name to what is there.
    struct stat status;
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &status) == 0 && S_ISLNK(status.st_mode)
        && ::stat(name.constData(), &status) == 0 && !S_ISREG(status.st_mode)) {
        const QString end = RealPlace(path);
        if (!end.isEmpty())
            return QStringLiteral("%1 是一个链接，它指向的%2：%3")
                .arg(shown, NotAFileText(QDir::toNativeSeparators(end), status.st_mode), kept);
    }
    return QStringLiteral("无法读取 %1（%2）：%3").arg(shown, file.errorString(), kept);
}

namespace {

// The document in file, open for reading; Unusable when it is too large or
// cannot be read whole.
Document parseDocument(QFile &file)
{
    Document doc;
    if (file.size() > kMaxFileSize) {
        doc.state = Document::Unusable;
        return doc;
    }
    // Read to the end: a file that grows past the limit while it is read, or
    // fails half way, is not taken as a shorter file that a write would cut.
    QByteArray data;
    data.reserve(qsizetype(file.size()));
    char buffer[65536];
    qint64 n = 0;
    while ((n = file.read(buffer, sizeof buffer)) > 0) {
        if (data.size() + n > kMaxFileSize)
            break;
        data.append(buffer, qsizetype(n));
    }
    if (n != 0) {
        doc.state = Document::Unusable;
        return doc;
    }
    doc.state = Document::Loaded;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        QByteArray raw = data.mid(start, end - start);
        if (raw.endsWith('\r'))
            raw.chop(1);
        doc.lines.push_back(parseLine(raw));
        start = end + 1;
    }
    return doc;
}

// Only a name where nothing is is a missing file: one that goes through a
// file as through a folder ("quorvel.ini/") names no file, and a write by
// it is refused, so its read is no empty file either.
Document readDocument(const QString &path)
{
    RegularFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Document doc;
        struct stat status;
        if (::stat(QFile::encodeName(path).constData(), &status) == 0 || errno != ENOENT)
            doc.state = Document::Unusable;
        return doc;
    }
    return parseDocument(file);
}

// The file at a place resolved for a change: read from the folder the
// change writes to.
Document readDocument(const WritePlace &place)
{
    int code = 0;
    const int fd = place.OpenForReading(&code);
    if (fd < 0) {
        Document doc;
        if (code != ENOENT)
            doc.state = Document::Unusable;
        return doc;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        Document doc;
        doc.state = Document::Unusable;
        return doc;
    }
    return parseDocument(file);
}

// The file at a place while its writers' lock is held: read through the
// lock's own descriptor, which holds the file that stands at the name.
Document readDocument(const WritePlace &place, const Held &held)
{
    const int fd = held.File();
    if (fd < 0)
        return readDocument(place);
    QFile file;
    if (::lseek(fd, 0, SEEK_SET) != 0
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        Document doc;
        doc.state = Document::Unusable;
        return doc;
    }
    return parseDocument(file);
}

// The folder an ini file must stay inside: the open project's for one of
// its files, else the folder that holds it (the program's own files, in
// whichever folder the program keeps them): a link at its name may not
// lead out of it.
WriteFolder folderOf(const QString &path)
{
    const QString project = WriteRoot();
    const QString named = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!project.isEmpty()
        && named.startsWith(QDir::cleanPath(QFileInfo(project).absoluteFilePath()) + u'/'))
        return project;
    return WriteFolder(QFileInfo(named).path(), QStringLiteral("它所在的文件夹"));
}

// The bytes of the document as a file; false when they would take it past
// the limit, from where it would read as empty.
bool documentBytes(const QString &path, const Document &doc, QByteArray *data, QString *error)
{
    for (const Line &line : doc.lines) {
        *data += line.raw;
        *data += "\r\n";
    }
    if (data->size() <= kMaxFileSize)
        return true;
    if (error)
        *error = QStringLiteral("写入后 %1 将超过配置文件的上限 %2 MB，未写入，文件保持原样。")
                     .arg(QDir::toNativeSeparators(path))
                     .arg(kMaxFileSize / (1024 * 1024));
    return false;
}

// Writes data as the whole file at place, its locks held.
bool writeBytes(const WritePlace &place, const Held &held, const QByteArray &data, QString *error)
{
    ContainedSaveFile file(place);
    held.Bind(file);
    if (!file.open(error))
        return false;
    if (!file.write(data)) {
        if (error)
            *error = QStringLiteral("写入%1失败:%2")
                         .arg(QDir::toNativeSeparators(place.Path()), file.device().errorString());
        return false;
    }
    return file.commit(error);
}

bool writeDocument(const WritePlace &place, const Held &held, const Document &doc, QString *error)
{
    QByteArray data;
    return documentBytes(place.Path(), doc, &data, error) && writeBytes(place, held, data, error);
}

// Why the last write or deletion on this thread was not made; "" when it
// was, or when nothing more is known than that it was not.
thread_local QString t_writeFailure;

// The reason, naming the file, for a write of path not made: why, else
// what is wrong with the file, else that it could not be written.
QString failureNaming(const QString &path, QString why)
{
    if (why.isEmpty())
        why = fileProblem(path);
    const QString shown = QDir::toNativeSeparators(path);
    if (why.isEmpty())
        return QStringLiteral("无法写入%1").arg(shown);
    if (!why.contains(shown) && !why.contains(path))
        return QStringLiteral("%1:%2").arg(shown, why);
    return why;
}

// An edit of a document; false when it changed nothing.
using Edit = std::function<bool(Document &)>;

} // namespace

struct Batch::State
{
    QString path; // the name it was opened by
    QString key; // the file (fileKey)
    Document doc; // the file as this thread's reads see it meanwhile
    QString problem; // why doc is unusable, as found when it was read
    std::vector<Edit> edits;
};

namespace {

// The file as it is now with the edits made on it, as bytes: what another
// thread wrote meanwhile stays. False with the reason when the file is
// unusable or would grow past the limit.
bool editedBytes(const WritePlace &place, const Held &held, const std::vector<Edit> &edits,
    QByteArray *data, QString *error)
{
    Document doc = readDocument(place, held);
    if (doc.state == Document::Unusable) {
        if (error)
            *error = fileProblem(place.Path());
        return false;
    }
    for (const Edit &edit : edits)
        edit(doc);
    return documentBytes(place.Path(), doc, data, error);
}

} // namespace

struct Batch::Staged
{
    Staged(const WritePlace &where, std::vector<Edit> made)
        : place(where)
        , held(place)
        , file(place)
        , edits(std::move(made))
    { }

    // The file as it is with the edits made on it, written beside it until
    // the disk holds it.
    bool write(QString *error)
    {
        QByteArray data;
        if (const QString refused = held.Refusal(); !refused.isEmpty()) {
            if (error)
                *error = refused;
            return false;
        }
        if (!editedBytes(place, held, edits, &data, error))
            return false;
        held.Bind(file);
        if (!file.open(error))
            return false;
        if (!file.write(data)) {
            if (error)
                *error
                    = QStringLiteral("写入%1失败:%2")
                          .arg(QDir::toNativeSeparators(place.Path()), file.device().errorString());
            return false;
        }
        return file.sync(error);
    }

    WritePlace place;
    // Declared before the file, let go of after it: the file is in place,
    // or gone, by then.
    Held held;
    ContainedSaveFile file;
    std::vector<Edit> edits;
};

namespace {

// The batches open on this thread; other threads write through at once.
thread_local std::vector<Batch::State *> t_batches;

// The batch of this thread opened by the name path.
Batch::State *batchNamed(const QString &path)
{
    // The name the batch was opened by needs no look at the disk: a job
    // writes a game map's thousands of keys by it.
    for (Batch::State *state : t_batches) {
        if (state->path == path)
            return state;
    }
    return nullptr;
}

Batch::State *batchOf(const QString &key)
{
    for (Batch::State *state : t_batches) {
        if (state->key == key)
            return state;
    }
    return nullptr;
}

Batch::State *openBatch(const QString &path)
{
    if (t_batches.empty())
        return nullptr;
    if (Batch::State *state = batchNamed(path))
        return state;
    return batchOf(fileKey(path, folderOf(path)));
}

Document load(const QString &path)
{
    if (const Batch::State *batch = openBatch(path))
        return batch->doc;
    return readDocument(path);
}

bool editBatch(Batch::State *batch, const Edit &edit)
{
    if (batch->doc.state == Document::Unusable)
        return false;
    if (edit(batch->doc))
        batch->edits.push_back(edit);
    return true;
}

// Applies the edit to the file, or to the open batch of this thread. The
// name is resolved once: the lock, the read and the write are of the file
// it named then.
bool editFile(const QString &path, const Edit &edit)
{
    QString &why = t_writeFailure;
    why.clear();
    if (Batch::State *batch = t_batches.empty() ? nullptr : batchNamed(path))
        return editBatch(batch, edit);
    WritePlace place;
    if (!place.Resolve(path, folderOf(path), &why))
        return false;
    if (Batch::State *batch = t_batches.empty() ? nullptr : batchOf(place.Key()))
        return editBatch(batch, edit);
    Held held(place);
    for (int attempt = 1;; ++attempt) {
        why = held.Refusal();
        if (!why.isEmpty())
            return false;
        Document doc = readDocument(place, held);
        if (doc.state == Document::Unusable)
            return false; // writing would lose what is in it
        why.clear();
        if (!edit(doc) || writeDocument(place, held, doc, &why))
            return true;
        if (attempt == kWriteAttempts || !held.LockWhatStandsThereNow())
            return false;
    }
}

QString unquoted(const QString &value)
{
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

std::optional<QString> rawValue(const QString &path, const QString &section, const QString &key)
{
    const Document doc = load(path);
    const qsizetype i = doc.findEntry(section, key);
    if (i < 0)
        return std::nullopt;
    return doc.lines[size_t(i)].value;
}

Line makeEntry(const QString &key, const QString &value)
{
    return parseLine(cp936::encode(key) + '=' + cp936::encode(value));
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

QString getString(
    const QString &path, const QString &section, const QString &key, const QString &defaultValue)
{
    const std::optional<QString> value = rawValue(path, section, key);
    return value ? unquoted(*value) : defaultValue;
}

bool hasKey(const QString &path, const QString &section, const QString &key)
{
    return rawValue(path, section, key).has_value();
}

int getInt(const QString &path, const QString &section, const QString &key, int defaultValue)
{
    const std::optional<QString> stored = rawValue(path, section, key);
    if (!stored || stored->isEmpty())
        return defaultValue;
    const QString text = unquoted(*stored).trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    int base = 10;
    if (i + 1 < text.size() && text.at(i) == u'0'
        && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')) {
        base = 16;
        i += 2;
    }
    quint32 result = 0; // wraps like the 32-bit conversion of the Windows call
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const int digit = c < 0x80 ? hexDigit(char(c)) : -1;
        if (digit < 0 || digit >= base)
            break;
        result = result * quint32(base) + quint32(digit);
    }
    if (negative)
        result = 0u - result;
    return static_cast<int>(result);
}

QByteArray encodeStruct(const void *data, qsizetype size)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    QByteArray text;
    text.reserve(size * 2 + 2);
    unsigned sum = 0;
    static const char digits[] = "0123456789ABCDEF";
    for (qsizetype i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
        sum += bytes[i];
    }
    text += digits[(sum >> 4) & 15];
    text += digits[sum & 15];
    return text;
}

bool decodeStruct(const QByteArray &text, void *data, qsizetype size)
{
    if (size < 0 || text.size() != (size + 1) * 2)
        return false;
    QByteArray bytes(size + 1, '\0');
    for (qsizetype i = 0; i <= size; ++i) {
        const int hi = hexDigit(text.at(2 * i));
        const int lo = hexDigit(text.at(2 * i + 1));
        if (hi < 0 || lo < 0)
            return false;
        bytes[i] = char(hi * 16 + lo);
    }
    unsigned sum = 0;
    for (qsizetype i = 0; i < size; ++i)
        sum += static_cast<unsigned char>(bytes[i]);
    if ((sum & 0xFF) != static_cast<unsigned char>(bytes[size]))
        return false;
    std::copy(bytes.cbegin(), bytes.cbegin() + size, static_cast<char *>(data));
    return true;
}

bool getStruct(
    const QString &path, const QString &section, const QString &key, void *data, qsizetype size)
{
    const std::optional<QString> value = rawValue(path, section, key);
    return value && decodeStruct(value->toLatin1(), data, size);
}

namespace {

bool setEntry(Document &doc, const QString &section, const QString &key, const QString &value)
{
    const qsizetype entry = doc.findEntry(section, key);
    if (entry >= 0) {
        // Keep the key as it is spelled in the file.
        Line &line = doc.lines[size_t(entry)];
        line = makeEntry(line.name, value);
        return true;
    }
    const qsizetype header = doc.findSection(section);
    if (header < 0) {
        doc.lines.push_back(parseLine('[' + cp936::encode(section.trimmed()) + ']'));
        doc.lines.push_back(makeEntry(key.trimmed(), value));
        return true;
    }
    // After the last entry of the section, before blank lines that separate it
    // from the next one.
    qsizetype insertAt = doc.sectionEnd(header);
    while (insertAt > header + 1 && doc.lines[size_t(insertAt - 1)].kind == Line::Other
        && trimmedBytes(doc.lines[size_t(insertAt - 1)].raw).isEmpty())
        --insertAt;
    doc.lines.insert(doc.lines.begin() + insertAt, makeEntry(key.trimmed(), value));
    return true;
}

} // namespace

bool writeString(
    const QString &path, const QString &section, const QString &key, const QString &value)
{
    return editFile(
        path, [section, key, value](Document &doc) { return setEntry(doc, section, key, value); });
}

bool writeStruct(const QString &path, const QString &section, const QString &key, const void *data,
    qsizetype size)
{
    return writeString(path, section, key, QString::fromLatin1(encodeStruct(data, size)));
}

bool deleteKey(const QString &path, const QString &section, const QString &key)
{
    return editFile(path, [section, key](Document &doc) {
        const qsizetype entry = doc.findEntry(section, key);
        if (entry < 0)
            return false;
        doc.lines.erase(doc.lines.begin() + entry);
        return true;
    });
}

bool deleteSection(const QString &path, const QString &section)
{
    return editFile(path, [section](Document &doc) {
        const qsizetype header = doc.findSection(section);
        if (header < 0)
            return false;
        doc.lines.erase(doc.lines.begin() + header, doc.lines.begin() + doc.sectionEnd(header));
        return true;
    });
}

Batch::Batch(const QString &path)
    : m_path(path)
{
    if (openBatch(path))
        return; // joins the batch already open
    m_state = std::make_unique<State>();
    m_state->path = path;
    // Read where the name leads as its file is found: looked at a second
    // time, a link re-pointed in between would have it read as unusable.
    WritePlace place;
    if (place.Resolve(path, folderOf(path), &m_state->problem)) {
        m_state->key = place.Key();
        m_state->doc = readDocument(place);
    } else {
        m_state->key = fileKey(path, folderOf(path));
        m_state->doc = readDocument(path);
    }
    if (m_state->doc.state != Document::Unusable)
        m_state->problem.clear();
    else if (m_state->problem.isEmpty())
        m_state->problem = fileProblem(path);
    t_batches.push_back(m_state.get());
}

Batch::~Batch()
{
    close();
}

void Batch::close()
{
    if (m_state)
        std::erase(t_batches, m_state.get());
}

std::unique_ptr<Batch::State> Batch::end()
{
    close();
    std::unique_ptr<State> state = std::move(m_state);
    return state && !state->edits.empty() ? std::move(state) : nullptr;
}

bool Batch::stage(QString *error)
{
    const std::unique_ptr<State> state = end();
    if (!state)
        return true;
    WritePlace place;
    if (!place.Resolve(m_path, folderOf(m_path), error))
        return false;
    auto staged = std::make_unique<Staged>(place, std::move(state->edits));
    if (!staged->write(error))
        return false;
    m_staged = std::move(staged);
    return true;
}

bool Batch::place(QString *error)
{
    if (!m_staged)
        return true;
    QString why;
    for (int attempt = 1;; ++attempt) {
        if (m_staged->file.place(&why))
            return true;
        if (attempt == kWriteAttempts || !m_staged->held.LockWhatStandsThereNow()
            || !m_staged->write(&why))
            break;
    }
    if (error)
        *error = why;
    m_staged.reset();
    return false;
}

bool Batch::restore(QString *error)
{
    if (!m_staged)
        return true;
    const bool restored = m_staged->file.restore(error);
    m_staged.reset();
    return restored;
}

bool Batch::commit(QString *error)
{
    const std::unique_ptr<State> state = end();
    if (!state)
        return true;
    WritePlace place;
    if (!place.Resolve(m_path, folderOf(m_path), error))
        return false;
    Held held(place);
    QString why;
    for (int attempt = 1;; ++attempt) {
        why = held.Refusal();
        QByteArray data;
        if (!why.isEmpty() || !editedBytes(place, held, state->edits, &data, &why))
            break;
        if (writeBytes(place, held, data, &why))
            return true;
        if (attempt == kWriteAttempts || !held.LockWhatStandsThereNow())
            break;
    }
    if (error)
        *error = why;
    return false;
}

bool writeTogether(const QString &path, const std::function<bool()> &writes, QString *error)
{
    Batch batch(path);
    QString why;
    // Not committed after a refused write: the batch drops what it holds.
    if (writes() && batch.commit(&why))
        return true;
    // A write refused as the file could not be read says why it could not,
    // as it was then: the name may lead to a usable file by now.
    if (const Batch::State *state = why.isEmpty() ? batchNamed(path) : nullptr)
        why = state->problem;
    if (error)
        *error = failureNaming(path, why);
    return false;
}

QString writeFailure(const QString &path)
{
    return failureNaming(path, t_writeFailure);
}

QStringList sectionNames(const QString &path)
{
    QStringList names;
    for (const Line &line : load(path).lines) {
        if (line.kind == Line::Section)
            names.append(line.name);
    }
    return names;
}

QStringList sectionLines(const QString &path, const QString &section)
{
    const Document doc = load(path);
    QStringList result;
    const qsizetype header = doc.findSection(section);
    if (header < 0)
        return result;
    const qsizetype end = doc.sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const Line &line = doc.lines[size_t(i)];
        if (line.kind == Line::Entry)
            result.append(cp936::decode(trimmedBytes(line.raw)));
    }
    return result;
}

QStringList keyNames(const QString &path, const QString &section)
{
    QStringList result;
    for (const QString &line : sectionLines(path, section))
        result.append(line.section(u'=', 0, 0).trimmed());
    return result;
}

} // namespace PrivateProfile
