// Opens a 300 MB book in the book viewer's model and prints how long the
// load takes until the block headings are there, and how long the first
// batch of each heading takes when it is opened: one plain learning-computer
// book and one point-read-machine book enciphered with AES (type 12). The
// books are made here: a million text records, 100,000 voices with 250 MB of
// audio, 2,000 pages of 20 outlines. Target: the tree in under a second.
// Build in Release:
//   cmake --build build/release --target bench_bookviewer && build/release/bench/bench_bookviewer
// An optional argument names the key file (default: the test key file).
#include "bookgen/bookcipher.h"
#include "bookgen/bookdatatree.h"
#include "bookgen/generation.h"
#include "bookgen/keyfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>

namespace {

constexpr quint32 kTexts = 1000000;
constexpr quint32 kVoices = 100000;
constexpr qint64 kAudio = 250ll * 1024 * 1024;
constexpr quint32 kPages = 2000;
constexpr quint32 kOutlines = 20;

void U32(QByteArray &b, qint64 at, quint32 value)
{
    qToLittleEndian(value, b.data() + at);
}

// The book in memory; lead is the head record and address record of a
// point-read-machine book (0 bytes for a learning-computer book).
QByteArray MakeBook(bool pointRead, unsigned cipherType)
{
    const qint64 a = pointRead ? 596 : 0;
    const qint64 directory = a + 1280;
    const qint64 text = a + 2304;
    const qint64 textBytes = text + 16 + 32ll * kTexts;
    const qint64 voice = textBytes + 8ll * kTexts;
    const qint64 audio = voice + 20 + 32ll * kVoices;
    const qint64 vocabulary = audio + kAudio;
    const qint64 pages = vocabulary + 16;
    const qint64 pageSize = 64 + 128ll * kOutlines;
    const qint64 end = pages + 16 + 4ll * kPages + pageSize * kPages;
    QByteArray b((end + 1023) / 512 * 512, '\0');
    if (pointRead) {
        b.replace(0, 4, "head");
        b[104] = char(cipherType);
        U32(b, 340, quint32(a));
    }
    b.replace(a + 4, 4, QByteArray("HIF", 4));
    b.replace(directory + 4, 4, QByteArray("BIF", 4));
    U32(b, directory + 68, quint32(text));
    U32(b, directory + 80, quint32(voice));
    U32(b, directory + 92, quint32(vocabulary));
    U32(b, directory + 128, quint32(pages));
    U32(b, directory, ComputeBlockChecksum(b.constData() + directory, 256));

    b.replace(text + 4, 4, "text");
    U32(b, text + 12, kTexts);
    for (quint32 i = 0; i < kTexts; ++i) {
        const qint64 record = text + 16 + 32ll * i;
        const qint64 at = textBytes + 8ll * i;
        b.replace(at, 8, QByteArray::number(10000000 + i).right(8));
        U32(b, record, quint32(at));
        U32(b, record + 4, 8);
    }
    b.replace(voice + 4, 4, "voic");
    U32(b, voice + 16, kVoices);
    for (quint32 i = 0; i < kVoices; ++i) {
        const qint64 record = voice + 20 + 32ll * i;
        U32(b, record, quint32(audio + 2621ll * i));
        U32(b, record + 4, 2621);
        b.replace(record + 12, 3, "mp3");
    }
    b.replace(pages + 4, 4, "pags");
    U32(b, pages + 12, kPages);
    for (quint32 i = 0; i < kPages; ++i) {
        const qint64 page = pages + 16 + 4ll * kPages + pageSize * i;
        U32(b, pages + 16 + 4ll * i, quint32(page));
        b.replace(page, 4, "page");
        U32(b, page + 8, i + 1);
        U32(b, page + 28, kOutlines);
        U32(b, page + 52, 0xFFFFFFFF);
        for (quint32 j = 0; j < kOutlines; ++j) {
            const qint64 outline = page + 64 + 128ll * j;
            b.replace(outline, 4, "rect");
            U32(b, outline + 44, 0x00010001);
            U32(b, outline + 52, j + 1);
            U32(b, outline + 76, quint32(voice + 20 + 32ll * ((i * kOutlines + j) % kVoices)));
        }
    }
    U32(b, b.size() - 12, quint32(b.size()));
    return b;
}

struct Figure
{
    double loadMs = 0;
    double firstBatchesMs = 0;
    int headings = 0;
};

Figure Measure(const QString &path, const BookSectorKeys &keys)
{
    CBookDataTree tree;
    tree.SetKeyProvider([&keys](BookSectorKeys *out, QString *) {
        *out = keys;
        return true;
    });
    QElapsedTimer timer;
    timer.start();
    const QModelIndex root = tree.LoadBook(path);
    Figure figure;
    figure.loadMs = double(timer.nsecsElapsed()) / 1e6;
    figure.headings = tree.rowCount(root);
    timer.restart();
    for (int row = 0; row < tree.rowCount(root); ++row) {
        const QModelIndex heading = tree.index(row, 0, root);
        if (tree.canFetchMore(heading))
            tree.fetchMore(heading);
    }
    figure.firstBatchesMs = double(timer.nsecsElapsed()) / 1e6;
    return figure;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString keyPath = argc > 1
        ? QString::fromLocal8Bit(argv[1])
        : QStringLiteral(QUORVEL_SOURCE_DIR "/tests/data/keys/test-book-keys.ini");
    BookKeys keys;
    QString error;
    if (!LoadBookKeyFile(keyPath, &keys, &error) || !InitCipherLibrary()) {
        std::fprintf(stderr, "%s\n", qPrintable(error.isEmpty() ? "libgcrypt unusable" : error));
        return 1;
    }
    QTemporaryDir dir;
    const struct
    {
        const char *name;
        bool pointRead;
        unsigned cipherType;
    } books[] = { { "book.tia", false, 0 }, { "book.bin", true, 12 } };
    for (const auto &kind : books) {
        QByteArray bytes = MakeBook(kind.pointRead, kind.cipherType);
        if (kind.pointRead
            && !EncryptBookSectors(
                keys.sectors, kind.cipherType, bytes.data() + 512, std::size_t(bytes.size() - 512)))
            return 1;
        const QString path = dir.filePath(QString::fromLatin1(kind.name));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
        file.close();
        const qint64 size = bytes.size();
        bytes.clear();
        const Figure figure = Measure(path, keys.sectors);
        std::printf("%-9s %6.1f MB, cipher type %2u: tree of %d headings in %7.2f ms, first "
                    "batch of every heading in %7.2f ms\n",
            kind.name, double(size) / 1e6, kind.cipherType, figure.headings, figure.loadMs,
            figure.firstBatchesMs);
    }
    return 0;
}
