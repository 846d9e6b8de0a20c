// The script dialog's dictionary command in the running frame while a voice
// of a long recording is read: the progress window's 取消 and an end of the
// program that asks nothing both stop the run inside the file, nothing is
// asked, and the old dictionary stays with nothing left beside it. While
// another job runs, the command is refused before its dialog. The command
// returns while its job runs, and an end asked for meanwhile opens nothing.

#include "app/appstate.h"
#include "app/widgets/dictionarydlg.h"
#include "app/worker.h"
#include "bookgen/dictionary.h"
#include "bookgen/helper_syncwatch.h"
#include "helper_bytesread.h"
#include "helper_dictionaryproject.h"
#include "helper_frame.h"
#include "script/scriptlist.h"
#include "ui/htmlconvert.h"
#include "ui/messageboxflags.h"
#include "ui/widgets/progresswnd.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

class TestDictionaryStop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void stopInsideALargeVoice_data();
    void stopInsideALargeVoice();
    void refusedWhileAJobRuns();
    void saysWhatWasMade_data();
    void saysWhatWasMade();
    void folderAtTheNameIsRefused();
    void endAskedForWhileRunningOpensNothing();
    void stopAfterPlacementIsNoStop_data();
    void stopAfterPlacementIsNoStop();

private:
    std::unique_ptr<QTemporaryDir> m_home, m_profile, m_projects;
    std::unique_ptr<CMainFrame> m_frame;
    QString m_folder, m_script;
    CScriptList m_words;
    DictionaryCommandHooks m_hooks;
    QStringList m_asked, m_shown, m_opened;
    QList<int> m_finished; // what the finished hook was told, once per run
};

void TestDictionaryStop::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_profile = std::make_unique<QTemporaryDir>();
    m_projects = std::make_unique<QTemporaryDir>();
    useFreshProgramFolder(m_home->path(), m_profile->path());
    m_frame = startShownFrame();
    QVERIFY(m_frame);
    g_bookKeyFile = QuorvelTest::dataPath(u"/keys/test-book-keys.ini");

    // The frame's script names the voices.
    DictionaryProject project;
    QVERIFY(project.make(m_projects->path()));
    m_folder = project.folder;
    m_script = project.script;
    QVERIFY(QDir().mkpath(m_folder + QStringLiteral("eng")));
    m_frame->LoadScriptFile(m_script);

    SetAppleWord(m_words);
    m_words.SetItemText(0, SCRIPT_COL_ATTR, QStringLiteral("long"));

    m_asked.clear();
    m_shown.clear();
    m_finished.clear();
    m_opened.clear();
    m_hooks = DictionaryCommandHooks();
    m_hooks.runDialog = [](CDictOptionsDlg &) { return true; };
    m_hooks.ask = [this](const QString &html, unsigned, const QString &) {
        m_asked << html;
        return IDYES;
    };
    m_hooks.showFile = [this](const QString &path) {
        m_shown << path;
        return true;
    };
    m_hooks.finished = [this](int written) { m_finished << written; };
}

void TestDictionaryStop::cleanup()
{
    endShownFrame(m_frame);
}

void TestDictionaryStop::stopInsideALargeVoice_data()
{
    QTest::addColumn<bool>("programEnds");
    QTest::newRow("取消") << false;
    QTest::newRow("the program ends") << true;
}

