// The script commands of the real frame: the script dialog (F11), the
// script list's menu and double click, and the unrecognised words shown for
// a row of the outline totals.

#include "helper_folderentries.h"
#include "helper_framefixture.h"
#include "helper_nonfiles.h"
#include "helper_scriptframe.h"
#include "platform/helper_ordinaryuser.h"
#include "script/helper_scriptkinds.h"

#include "app/commands.h"
#include "base/boxlines.h"
#include "base/runlog.h"
#include "platform/savefile.h"
#include "script/scriptlist.h"
#include "script/unrecognisedwords.h"
#include "script/widgets/colorlistctrl.h"
#include "script/widgets/scriptdialog.h"
#include "ui/htmlconvert.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>

class TestScriptDialogs : public QObject
{
    Q_OBJECT

private:
    FrameFixture m_fixture;
    CMainFrame *m_frame = nullptr;
    QTemporaryDir m_files;
    QList<QPair<int, int>> m_wentTo;

    QString writeScript()
    {
        const QString path = m_files.filePath(QStringLiteral("book.script"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write("page\t\t\tp12\r\n"
                   "1\t\tapple\twod\tv001_e\r\n"
                   "page\t\t\tp14-p15\r\n"
                   "2\t\t\t\t\r\n"
                   "3\t\tpear\r\n"
                   "4\t\tplum\t\tsong.mp3\r\n");
        return path;
    }
    // What work returns, done with the ordinary user's rights when this
    // process is root (root may write any folder); they are root's again
    // afterwards.
    static QString withOrdinaryUsersRights(const std::function<QString()> &work)
    {
        if (!IsRoot())
            return work();
        if (::setegid(kOrdinaryGroup) != 0 || ::seteuid(kOrdinaryUser) != 0)
            return QStringLiteral("still root");
        const QString done = work();
        if (::seteuid(0) != 0 || ::setegid(0) != 0)
            qFatal("the test could not be root again");
        return done;
    }
    void selectScriptRow(int row)
    {
        m_frame->m_lstScript->setCurrentIndex(m_frame->m_lstScript->model()->index(row, 0));
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_fixture.start());
        m_frame = m_fixture.frame.get();
        m_wentTo.clear();
        m_frame->m_goToPage = [this](int left, int right) { m_wentTo.append({ left, right }); };
    }
    void cleanup()
    {
        m_fixture.stop();
        m_frame = nullptr;
    }

    void rowCommandsNeedRows()
    {
        m_frame->UpdateCommandStates();
        for (int id : { 32872, 32873, 32874 })
            QVERIFY(!m_frame->Action(id)->isEnabled());
        m_frame->LoadScriptFile(writeScript());
        m_frame->UpdateCommandStates();
        for (int id : { 32872, 32873, 32874 })
            QVERIFY(m_frame->Action(id)->isEnabled());
    }

    void goToPageOpensThePairAboveTheRow_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::newRow("single page, no page 0") << 1 << 12 << 12;
        QTest::newRow("section row") << 2 << 14 << 15;
        QTest::newRow("continuation row") << 4 << 14 << 15;
    }
    void goToPageOpensThePairAboveTheRow()
    {
        QFETCH(int, row);
        QFETCH(int, left);
        QFETCH(int, right);
        m_frame->LoadScriptFile(writeScript());
        selectScriptRow(row);
        QVERIFY(m_frame->SendCommand(Cmd::ScriptGoToPage));
        QCOMPARE(m_wentTo, (QList<QPair<int, int>> { { left, right } }));
    }

    void doubleClickInTheScriptListGoesToThePage()
    {
        m_frame->LoadScriptFile(writeScript());
        CColorListCtrl *list = m_frame->m_lstScript;
        const QModelIndex index = list->model()->index(3, 2);
        list->setCurrentIndex(index);
        Q_EMIT list->doubleClicked(index);
        QCOMPARE(m_wentTo, (QList<QPair<int, int>> { { 14, 15 } }));
    }

