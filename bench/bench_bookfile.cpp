// Writes books of tens of MiB through the book file with each cipher
// family, as a run does: a plain lead-in, appends, voice files appended
// whole (each of several write pieces), one append of more than a piece at
// once, and patches behind the pieces already on disk. Each book is checked
// against one enciphering pass over the same bytes; prints the time until
// the book is committed and its rate. The test of the book file keeps to a
// piece and a sector; these are the sizes of real books. Run by hand, in a
// Release build:
//
//   bench_bookfile [--voice-mb N]
#include "bookgen/bookcipher.h"
#include "bookgen/bookfile.h"
#include "bookgen/keyfile.h"
#include "helper_randombytes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kPrefix = 512;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 voiceMb = 11;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == u"--voice-mb")
            voiceMb = std::max<qint64>(1, args.at(++i).toLongLong());
    }
    BookKeys keys;
    QString error;
    if (!LoadBookKeyFile(
            QStringLiteral(QUORVEL_SOURCE_DIR "/tests/data/keys/test-book-keys.ini"), &keys, &error)
        || !InitCipherLibrary()) {
        std::fprintf(stderr, "no keys: %s\n", qPrintable(error));
        return 1;
    }
    QTemporaryDir dir;
    const QString voice = dir.filePath(QStringLiteral("voice.mp3"));
    const QByteArray voiceBytes = RandomBytes(voiceMb * kMiB + 333, 7);
    {
        QFile out(voice);
        if (!out.open(QIODevice::WriteOnly) || out.write(voiceBytes) != voiceBytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(voice));
            return 1;
        }
    }
    const QByteArray lead = RandomBytes(600, 1), head = RandomBytes(3 * kMiB + 17, 2),
                     tail = RandomBytes(9 * kMiB + 5, 3), patch = RandomBytes(1500, 4);
    const QString path = dir.filePath(QStringLiteral("book.part"));
    const struct
    {
        const char *name;
        unsigned type;
    } ciphers[] = { { "no cipher", 0 }, { "DES", 5 }, { "AES", 15 }, { "IDEA", 25 } };
    for (const auto &cipher : ciphers) {
        QElapsedTimer timer;
        timer.start();
        BookFile book;
        QByteArray plain = lead + head;
        bool ok = book.Open(path, dir.path()) && book.Append(lead)
            && book.SetSectorCipher(keys.sectors, cipher.type, kPrefix) && book.Append(head);
        for (int i = 0; ok && i < 3; ++i) {
            qint64 appended = 0;
            ok = book.AppendFile(voice, &appended);
            plain += voiceBytes;
        }
        ok = ok && book.Append(tail);
        plain += tail;
        for (const qint64 at : { qint64(4), kPrefix - 8, 5 * kMiB + 3, book.Size() - 700 }) {
            ok = ok && book.WriteAt(at, patch);
            plain.replace(at, patch.size(), patch);
        }
        ok = ok && book.Commit() && book.Close();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!ok) {
            std::fprintf(stderr, "%s: %s\n", cipher.name, qPrintable(book.ErrorString()));
            return 1;
        }
        plain.append(QByteArray(
            (kBookSectorSize - (plain.size() - kPrefix) % kBookSectorSize) % kBookSectorSize,
            '\0'));
        EncryptBookSectors(
            keys.sectors, cipher.type, plain.data() + kPrefix, std::size_t(plain.size() - kPrefix));
        if (readAll(path) != plain) {
            std::fprintf(stderr, "%s: the book differs from one enciphering pass\n", cipher.name);
            return 1;
        }
        std::printf("%-10s %6.1f MiB in %7.1f ms, %7.1f MiB/s\n", cipher.name,
            double(plain.size()) / kMiB, seconds * 1000, double(plain.size()) / kMiB / seconds);
    }
    return 0;
}