void TestDictionaryStop::stopInsideALargeVoice()
{
    QFETCH(bool, programEnds);
    constexpr qint64 kLarge = 2ll * 1024 * 1024 * 1024;
    {
        // Sparse, and without an MPEG frame: the frame search reads it all.
        QFile large(m_folder + QStringLiteral("eng/long.mp3"));
        QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(kLarge));
    }
    const QString target = m_folder + QStringLiteral("词典.dct");
    const QByteArray oldDictionary("the dictionary of yesterday");
    {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(oldDictionary) == oldDictionary.size());
    }
    const QStringList before
        = QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);

    // Once the run is well into the voice, the stop comes. What the run
    // reads is counted from the moment the stop is set, not from when this
    // thread got round to asking for it: on a busy machine the run reads on
    // meanwhile, as much as the machine lets it.
    constexpr qint64 kStopAfter = 16 * 1024 * 1024;
    const qint64 start = BytesReadSoFar();
    QVERIFY(start >= 0);
    std::atomic<qint64> atStop { -1 };
    bool progressShown = false;
    QTimer watch;
    watch.setInterval(1);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (BytesReadSoFar() - start < kStopAfter)
            return;
        watch.stop();
        if (programEnds) {
            // The end waits for the job before it returns; a thread of the
            // test's own sees its stop set, in the job's own flag (the
            // worker belongs to this thread).
            const std::shared_ptr<const std::atomic_bool> stop = m_frame->Worker()->StopFlag();
            QVERIFY(stop);
            std::atomic_bool ended { false };
            std::thread seeStop([&atStop, &ended, stop] {
                while (!*stop) {
                    if (ended)
                        return;
                    std::this_thread::yield();
                }
                atStop = BytesReadSoFar();
            });
            m_frame->EndProgram(CMainFrame::EndQuestions::None);
            ended = true;
            seeStop.join();
            return;
        }
        for (CProgressWnd *window : m_frame->findChildren<CProgressWnd *>()) {
            if (!window->isVisible())
                continue;
            progressShown = true;
            QTest::mouseClick(
                window->findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton);
            atStop = BytesReadSoFar();
        }
    });
    connect(m_frame->Worker(), &CWorker::started, &watch, qOverload<>(&QTimer::start));

    QSignalSpy finished(m_frame->Worker(), &CWorker::finished);
    QVERIFY(MakeDictionaryFromScriptDialog(*m_frame, m_frame.get(), m_script, m_words, m_hooks));
    QTRY_COMPARE_WITH_TIMEOUT(m_finished.size(), 1, 60000);
    const qint64 read = BytesReadSoFar() - start;
    QCOMPARE(m_finished.first(), 0);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toString(), QStringLiteral("生成词典"));
    QVERIFY(!m_frame->Worker()->IsRunning());
    if (!programEnds)
        QVERIFY(progressShown);
    // After the stop the run reads at most the piece it was in.
    QVERIFY(atStop >= start + kStopAfter);
    const qint64 afterStop = start + read - atStop;
    QVERIFY2(afterStop < kStopAfter,
        qPrintable(
            QStringLiteral("%1 bytes read after the stop, %2 in all").arg(afterStop).arg(read)));
    // Only the question before the run: a stop is no failure to tell of, and
    // nothing is shown.
    QCOMPARE(m_asked, QStringList { QStringLiteral("文件%1已存在，是否覆盖?").arg(target) });
    QVERIFY(m_shown.isEmpty());
    QVERIFY(m_frame->findChildren<CProgressWnd *>().isEmpty());

    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), oldDictionary);
    QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

void TestDictionaryStop::refusedWhileAJobRuns()
{
    // The job owns its flag with the test: it may read it after this
    // function has returned.
    const auto release = std::make_shared<std::atomic_bool>(false);
    QVERIFY(
        m_frame->Worker()->Start(QStringLiteral("另一个任务"), [release](WorkerContext &context) {
            while (!*release && !context.isCancelled())
                QThread::yieldCurrentThread();
        }));
    bool dialogShown = false;
    m_hooks.runDialog = [&dialogShown](CDictOptionsDlg &) {
        dialogShown = true;
        return true;
    };
    const bool started
        = MakeDictionaryFromScriptDialog(*m_frame, m_frame.get(), m_script, m_words, m_hooks);
    *release = true;
    QTRY_VERIFY(!m_frame->Worker()->IsRunning());
    QVERIFY(!started);
    QVERIFY(m_finished.isEmpty());
    QVERIFY(!dialogShown);
    QCOMPARE(m_asked, QStringList { QStringLiteral("数据在处理中，请稍等片刻再生成词典") });
    QVERIFY(!QFileInfo::exists(m_folder + QStringLiteral("词典.dct")));
}

