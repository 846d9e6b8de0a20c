#pragma once

// A small project in a temporary folder for the block writers: script rows,
// media files, a temporary book file and a reporter that keeps every line.

#include "bookgen/generation.h"
#include "platform/codec.h"
#include "script/scriptlist.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>
#include <QtEndian>

#include <atomic>
#include <functional>
#include <memory>

class KeepingReporter : public GenerationReporter
{
public:
    void Log(const QString &text, int step) override { lines.append({ text, step }); }
    void SetStatusText(const QString &text) override
    {
        status = text;
        if (onStatus)
            onStatus(text);
    }
    void SetJobStatus(const QString &) override { }

    bool Has(const QString &text, int step) const { return lines.contains({ text, step }); }
    int Count(int step) const
    {
        int n = 0;
        for (const auto &line : lines)
            n += line.second == step ? 1 : 0;
        return n;
    }

    QList<QPair<QString, int>> lines;
    QString status;
    // Lets a test act in the middle of a writer's pass, e.g. press Cancel.
    std::function<void(const QString &)> onStatus;
};

class BlockFixture
{
public:
    BlockFixture()
    {
        folder = dir.path() + u'/';
        snapshot.projectFolder = folder;
        snapshot.bookInfo.nDevice = 3;
        script = std::make_shared<CScriptList>();
        script->SetProjectFolder(folder);
        snapshot.script = script;
        QDir().mkpath(folder + QStringLiteral("tmp"));
        file.Open(folder + QStringLiteral("tmp/临时书本.tin"), folder);
        ctx = std::make_unique<GenerationContext>(
            GenerationContext { snapshot, file, positions, report, stop, 0, {} });
    }

    // Rows of cells, from column 0 on.
    void SetRows(const QList<QStringList> &rows)
    {
        QList<ScriptRow> list;
        for (const QStringList &cells : rows) {
            ScriptRow row;
            for (int i = 0; i < cells.size() && i < SCRIPT_COLUMN_COUNT; ++i)
                row.cells[std::size_t(i)] = cells.at(i);
            list.append(row);
        }
        script->SetRows(list);
        script->EnableCountCache();
        // The run indexes the sections of a script that no longer changes.
        ctx->sections = nullptr;
    }

    // A file of the project (folders made as needed).
    QString Put(const QString &relative, const QByteArray &bytes)
    {
        const QString path = folder + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    QString PutImage(const QString &relative, int width, int height, const char *format)
    {
        QDir().mkpath(QFileInfo(folder + relative).path());
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::red);
        if (!image.save(folder + relative, format))
            qFatal("cannot save %s", qPrintable(relative));
        return folder + relative;
    }

    // Fills the book file up to `size` bytes, so a block starts inside a book.
    void Pad(int size) { file.Append(QByteArray(size - int(file.End()), '\x5A')); }

    QByteArray Bytes(qint64 offset, qint64 size)
    {
        QByteArray bytes;
        file.ReadAt(offset, size, &bytes);
        return bytes;
    }
    quint32 U32(qint64 offset) { return qFromLittleEndian<quint32>(Bytes(offset, 4).constData()); }
    quint16 U16(qint64 offset) { return qFromLittleEndian<quint16>(Bytes(offset, 2).constData()); }
    qint16 I16(qint64 offset) { return qint16(U16(offset)); }

    // True when the words 1 .. words-1 of the record at offset add up to
    // word 0.
    bool ChecksumHolds(qint64 offset, int words)
    {
        quint32 sum = 0;
        for (int i = 1; i < words; ++i)
            sum += U32(offset + 4 * i);
        return sum == U32(offset);
    }

    bool TmpHolds(const QString &name) const { return QFile::exists(folder + "tmp/" + name); }

    QTemporaryDir dir;
    QString folder;
    GenerationSnapshot snapshot;
    std::shared_ptr<CScriptList> script;
    BookFile file;
    BlockPositions positions;
    KeepingReporter report;
    std::atomic_bool stop { false };
    std::unique_ptr<GenerationContext> ctx;
};

// Bytes of an ID3v2 tag of `total` bytes (header included).
inline QByteArray Id3Tag(int total)
{
    const int size = total - 10;
    QByteArray tag("ID3\x03\x00\x00", 6);
    for (int shift : { 21, 14, 7, 0 })
        tag.append(char((size >> shift) & 0x7F));
    return tag + QByteArray(size, '\0');
}

// Three MPEG-1 Layer III frames (128 kbit/s, 44100 Hz, 417 bytes each).
inline QByteArray Mp3Frames()
{
    QByteArray frame("\xFF\xFB\x90\x00", 4);
    frame += QByteArray(417 - 4, '\x55');
    return frame.repeated(3);
}
