// What saving the book's grid compensation costs in an ini file at the size
// limit of ini files (64 MB): a file so close to it that the first record
// still fits and the second does not. The save is refused and the file left
// as it was; the save of the same records into a file of half that size is
// taken. Prints the time of each, the median of several rounds. Run by hand,
// in a Release build:
//
//   bench_gridcompensation [--rounds R]
#include "pageview/gridcompensationsave.h"
#include "pageview/pagegrid.h"
#include "platform/codec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr qint64 kLimit = 64 * 1024 * 1024;

// An ini file of size bytes with an empty compensation section.
QByteArray iniOfSize(qint64 size)
{
    QByteArray bytes = cp936::encode(QStringLiteral("[网格补偿]\r\n[其他]\r\nk="));
    bytes += QByteArray(size - bytes.size() - 2, 'x');
    bytes += "\r\n";
    return bytes;
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == u"--rounds")
            rounds = std::max(1, args.at(++i).toInt());
    }
    GridCompensation records;
    records.offsets = { -3, 7 };
    records.fineTune = { 2, -1 };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("网格设定.ini"));
    struct Case
    {
        const char *name;
        qint64 size;
        bool saved;
    };
    for (const Case &c :
        { Case { "a file 50 bytes short of the limit: refused", kLimit - 50, false },
            Case { "a file of half the limit: saved", kLimit / 2, true } }) {
        const QByteArray bytes = iniOfSize(c.size);
        std::vector<double> times;
        for (int round = 0; round < rounds; ++round) {
            if (!writeAll(path, bytes)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            QString error;
            QElapsedTimer timer;
            timer.start();
            const bool saved = SaveGridCompensation(path, records, &error);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (saved != c.saved || (!saved && readAll(path) != bytes)) {
                std::fprintf(stderr, "%s: the save went wrong (%s)\n", c.name, qPrintable(error));
                return 1;
            }
        }
        std::printf("%-45s median %8.1f ms, worst %8.1f ms\n", c.name, median(times),
            *std::max_element(times.begin(), times.end()));
    }
    return 0;
}
