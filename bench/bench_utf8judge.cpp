// How often the UTF-8 judge of script files errs on real text: every line
// of a cell list is put in a script row as its text cell (as the example's
// script holds a word), every file of a text folder is judged whole, and
// the program says how many were taken for UTF-8 (or not, for UTF-8 text).
//
//   bench_utf8judge cells FILE...   one cell per line (LF), empty lines skipped
//   bench_utf8judge texts FOLDER... every file of the folder, empty ones skipped
//   bench_utf8judge show FILE...    the cells of FILE taken for UTF-8
//   bench_utf8judge files FILE...   each file whole: "utf-8" or "gbk"
//
// The inputs are real Chinese text of some source in UTF-8, converted to
// GBK and GB18030 with iconv; none is kept in the repository.
#include "platform/codec.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray scriptLine(const QByteArray &cell)
{
    return "1\t\t" + cell + "\t\t\t\t\t\t\r\n";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s cells|texts|show|files PATH...\n", argv[0]);
        return 2;
    }
    const QByteArray mode = argv[1];
    for (int a = 2; a < argc; ++a) {
        const QString path = QString::fromLocal8Bit(argv[a]);
        qsizetype judged = 0;
        qsizetype utf8 = 0;
        if (mode == "files") {
            std::printf("%s %s\n", cp936::isUtf8Text(readAll(path)) ? "utf-8" : "gbk", argv[a]);
            continue;
        }
        if (mode == "texts") {
            const QStringList names = QDir(path).entryList(QDir::Files, QDir::Name);
            for (const QString &name : names) {
                const QByteArray bytes = readAll(QDir(path).filePath(name));
                if (bytes.isEmpty())
                    continue;
                ++judged;
                utf8 += cp936::isUtf8Text(bytes) ? 1 : 0;
            }
        } else {
            for (const QByteArray &cell : readAll(path).split('\n')) {
                if (cell.isEmpty())
                    continue;
                ++judged;
                if (!cp936::isUtf8Text(scriptLine(cell)))
                    continue;
                ++utf8;
                if (mode == "show")
                    std::printf("%s\n", cell.toHex(' ').constData());
            }
        }
        std::printf(
            "%s: %lld judged, %lld taken for UTF-8\n", argv[a], qlonglong(judged), qlonglong(utf8));
    }
    return 0;
}
