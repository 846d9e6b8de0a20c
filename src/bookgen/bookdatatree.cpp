/*
 * Opens a finished book and presents it as a tree model whose lines are produced on demand.
 * LoadBook reads the head, picks the cipher type, obtains keys, wraps the device in a shared Book
 * and checks the frame before it hangs the block branches under one new top-level line. A branch
 * keeps a generator in its node; fetchMore runs it in batches and drops it when it reports the
 * end. Byte access goes through Book::Read, which serves deciphered chunks from a small cache.
 * Problems in the data appear as lines in the tree, so a damaged book still shows what could be
 * read.
 */
#include "bookgen/bookdatatree.h"

#include "base/helpers.h"
#include "bookgen/bookdatatree_p.h"
#include "bookgen/generation.h"
#include "platform/codec.h"
#include "platform/regularfile.h"
#include "ui/htmlconvert.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

constexpr qint64 kSector = 512;
// Deciphered pieces kept in memory: 64 KiB each, 4 MiB in all, enough for
// the record tables a branch walks.
constexpr qint64 kChunkSize = 64 * 1024;
constexpr std::size_t kChunksKept = 64;
// No single record or text read from a book is larger.
constexpr qint64 kLargestRead = 1024 * 1024;
// The number of lines fetchMore asks of a generator at a time. It is a target and not a hard
// limit, since one item may add several lines.
constexpr int kFetchBatch = 256;

bool IsEnciphering(unsigned cipherType)
{
    // Types 0, 1 and those above 31 are read as plain data, and LoadBook asks for no keys.
    return cipherType >= 2 && cipherType <= 31;
}

} // namespace

// ---- the opened book ----------------------------------------------------------

CBookDataTree::Book::Book(
    std::unique_ptr<QIODevice> device, unsigned cipherType, const BookSectorKeys *keys)
    : m_device(std::move(device))
    , m_size(m_device ? m_device->size() : 0)
    , m_cipherType(cipherType)
    , m_decipher(IsEnciphering(cipherType))
{
    // Sets how far Read may go. A plain file of 1300 bytes is readable to 1300; enciphered with
    // keys to 1024, the last whole sector; without keys to 512, the plain first sector. An
    // enciphered file of 300 bytes stays readable to 300.
    if (!m_decipher)
        m_readable = m_size;
    else if (!keys)
        m_readable = std::min(m_size, kSector);
    else
        m_readable = std::max(std::min(m_size, kSector), m_size / kSector * kSector);
    if (keys)
        m_keys = *keys;
}

// Returns the deciphered chunk with this index, or null if it lies past the readable part, cannot
// be read or cannot be deciphered. The pointer holds until the next call, which may reorder or
// drop entries.
const QByteArray *CBookDataTree::Book::Chunk(qint64 index)
{
    for (auto it = m_chunks.begin(); it != m_chunks.end(); ++it) {
        if (it->first == index) {
            // Moves the hit to the back and keeps the order of the rest, so the front is the entry
            // unused for longest: a hit on b turns a, b, c, d into a, c, d, b.
            if (std::next(it) != m_chunks.end())
                std::rotate(it, std::next(it), m_chunks.end());
            return &m_chunks.back().second;
        }
    }
    const qint64 start = index * kChunkSize;
    // The last chunk may be shorter; an index past the readable part gives a length of 0 or less
    // and is refused.
    const qint64 length = std::min(kChunkSize, m_readable - start);
    if (length <= 0 || !m_device->seek(start))
        return nullptr;
    QByteArray bytes(length, '\0');
    if (m_device->read(bytes.data(), length) != length)
        return nullptr;
    // The first sector of every book is plain: the head record of a
    // point-read-machine book, the standard header of a learning-computer
    // book (whose type is 0 anyway).
    const qint64 plain = std::max<qint64>(0, std::min(length, kSector - start));
    // Chunk 0 is deciphered from byte 512 on, later chunks from their first byte. The chunk size
    // is a multiple of 512 and the constructor cut the readable part to whole sectors, so the
    // cipher gets complete sectors. A failed chunk is not cached.
    if (m_decipher && length > plain
        && !DecryptBookSectors(
            m_keys, m_cipherType, bytes.data() + plain, std::size_t(length - plain)))
        return nullptr;
    if (m_chunks.size() >= kChunksKept)
        m_chunks.erase(m_chunks.begin());
    m_chunks.emplace_back(index, std::move(bytes));
    return &m_chunks.back().second;
}

