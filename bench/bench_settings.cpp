// What saving the settings costs on disk: CSettings::Save on its own, OK in
// the settings sheet (with and without an edited key binding) and a normal
// close of the main frame, as the frame makes it and with its writes to the
// program ini file gathered into one PrivateProfile::Batch. For each it
// counts the synced writes (fsync, fdatasync), the renames (rename,
// renameat, renameat2; by the file they replace) and the links (linkat: a
// save file names its unnamed draft before the rename) the process makes,
// and the time. The floor is one synced write per file saved. The counters
// stand in front of the C library in this program, so no tracer is needed.
// Build in Release:
//   cmake --build build/release --target bench_settings
//   QT_QPA_PLATFORM=offscreen build/release/bench/bench_settings
#include "app/appstate.h"
#include "app/keybindings.h"
#include "app/settings.h"
#include "app/widgets/mainframe.h"
#include "app/widgets/propkeybindpage.h"
#include "app/widgets/settingssheet.h"
#include "base/inifile.h"
#include "benchhome.h"
#include "platform/privateprofile.h"
#include "platform/programfolder.h"
#include "ui/widgets/editlistctrl.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {

std::atomic<int> g_syncs { 0 };
std::atomic<int> g_renames { 0 };
std::atomic<int> g_links { 0 };
QMap<QString, double> *g_byFile = nullptr; // renames by the file they replace

template <typename F> F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Counts a rename by the file it replaces (the main thread's only).
void noteFile(const char *to)
{
    if (g_byFile)
        ++(*g_byFile)[QFileInfo(QString::fromLocal8Bit(to)).fileName()];
}

} // namespace

extern "C" {

int fsync(int fd)
{
    ++g_syncs;
    static const auto next = real<int (*)(int)>("fsync");
    return next(fd);
}

int fdatasync(int fd)
{
    ++g_syncs;
    static const auto next = real<int (*)(int)>("fdatasync");
    return next(fd);
}

int rename(const char *from, const char *to)
{
    ++g_renames;
    noteFile(to);
    static const auto next = real<int (*)(const char *, const char *)>("rename");
    return next(from, to);
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    ++g_renames;
    noteFile(to);
    static const auto next = real<int (*)(int, const char *, int, const char *)>("renameat");
    return next(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags)
{
    ++g_renames;
    noteFile(to);
    static const auto next
        = real<int (*)(int, const char *, int, const char *, unsigned)>("renameat2");
    return next(fromDir, from, toDir, to, flags);
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    ++g_links;
    static const auto next = real<int (*)(int, const char *, int, const char *, int)>("linkat");
    return next(fromDir, from, toDir, to, flags);
}

} // extern "C"

namespace {

struct Figures
{
    double syncs = 0, renames = 0, links = 0, ms = 0;
    QMap<QString, double> byFile; // renames by the file they replace
};

Figures measure(int runs, const std::function<void()> &step)
{
    Figures f;
    QMap<QString, double> byFile;
    g_byFile = &byFile;
    for (int i = 0; i < runs; ++i) {
        const int syncs = g_syncs, renames = g_renames, links = g_links;
        QElapsedTimer timer;
        timer.start();
        step();
        f.ms += double(timer.nsecsElapsed()) / 1e6;
        f.syncs += g_syncs - syncs;
        f.renames += g_renames - renames;
        f.links += g_links - links;
    }
    g_byFile = nullptr;
    f.syncs /= runs;
    f.renames /= runs;
    f.links /= runs;
    f.ms /= runs;
    for (auto it = byFile.cbegin(); it != byFile.cend(); ++it)
        f.byFile[it.key()] = double(it.value()) / runs;
    return f;
}

void report(const char *name, const Figures &f, int floor)
{
    QStringList files;
    for (auto it = f.byFile.cbegin(); it != f.byFile.cend(); ++it)
        files << QStringLiteral("%1 %2").arg(it.key()).arg(it.value(), 0, 'f', 1);
    std::printf("%-42s synced writes %5.1f  renames %5.1f  links %5.1f  (floor %d)  %8.2f ms\n"
                "%-42s renamed over: %s\n",
        name, f.syncs, f.renames, f.links, floor, f.ms, "", qPrintable(files.join(u", ")));
}

// Runs the settings command and presses OK once the sheet is up; edit
// changes the sheet first.
void okInSheet(CMainFrame &frame, const std::function<void(CPropSheetEx &)> &edit = {})
{
    std::function<void()> press;
    press = [&] {
        auto *sheet = qobject_cast<CPropSheetEx *>(QApplication::activeModalWidget());
        if (!sheet || !sheet->isVisible()) {
            QTimer::singleShot(1, press);
            return;
        }
        if (edit)
            edit(*sheet);
        sheet->OkButton()->click();
    };
    QTimer::singleShot(0, press);
    frame.SendCommand(32865);
}

// Gives the first binding the other of two keys: an edited cell, so OK
// writes keybind.kbd too.
void editKeyCell(CPropSheetEx &sheet)
{
    sheet.SetActivePage(2);
    auto *page = qobject_cast<CPropKeyBind *>(sheet.GetPage(2));
    CEditListCtrl *list = page->List();
    const QModelIndex cell = list->model()->index(0, 1);
    list->CommitCellText(
        cell, list->GetItemText(0, 1) == u"F9" ? QStringLiteral("F1") : QStringLiteral("F9"));
}

std::unique_ptr<CMainFrame> startFrame()
{
    auto frame = std::make_unique<CMainFrame>();
    if (!frame->OnCreate())
        return nullptr;
    frame->resize(1024, 700);
    frame->show();
    return frame;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QUORVEL_HOME, when set, is the program folder to save into (to look
    // at it afterwards, or after killing the program part way).
    BenchHome benchHome;
    const QString home = BenchHome::ProgramFolder();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QCoreApplication::setApplicationName(QStringLiteral("Quorvel"));
    benchHome.Use();
    QDir().mkpath(home + QStringLiteral("/Config"));

    std::printf("Saving the settings (program folder %s)\n", qPrintable(home));
    auto frame = startFrame();
    if (!frame) {
        std::fprintf(stderr, "the main frame could not be built\n");
        return 1;
    }
    // A first save makes the file; the runs below replace it.
    frame->SaveSettings();
    const int runs = 20;
    report("CSettings::Save",
        measure(runs,
            [] {
                CIniFile ini;
                CSettings::Save(ini);
            }),
        1);
    report("OK in the settings sheet", measure(runs, [&] { okInSheet(*frame); }), 1);
    report("OK with an edited key", measure(runs, [&] { okInSheet(*frame, editKeyCell); }), 2);
    // A close as the frame makes it, and the same close with every write to
    // the program ini file gathered into one batch around it.
    for (const bool batched : { false, true }) {
        Figures exit;
        const int closes = 5;
        for (int i = 0; i < closes; ++i) {
            if (!frame)
                frame = startFrame();
            const Figures one = measure(1, [&] {
                std::optional<PrivateProfile::Batch> batch;
                if (batched)
                    batch.emplace(GetProgramIniPath());
                frame->close();
                if (batch)
                    batch->commit();
            });
            exit.syncs += one.syncs / closes;
            exit.renames += one.renames / closes;
            exit.links += one.links / closes;
            exit.ms += one.ms / closes;
            for (auto it = one.byFile.cbegin(); it != one.byFile.cend(); ++it)
                exit.byFile[it.key()] += it.value() / closes;
            frame.reset();
        }
        // The floor: the program ini file, the docking layout and the playlist.
        report(
            batched ? "closing, the program ini in one batch" : "closing the main frame", exit, 3);
    }
    return 0;
}