    void viewRowShowsEveryColumn()
    {
        m_frame->LoadScriptFile(writeScript());
        selectScriptRow(1);
        BoxAnswerer boxes;
        QVERIFY(m_frame->SendCommand(32872));
        QTRY_COMPARE(boxes.texts.size(), 1);
        const QString text = boxes.texts.first();
        QVERIFY2(text.contains(QStringLiteral("文本: apple")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("语音: v001_e")));
        QCOMPARE(text.count(QStringLiteral(": ")), 9);
        QVERIFY2(text.contains(QStringLiteral("行号: 第1行")), qPrintable(text));
    }

    void playVoiceReportsWhatIsMissing_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("ending");
        QTest::newRow("no voice") << 3 << "该行没有语音!";
        QTest::newRow("missing named file") << 5 << "data/song.mp3文件不存在";
        // A voice id whose file is in neither folder has no path: nothing
        // to report.
        QTest::newRow("id without a file") << 1 << "";
    }
    void playVoiceReportsWhatIsMissing()
    {
        QFETCH(int, row);
        QFETCH(QString, ending);
        m_frame->LoadScriptFile(writeScript());
        m_frame->m_scriptList->SetProjectFolder(m_files.path());
        selectScriptRow(row);
        BoxAnswerer boxes;
        QVERIFY(m_frame->SendCommand(32873));
        if (ending.isEmpty()) {
            QTest::qWait(50);
            QCOMPARE(boxes.texts, QStringList());
            return;
        }
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().endsWith(ending), qPrintable(boxes.texts.first()));
    }

    void parseScriptOpensADialogOnTheFramesScript()
    {
        const QString path = writeScript();
        m_frame->LoadScriptFile(path);
        QVERIFY(m_frame->SendCommand(Cmd::ParseScript));
        QVERIFY(m_frame->SendCommand(Cmd::ParseScript));
        const QList<CScriptDlg *> dialogs = m_frame->ScriptDialogs();
        QCOMPARE(dialogs.size(), 2); // a new one for every command
        CScriptDlg *dialog = dialogs.first();
        QVERIFY(dialog->WaitForWorker());
        QCOMPARE(dialog->ScriptPath(), path);
        QCOMPARE(dialog->Script()->GetItemCount(), 6);
        QVERIFY(dialog->isVisible());
        dialog->close();
        QTRY_COMPARE(m_frame->ScriptDialogs().size(), 1);
    }

    void saveParsedScriptAsRefusesBeforeAsking_data()
    {
        QTest::addColumn<QString>("kind");
        // The reason; %1 the name chosen, %2 where its link leads or the
        // folder it is in.
        QTest::addColumn<QString>("said");
        QTest::newRow("a named pipe")
            << "fifo" << QStringLiteral("%1 是一个命名管道(FIFO)，不是普通文件，不能用文件替换它");
        QTest::newRow("a link out of the project")
            << "link out" << QStringLiteral("拒绝写入%1:它经由链接指向工程文件夹之外(%2)");
        // A file of the author's in a folder made read-only, asked as the
        // author, an ordinary user: root may write any folder.
        QTest::newRow("a folder the author may not write")
            << "no write permission"
            << QStringLiteral("文件夹%2无法写入(没有写入的权限)，无法保存另存.script");
    }
    // 解析脚本另存为 onto a name the save would refuse says so at once: no
    // question whether to write over what stands there, which a yes would
    // only lead to the refusal, and nothing is written.
    void saveParsedScriptAsRefusesBeforeAsking()
    {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        const QString folder = m_fixture.copyDemo();
        QString error;
        QVERIFY2(m_fixture.takeDemoAsProject(folder, &error), qPrintable(error));
        m_frame->UpdateCommandStates();
        SetWriteRoot(folder);
        const auto unset = qScopeGuard([] { SetWriteRoot(QString()); });
        const QString chosen = folder + QStringLiteral("script/另存.script");
        QTemporaryDir outside;
        QString leadsTo = outside.filePath(QStringLiteral("另存.script"));
        const auto writeFile = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write("the author's") == 12;
        };
        bool made = true;
        if (kind == u"fifo") {
            made = MakeNonFile(NonFile::Fifo, chosen);
        } else if (kind == u"link out") {
            made = writeFile(leadsTo) && QFile::link(leadsTo, chosen);
        } else if (kind == u"no write permission") {
            leadsTo = folder + QStringLiteral("script");
            made = writeFile(chosen) && GiveToOrdinaryUser(m_fixture.projects->path())
                && QFile::setPermissions(leadsTo,
                    QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                        | QFileDevice::ExeOther);
        }
        QVERIFY2(made, strerror(errno));
        const auto entries = [&folder] { return FolderEntries(folder); };
        const QStringList before = entries();
        m_frame->m_askSaveScriptPath = [&chosen](const QString &) { return chosen; };
        const auto command = [this] {
            // 是 to any question: one that came would lead on.
            BoxAnswerer boxes(IDYES);
            m_frame->Action(Cmd::SaveParsedScriptAs)->trigger();
            return boxes.texts.join(u'\n').replace(QChar::LineSeparator, u'\n');
        };
        // The box runs in this process, for a moment with the ordinary
        // user's rights: a child of it would show the box without a way to
        // answer it.
        // An earlier job's word is over once the command has been refused.
        m_frame->SetStatusText(Indicator::Message, QStringLiteral("书本生成完成"));
        const QString shown
            = kind == u"no write permission" ? withOrdinaryUsersRights(command) : command();
        const QString reason = QString(said)
                                   .replace(QStringLiteral("%1"), chosen)
                                   .replace(QStringLiteral("%2"), leadsTo);
        QCOMPARE(shown, QStringLiteral("解析脚本另存为失败:\n") + reason);
        QCOMPARE(
            m_frame->StatusText(Indicator::Message), QStringLiteral("解析脚本未保存: ") + reason);
        QCOMPARE(entries(), before);
        if (kind == u"link out") {
            QFile kept(leadsTo);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), QByteArray("the author's"));
        }
    }

    void scriptWindowSaveAsRefusesBeforeAsking_data()
    {
        QTest::addColumn<QString>("kind");
        // What the boxes said; %1 the name chosen, %2 the folder it is in,
        // %3 the script the window parsed.
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("refused"); // else asked, and answered 否
        QTest::newRow("a named pipe")
            << "fifo"
            << QStringLiteral("解析脚本另存为失败:\n"
                              "%1 是一个命名管道(FIFO)，不是普通文件，不能用文件替换它")
            << true;
        QTest::newRow("a read-only file")
            << "read-only"
            << QStringLiteral("解析脚本另存为失败:\n"
                              "%1是只读文件，无法保存。请去掉它的只读属性(允许写入)后再保存")
            << true;
        // Mode 000, asked as the author, an ordinary user: root may enter
        // any folder.
        QTest::newRow("a folder the author may not enter")
            << "no entry"
            << QStringLiteral("解析脚本另存为失败:\n无法保存%1:没有进入文件夹%2的权限") << true;
        QTest::newRow("a file of the author's")
            << "file" << QStringLiteral("列表中的内容解析自:\n%3\n是否用它们覆盖:\n%1") << false;
    }
    // The script window's 解析脚本另存为 (Ctrl+S) checks the name chosen in
    // its file dialog as the frame's does: what the save would refuse is
    // said once, before any question, and its information line says it;
    // a file that may be replaced is asked about. Nothing is written.
    void scriptWindowSaveAsRefusesBeforeAsking()
    {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        QFETCH(bool, refused);
        const QString folder = m_fixture.copyDemo();
        QString error;
        QVERIFY2(m_fixture.takeDemoAsProject(folder, &error), qPrintable(error));
        SetWriteRoot(folder);
        const auto unset = qScopeGuard([] { SetWriteRoot(QString()); });
        QVERIFY(m_frame->SendCommand(Cmd::ParseScript));
        CScriptDlg *dialog = m_frame->ScriptDialogs().value(0);
        QVERIFY(dialog && dialog->WaitForWorker());
        const QString parsed = dialog->ScriptPath();
        const QString info = dialog->InfoText();

        QString leadsTo = folder + QStringLiteral("script");
        QString chosen = leadsTo + QStringLiteral("/另存.script");
        bool made = true;
        if (kind == u"fifo") {
            made = MakeNonFile(NonFile::Fifo, chosen);
        } else if (kind == u"no entry") {
            leadsTo += QStringLiteral("/锁住");
            chosen = leadsTo + QStringLiteral("/另存.script");
            made = QDir().mkpath(leadsTo) && GiveToOrdinaryUser(m_fixture.projects->path())
                && QFile::setPermissions(leadsTo, {});
        } else {
            QFile file(chosen);
            made = file.open(QIODevice::WriteOnly) && file.write("the author's") == 12;
            file.close();
            if (kind == u"read-only")
                made = made && file.setPermissions(QFileDevice::ReadOwner);
        }
        QVERIFY2(made, strerror(errno));
        const auto restore = qScopeGuard([&] {
            if (kind == u"no entry")
                QFile::setPermissions(leadsTo,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        const QStringList before = FolderEntries(folder);

        // The file dialog is answered as an author would: the name typed,
        // then 保存. Qt's own question, had it come, is answered by the
        // boxes' stand-in and leaves the dialog up: it is closed then.
        std::optional<BoxAnswerer> boxes;
        bool confirmsOverwrite = false;
        QTimer files;
        connect(&files, &QTimer::timeout, this, [&] {
            auto *dialogShown = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialogShown || !dialogShown->isVisible())
                return;
            if (boxes) {
                dialogShown->reject();
                return;
            }
            confirmsOverwrite = !dialogShown->testOption(QFileDialog::DontConfirmOverwrite);
            boxes.emplace(refused ? IDYES : IDNO);
            dialogShown->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(chosen);
            QMetaObject::invokeMethod(dialogShown, "accept");
        });
        files.start(10);
        const auto command = [&] {
            dialog->CommandAction(32870)->trigger();
            return QString();
        };
        if (kind == u"no entry")
            QCOMPARE(withOrdinaryUsersRights(command), QString());
        else
            command();
        files.stop();
        QVERIFY(boxes);
        QVERIFY(!confirmsOverwrite);
        QCOMPARE(boxes->texts.join(u'\n').replace(QChar::LineSeparator, u'\n'),
            QString(said)
                .replace(QStringLiteral("%1"), chosen)
                .replace(QStringLiteral("%2"), leadsTo)
                .replace(QStringLiteral("%3"), parsed));
        QVERIFY(!dialog->IsBusy());
        const QString reason = said.section(u'\n', 1)
                                   .replace(QStringLiteral("%1"), chosen)
                                   .replace(QStringLiteral("%2"), leadsTo);
        QCOMPARE(
            dialog->InfoText(), refused ? QStringLiteral("保存文件失败!(%1)").arg(reason) : info);
        QCOMPARE(FolderEntries(folder), before);
        if (kind == u"file" || kind == u"read-only") {
            QFile kept(chosen);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), QByteArray("the author's"));
        }
    }

    // A dictionary refused from the script window (F5) is its last word in
    // the window's information line and in the status bar alike, whatever
    // an earlier command or job left there.
    void refusedDictionaryIsTheScriptWindowsLastWord()
    {
        const QString folder = m_fixture.copyDemo();
        QString error;
        QVERIFY2(m_fixture.takeDemoAsProject(folder, &error), qPrintable(error));
        QVERIFY(m_frame->SendCommand(Cmd::ParseScript));
        CScriptDlg *dialog = m_frame->ScriptDialogs().value(0);
        QVERIFY(dialog && dialog->WaitForWorker());
        dialog->SetInfoText(QStringLiteral("保存文件失败!(磁盘空间不足)"));
        m_frame->SetStatusText(Indicator::Message, QStringLiteral("书本生成完成"));
        g_bookKeyFile = folder + QStringLiteral("没有密钥.ini");
        BoxAnswerer boxes;
        dialog->CommandAction(32971)->trigger();
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().contains(QStringLiteral("没有密钥.ini")),
            qPrintable(boxes.texts.first()));
        QCOMPARE(dialog->InfoText(), QStringLiteral("词典未生成"));
        QCOMPARE(m_frame->StatusText(Indicator::Message), QStringLiteral("词典未生成"));
    }

    void conversionBoxNamesTheWorkbook_data()
    {
        QTest::addColumn<int>("cells"); // written otherwise than the workbook has them
        QTest::newRow("one") << 1;
        QTest::newRow("more than a box names") << 25;
    }
    // A workbook analysed (F10) is copied into the project's script folder:
    // the box that says what the copy holds otherwise names the workbook it
    // was converted from as well as the copy, and the monthly log, which
    // keeps what a box leaves out, names them on each line.
    void conversionBoxNamesTheWorkbook()
    {
        QFETCH(int, cells);
        const QString folder = m_fixture.copyDemo();
        QString error;
        QVERIFY2(m_fixture.takeDemoAsProject(folder, &error), qPrintable(error));
        auto *tutoring = m_frame->findChild<CTutorController *>(QStringLiteral("tutoring"));
        QVERIFY(tutoring);
        QStringList told;
        tutoring->m_showMessage = [&told](const QString &text, unsigned, const QString &) {
            told << text;
            return IDOK;
        };
        QList<ScriptRow> rows = m_frame->m_scriptList->Rows();
        QStringList changes;
        for (int i = 0; i < cells; ++i) {
            ScriptRow row;
            row.cells[SCRIPT_COL_TEXT] = QStringLiteral("two\tcats");
            rows << row;
            changes << QStringLiteral("脚本第%1行第3列的制表符或换行已换成空格").arg(rows.size());
        }
        const QString workbook = scriptkinds::Write(
            m_files.filePath(QStringLiteral("点读")), QStringLiteral("xlsx"), rows);
        QVERIFY(!workbook.isEmpty());
        tutoring->m_askOpenFile
            = [&workbook](const QString &, const QString &) { return workbook; };
        const qint64 logBefore = QFileInfo(MonthlyLogPath()).size();
        // With no rows on show F10 asks for the file.
        m_frame->m_scriptList->DeleteAllItems();
        QVERIFY(scriptframe::Analyse(*m_frame, *tutoring));
        const QString head = QStringLiteral("脚本%1已转换为%2，以下内容与原脚本不同:")
                                 .arg(workbook, folder + QStringLiteral("script/点读.script"));
        QCOMPARE(told.size(), 1);
        const QStringList lines = told.first().split(QStringLiteral("<br>"));
        QCOMPARE(lines.first(), HtmlEscape(head));
        QCOMPARE(lines.mid(1, kLinesInABox), changes.mid(0, kLinesInABox));
        if (cells <= kLinesInABox)
            return;
        QCOMPARE(lines.size(), 1 + kLinesInABox + 1);
        QFile log(MonthlyLogPath());
        QVERIFY(log.open(QIODevice::ReadOnly) && log.seek(qMax<qint64>(logBefore, 0)));
        const QString logged = QString::fromUtf8(log.readAll());
        for (const QString &change : std::as_const(changes))
            QVERIFY2(logged.count(head + change) == 1, qPrintable(head + change + u'\n' + logged));
    }

    void totalsDoubleClickListsUnrecognisedWords()
    {
        QList<QPair<bool, int>> asked;
        m_frame->m_fineSentence = [&](bool left, int index, UnrecognisedSentence *out) {
            asked.append({ left, index });
            out->outlineId = 0x20005;
            out->words = { { "seen", { 1, 1, 9, 9 } }, { "unseen", {} } };
            return true;
        };
        QStandardItemModel *totals = m_frame->m_lstOutlineTotals->ItemModel();
        totals->setRowCount(1);
        totals->setItem(0, 0, new QStandardItem("12,13"));
        totals->setItem(0, 1, new QStandardItem("5.2"));
        totals->setItem(0, 2, new QStandardItem("1,3"));
        BoxAnswerer boxes; // opening the pair may ask about the pages
        Q_EMIT m_frame->listRowDoubleClicked(Pane::OutlineTotals, 0);
        QCOMPARE(asked, (QList<QPair<bool, int>> { { true, 3 } }));
        const QAbstractItemModel *words = m_frame->m_lstUnrecognised->model();
        QCOMPARE(words->rowCount(), 1);
        QCOMPARE(words->index(0, 1).data().toString(), QStringLiteral("5.2"));
        QCOMPARE(words->index(0, 2).data().toString(), QStringLiteral("unseen"));
        QCOMPARE(words->index(0, 3).data().toString(), QStringLiteral("1,3,1"));

        Q_EMIT m_frame->listRowDoubleClicked(Pane::UnrecognisedList, 0);
        QCOMPARE((QList<int> { m_frame->m_wordListTarget[0], m_frame->m_wordListTarget[1],
                     m_frame->m_wordListTarget[2] }),
            (QList<int> { 1, 3, 1 }));
    }
};

QTEST_MAIN(TestScriptDialogs)
#include "tst_scriptdialogs.moc"