// Collects a range that may cross chunks. Offset 65000 with length 1000 takes 536 bytes from chunk
// 0 and 464 from chunk 1. *out is set on success alone.
bool CBookDataTree::Book::Read(qint64 offset, qint64 length, QByteArray *out)
{
    if (!m_device || !Fits(offset, length) || length > kLargestRead)
        return false;
    QByteArray bytes(length, '\0');
    qint64 done = 0;
    while (done < length) {
        const qint64 at = offset + done;
        const QByteArray *chunk = Chunk(at / kChunkSize);
        const qint64 inChunk = at % kChunkSize;
        // A start behind the end of a short chunk has to fail here, or the amount taken below
        // would not be positive and the loop would not advance.
        if (!chunk || inChunk >= chunk->size())
            return false;
        const qint64 take = std::min(length - done, qint64(chunk->size()) - inChunk);
        std::memcpy(bytes.data() + done, chunk->constData() + inChunk, std::size_t(take));
        done += take;
    }
    *out = std::move(bytes);
    return true;
}

qint64 CBookDataTree::Book::FittingCount(qint64 base, qint64 recordSize, qint64 count) const
{
    if (count <= 0 || recordSize <= 0 || base < 0 || base > m_readable)
        return 0;
    // Limits a claimed record count to what the file can hold: 24 readable bytes behind base and
    // records of 10 bytes give 2. Dividing avoids the overflow that count * recordSize could cause
    // with a damaged count.
    return std::min(count, (m_readable - base) / recordSize);
}

// ---- lines ---------------------------------------------------------------------

namespace booktree {

// The text is shown as markup, so callers must escape foreign text first. Parent and row are left
// for the code that inserts the node.
NodePtr MakeLine(const QString &text, int image, int selectedImage, LineGenerator more)
{
    auto node = std::make_unique<Node>();
    node->text = text;
    node->image = image;
    node->selectedImage = selectedImage;
    node->more = std::move(more);
    return node;
}

// Like the text of MakeLine, `what` goes in unescaped; LoadBook escapes the key error before
// passing it.
NodePtr Damaged(const QString &what)
{
    NodePtr node = MakeLine(QStringLiteral("<font color=red>数据错误</font>:") + what);
    node->damaged = true;
    return node;
}

LineGenerator Sequence(qint64 count, std::function<void(qint64 i, Lines &out)> each,
    std::function<void(Lines &out)> after)
{
    // The place in the sequence lives inside the returned function, so each call goes on where the
    // last one stopped. With 600 items of one line and a budget of 256 the calls give 256, 256 and
    // 88 lines.
    qint64 next = 0;
    return [next, count, each = std::move(each), after = std::move(after)](
               Lines &out, int budget) mutable {
        // A budget below 1 counts as 1, which guarantees progress. The limit is tested between
        // items, so an item with several lines is never split.
        const std::size_t stop = out.size() + std::size_t(std::max(budget, 1));
        while (next < count && out.size() < stop)
            each(next++, out);
        if (next < count)
            return true;
        // The closing lines come in the same call that finishes the last item, even if they exceed
        // the budget.
        if (after)
            after(out);
        return false;
    };
}

} // namespace booktree

// ---- tutoring texts --------------------------------------------------------------