void TestDictionaryStop::saysWhatWasMade_data()
{
    QTest::addColumn<bool>("voiceFile");
    QTest::addColumn<bool>("projectOpen");
    QTest::addColumn<QString>("told"); // the box after the run, "" for none
    QTest::newRow("every voice found") << true << true << QString();
    QTest::newRow("a voice without a file")
        << false << true
        << QStringLiteral("1个语音在打开的工程%1中找不到文件，词典中没有这些语音。");
    QTest::newRow("no project open")
        << false << false
        << QStringLiteral("没有打开工程：词典的语音在打开的工程中查找，1个语音没有找到文件，"
                          "词典中没有这些语音。请先打开工程再生成词典。");
}

// After an earlier run was cancelled, the status bar says what this one
// made, and a voice the dictionary is written without is told of.
void TestDictionaryStop::saysWhatWasMade()
{
    QFETCH(bool, voiceFile);
    QFETCH(bool, projectOpen);
    QFETCH(QString, told);
    if (voiceFile) {
        QFile voice(m_folder + QStringLiteral("eng/long.mp3"));
        QVERIFY(voice.open(QIODevice::WriteOnly) && voice.write(QByteArray(64, 'm')) == 64);
    }
    g_projectOpen = projectOpen;
    m_frame->SetStatusText(Indicator::Message, QStringLiteral("已取消生成词典"));
    QVERIFY(MakeDictionaryFromScriptDialog(*m_frame, m_frame.get(), m_script, m_words, m_hooks));
    QTRY_COMPARE(m_finished, QList<int> { 1 });
    const QString target = m_folder + QStringLiteral("词典.dct");
    QCOMPARE(m_shown, QStringList { target });
    // The status line names the file, not its folder, which would push the
    // rest out of sight.
    if (told.isEmpty()) {
        QCOMPARE(m_asked, QStringList());
        QCOMPARE(m_frame->StatusText(Indicator::Message), QStringLiteral("词典已生成: 词典.dct"));
        return;
    }
    QCOMPARE(m_asked, QStringList { told.contains(u'%') ? told.arg(m_folder) : told });
    QCOMPARE(m_frame->StatusText(Indicator::Message),
        QStringLiteral("词典已生成: 词典.dct，1个语音找不到文件"));
}

// A folder at the dictionary's name is refused at once: it is not offered
// for overwriting first, and nothing runs.
void TestDictionaryStop::folderAtTheNameIsRefused()
{
    const QString target = m_folder + QStringLiteral("词典.dct");
    QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
    QVERIFY(!MakeDictionaryFromScriptDialog(*m_frame, m_frame.get(), m_script, m_words, m_hooks));
    QCOMPARE(m_asked,
        QStringList {
            QStringLiteral("%1 是一个文件夹，不是普通文件，不能用文件替换它").arg(target) });
    QVERIFY(!m_frame->Worker()->IsRunning());
    QVERIFY(m_finished.isEmpty());
    QVERIFY(QFileInfo(target + QStringLiteral("/inside")).isDir());
}

// The command returns with its job under way, the window's own event loop
// going on; an end that asks nothing, asked for before the job's result is
// handled, lets the result be told but opens nothing on the desktop.
void TestDictionaryStop::endAskedForWhileRunningOpensNothing()
{
    QFile voice(m_folder + QStringLiteral("eng/long.mp3"));
    QVERIFY(voice.open(QIODevice::WriteOnly) && voice.write(QByteArray(64, 'm')) == 64);
    voice.close();
    g_projectOpen = true;
    m_frame->m_openFolder = [this](const QString &folder) {
        m_opened << folder;
        return true;
    };
    QVERIFY(MakeDictionaryFromScriptDialog(*m_frame, m_frame.get(), m_script, m_words, m_hooks));
    // Nothing of the run's end has been handled: no event loop ran inside
    // the command, and its progress window is up.
    QVERIFY(m_finished.isEmpty());
    QVERIFY(m_frame->findChild<CProgressWnd *>());
    QVERIFY(m_frame->findChild<CProgressWnd *>()->isVisible());

    // A signal's end: from here on nothing is opened, though the program
    // has not ended yet.
    m_frame->BeginEndWithoutQuestions();
    QVERIFY(!m_frame->HasEnded());
    QTRY_COMPARE(m_finished, QList<int> { 1 });
    const QString target = m_folder + QStringLiteral("词典.dct");
    QVERIFY(QFileInfo::exists(target));
    QCOMPARE(m_frame->StatusText(Indicator::Message), QStringLiteral("词典已生成: 词典.dct"));
    QVERIFY(m_frame->findChildren<CProgressWnd *>().isEmpty());
    QCOMPARE(m_shown, QStringList());
    QCOMPARE(m_opened, QStringList());
}

