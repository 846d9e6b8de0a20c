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
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <cstdint>
#include <cstring>

namespace bookreader {

inline QString TestKeyFilePath()
{
    return QStringLiteral(QUORVEL_TEST_DATA "/keys/test-book-keys.ini");
}

inline BookKeys TestKeys()
{
    BookKeys keys;
    QString error;
    LoadBookKeyFile(TestKeyFilePath(), &keys, &error);
    return keys;
}

inline std::uint32_t U32(const QByteArray &bytes, qint64 offset)
{
    if (offset < 0 || offset + 4 > bytes.size())
        return 0xDEADBEEF;
    return qFromLittleEndian<std::uint32_t>(bytes.constData() + offset);
}

inline std::int32_t I32(const QByteArray &bytes, qint64 offset)
{
    return std::int32_t(U32(bytes, offset));
}

inline std::uint16_t U16(const QByteArray &bytes, qint64 offset)
{
    if (offset < 0 || offset + 2 > bytes.size())
        return 0xBEEF;
    return qFromLittleEndian<std::uint16_t>(bytes.constData() + offset);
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
    return problems;
}

} // namespace bookreader