namespace {

enum class TutorMarker { None, Align, Link, Close };

// The marker at k: FF FF 84 80 (alignment, a 16-byte record behind it),
// FF FF 85 80 (link, 20 bytes), FF FE 84 80 and FF FE 85 80 (closing).
TutorMarker MarkerAt(const QByteArray &b, qsizetype k)
{
    // A marker needs four bytes; a shorter remainder is judged by isCutMarkerStart. 0xFF is no
    // valid byte of a cp936 character, so a marker cannot be confused with text.
    if (k + 3 >= b.size() || uchar(b[k]) != 0xFF || uchar(b[k + 3]) != 0x80)
        return TutorMarker::None;
    const uchar second = uchar(b[k + 1]);
    const uchar third = uchar(b[k + 2]);
    if (third != 0x84 && third != 0x85)
        return TutorMarker::None;
    if (second == 0xFE)
        return TutorMarker::Close;
    if (second != 0xFF)
        return TutorMarker::None;
    return third == 0x84 ? TutorMarker::Align : TutorMarker::Link;
}

// The first bytes of a marker (FF, then FF or FE, then 84 or 85) standing at
// the very end of the text, too short to be one.
bool isCutMarkerStart(const QByteArray &b, qsizetype k)
{
    // Compares just the bytes that are left: a lone FF or FF FE 85 at the end counts as a cut
    // marker, FF 41 does not. The caller guarantees that k lies inside the text.
    const qsizetype left = b.size() - k;
    if (left >= 4 || uchar(b[k]) != 0xFF)
        return false;
    if (left >= 2 && uchar(b[k + 1]) != 0xFF && uchar(b[k + 1]) != 0xFE)
        return false;
    return left < 3 || uchar(b[k + 2]) == 0x84 || uchar(b[k + 2]) == 0x85;
}

// Walks a tutoring text: plain runs go to `text`, markers to `marker` (with
// the record behind them); a marker whose record is cut off ends the walk
// with `cut`.
template <typename Text, typename Marker, typename Cut>
void WalkTutorText(const QByteArray &b, Text text, Marker marker, Cut cut)
{
    // Text is gathered into runs and handed over whole, because cp936 characters may take two
    // bytes and could not be decoded byte by byte.
    QByteArray run;
    qsizetype k = 0;
    while (k < b.size()) {
        const TutorMarker kind = MarkerAt(b, k);
        if (kind == TutorMarker::None) {
            // The text ends at its first zero byte; zeros inside the marker
            // records are skipped with them. The start of a marker that the
            // end of the text cuts off is no text either.
            if (b[k] == '\0' || isCutMarkerStart(b, k))
                break;
            run.append(b[k++]);
            continue;
        }
        const qsizetype record = kind == TutorMarker::Align ? 16
            : kind == TutorMarker::Link                     ? 20
                                                            : 0;
        // The marker and its record must fit: an alignment needs 4 + 16 = 20 bytes from k.
        // Otherwise the text so far is delivered first, then the cut is reported.
        if (k + 4 + record > b.size()) {
            text(run);
            cut();
            return;
        }
        // Delivers the text before the marker, which keeps the output in order, and empties the
        // run for what follows. The run may be empty when markers follow each other.
        text(std::exchange(run, {}));
        marker(kind, b.mid(k + 4, record));
        k += 4 + record;
    }
    // Delivers the last run, both at the plain end and after the break above.
    text(run);
}

qint32 I32At(const QByteArray &b, qsizetype offset)
{
    return offset + 4 <= b.size() ? qFromLittleEndian<qint32>(b.constData() + offset) : 0;
}

} // namespace

QString CBookDataTree::CleanTutorText(const QByteArray &shown)
{
    // Texts of up to four bytes are not searched for markers; they are cut at the first zero byte.
    if (shown.size() <= 4)
        return cp936::decode(booktree::UpToZero(shown));
    QString result;
    // Markers and a cut-off record leave no trace here, while RenderTutorText shows alignments,
    // links and the error.
    WalkTutorText(
        shown, [&](const QByteArray &run) { result += cp936::decode(run); },
        [](TutorMarker, const QByteArray &) {}, [] {});
    return result;
}

QString CBookDataTree::RenderTutorText(const QByteArray &shown)
{
    QString result;
    WalkTutorText(
        shown, [&](const QByteArray &run) { result += HtmlEscape(cp936::decode(run)); },
        [&](TutorMarker kind, const QByteArray &record) {
            if (kind == TutorMarker::Align) {
                result += QStringLiteral("<font color=gray>排版=%1</font>").arg(I32At(record, 0));
            } else if (kind == TutorMarker::Link) {
                // The link id is the second word of the record and fills both %1 places; the first
                // word is shown as the link number in %2.
                const qint32 id = I32At(record, 4);
                result += QStringLiteral("<a msg='%1'>(连接=%2;id=%1)</a>")
                              .arg(id)
                              .arg(I32At(record, 0));
            }
        },
        [&] { result += QStringLiteral("<font color=red>数据错误</font>"); });
    return result;
}

// ---- the model -------------------------------------------------------------------

using namespace booktree;

CBookDataTree::CBookDataTree(QObject *parent)
    : QAbstractItemModel(parent)
    , m_root(std::make_unique<Node>())
{ }

CBookDataTree::~CBookDataTree() = default;

// An invalid index stands for the hidden root. The raw pointer in an index stays good while the
// children vector grows, since the nodes are held by unique_ptr and do not move.
CBookDataTree::Node *CBookDataTree::nodeOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : m_root.get();
}

// Relies on node->row matching the node's place among its siblings, which addRoot, fetchMore and
// the add helper in LoadBook set on insertion.
QModelIndex CBookDataTree::indexOf(Node *node) const
{
    return node == m_root.get() ? QModelIndex() : createIndex(node->row, 0, node);
}

QModelIndex CBookDataTree::index(int row, int column, const QModelIndex &parent) const
{
    const Node *node = nodeOf(parent);
    if (column != 0 || row < 0 || std::size_t(row) >= node->children.size())
        return {};
    return createIndex(row, 0, node->children[std::size_t(row)].get());
}

