// Feeds arbitrary bytes to the book viewer's model as a book file an author
// opens: the load and every branch below it, up to a bound on the lines, with
// every line's text and roles read. Books that name a cipher type are
// deciphered with made-up keys that match no device.
#include "bookgen/bookdatatree.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

QByteArray Repeat(const char *seed, int length)
{
    QByteArray text;
    while (text.size() < length)
        text += seed;
    return text.left(length);
}

const BookSectorKeys &FuzzKeys()
{
    static const BookSectorKeys keys = [] {
        BookSectorKeys k;
        for (int i = 0; i < BookSectorKeys::kCount; ++i) {
            const QByteArray seed = "fuzz" + QByteArray::number(i);
            k.des[std::size_t(i)] = Repeat(seed, BookSectorKeys::kDesLength);
            k.aes[std::size_t(i)] = Repeat(seed, BookSectorKeys::kAesLength);
            k.idea[std::size_t(i)] = Repeat(seed, BookSectorKeys::kIdeaLength);
        }
        return k;
    }();
    return keys;
}

void Touch(const QAbstractItemModel &model, const QModelIndex &parent)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (model.parent(index) != parent)
            __builtin_trap();
        (void)index.data().toString().size();
        (void)index.data(CBookDataTree::ImageRole).toInt();
        Touch(model, index);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CBookDataTree tree;
    tree.SetKeyProvider([](BookSectorKeys *keys, QString *) {
        *keys = FuzzKeys();
        return true;
    });
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!buffer->open(QIODevice::ReadOnly))
        return 0;
    const QModelIndex root = tree.LoadBook(std::move(buffer), QStringLiteral("fuzz.bin"));
    if (!root.isValid() || tree.rowCount() != 1)
        __builtin_trap();
    tree.FetchAll(root, 20000);
    Touch(tree, {});
    return 0;
}
