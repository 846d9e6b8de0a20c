// The script dialog as an author uses it: parse, edit in place, search, go
// to, check, save and close, with real files and real widgets.
#include "base/boxlines.h"
#include "base/runlog.h"
#include "helper_filebytes.h"
#include "platform/codec.h"
#include "script/reasonlines.h"
#include "script/widgets/scriptcheckdlg.h"
#include "script/widgets/scriptdialog.h"
#include "script/widgets/scriptfinddlg.h"
#include "ui/messageboxflags.h"
#include "ui/widgets/editlistctrl.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QWindow>

namespace {

// The tests below count on these row indexes: 0 page, 1 apple, 2 Page two, 3 quiz, 4 the row after
// quiz. The word page stands in rows 0, 2 and 4, once with a capital, which the search test needs.
// Cells are parted by tabs and rows end in CR LF.
const QByteArray kScript = "page\t\t\tp1-p2\r\n"
                           "1\tC0,MA\tapple\twod\tv001_e\r\n"
                           "2\t\tPage two\t\tv002_e\r\n"
                           "quiz\t\t\tp1-p1\r\n"
                           "1\t\tpage\ttag\r\n";

// A shown dialog whose boxes are answered and recorded.
struct Fixture
{
    // Declared before path and dialog: path is built from it, and members are destroyed in reverse
    // order, so the folder outlives the dialog that works on its files.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("book.script"));
    CScriptDlg dialog;
    QStringList asked;
    QList<unsigned> types;
    int answer = IDOK;
    QString savePath;

    // The file is written and both hooks are set before the window shows, so that no real message
    // box or save dialog holds up a test. The hooks capture this, so a Fixture must stay where it
    // was made and not be copied.
    Fixture(const QByteArray &content = kScript)
    {
        writeAll(path, content);
        dialog.m_ask = [this](const QString &text, unsigned type, const QString &) {
            asked << text;
            types << type;
            return answer;
        };
        // savePath is read when the dialog asks, so a test can set another one between two saves.
        dialog.m_chooseSavePath = [this] { return savePath; };
        dialog.show();
        // The dialog's shortcuts (F3, F5) answer only in the active window.
        dialog.activateWindow();
        if (!QTest::qWaitForWindowActive(&dialog))
            qWarning("the script dialog did not become active");
    }
    // ParseFile only starts the work; the rows and the information line are there once
    // WaitForWorker is back. A test of the busy state calls ParseFile itself.
    bool parse()
    {
        dialog.ParseFile(path);
        return dialog.WaitForWorker();
    }
    // Clicks the middle of a cell as a mouse would. visualRect counts from the viewport, so the
    // viewport gets the click, and the cell has to be scrolled into view.
    void clickCell(int row, int column)
    {
        CEditListCtrl *list = dialog.List();
        const QRect rect = list->visualRect(list->model()->index(row, column));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
};

} // namespace

// Each test builds its own Fixture, so no dialog or script file carries over. The monthly log is
// shared, which is why the test that reads it looks only at what was added.
class TestScriptDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsingFillsNineColumnsEveryTime()
    {
        Fixture f;
        QVERIFY(f.parse());
        // The second parse has to replace the rows of the first: appending would give 10.
        QVERIFY(f.parse());
        QCOMPARE(f.dialog.Script()->GetItemCount(), 5);
        QCOMPARE(f.dialog.List()->model()->columnCount(), 9);
        // This column counts rows from 0, while the messages about reading and saving count from
        // 1.
        QCOMPARE(f.dialog.Script()->GetItemText(4, SCRIPT_COL_LINE), QStringLiteral("第4行"));
        QCOMPARE(f.dialog.InfoText(), QStringLiteral("脚本解析完成"));
        QCOMPARE(f.dialog.ScriptPath(), f.path);
        QVERIFY(!f.dialog.IsModified());
    }