QModelIndex CBookDataTree::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return indexOf(nodeOf(child)->parent);
}

int CBookDataTree::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    // Counts the lines fetched so far, not those a generator still has to deliver.
    return int(nodeOf(parent)->children.size());
}

int CBookDataTree::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant CBookDataTree::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Node *node = nodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
        return node->text;
    case ImageRole:
        return node->image;
    case SelectedImageRole:
        return node->selectedImage;
    case DamagedRole:
        return node->damaged;
    default:
        return {};
    }
}

bool CBookDataTree::hasChildren(const QModelIndex &parent) const
{
    const Node *node = nodeOf(parent);
    // A pending generator counts as children, so a view offers to expand a branch before its first
    // line exists.
    return !node->children.empty() || bool(node->more);
}

bool CBookDataTree::canFetchMore(const QModelIndex &parent) const
{
    return bool(nodeOf(parent)->more);
}

void CBookDataTree::fetchMore(const QModelIndex &parent)
{
    Node *node = nodeOf(parent);
    if (!node->more)
        return;
    // The lines are made in a local list first, because beginInsertRows must be told their number
    // before the tree changes.
    Lines lines;
    const bool more = node->more(lines, kFetchBatch);
    // Dropping the generator is what ends canFetchMore, and it frees whatever the generator holds.
    if (!more)
        node->more = nullptr;
    if (lines.empty()) {
        if (!more) {
            // The branch turned out empty: the views drop its expander.
            Q_EMIT layoutAboutToBeChanged();
            Q_EMIT layoutChanged();
        }
        // An empty batch with more to come inserts nothing and keeps the generator, so the next
        // call goes on from there.
        return;
    }
    const int first = int(node->children.size());
    beginInsertRows(parent, first, first + int(lines.size()) - 1);
    for (NodePtr &line : lines) {
        line->parent = node;
        line->row = int(node->children.size());
        node->children.push_back(std::move(line));
    }
    endInsertRows();
}

int CBookDataTree::FetchAll(const QModelIndex &index, int maxLines)
{
    int added = 0;
    // Walks depth first with its own stack instead of recursion. The result counts newly fetched
    // lines; lines already present are walked but not counted.
    std::vector<Node *> pending { nodeOf(index) };
    while (!pending.empty() && added < maxLines) {
        Node *node = pending.back();
        pending.pop_back();
        // The limit is tested between batches, so the result can pass maxLines: a limit of 1 may
        // still bring in a full batch.
        while (node->more && added < maxLines) {
            const std::size_t before = node->children.size();
            fetchMore(indexOf(node));
            added += int(node->children.size() - before);
        }
        // Pushed in reverse, so the first child is taken first and the branches are fetched in
        // reading order.
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            pending.push_back(it->get());
    }
    return added;
}

// Takes over a finished line as a new top-level row. Children already attached need no signals of
// their own, as they enter the model together with it.
QModelIndex CBookDataTree::addRoot(std::unique_ptr<Node> root)
{
    const int row = int(m_root->children.size());
    beginInsertRows({}, row, row);
    root->parent = m_root.get();
    root->row = row;
    m_root->children.push_back(std::move(root));
    endInsertRows();
    return index(row, 0);
}

QModelIndex CBookDataTree::LoadBook(const QString &path)
{
    // Only regular files: opening a pipe or a device could wait for ever.
    auto file = std::make_unique<RegularFile>(path);
    // The order of the two tests matters: isFile is asked first, and open is skipped when it says
    // no.
    if (!QFileInfo(path).isFile() || !file->open(QIODevice::ReadOnly)) {
        return addRoot(
            MakeLine(QStringLiteral("加载失败:") + HtmlEscape(GetFileNameOfPath(path, true)),
                kNoImage, kNoImage));
    }
    return LoadBook(std::move(file), GetFileNameOfPath(path, true));
}

namespace {

std::uint32_t U32(const QByteArray &b, qsizetype offset)
{
    return offset >= 0 && offset + 4 <= b.size()
        ? qFromLittleEndian<quint32>(b.constData() + offset)
        : 0;
}

// A book's own checks of its frame, so that a damaged or wrongly deciphered
// book says so before its blocks are shown.
QString CheckFrame(CBookDataTree::Book &book, const QByteArray &directory, qint64 directoryAt)
{
    QByteArray header;
    const qint64 a = book.info.lStandardHeader;
    // Read deciphers on the way, so a wrong key shows up here as a wrong tag. The comparison takes
    // four bytes, the closing zero included. An empty result means the frame is in order.
    if (!book.Read(a, 16, &header) || header.mid(4, 4) != QByteArray("HIF", 4))
        return QStringLiteral("标准头(0x%1)不对").arg(a, 0, 16);
    if (directory.mid(4, 4) != QByteArray("BIF", 4))
        return QStringLiteral("块地址表(0x%1)不对").arg(directoryAt, 0, 16);
    return {};
}

} // namespace

