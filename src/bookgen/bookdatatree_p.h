#pragma once

// Inside the book viewer's model: the tree nodes, the checked reader of one
// opened book and the dumpers that turn its blocks into lines.

#include "bookgen/bookdatatree.h"

#include <QIODevice>

#include <utility>

// Appends the next lines of a branch, about `budget` of them; true while
// more remain.
using LineGenerator
    = std::function<bool(std::vector<std::unique_ptr<CBookDataTree::Node>> &out, int budget)>;

struct CBookDataTree::Node
{
    QString text;
    int image = -1;
    int selectedImage = 1;
    bool damaged = false;
    Node *parent = nullptr;
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;
    LineGenerator more; // empty once every child is known
};

// One opened book. Reads go through whole 512-byte sectors counted from the
// start of the file; every sector behind the first is deciphered with the
// book's own cipher type. A range that does not lie wholly inside what can
// be read is refused, never clipped.
class CBookDataTree::Book
{
public:
    Book(std::unique_ptr<QIODevice> device, unsigned cipherType, const BookSectorKeys *keys);

    qint64 FileSize() const { return m_size; }
    // How far reading reaches: the whole file for a plain book, the whole
    // sectors of an enciphered one, only the plain first sector when its
    // keys are missing.
    qint64 Readable() const { return m_readable; }
    bool Fits(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset <= m_readable && length <= m_readable - offset;
    }
    // The bytes of [offset, offset + length); false (out untouched) when the
    // range does not fit or cannot be read or deciphered.
    bool Read(qint64 offset, qint64 length, QByteArray *out);
    // How many of count records of recordSize bytes from base fit.
    qint64 FittingCount(qint64 base, qint64 recordSize, qint64 count) const;

    unsigned CipherType() const { return m_cipherType; }

    BookLoadInfo info;

private:
    const QByteArray *Chunk(qint64 index);

    std::unique_ptr<QIODevice> m_device;
    qint64 m_size = 0;
    qint64 m_readable = 0;
    unsigned m_cipherType = 0;
    bool m_decipher = false;
    BookSectorKeys m_keys;
    std::vector<std::pair<qint64, QByteArray>> m_chunks; // most recently used last
};

namespace booktree {

using Node = CBookDataTree::Node;
using NodePtr = std::unique_ptr<Node>;
using Lines = std::vector<NodePtr>;
using BookPtr = std::shared_ptr<CBookDataTree::Book>;

// Item images of the lines.
inline constexpr int kNoImage = 65534;

// The bytes of a text up to its first zero byte.
inline QByteArray UpToZero(const QByteArray &bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

NodePtr MakeLine(
    const QString &text, int image = -1, int selectedImage = 1, LineGenerator more = {});
// The red line that marks damaged data: "数据错误:" and what is wrong.
NodePtr Damaged(const QString &what);
// Lines for i in [0, count), each index giving any number of lines; after
// the last index, `after` adds the closing lines.
LineGenerator Sequence(qint64 count, std::function<void(qint64 i, Lines &out)> each,
    std::function<void(Lines &out)> after = {});

// The dumpers: each returns its heading line (null when it shows nothing).
// ShowHeadRecord also fills the two old-book positions of book->info.
NodePtr ShowHeadRecord(const BookPtr &book, const QByteArray &head);
NodePtr ShowBlockDirectory(const BookPtr &book);
NodePtr ShowTextBlock(const BookPtr &book);
NodePtr ShowVoiceBlock(const BookPtr &book);
NodePtr ShowVocabularyBlock(const BookPtr &book);
NodePtr ShowSpecialDataBlock(const BookPtr &book);
NodePtr ShowOldPageInfo(const BookPtr &book);
NodePtr ShowOldVocabulary(const BookPtr &book);
NodePtr ShowPageInfo(const BookPtr &book);

} // namespace booktree
