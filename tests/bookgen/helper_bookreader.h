#pragma once

// A small reader of generated book files for the tests: deciphers a whole
// book with the test keys and checks the frame of the file (lead-in,
// standard header, book information, directory, trailer, sector rule and the
// checksums of the block heads it knows). It is written from the file
// layout, not from the generator's code, so it catches a writer that drifts.

#include "bookgen/bookcipher.h"
#include "bookgen/keyfile.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <cstdint>
#include <cstring>

namespace bookreader {

inline QString TestKeyFilePath()
{
    return QuorvelTest::dataPath(u"/keys/test-book-keys.ini");
}

inline BookKeys TestKeys()
{
    BookKeys keys;
    QString error;
    LoadBookKeyFile(TestKeyFilePath(), &keys, &error);
    return keys;
}

// The bytes of a non-empty array. constData() of an empty one points to a
// shared one-byte array, which makes the compiler's bounds check warn about
// every read below even though the readers check the size first.
inline const uchar *Raw(const QByteArray &bytes)
{
    // data_ptr() hands out the array's own pointer; nothing is changed.
    return reinterpret_cast<const uchar *>(const_cast<QByteArray &>(bytes).data_ptr().data());
}

inline std::uint32_t U32(const QByteArray &bytes, qint64 offset)
{
    if (offset < 0 || offset + 4 > bytes.size())
        return 0xDEADBEEF;
    return qFromLittleEndian<std::uint32_t>(Raw(bytes) + offset);
}

inline std::int32_t I32(const QByteArray &bytes, qint64 offset)
{
    return std::int32_t(U32(bytes, offset));
}

inline std::uint16_t U16(const QByteArray &bytes, qint64 offset)
{
    if (offset < 0 || offset + 2 > bytes.size())
        return 0xBEEF;
    return qFromLittleEndian<std::uint16_t>(Raw(bytes) + offset);
}

inline QByteArray Tag(const QByteArray &bytes, qint64 offset)
{
    return bytes.mid(offset, 4);
}

// Sum of words 1 .. words-1 of the record at offset.
inline std::uint32_t Checksum(const QByteArray &bytes, qint64 offset, int words)
{
    std::uint32_t sum = 0;
    for (int i = 1; i < words; ++i)
        sum += U32(bytes, offset + 4 * i);
    return sum;
}

struct DirectoryEntry
{
    QByteArray tag;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// A deciphered book.
struct Book
{
    QByteArray raw; // as on disk
    QByteArray data; // deciphered
    bool pointRead = false;
    unsigned cipherType = 0;
    std::uint32_t a = 0; // standard-header position
    std::uint32_t total = 0; // standard header +12
    QList<DirectoryEntry> directory;