QModelIndex CBookDataTree::LoadBook(std::unique_ptr<QIODevice> device, const QString &name)
{
    NodePtr root = MakeLine(HtmlEscape(name), kNoImage, kNoImage);
    // Book needs a size and seeks to arbitrary places, which a sequential device does not offer.
    if (!device || !device->isOpen() || device->isSequential()) {
        root->text = QStringLiteral("加载失败:") + HtmlEscape(name);
        return addRoot(std::move(root));
    }
    QByteArray head;
    // Read directly from the device, before Book exists, because the cipher type that Book needs
    // is stored in this plain first sector.
    if (device->seek(0))
        head = device->read(512);
    const bool hasHead = head.size() >= 4 && qstrnicmp(head.constData(), "head", 4) == 0;
    const unsigned cipherType = hasHead && head.size() > 104 ? uchar(head[104]) : 0;

    BookSectorKeys keys;
    QString keyError;
    // A plain book counts as having its keys, so the provider is asked for enciphered types alone.
    bool haveKeys = !IsEnciphering(cipherType);
    if (!haveKeys) {
        if (m_keyProvider)
            haveKeys = m_keyProvider(&keys, &keyError);
        else
            keyError = QStringLiteral("没有书本密钥");
    }
    // The device belongs to Book from here on. Shared ownership lets generators keep it open after
    // this function has returned.
    auto book = std::make_shared<Book>(std::move(device), cipherType, haveKeys ? &keys : nullptr);
    book->info.lStandardHeader = hasHead ? U32(head, 340) : 0;

    // Links a line under the root, which is not in the model yet, so no row signals are needed. A
    // null line is skipped.
    auto add = [&root](NodePtr line) {
        if (!line)
            return;
        line->parent = root.get();
        line->row = int(root->children.size());
        root->children.push_back(std::move(line));
    };

    if (hasHead && head.size() < 512) {
        add(Damaged(QStringLiteral("书本头不完整(文件只有%1字节)").arg(head.size())));
        return addRoot(std::move(root));
    }
    add(ShowHeadRecord(book, head));
    // Comes after the head record on purpose: that one lies in the plain sector and can be shown
    // without keys, while all further blocks cannot.
    if (!haveKeys) {
        add(Damaged(
            QStringLiteral("无法解密(加密类型%1):%2").arg(cipherType).arg(HtmlEscape(keyError))));
        return addRoot(std::move(root));
    }
    // The directory follows the 256-byte header and the 1024-byte information block. Widening to
    // 64 bits first keeps a damaged, huge header position from wrapping round to a valid one.
    const qint64 directoryAt = qint64(book->info.lStandardHeader) + 1280;
    QByteArray directory;
    if (!book->Read(directoryAt, 1024, &directory)) {
        add(Damaged(QStringLiteral("块地址表(0x%1)超出文件(文件大小%2字节)")
                        .arg(directoryAt, 0, 16)
                        .arg(book->FileSize())));
        return addRoot(std::move(root));
    }
    if (const QString wrong = CheckFrame(*book, directory, directoryAt); !wrong.isEmpty()) {
        add(Damaged(
            wrong + QStringLiteral(":书本已损坏，或者加密类型(%1)与密钥不对").arg(cipherType)));
        return addRoot(std::move(root));
    }
    // A wrong checksum just adds a warning line and loading goes on, unlike the checks above,
    // which end it.
    if (ComputeBlockChecksum(directory.constData(), 256) != U32(directory, 0))
        add(Damaged(QStringLiteral("块地址表校验和不对")));
    // Entry i holds its position at 20 + 12 * i: text is entry 4 at 68, pages entry 9 at 128,
    // special data entry 14 at 188. These must be set before the Show calls below, which receive
    // nothing but the book.
    book->info.lText = U32(directory, 68);
    book->info.lVoice = U32(directory, 80);
    book->info.lVocabulary = U32(directory, 92);
    book->info.lPages = U32(directory, 128);
    book->info.lSpecial = U32(directory, 188);

    add(ShowBlockDirectory(book));
    add(ShowTextBlock(book));
    add(ShowVoiceBlock(book));
    add(ShowVocabularyBlock(book));
    add(ShowSpecialDataBlock(book));
    add(ShowOldPageInfo(book));
    add(ShowOldVocabulary(book));
    add(ShowPageInfo(book));
    return addRoot(std::move(root));
}