    // The first content ends its rows with a single CR and still gives 2 rows; the other two are
    // refused whole and give none.
    void readProblemsAreToldOnce_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("rows");
        // "苹" then "𠮷" in GB18030, two pairs that are no GBK character.
        QTest::newRow("bytes that are no character")
            << QByteArray("1\t\t\xC6\xBB\x95\x34\xB2\x35\r2\t\tapple\r") << 2;
        // The length is given because the zero bytes would end a C string, and the literal is cut
        // in two because the digit 1 would otherwise be read as part of the hex escape before it.
        QTest::newRow("utf-16") << QByteArray("\xFF\xFE"
                                              "1\0\t\0",
            6) << 0;
        QTest::newRow("zero bytes") << QByteArray("1\t\0\0\t", 5) << 0;
    }

    void readProblemsAreToldOnce()
    {
        // One box after the parse: the places read as unreadable characters
        // with the rows shown, or the reason nothing was read.
        QFETCH(QByteArray, content);
        QFETCH(int, rows);
        Fixture f(content);
        // A refused file still counts as a finished parse: the refusal shows in the empty list and
        // the box, not in this result.
        QCOMPARE(f.parse(), true);
        QCOMPARE(f.dialog.Script()->GetItemCount(), rows);
        if (rows == 0) {
            QCOMPARE(f.asked,
                QStringList { CommandOnItsOwnLine(ScriptEncodingRefusal(f.path, content)) });
            return;
        }
        // C6 BB is 苹; the pairs 95 34 and B2 35 become one replacement character each, since 34
        // and 35 lie below 40, the lowest second byte in GBK.
        const QString text = QString::fromUtf8("苹") + QString(2, QChar::ReplacementCharacter);
        QCOMPARE(f.dialog.Script()->GetItemText(0, SCRIPT_COL_TEXT), text);
        QCOMPARE(f.asked,
            QStringList { QStringLiteral("脚本%1读入时有以下问题:\n").arg(f.path)
                + UnreadableBytesWarning(0, SCRIPT_COL_TEXT, text) });
    }

    void editedCellIsSavedAsAndTheFlagClearsOnlyOnSuccess()
    {
        Fixture f;
        QVERIFY(f.parse());
        f.clickCell(2, SCRIPT_COL_TEXT);
        auto *edit = qobject_cast<QLineEdit *>(f.dialog.List()->ActiveEditor());
        QVERIFY(edit);
        // Typing replaces the whole old text, Page two, as the saved row at the end shows.
        QTest::keyClicks(edit, "second");
        QTest::keyClick(edit, Qt::Key_Return);
        // The editor hands its text over once the key has been handled.
        QTRY_VERIFY(f.dialog.IsModified());
        QVERIFY(f.dialog.isVisible()); // Enter in the editor is the editor's

        // A target that cannot be written keeps the flag and says so.
        f.savePath = f.dir.filePath(QStringLiteral("missing/out.script"));
        f.dialog.OnSaveScriptAs();
        QVERIFY(f.dialog.WaitForWorker());
        QVERIFY(f.dialog.IsModified());
        QVERIFY(f.dialog.InfoText().startsWith(QStringLiteral("保存文件失败!")));
        QCOMPARE(f.asked.size(), 1);

        f.savePath = f.dir.filePath(QStringLiteral("out")); // ".script" is added
        f.dialog.OnSaveScriptAs();
        // The writing runs in the worker, so the flag is checked after the wait, when the result
        // is known.
        QVERIFY(f.dialog.IsBusy());
        QVERIFY(f.dialog.WaitForWorker());
        QVERIFY(!f.dialog.IsModified());
        const QByteArray saved = readAll(f.dir.filePath(QStringLiteral("out.script")));
        QCOMPARE(saved.count("\r\n"), 5);
        // Eight cells, each followed by a tab; the ninth column, which holds the row count, is not
        // written.
        QVERIFY(saved.contains("2\t\tsecond\t\tv002_e\t\t\t\t\r\n"));
    }

    // A save-as that passes the checks and fails while it writes (a name
    // longer than the disk takes) says so once, in the words of both
    // windows' 解析脚本另存为.
    void saveAsFailingInItsJobSaysSoOnce()
    {
        Fixture f;
        QVERIFY(f.parse());
        // The name has 307 characters where common file systems take 255, while the folder exists
        // and the extension is right, so it is the writing itself that fails.
        f.savePath = f.dir.filePath(QString(300, u'a') + QStringLiteral(".script"));
        f.dialog.OnSaveScriptAs();
        QVERIFY(f.dialog.WaitForWorker());
        QCOMPARE(f.asked.size(), 1);
        const QString said = f.asked.first();
        QVERIFY2(said.startsWith(QStringLiteral("解析脚本另存为失败:\n")), qPrintable(said));
        QVERIFY2(said.count(QStringLiteral("写入文件失败!")) <= 1, qPrintable(said));
        QVERIFY(f.dialog.InfoText().startsWith(QStringLiteral("保存文件失败!(")));
    }

    // What a save-as wrote otherwise than the list holds is named in the
    // information line as the run log names it, each change by what it is.
    void saveAsNamesWhatItChanged_data()
    {
        QTest::addColumn<QString>("cell"); // row 2's text
        QTest::addColumn<QStringList>("named");
        // Row index 2 and column index 2, both counted from 1 in the message. The line for a
        // character outside GBK names the row alone.
        const QString lineBreak = QStringLiteral("脚本第3行第3列的制表符或换行已换成空格");
        const QString notGbk = QStringLiteral("脚本第3行有GBK编码以外的字符，已写为?");
        QTest::newRow("a line break") << QStringLiteral("two\nlines") << QStringList { lineBreak };
        QTest::newRow("a character GBK lacks")
            << QStringLiteral("pear \U0001F350") << QStringList { notGbk };
        QTest::newRow("both") << QStringLiteral("two\tpears \U0001F350")
                              << QStringList { lineBreak, notGbk };
    }
    void saveAsNamesWhatItChanged()
    {
        QFETCH(QString, cell);
        QFETCH(QStringList, named);
        Fixture f;
        QVERIFY(f.parse());
        // Set in the list directly, since a one-line editor could not hold the line break.
        f.dialog.Script()->SetItemText(2, SCRIPT_COL_TEXT, cell);
        f.savePath = f.dir.filePath(QStringLiteral("out.script"));
        f.dialog.OnSaveScriptAs();
        QVERIFY(f.dialog.WaitForWorker());
        QCOMPARE(f.asked, QStringList());
        QCOMPARE(f.dialog.InfoText(),
            QStringLiteral("脚本另存为:%1，以下内容与列表中的不同:\n").arg(f.savePath)
                + named.join(u'\n'));
    }

    void everyLoggedLineNamesItsFile_data()
    {
        QTest::addColumn<bool>("saving"); // else parsing
        QTest::newRow("a parse's unreadable cells") << false;
        QTest::newRow("a save's cells written otherwise") << true;
    }
    // More problems than a box names: the box or the information line names
    // the first ones and counts them, as every box does, and the monthly
    // log, which holds the lines of every file, has each of them after the
    // file it is about.
    void everyLoggedLineNamesItsFile()
    {
        QFETCH(bool, saving);
        // Has to be more than kLinesInABox, or no lines would be left over for the closing count.
        constexpr int kCells = 25;
        QByteArray bytes;
        QStringList problems;
        for (int row = 0; row < kCells; ++row) {
            // "苹" then "𠮷" in GB18030, two pairs that are no GBK character.
            bytes += QByteArray::number(row + 1) + "\t\t\xC6\xBB\x95\x34\xB2\x35\r\n";
            problems << (saving
                    ? QStringLiteral("脚本第%1行第3列的制表符或换行已换成空格").arg(row + 1)
                    : UnreadableBytesWarning(row, SCRIPT_COL_TEXT,
                        QString::fromUtf8("苹") + QString(2, QChar::ReplacementCharacter)));
        }
        Fixture f(bytes);
        // The log may hold lines from earlier runs; its size now marks where the lines of this
        // test begin. It is 0 when there is no log yet.
        const qint64 logBefore = QFileInfo(MonthlyLogPath()).size();
        QVERIFY(f.parse());
        QString file = f.path;
        QString shown = f.asked.value(0);
        if (saving) {
            // Overwriting the texts removes the unreadable characters too, so the save has one
            // line break to report for each row and nothing else.
            for (int row = 0; row < kCells; ++row)
                f.dialog.Script()->SetItemText(row, SCRIPT_COL_TEXT, QStringLiteral("two\nlines"));
            f.savePath = file = f.dir.filePath(QStringLiteral("out.script"));
            f.dialog.OnSaveScriptAs();
            QVERIFY(f.dialog.WaitForWorker());
            shown = f.dialog.InfoText();
        }
        const QStringList lines = shown.split(u'\n');
        // A heading, the first kLinesInABox problems and the closing line, which counts all 25 and
        // not just the rest.
        QCOMPARE(lines.size(), 1 + kLinesInABox + 1);
        QCOMPARE(lines.mid(1, kLinesInABox), problems.mid(0, kLinesInABox));
        QCOMPARE(lines.last(), QStringLiteral("……等%1处，全部写入了运行日志").arg(kCells));

        QFile log(MonthlyLogPath());
        QVERIFY(log.open(QIODevice::ReadOnly) && log.seek(qMax<qint64>(logBefore, 0)));
        const QString logged = QString::fromUtf8(log.readAll());
        for (const QString &problem : std::as_const(problems)) {
            // Both arguments go in with one call, so a % followed by a digit in the path is not
            // taken for a place to fill.
            const QString line = QStringLiteral("脚本%1:%2").arg(file, problem);
            // Once under the name of this file: in the saving case the parse has logged its own
            // lines under the other path.
            QVERIFY2(logged.count(line) == 1, qPrintable(line + u'\n' + logged));
        }
    }

    void saveAsToAnotherExtensionWritesNothing()
    {
        Fixture f;
        QVERIFY(f.parse());
        f.savePath = f.dir.filePath(QStringLiteral("out.txt"));
        f.dialog.OnSaveScriptAs();
        // The extension is refused before any worker starts, so there is nothing to wait for.
        QVERIFY(!f.dialog.IsBusy());
        QVERIFY(!QFile::exists(f.savePath));
        // No box, as ever; the information line says why nothing was saved.
        QVERIFY(f.asked.isEmpty());
        QCOMPARE(f.dialog.InfoText(),
            QStringLiteral("保存文件失败!(%1不是.script文件)").arg(f.savePath));
    }

    void saveToTheKeptPath_data()
    {
        QTest::addColumn<QString>("keptName");
        QTest::addColumn<bool>("written");
        QTest::newRow("script") << "book.script" << true;
        QTest::newRow("workbook is never written") << "book.xlsx" << false;
    }
    void saveToTheKeptPath()
    {
        QFETCH(QString, keptName);
        QFETCH(bool, written);
        Fixture f;
        QVERIFY(f.parse());
        f.dialog.Script()->SetItemText(1, SCRIPT_COL_TEXT, QStringLiteral("changed"));
        const QString kept = f.dir.filePath(keptName);
        // book.script is already there with the parsed rows and must stay as it is; only the
        // workbook has to be made.
        if (!QFile::exists(kept))
            QVERIFY(writeAll(kept, "workbook bytes"));
        // Browsing keeps the path without parsing.
        f.dialog.m_chooseOpenPath = [kept] { return kept; };
        f.dialog.OnBrowse();
        QCOMPARE(f.dialog.Script()->GetItemText(1, SCRIPT_COL_TEXT), QStringLiteral("changed"));
        QCOMPARE(f.dialog.ScriptPath(), kept);
        // Command 32919 is 保存脚本. It has written or refused by the time trigger returns, unlike the
        // save-as, so the file is read without a wait.
        f.dialog.CommandAction(32919)->trigger();
        QCOMPARE(readAll(kept).contains("changed"), written);
        if (!written)
            QCOMPARE(readAll(kept), QByteArray("workbook bytes"));
    }

    void typedPathBecomesTheKeptPath()
    {
        // The project's script is open; the author types another file's
        // path and parses it.
        Fixture f;
        QVERIFY(f.parse());
        const QString other = f.dir.filePath(QStringLiteral("words.script"));
        QVERIFY(writeAll(other, "dic\t\t\tp1\r\nsun\r\n"));
        f.dialog.PathCombo()->setCurrentText(other);
        // The typed text is enough: OnParse reads the combo box, and the commands after it use
        // that path.
        f.dialog.OnParse();
        QVERIFY(f.dialog.WaitForWorker());
        QCOMPARE(f.dialog.Script()->GetItemCount(), 2);
        QCOMPARE(f.dialog.ScriptPath(), other);

        QStringList made;
        f.dialog.m_makeDictionary = [&](const QString &path, const CScriptList &) { made << path; };
        QTest::keyClick(&f.dialog, Qt::Key_F5);
        QCOMPARE(made, QStringList { other });
        f.dialog.Script()->SetItemText(1, SCRIPT_COL_TEXT, QStringLiteral("moon"));
        QTest::keyClick(&f.dialog, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        // No question comes, since the rows in the list were read from the very file being
        // written.
        QVERIFY(f.asked.isEmpty());
        QVERIFY(readAll(other).contains("moon"));
        QCOMPARE(readAll(f.path), kScript);
    }

    void writingOverAFileNotParsedAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("written");
        QTest::newRow("no keeps the file") << int(IDNO) << false;
        QTest::newRow("yes writes it") << int(IDYES) << true;
    }
    void writingOverAFileNotParsedAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, written);
        Fixture f;
        const QString other = f.dir.filePath(QStringLiteral("words.script"));
        QVERIFY(writeAll(other, "sun\r\n"));
        QVERIFY(f.parse());
        // Browsing keeps a path without parsing it: the list still holds
        // the rows of the first file.
        f.dialog.m_chooseOpenPath = [other] { return other; };
        f.dialog.OnBrowse();
        f.answer = answer;
        QStringList made;
        f.dialog.m_makeDictionary = [&](const QString &path, const CScriptList &) { made << path; };
        f.dialog.OnSaveScript();
        f.dialog.OnMakeDictionary();
        // One question for each command: a yes to the save does not stand for the dictionary as
        // well.
        QCOMPARE(f.asked.size(), 2);
        for (int i = 0; i < 2; ++i) {
            // The box has to name the file the rows came from, not just the one about to be
            // written, and its default is the second button.
            QVERIFY2(f.asked.at(i).contains(f.path), qPrintable(f.asked.at(i)));
            QCOMPARE(f.types.at(i) & MB_DEFMASK, MB_DEFBUTTON2);
        }
        QCOMPARE(readAll(other).contains("apple"), written);
        QCOMPARE(made.size(), written ? 1 : 0);
    }

    // 保存脚本 to a kept path the save would refuse says so at once: not
    // first the question whether the rows of another file may go there.
    void saveToAReadOnlyKeptPathRefusesBeforeAsking()
    {
        Fixture f;
        const QString other = f.dir.filePath(QStringLiteral("words.script"));
        QVERIFY(writeAll(other, "sun\r\n"));
        QVERIFY(QFile::setPermissions(other, QFileDevice::ReadOwner));
        QVERIFY(f.parse());
        f.dialog.m_chooseOpenPath = [other] { return other; };
        f.dialog.OnBrowse();
        // Were the question asked, yes would let the save go on, so a wrong order would show as a
        // question in front of the refusal.
        f.answer = IDYES;
        f.dialog.CommandAction(32919)->trigger();
        const QString refused
            = QStringLiteral("%1是只读文件，无法保存。请去掉它的只读属性(允许写入)后再保存")
                  .arg(other);
        QCOMPARE(f.asked, QStringList { refused });
        QCOMPARE(f.types.first() & MB_YESNO, 0u);
        QCOMPARE(f.dialog.InfoText(), QStringLiteral("保存文件失败!(%1)").arg(refused));
        QCOMPARE(readAll(other), QByteArray("sun\r\n"));
    }

    void saveWithoutPathRefuses()
    {
        Fixture f;
        // The fixture has written book.script, but without a parse or a browse the dialog keeps no
        // path.
        f.dialog.OnSaveScript();
        QCOMPARE(f.asked, QStringList { QStringLiteral("脚本路径为空") });
    }

    void dictionaryNeedsAScriptPath()
    {
        Fixture f;
        QStringList made;
        f.dialog.m_makeDictionary = [&](const QString &path, const CScriptList &rows) {
            made << path << QString::number(rows.GetItemCount());
        };
        QTest::keyClick(&f.dialog, Qt::Key_F5);
        QCOMPARE(f.asked.size(), 1);
        QVERIFY(made.isEmpty());
        QVERIFY(f.parse());
        QTest::keyClick(&f.dialog, Qt::Key_F5);
        // The outer parentheses keep the comma inside the braces from splitting the arguments of
        // the macro.
        QCOMPARE(made, (QStringList { f.path, "5" }));
    }

    void closingWhileParsing_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::newRow("no keeps it open") << int(IDNO) << false;
        QTest::newRow("yes cancels and waits") << int(IDYES) << true;
    }
    // With no, the window stays and the parse goes on. With yes, close itself stops the worker and
    // waits, so the dialog is no longer busy when it returns.
    void closingWhileParsing()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QByteArray big;
        for (int i = 0; i < 20000; ++i)
            big += "1\tC0,MA\ttext of a row\tattr\tv001_e\t\t\t\r\n";
        Fixture f(big);
        f.answer = answer;
        f.dialog.ParseFile(f.path);
        QVERIFY(f.dialog.IsBusy()); // its result is not in before the events run
        f.dialog.close();
        QCOMPARE(f.asked.first(), QStringLiteral("有线程在处理数据，是否真的退出?"));
        QCOMPARE(!f.dialog.isVisible(), closed);
        if (closed)
            QVERIFY(!f.dialog.IsBusy());
        // After a no the parse is still running and has to end before the Fixture takes the dialog
        // and its folder down.
        QVERIFY(f.dialog.WaitForWorker());
    }

    void closingModifiedAsksToSave()
    {
        Fixture f;
        QVERIFY(f.parse());
        // The flag is set by hand: the question depends on it and not on a cell that really
        // differs.
        f.dialog.List()->SetModified(true);
        f.answer = IDCANCEL;
        f.dialog.close();
        QVERIFY(f.dialog.isVisible());
        QCOMPARE(f.asked.last(), QStringLiteral("列表有改动,是否保存?"));
        QCOMPARE(f.types.last() & MB_DEFMASK, MB_DEFBUTTON2); // Enter answers No
        f.answer = IDNO;
        f.dialog.close();
        QVERIFY(!f.dialog.isVisible());
    }

    void escapeDoesNotClose()
    {
        Fixture f;
        // A plain QDialog closes on Escape, so this fails if the dialog stops handling the key
        // itself.
        QTest::keyClick(&f.dialog, Qt::Key_Escape);
        QVERIFY(f.dialog.isVisible());
    }

    void findFromTheFindDialogAndFindNextWraps()
    {
        Fixture f;
        QVERIFY(f.parse());
        f.dialog.OnFind();
        QCOMPARE(f.dialog.FindDialogs().size(), 1);
        CScriptFindDlg *find = f.dialog.FindDialogs().first();
        QSignalSpy sent(find, &CScriptFindDlg::findScriptText);
        find->TextCombo()->setCurrentText(QStringLiteral("page"));
        find->MatchCaseBox()->setChecked(false);
        QTest::keyClick(find, Qt::Key_Return);
        QCOMPARE(sent.size(), 1);
        // The second argument packs the choices: the column entry in the high 16 bits and match
        // case in the lowest bit. 0 is entry 0, which searches all columns, without match case;
        // 0x00030001 further down is entry 3 with it.
        QCOMPARE(sent.first().at(1).toInt(), 0);
        QCOMPARE(f.dialog.FoundRows(), (QList<int> { 0, 2, 4 }));
        QCOMPARE(f.dialog.List()->currentIndex().row(), 0);
        QCOMPARE(f.dialog.List()->selectionModel()->selectedRows().size(), 3);
        // From row 0 the search goes on to 2 and 4 and then starts over. At the end one row is
        // selected, where the search itself had selected all three.
        f.dialog.FindNext();
        f.dialog.FindNext();
        QCOMPARE(f.dialog.List()->currentIndex().row(), 4);
        f.dialog.FindNext();
        QCOMPARE(f.dialog.List()->currentIndex().row(), 0);
        QCOMPARE(f.dialog.List()->selectionModel()->selectedRows().size(), 1);

        // Match case: "Page" in row 2 is no longer found.
        find->MatchCaseBox()->setChecked(true);
        // Entry 3 is the text column. Row 0 has page in its number cell and drops out by column,
        // row 2 drops out by its capital, which leaves row 4.
        find->ColumnCombo()->setCurrentIndex(3);
        find->OnFind();
        QCOMPARE(sent.last().at(1).toInt(), 0x00030001);
        QCOMPARE(f.dialog.FoundRows(), (QList<int> { 4 }));
        QCOMPARE(find->TextCombo()->count(), 2); // the same text twice
    }

    void gotoWithEnterInTheNumberField()
    {
        Fixture f;
        QVERIFY(f.parse());
        f.dialog.GotoEdit()->setText(QStringLiteral("1"));
        // Number 1 with the kind quiz means the first quiz row, index 3, and not a row whose own
        // number is 1.
        f.dialog.GotoKindCombo()->setCurrentIndex(2); // quiz
        f.dialog.GotoEdit()->setFocus();
        QTest::keyClick(f.dialog.GotoEdit(), Qt::Key_Return);
        QCOMPARE(f.dialog.List()->currentIndex().row(), 3);
        // Going to a row puts the focus on the list; the author clicks
        // into the number field again.
        f.dialog.GotoEdit()->setText(QStringLiteral("9"));
        f.dialog.GotoEdit()->setFocus();
        QTest::keyClick(f.dialog.GotoEdit(), Qt::Key_Return);
        QCOMPARE(f.asked, QStringList { QStringLiteral("超出范围,无法定位!") });
    }

    void checkListsErrorsInTheirOwnWindow()
    {
        // Three rows that give three errors; abc in the second one is no known type and is named
        // in the message.
        Fixture f("page\t\t\t\r\nabc\t\tx\r\nsys\r\n");
        f.dialog.OnCheckScript();
        QCOMPARE(f.asked, QStringList { QStringLiteral("请先解析脚本") });
        QVERIFY(f.parse());
        f.dialog.OnCheckScript();
        // There is one window in all, so the check refused before the parse opened none.
        QCOMPARE(f.dialog.CheckDialogs().size(), 1);
        CScriptCheckDlg *check = f.dialog.CheckDialogs().first();
        QCOMPARE(check->Message(), QStringLiteral("检查脚本完成"));
        QTableWidget *list = check->List();
        QCOMPARE(list->rowCount(), 3);
        QCOMPARE(list->item(1, 2)->text(), QStringLiteral("abc是非法的类型"));
        QCOMPARE(list->item(2, 0)->text(), QStringLiteral("3"));
        // A report list: grid lines, whole rows selected.
        QVERIFY(list->showGrid());
        QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    }

    void voiceAttributeColumnOffersItsChoices()
    {
        Fixture f;
        QVERIFY(f.parse());
        f.clickCell(1, SCRIPT_COL_VOICE_ATTR);
        // With the box unticked a click in this column opens a list of choices; once it is ticked,
        // further down, the click opens a plain line editor.
        auto *combo = qobject_cast<QComboBox *>(f.dialog.List()->ActiveEditor());
        QVERIFY(combo);
        QCOMPARE(combo->count(), 37);
        QCOMPARE(combo->itemText(0), QStringLiteral("C0,MA"));
        QCOMPARE(combo->itemText(36), QStringLiteral("C2,歌曲,re"));
        QTest::keyClick(combo, Qt::Key_Escape);
        // The editor goes away only after events have run, hence the repeated check.
        QTRY_VERIFY(!f.dialog.List()->ActiveEditor());

        f.dialog.VoiceAttrBox()->setChecked(true);
        f.clickCell(2, SCRIPT_COL_VOICE_ATTR);
        QVERIFY(qobject_cast<QLineEdit *>(f.dialog.List()->ActiveEditor()));
        QTest::keyClick(f.dialog.List()->ActiveEditor(), Qt::Key_Escape);
        QTRY_VERIFY(!f.dialog.List()->ActiveEditor());

        f.dialog.NoEditBox()->setChecked(true);
        f.clickCell(2, SCRIPT_COL_TEXT);
        QVERIFY(!f.dialog.List()->ActiveEditor());
        // With editing off, a click still tells which cell was hit, here with row and column
        // counted from 0.
        QCOMPARE(f.dialog.InfoText(), QStringLiteral("单击的是第2行第2列"));
    }

    void columnHelpFollowsTheRow()
    {
        Fixture f;
        QVERIFY(f.parse());
        // Column 3 means different things by row: the help speaks of 页属性 for the section row 0 and
        // of 勾勒属性 for the text row 1.
        QVERIFY(f.dialog.ColumnHelpAt(0, 3).startsWith(QStringLiteral("页属性")));
        QVERIFY(f.dialog.ColumnHelpAt(1, 3).startsWith(QStringLiteral("勾勒属性")));
    }

    void columnHelpStaysAfterTheRightButtonIsReleased()
    {
        Fixture f;
        QVERIFY(f.parse());
        // Through the window, as the window system delivers the click: the
        // context-menu request comes with the press.
        CEditListCtrl *list = f.dialog.List();
        const QRect cell = list->visualRect(list->model()->index(1, SCRIPT_COL_VOICE));
        const QPoint at = list->viewport()->mapTo(f.dialog.window(), cell.center());
        QWindow *window = f.dialog.windowHandle();
        // The release matters: a Qt tooltip hides when a mouse button is let go, so help shown on
        // the press alone would be gone at once.
        QTest::mousePress(window, Qt::RightButton, {}, at);
        QTest::mouseRelease(window, Qt::RightButton, {}, at);
        QTRY_VERIFY(QToolTip::isVisible());
        QVERIFY2(QToolTip::text().contains(QStringLiteral("该列为语音id号")),
            qPrintable(QToolTip::text()));
        QToolTip::hideText();
    }
};

// Widgets need a full QApplication, which the guiless main does not make.
QTEST_MAIN(TestScriptDialog)
#include "tst_scriptdialog.moc"