    DirectoryEntry Entry(const QByteArray &tag) const
    {
        for (const DirectoryEntry &entry : directory)
            if (entry.tag == tag)
                return entry;
        return {};
    }
};

inline QByteArray PaddedTag(const char *text)
{
    QByteArray tag(4, '\0');
    std::memcpy(tag.data(), text, std::min<size_t>(4, std::strlen(text)));
    return tag;
}

// Loads and deciphers the book; false when the file cannot be read.
inline bool Load(const QString &path, const BookKeys &keys, Book *book)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    book->raw = file.readAll();
    book->data = book->raw;
    book->pointRead = book->raw.startsWith("head");
    qint64 plain = 1280;
    if (book->pointRead) {
        plain = 512;
        book->cipherType = std::uint8_t(book->raw.at(104));
    }
    // Sectors count from the start of the file; the plain part is a whole
    // number of sectors for the point-read machine; a learning-computer book
    // is plain throughout (type 0).
    if (book->raw.size() > plain) {
        const qint64 length = (book->raw.size() - plain) / 512 * 512;
        if (!DecryptBookSectors(
                keys.sectors, book->cipherType, book->data.data() + plain, size_t(length)))
            return false;
    }
    book->a = book->pointRead ? U32(book->data, 340) : 0;
    book->total = U32(book->data, book->a + 12);
    const qint64 dir = qint64(book->a) + 1280;
    book->directory.clear();
    for (int i = 0; i < 17; ++i) {
        const qint64 at = dir + 16 + 12 * i;
        book->directory.append(
            { Tag(book->data, at), U32(book->data, at + 4), U32(book->data, at + 8) });
    }
    return true;
}

// Words of the checksum of a block head by its directory tag; 0 when the
// head is not known here.
inline int HeadWords(const QByteArray &tag)
{
    static const struct
    {
        const char *tag;
        int words;
    } table[] = { { "bkif", 256 }, { "abt", 256 }, { "seif", 16 }, { "name", 4 }, { "text", 4 },
        { "voic", 5 }, { "pic", 4 }, { "spic", 4 }, { "pags", 4 }, { "vdeo", 8 }, { "img", 5 },
        { "spd", 5 } };
    for (const auto &entry : table)
        if (PaddedTag(entry.tag) == tag)
            return entry.words;
    return 0;
}

// The tag a block carries at +4 by its directory tag.
inline QByteArray HeadTag(const QByteArray &tag)
{
    if (tag == PaddedTag("bkif"))
        return "BKIF";
    if (tag == PaddedTag("abt"))
        return PaddedTag("ABT");
    if (tag == PaddedTag("seif"))
        return "SEIF";
    if (tag == PaddedTag("spd"))
        return "game";
    return tag;
}

// The blocks that lists and pages point into, followed as the devices follow
// them: vocabulary, contents, key points, the quiz and question areas of the
// pages and, in point-read-machine books, the old-book blocks. Every count
// and position must stay inside the data and agree with the lengths.
inline QStringList CheckLaterBlocks(const Book &book)
{
    QStringList problems;
    const QByteArray &d = book.data;
    const qint64 end = qint64(book.total) - 512;
    const auto expect = [&](bool ok, const QString &what) {
        if (!ok)
            problems << what;
    };
    const auto inside
        = [&](qint64 at, qint64 size) { return at >= 0 && size >= 0 && at + size <= end; };

    // Vocabulary: 16 + 48 g + 32 w, the words of each group where it says.
    const DirectoryEntry voca = book.Entry(PaddedTag("voca"));
    if (voca.length > 0) {
        const qint64 p = voca.offset;
        expect(Tag(d, p + 4) == (book.pointRead ? "writ" : "voca"), QStringLiteral("voca tag"));
        expect(U32(d, p) == Checksum(d, p, 4), QStringLiteral("voca checksum"));
        const std::uint32_t groups = U32(d, p + 12);
        qint64 words = 0;
        qint64 next = p + 16 + 48 * qint64(groups);
        for (std::uint32_t g = 0; g < groups && inside(p + 16 + 48 * g, 48); ++g) {
            const qint64 at = p + 16 + 48 * g;
            expect(U32(d, at + 12) == next, QStringLiteral("voca group %1 position").arg(g));
            expect(U32(d, at + 16) == 48 + 32 * U32(d, at),
                QStringLiteral("voca group %1 size").arg(g));
            words += U32(d, at);
            next += 32 * qint64(U32(d, at));
        }
        expect(voca.length == 16 + 48 * groups + 32 * words && U32(d, p + 8) == voca.length,
            QStringLiteral("voca length %1").arg(voca.length));
        expect(inside(p, voca.length), QStringLiteral("voca runs past the data"));
    }

    // Contents: the directory records share the records behind them.
    const DirectoryEntry ctnt = book.Entry(PaddedTag("ctnt"));
    if (ctnt.offset != 0xFFFFFFFF && ctnt.length > 0) {
        const qint64 p = ctnt.offset;
        expect(Tag(d, p + 4) == "ctnt" && U32(d, p) == Checksum(d, p, 16),
            QStringLiteral("ctnt head"));
        expect(U32(d, p + 12) == ctnt.length, QStringLiteral("ctnt length"));
        const std::uint32_t units = U32(d, p + 8);
        qint64 next = p + 64 + 28 * qint64(units);
        for (std::uint32_t u = 0; u < units && inside(p + 64 + 28 * u, 28); ++u) {
            const qint64 at = p + 64 + 28 * u;
            expect(U32(d, at) == next, QStringLiteral("ctnt directory %1 position").arg(u));
            next += 36 * qint64(U32(d, at + 4));
        }
        expect(next == p + ctnt.length, QStringLiteral("ctnt records and length disagree"));
    }

    // Key points: lists and items where the head says, the length as the
    // device reads it (without the lesson list and the index).
    const DirectoryEntry keys = book.Entry(PaddedTag("KKDa"));
    if (keys.length > 0) {
        const qint64 s = keys.offset;
        expect(Tag(d, s) == "kkda" && U32(d, s + 4) == s + 64, QStringLiteral("kkda head"));
        expect(keys.length == 64 + U32(d, s + 8) + U32(d, s + 20), QStringLiteral("KKDa length"));
        const std::uint32_t lessons = U32(d, s + 12);
        qint64 next = s + 64 + 64 * qint64(lessons);
        for (std::uint32_t l = 0; l < lessons && inside(s + 64 + 64 * l, 64); ++l) {
            expect(U32(d, s + 64 + 64 * l) == next, QStringLiteral("kkda lesson %1").arg(l));
            next += 32 * qint64(U32(d, s + 68 + 64 * l));
        }
        expect(U32(d, s + 16) == next, QStringLiteral("kkda index position"));
        const std::uint32_t points = U32(d, s + 24);
        next += 128 * qint64(points);
        for (std::uint32_t k = 0; k < points && inside(U32(d, s + 16) + 128 * k, 128); ++k) {
            const qint64 at = U32(d, s + 16) + 128 * qint64(k);
            expect(U32(d, at + 28) == next, QStringLiteral("kkda point %1 items").arg(k));
            next += 64 * qint64(U32(d, at + 32));
        }
        expect(inside(s, next - s), QStringLiteral("kkda runs past the data"));
    }

    // Pages: every quiz and question area inside its page entry.
    const DirectoryEntry pags = book.Entry(PaddedTag("pags"));
    for (std::uint32_t i = 0; pags.length > 0 && i < U32(d, pags.offset + 12); ++i) {
        const qint64 slot = U32(d, pags.offset + 16 + 4 * qint64(i));
        const qint64 slotEnd = slot + U32(d, slot + 4);
        if (Tag(d, slot) != "page")
            continue;
        const qint64 questions = I32(d, slot + 52);
        if (questions <= 0)
            continue;
        const std::uint32_t q = U32(d, questions);
        expect(questions >= slot + 64 + 128 * qint64(U32(d, slot + 28))
                && questions + 32 + 4 * q <= slotEnd,
            QStringLiteral("page %1 question area").arg(i));
        for (std::uint32_t k = 0; k < q && k < 4096; ++k) {
            const qint64 entry = U32(d, questions + 32 + 4 * k);
            expect(entry >= questions + 32 + 4 * q
                    && entry + 64 + 48 * qint64(U16(d, entry + 16)) <= slotEnd,
                QStringLiteral("page %1 question %2").arg(i).arg(k));
        }
    }

    if (!book.pointRead)
        return problems;
    // The old blocks through the head's address record.
    const qint64 oldPages = U32(d, 512 + 16);
    expect(Tag(d, oldPages) == "pags", QStringLiteral("old page info tag"));
    const std::uint32_t pageCount = U32(d, oldPages + 8);
    qint64 next = oldPages + 12 + 4 * qint64(pageCount);
    for (std::uint32_t i = 0; i < pageCount && inside(oldPages + 12 + 4 * i, 4); ++i) {
        const qint64 page = U32(d, oldPages + 12 + 4 * qint64(i));
        expect(page == next && Tag(d, page) == "page", QStringLiteral("old page %1").arg(i));
        const qint64 pageEnd = page + U32(d, page + 4);
        for (std::uint32_t k = 0; k < U32(d, page + 28) && k < 4096; ++k) {
            const qint64 outline = U32(d, page + 48 + 4 * k);
            if (outline == 0)
                continue;
            expect(Tag(d, outline) == "rect" && d.mid(outline + 26, 2) == "bk",
                QStringLiteral("old page %1 outline %2").arg(i).arg(k));
            const qint64 tail = outline + 32 + U32(d, outline + 28)
                + 8 * qint64(U32(d, outline + 12)) + 8 * qint64(quint8(d.at(outline + 24)));
            expect(
                tail <= pageEnd, QStringLiteral("old page %1 outline %2 runs over").arg(i).arg(k));
        }
        const qint64 quiz = U32(d, page + 32);
        expect(quiz >= page + 48 && quiz + 4 + 4 * qint64(U32(d, quiz)) <= pageEnd,
            QStringLiteral("old page %1 quiz part").arg(i));
        next = pageEnd;
    }
    expect(U32(d, oldPages + 4) == next - oldPages, QStringLiteral("old page info length"));

    const qint64 voices = U32(d, 512 + 20);
    expect(Tag(d, voices) == "voic" && U32(d, voices + 4) == 12 + 8 * U32(d, voices + 8),
        QStringLiteral("old voice index head"));
    const qint64 words = U32(d, 512 + 24);
    const std::uint32_t groups = U32(d, words + 8);
    qint64 written = 0;
    for (std::uint32_t g = 0; g < groups && inside(words + 12 + 20 * g, 20); ++g)
        written += U32(d, words + 12 + 20 * g);
    expect(Tag(d, words) == "writ" && U32(d, words + 4) == 16 + 48 * groups + 24 * written,
        QStringLiteral("old vocabulary head"));
    const qint64 system = U32(d, 512 + 32);
    expect(Tag(d, system) == "svoi" && U32(d, system + 4) == 12 + 4 * U32(d, system + 8),
        QStringLiteral("system voice head"));
    expect(inside(system, 12), QStringLiteral("old blocks run past the data"));
    return problems;
}

// Every voice id that the text records and the old voice index name lies
// inside the voice table: a device reads whatever follows the table as a
// voice record otherwise.
inline QStringList CheckVoiceIds(const Book &book)
{
    QStringList problems;
    const QByteArray &d = book.data;
    const DirectoryEntry voic = book.Entry(PaddedTag("voic"));
    const DirectoryEntry text = book.Entry(PaddedTag("text"));
    if (voic.length == 0 || text.length == 0)
        return problems;
    const std::uint32_t voices = U32(d, voic.offset + 16);
    const std::uint32_t texts = U32(d, text.offset + 12);
    for (std::uint32_t t = 0; t < texts; ++t) {
        const qint64 record = qint64(text.offset) + 16 + 32 * qint64(t);
        const std::uint32_t first = U32(d, record + 12);
        const std::uint32_t count = U16(d, record + 16);
        if (count > 0 && qint64(first) + count > voices)
            problems << QStringLiteral("text record %1 names voices %2..%3 of a %4-record table")
                            .arg(t)
                            .arg(first)
                            .arg(first + count - 1)
                            .arg(voices);
    }
    if (book.pointRead) {
        const qint64 index = U32(d, 512 + 20);
        if (qint64(U32(d, index + 8)) + 1 > voices)
            problems << QStringLiteral("old voice index of %1 entries for %2 voice records")
                            .arg(U32(d, index + 8))
                            .arg(voices);
    }
    return problems;
}

// Every structural problem of the book; empty when it is sound.
inline QStringList Check(const Book &book)
{
    QStringList problems;
    const QByteArray &d = book.data;
    const auto expect = [&](bool ok, const QString &what) {
        if (!ok)
            problems << what;
    };
    const std::uint32_t a = book.a;
    const std::uint32_t t = book.total;

    if (book.pointRead) {
        expect(a == 596, QStringLiteral("head +340 is %1, not 596").arg(a));
        expect(U32(d, 4) == 548, QStringLiteral("head +4 is not 548"));
        expect(book.cipherType >= 2 && book.cipherType <= 31,
            QStringLiteral("cipher type %1").arg(book.cipherType));
        expect(U32(d, 512) == 0, QStringLiteral("address record +0 is not 0"));
        const char *sections[] = { "pref", "main", "apdx" };
        for (int i = 0; i < 3; ++i) {
            expect(U32(d, 512 + 4 + 4 * i) == std::uint32_t(548 + 16 * i),
                QStringLiteral("address of %1").arg(sections[i]));
            expect(Tag(d, 548 + 16 * i) == sections[i], QStringLiteral("section head %1").arg(i));
            expect(U32(d, 548 + 16 * i + 4) == 16, QStringLiteral("section head length %1").arg(i));
        }
    } else {
        expect(a == 0, QStringLiteral("learning-computer header not at 0"));
    }

    // Standard header.
    expect(Tag(d, a + 4) == PaddedTag("HIF"), QStringLiteral("standard header tag"));
    expect(U32(d, a + 8) == 256, QStringLiteral("standard header length"));
    expect(U32(d, a + 60) == 13, QStringLiteral("standard header +60 is not 13"));
    expect(U32(d, a) == Checksum(d, a, 64), QStringLiteral("standard header checksum"));

    // Sector rule and length.
    expect(t % 512 == 0, QStringLiteral("length %1 is not a multiple of 512").arg(t));
    const qint64 fileLength = book.raw.size();
    expect(fileLength == (book.pointRead ? qint64(t) : qint64(t) + 256),
        QStringLiteral("file length %1 for data length %2").arg(fileLength).arg(t));

    // Trailer.
    expect(Tag(d, t - 16) == "size", QStringLiteral("trailer size tag"));
    expect(U32(d, t - 12) == t, QStringLiteral("trailer length"));
    expect(d.mid(t - 8, 8) == "The end!", QStringLiteral("trailer end mark"));
    expect(d.mid(t - 512, 496).count('\0') == 496, QStringLiteral("trailer zeros"));

    // Book information and directory.
    expect(Tag(d, a + 260) == "BKIF", QStringLiteral("book information tag"));
    expect(
        U32(d, a + 256) == Checksum(d, a + 256, 256), QStringLiteral("book information checksum"));
    const qint64 dir = qint64(a) + 1280;
    expect(Tag(d, dir + 4) == PaddedTag("BIF"), QStringLiteral("directory tag"));
    expect(U32(d, dir + 8) == 1024, QStringLiteral("directory length"));
    expect(U32(d, dir + 12) == 16, QStringLiteral("directory count is not 16"));
    expect(U32(d, dir) == Checksum(d, dir, 256), QStringLiteral("directory checksum"));
    const char *tags[] = { "bkif", "abt", "seif", "name", "text", "voic", "voca", "pic", "spic",
        "pags", "vdeo", "ctnt", "ziv", "img", "spd", "tutr", "KKDa" };
    for (int i = 0; i < 17 && i < book.directory.size(); ++i) {
        const DirectoryEntry &entry = book.directory.at(i);
        expect(entry.tag == PaddedTag(tags[i]), QStringLiteral("directory entry %1 tag").arg(i));
        if (entry.offset == 0xFFFFFFFF) {
            expect(entry.length == 0, QStringLiteral("absent %1 has a length").arg(tags[i]));
            continue;
        }
        if (entry.length == 0)
            continue;
        expect(qint64(entry.offset) + entry.length <= qint64(t) - 512,
            QStringLiteral("%1 (%2 + %3) runs past the data")
                .arg(tags[i])
                .arg(entry.offset)
                .arg(entry.length));
        expect(entry.offset >= qint64(a) + 256,
            QStringLiteral("%1 before the book information").arg(tags[i]));
        const int words = HeadWords(entry.tag);
        if (words == 0)
            continue;
        expect(Tag(d, entry.offset + 4) == HeadTag(entry.tag),
            QStringLiteral("%1 head tag %2")
                .arg(tags[i], QString::fromLatin1(Tag(d, entry.offset + 4).toHex())));
        expect(U32(d, entry.offset) == Checksum(d, entry.offset, words),
            QStringLiteral("%1 head checksum").arg(tags[i]));
    }
    problems << CheckVoiceIds(book);
    problems << CheckLaterBlocks(book);
    return problems;
}


// The tutoring block at offset, read as the viewer reads it: per lesson its
// code and, per section, type, level and (first text id, count) ranges.
struct TutorSection
{
    std::int32_t type = 0;
    std::int16_t level = 0;
    QList<QPair<int, int>> ranges;
};
struct TutorLesson
{
    std::int32_t module = 0, unit = 0, lesson = 0;
    std::int32_t sectionCount = 0;
    QList<TutorSection> sections; // every entry of the table, zero ones too
};
inline bool ReadTutorBlock(const QByteArray &d, std::uint32_t offset, QList<TutorLesson> *lessons)
{
    if (Tag(d, offset) != "tutr")
        return false;
    const std::uint32_t count = U32(d, offset + 12);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t at = U32(d, U32(d, offset + 8) + 4 * k);
        if (Tag(d, at) != "LESN" || U32(d, at + 4) != 28)
            return false;
        TutorLesson lesson { I32(d, at + 8), I32(d, at + 12), I32(d, at + 16), I32(d, at + 20), {} };
        const std::uint32_t table = U32(d, at + 24);
        for (int j = 0; j < lesson.sectionCount; ++j) {
            const qint64 entry = qint64(table) + 32 * j;
            TutorSection section { I32(d, entry), std::int16_t(U16(d, entry + 6)), {} };
            for (int r = 0; r < U16(d, entry + 4); ++r) {
                const qint64 range = qint64(U32(d, entry + 8)) + 32 * r;
                section.ranges.append({ I32(d, range), U16(d, range + 4) });
            }
            lesson.sections.append(section);
        }
        lessons->append(lesson);
    }
    return true;
}

} // namespace bookreader