void TestDictionaryStop::stopAfterPlacementIsNoStop_data()
{
    QTest::addColumn<bool>("fails"); // the folder's sync
    QTest::newRow("the sync succeeds") << false;
    QTest::newRow("the sync fails") << true;
}

// 取消 is pressed while the folder of a dictionary already in place is
// synced: the author is told what the run made, the new dictionary, or that
// its folder could not be synced, never that the run was cancelled.
void TestDictionaryStop::stopAfterPlacementIsNoStop()
{
    QFETCH(bool, fails);
    QFile voice(m_folder + QStringLiteral("eng/long.mp3"));
    QVERIFY(voice.open(QIODevice::WriteOnly) && voice.write(QByteArray(64, 'm')) == 64);
    voice.close();
    g_projectOpen = true;
    const QString target = m_folder + QStringLiteral("词典.dct");
    const QByteArray old("the dictionary of yesterday");
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }

    // The sync waits, on the job's thread, until 取消 has been pressed on
    // this one, as a sync taking seconds would.
    std::atomic_bool syncing { false };
    std::atomic_bool pressed { false };
    const SyncWatch watch(
        QStringLiteral("^%1$").arg(QRegularExpression::escape(QDir(m_folder).canonicalPath())),
        [&] {
            syncing = true;
            const QDeadlineTimer limit(60000);
            while (!pressed && !limit.hasExpired())
                QThread::msleep(1);
        },
        fails ? EIO : 0);
    // Whatever fails here, the job ends before the watch goes; a job that
    // never ends fails the test.
    const auto release = qScopeGuard([&] {
        pressed = true;
        const bool ended
            = QTest::qWaitFor([this] { return !m_frame->Worker()->IsRunning(); }, 60000);
        if (!ended && !QTest::currentTestFailed())
            QFAIL("the dictionary's job never ended");
    });
    QVERIFY(MakeDictionaryFromScriptDialog(*m_frame, m_frame.get(), m_script, m_words, m_hooks));
    QTRY_VERIFY_WITH_TIMEOUT(syncing, 60000);
    CProgressWnd *window = m_frame->findChild<CProgressWnd *>();
    QVERIFY(window && window->isVisible());
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton);
    QVERIFY(window->m_bCancelled);
    pressed = true;
    QTRY_COMPARE_WITH_TIMEOUT(m_finished.size(), 1, 60000);
    QCOMPARE(watch.Matched(), 1);

    // The new dictionary stands in place either way.
    QFile made(target);
    QVERIFY(made.open(QIODevice::ReadOnly));
    QVERIFY(made.readAll() != old);
    const QString asked = QStringList(m_asked).join(u'\n');
    if (fails) {
        QCOMPARE(m_finished, QList<int> { 0 });
        QCOMPARE(m_frame->StatusText(Indicator::Message), QStringLiteral("词典未生成"));
        QCOMPARE(m_asked.size(), 2); // the overwrite question, the failure
        QVERIFY2(m_asked.last().startsWith(HtmlEscape(DictionaryFailedMessage(target))),
            qPrintable(asked));
        QVERIFY2(m_asked.last().contains(QStringLiteral("未能确保写入磁盘")), qPrintable(asked));
        QVERIFY(m_shown.isEmpty());
    } else {
        QCOMPARE(m_finished, QList<int> { 1 });
        QCOMPARE(m_frame->StatusText(Indicator::Message), QStringLiteral("词典已生成: 词典.dct"));
        QCOMPARE(m_asked, QStringList { QStringLiteral("文件%1已存在，是否覆盖?").arg(target) });
        QCOMPARE(m_shown, QStringList { target });
    }
}

QTEST_MAIN(TestDictionaryStop)
#include "tst_dictionarystop.moc"
