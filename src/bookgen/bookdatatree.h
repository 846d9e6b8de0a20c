#pragma once

// The book viewer's model: a generated book data file shown as a tree of
// HTML lines, one branch per block, so that an author can check what a
// generation run wrote. Each load adds a root behind the earlier ones.
//
// The file is outside input: every length, count and offset read from it is
// checked against the file before it is used, texts from the file are
// escaped before they go into a line, and a record that does not fit shows
// as a red "数据错误" line where it was expected. Branches are read when they
// are first fetched (QAbstractItemModel::fetchMore), in batches, so a book of
// any size shows its block headings at once and nothing is read twice.

#include "bookgen/bookcipher.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;

// The block positions a load takes from the head record and the directory;
// every dumper reads from them.
struct BookLoadInfo
{
    std::uint32_t lStandardHeader = 0; // head record +340; 0 without head record
    std::uint32_t lText = 0; // directory "text"
    std::uint32_t lVoice = 0; // "voic"
    std::uint32_t lVocabulary = 0; // "voca"
    std::uint32_t lPages = 0; // "pags"
    std::uint32_t lSpecial = 0; // "spd"
    std::uint32_t lOldPageInfo = 0; // address record +16; 0 without head record
    std::uint32_t lOldVocabulary = 0; // address record +24
};

class CBookDataTree : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Role {
        // Index into the viewer's image strip; -1 and 65534 show no picture.
        ImageRole = Qt::UserRole + 1,
        SelectedImageRole,
        // True on the lines that report damaged data.
        DamagedRole,
    };

    // Hands out the sector keys for a book enciphered with a cipher type
    // 2..31; false with a text for the user when there are none.
    using KeyProvider = std::function<bool(BookSectorKeys *keys, QString *error)>;

    explicit CBookDataTree(QObject *parent = nullptr);
    ~CBookDataTree() override;

    void SetKeyProvider(KeyProvider provider) { m_keyProvider = std::move(provider); }

    // Loads one book under a new root and returns that root. A file that
    // cannot be opened gives the single root "加载失败:<name>".
    QModelIndex LoadBook(const QString &path);
    // The same from an open device (the model takes it over); name is what
    // the root shows.
    QModelIndex LoadBook(std::unique_ptr<QIODevice> device, const QString &name);

    // Reads every branch below index (the whole tree for an invalid index),
    // stopping after maxLines new lines; returns the lines added. For tests
    // and checks; the view fetches as the author expands.
    int FetchAll(const QModelIndex &index = {}, int maxLines = 1000000);

    // The text of a tutoring text with its alignment and link markers
    // dropped (texts of at most 4 bytes unchanged), as plain text.
    static QString CleanTutorText(const QByteArray &text);
    // The tutoring text as a line shows it in the text block: alignment and
    // link markers rendered, the rest escaped.
    static QString RenderTutorText(const QByteArray &text);

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    struct Node;
    class Book;

private:
    Node *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOf(Node *node) const;
    QModelIndex addRoot(std::unique_ptr<Node> root);

    std::unique_ptr<Node> m_root; // invisible; its children are the loads
    KeyProvider m_keyProvider;
};
