// The script dialog on a 65,536-row workbook. First the dialog's parse as
// an author meets it: the real dialog, shown, from ParseFile until its rows
// are on show (target: 0.5 s; median of five). Then its parts, each timed
// on its own: reading the sheet "script" into rows, swapping them into the
// list shown in its view, and saving them as a .script file (target: under
// a second each).
//
//   QT_QPA_PLATFORM=offscreen bench_scriptdialog [WORK_FOLDER [WORKBOOK]]
//
// WORKBOOK, when given, is parsed instead of the generated one (an office
// suite's file with a sheet "script"), by the dialog and by the parts.
// The workbook is written here as an .xlsx package with shared strings
// (mostly distinct Chinese texts, numbers in columns A and E). Build in
// Release for meaningful figures.
#include "script/scriptlist.h"
#include "script/widgets/scriptdialog.h"
#include "ui/widgets/editlistctrl.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

#include <zip.h>

namespace {

constexpr int kRows = 65536;

QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

bool writeWorkbook(const QString &path)
{
    QRandomGenerator random(65536);
    QByteArray sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                       "main\"><sheetData>";
    QByteArray strings;
    int stringCount = 0;
    auto text = [&](int row, char column, const QString &value) {
        strings += "<si><t>" + escaped(value) + "</t></si>";
        sheet += "<c r=\"" + QByteArray(1, column) + QByteArray::number(row) + "\" t=\"s\"><v>"
            + QByteArray::number(stringCount++) + "</v></c>";
    };
    for (int r = 1; r <= kRows; ++r) {
        sheet += "<row r=\"" + QByteArray::number(r) + "\">";
        sheet += "<c r=\"A" + QByteArray::number(r) + "\"><v>" + QByteArray::number(r) + "</v></c>";
        text(r, 'B', QStringLiteral("C0,MA"));
        QString chinese;
        const int length = 6 + int(random.bounded(20));
        for (int i = 0; i < length; ++i)
            chinese += QChar(char16_t(0x4E00 + random.bounded(0x9FA5 - 0x4E00)));
        text(r, 'C', chinese);
        text(r, 'D', QStringLiteral("sen;wod"));
        sheet += "<c r=\"E" + QByteArray::number(r) + "\"><v>" + QByteArray::number(r * 0.5)
            + "</v></c>";
        text(r, 'G', QStringLiteral("pic%1.jpg").arg(r));
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QList<QPair<QByteArray, QByteArray>> parts {
        { "_rels/.rels",
            "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel
                + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>" },
        { "xl/workbook.xml",
            "<workbook xmlns:r=\"" + rel
                + "\"><sheets><sheet name=\"script\" sheetId=\"1\" r:id=\"rId9\"/></sheets>"
                  "</workbook>" },
        { "xl/_rels/workbook.xml.rels",
            "<Relationships><Relationship Id=\"rId9\" Type=\"" + rel
                + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId10\" "
                  "Type=\""
                + rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>" },
        { "xl/worksheets/sheet1.xml", sheet },
        { "xl/sharedStrings.xml", "<sst>" + strings + "</sst>" },
    };
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return false;
    for (const auto &part : parts) {
        zip_source_t *source
            = zip_source_buffer(z, part.second.constData(), zip_uint64_t(part.second.size()), 0);
        if (zip_file_add(z, part.first.constData(), source, ZIP_FL_OVERWRITE) < 0)
            zip_source_free(source);
    }
    return zip_close(z) == 0;
}

// The dialog's parse: from ParseFile until the rows are in the list and
// the view has shown them. Returns milliseconds, -1 on failure.
double TimeDialogParse(CScriptDlg &dialog, const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    bool ok = false;
    QEventLoop loop;
    const auto connection
        = QObject::connect(&dialog, &CScriptDlg::workerFinished, &loop, [&](bool result) {
              ok = result;
              loop.quit();
          });
    dialog.ParseFile(path);
    if (dialog.IsBusy())
        loop.exec();
    QObject::disconnect(connection);
    dialog.List()->scrollToBottom();
    QApplication::processEvents();
    const double ms = timer.nsecsElapsed() / 1e6;
    return ok && dialog.Script()->GetItemCount() > 0 ? ms : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1
        ? QString::fromLocal8Bit(argv[1])
        : QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
              .filePath(QStringLiteral("bench_scriptdialog"));
    QDir().mkpath(folder);
    const QString workbook = folder + QStringLiteral("/script.xlsx");
    if (!QFile::exists(workbook) && !writeWorkbook(workbook)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(workbook));
        return 1;
    }

    const QString parsed = argc > 2 ? QString::fromLocal8Bit(argv[2]) : workbook;
    {
        CScriptDlg dialog;
        dialog.m_ask = [](const QString &text, unsigned, const QString &) {
            std::fprintf(stderr, "%s\n", qPrintable(text));
            return 0;
        };
        dialog.show();
        QApplication::processEvents();
        QList<double> times;
        for (int i = 0; i < 5; ++i)
            times << TimeDialogParse(dialog, parsed);
        std::sort(times.begin(), times.end());
        if (times.first() < 0) {
            std::fprintf(stderr, "the dialog could not parse %s\n", qPrintable(parsed));
            return 1;
        }
        std::printf("script dialog parse (%lld rows): median %.1f ms (best %.1f), target 500 ms\n",
            static_cast<long long>(dialog.Script()->GetItemCount()), times[2], times.first());
    }

    CScriptList list;
    CEditListCtrl view;
    view.setModel(&list);
    view.resize(1000, 700);
    view.show();
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    QList<ScriptRow> rows;
    QString error;
    if (!ReadScriptRows(parsed, rows, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const qint64 readMs = timer.elapsed();
    timer.restart();
    list.SetRows(rows);
    view.scrollToBottom();
    QApplication::processEvents();
    const qint64 swapMs = timer.elapsed();

    timer.restart();
    const QString target = folder + QStringLiteral("/script.script");
    if (!SaveScript(list, target, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const qint64 saveMs = timer.elapsed();

    timer.restart();
    QList<ScriptRow> again;
    ReadScriptRows(target, again, &error);
    const qint64 textMs = timer.elapsed();

    std::printf("rows: %lld\n", static_cast<long long>(rows.size()));
    std::printf("parse workbook into rows:   %lld ms\n", static_cast<long long>(readMs));
    std::printf("swap into the shown list:   %lld ms\n", static_cast<long long>(swapMs));
    std::printf("parse + swap:               %lld ms\n", static_cast<long long>(readMs + swapMs));
    std::printf("save as .script:            %lld ms\n", static_cast<long long>(saveMs));
    std::printf("parse the .script again:    %lld ms\n", static_cast<long long>(textMs));
    return 0;
}
