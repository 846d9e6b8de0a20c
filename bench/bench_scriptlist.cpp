// Query speed of the script model on a 20,000-row script, the size of a
// large textbook. The generator asks the per-row counts for every row, so
// each figure below is what one whole pass over the script costs.

#include "platform/codec.h"
#include "script/scriptlist.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

namespace {

// Every 25 rows hold one "page" row, four rows without an outline number (5, 10, 15 and 20) and
// twenty numbered ones. The cells are joined by tabs, encoded with cp936 and ended by a tab and
// CRLF. main compares the saved script with these bytes, so a change to the layout here can break
// that comparison.
QByteArray makeScript(int rows)
{
    QByteArray data;
    int page = 1;
    int outline = 0;
    for (int row = 0; row < rows; ++row) {
        QStringList cells(8);
        if (row % 25 == 0) {
            cells[0] = QStringLiteral("page");
            // Each page row spans two pages: row 0 gives "p1-p2", row 25 gives "p3-p4".
            cells[3] = QStringLiteral("p%1-p%2").arg(page).arg(page + 1);
            page += 2;
            outline = 0;
        } else if (row % 5 == 0) {
            cells[2] = QString::fromUtf8("继续的文本 %1").arg(row);
            cells[4] = QStringLiteral("c%1_c").arg(row);
        } else {
            // Only numbered rows advance the outline, so it runs from 1 to 20 between two page
            // rows.
            cells[0] = QString::number(++outline);
            cells[1] = QStringLiteral("c0");
            cells[2] = QString::fromUtf8("第%1行 &*划线*& 的文本").arg(row);
            // The steps 7, 3, 11 and 13 share no factor, so the optional cells meet in varied
            // combinations: row 21 has both "spd" and pictures, row 33 pictures and clips.
            cells[3] = (row % 7 == 0) ? QStringLiteral("en,spd") : QStringLiteral("en");
            cells[4] = QStringLiteral("v%1a,v%1b;v%1c").arg(row);
            if (row % 3 == 0)
                cells[6] = QStringLiteral("pic%1.png,right%1.png").arg(row);
            if (row % 11 == 0)
                cells[5] = QStringLiteral("clip%1_hl;clip%1b_wd").arg(row);
            if (row % 13 == 0)
                cells[7] = QStringLiteral("attr=art;ma=%1;name=n%1").arg(row);
        }
        data += cp936::encode(cells.join(u'\t')) + "\t\r\n";
    }
    return data;
}

// Work is copied in, so the lambdas capture by reference to leave their results with the caller.
template <typename Work> double timeMs(Work work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int kRows = 20000;
    const QByteArray data = makeScript(kRows);
    QTextStream out(stdout);

    CScriptList list;
    out << "rows: " << kRows << ", file bytes: " << data.size() << "\n";
    out << "load .script data:            " << timeMs([&] { list.LoadScriptData(data); })
        << " ms\n";
    QByteArray saved;
    out << "save .script data:            " << timeMs([&] { saved = list.SaveScriptData(); })
        << " ms\n";
    // A byte-for-byte check; a difference is only reported and the timings go on.
    if (saved != data)
        out << "  (round trip differs!)\n";

    // Collects the query results and is printed at the end, so the compiler cannot drop the calls
    // as unused.
    long long sink = 0;
    const int rows = list.GetItemCount();
    // A query that walked down from the top for each row would make about 200 million row visits
    // here, so such a cost shows clearly.
    out << "per-row voice/text/picture/video offsets, all rows, no cache: " << timeMs([&] {
        for (int row = 0; row < rows; ++row) {
            sink += list.GetVoiceTableOffset(row) + list.GetTextTableOffset(row)
                + list.CountPicturesBefore(row, true) + list.GetVideoTableSize(row)
                + list.CountSpecialDataRows(row);
        }
    }) << " ms\n";
    // The edit is inside the timed work, so what it costs the first query after it is counted. It
    // comes after the round trip check, which it would otherwise upset, and stays in the list for
    // the passes below.
    out << "same after one cell edit (index rebuilt once): " << timeMs([&] {
        list.SetItemText(1, SCRIPT_COL_VOICE, QStringLiteral("x,y"));
        for (int row = 0; row < rows; ++row)
            sink += list.GetVoiceTableOffset(row);
    }) << " ms\n";
    out << "spd counts and ranges, all rows: " << timeMs([&] {
        int offset = 0, count = 0;
        for (int row = 0; row < rows; ++row) {
            sink += list.CountSpdVoices(row) + list.CountSpdTexts(row) + list.CountSpdPictures(row);
            if (list.GetSpdVoiceRange(row, &offset, &count, 0, 1))
                sink += offset;
        }
    }) << " ms\n";
    // 20000 / 25 = 800 page rows of two pages each, so pages 1 to 1600 all occur in the script.
    const int pages = kRows / 25 * 2;
    out << "FindSectionRow for each of " << pages << " pages: " << timeMs([&] {
        for (int page = 1; page <= pages; ++page)
            sink += list.FindSectionRow(page, 0, 0, nullptr);
    }) << " ms\n";
    out << "block queries (voices, pictures, videos, texts), all rows: " << timeMs([&] {
        int offset = 0, count = 0;
        for (int row = 0; row < rows; ++row) {
            if (list.GetBlockVoiceRange(row, &offset, &count))
                sink += count;
            sink += list.CountBlockPictures(row) + list.CountBlockVideos(row)
                + list.CountBlockTexts(row, false);
        }
    }) << " ms\n";
    out << "IsQuizRow and GetSpecialAttr, all rows: " << timeMs([&] {
        for (int row = 0; row < rows; ++row)
            sink += int(list.IsQuizRow(row)) + int(list.GetSpecialAttr(row));
    }) << " ms\n";
    QByteArray text;
    out << "CompileMarkup of every text: " << timeMs([&] {
        for (int row = 0; row < rows; ++row) {
            // Emptied for each row, so that the size added is that row's alone.
            text.clear();
            list.CompileMarkup(list.GetItemText(row, SCRIPT_COL_TEXT), text, row);
            sink += text.size();
        }
    }) << " ms\n";
    // Declared outside the timed work, so that freeing the snapshot is not measured.
    std::unique_ptr<CScriptList> snapshot;
    out << "snapshot + PrepareRowsForBook + ExpandRewriteRows: " << timeMs([&] {
        snapshot = list.Snapshot();
        snapshot->PrepareRowsForBook();
        snapshot->ExpandRewriteRows();
    }) << " ms\n";
    // Voices written on Windows: ".wav" files in upper case, asked for as
    // lower-case ids, so every lookup misses ".mp3" and matches by case.
    QTemporaryDir project;
    constexpr int kVoices = 5000;
    QDir().mkpath(project.path() + QStringLiteral("/eng"));
    for (int i = 0; i < kVoices; ++i) {
        // Opening for writing creates an empty file, and the destructor closes it before the next
        // one.
        QFile file(project.path() + QStringLiteral("/eng/V%1.WAV").arg(i));
        file.open(QIODevice::WriteOnly);
    }
    list.SetProjectFolder(project.path());
    int found = 0;
    out << "GetVoiceFilePath of " << kVoices << " ids found by case in a folder of " << kVoices
        << " files: " << timeMs([&] {
               // An empty path counts as not found. The count printed after the time is final,
               // because the left side of << is evaluated first.
               for (int i = 0; i < kVoices; ++i)
                   found += list.GetVoiceFilePath(QStringLiteral("v%1").arg(i)).isEmpty() ? 0 : 1;
           })
        << " ms (" << found << " found)\n";
    std::printf("(checksum %lld)\n", sink);
    return 0;
}
