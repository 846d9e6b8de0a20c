// The player, the playlist pane and the plug-in pane on a real main frame:
// the default playlist kept across runs, playback moving through the list
// with timer 1001, the menu's commands and their questions, the volume, and
// command 32932 listing the plug-in folder.

#include "helper_frame.h"
#include "helper_whenshown.h"
#include "ui/helper_audiodevice.h"

#include "app/widgets/playlistcontroller.h"
#include "script/widgets/colorlistctrl.h"
#include "ui/messageboxflags.h"
#include "ui/playlist.h"
#include "ui/widgets/htmllistctrl.h"
#include "ui/widgets/pluginmgrview.h"

#include <QDockWidget>
#include <QFile>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTemporaryDir>

namespace {

// Answers the program's boxes with one button id and keeps their texts.
class Answerer : public QObject
{
public:
    // Must be alive before the command that opens a box: a modal box runs its own event loop, and
    // the timer set up here keeps firing inside that loop while the test function is blocked in
    // the call.
    explicit Answerer(int button)
        : m_button(button)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            // A tick without a visible modal dialog does nothing, so the object can wait through
            // any number of ticks until a box turns up. An invisible one is left for a later tick.
            if (!box || !box->isVisible())
                return;
            auto *label = box->findChild<QLabel *>(QStringLiteral("text"));
            // Added before the click, because the click may close the box and end its loop. One
            // box answered at the first tick gives one entry, which is why tests can count boxes
            // by the size of this list.
            texts << (label ? label->text() : QString());
            auto *button = box->findChild<QPushButton *>(QStringLiteral("button%1").arg(m_button));
            // A box that lacks the wanted id is answered with button 1, and one without that
            // button is rejected, so that an unexpected box does not block the test run.
            if (!button)
                button = box->findChild<QPushButton *>(QStringLiteral("button1"));
            if (button)
                button->click();
            else
                box->reject();
        });
        m_timer.start(10);
    }
    QStringList texts;

private:
    int m_button;
    // Stops when the object is destroyed. Tests that need a second answer put each Answerer in its
    // own block, as two living ones would race for the same box.
    QTimer m_timer;
};

// The enabled items of the playlist pane's popup, opened by a right click on
// the first row.
QStringList popupOnFirstRow(CMainFrame &frame)
{
    // Needs at least one row. With an empty list the index is invalid, its rectangle is empty, and
    // the click would not land on a row.
    CColorListCtrl *view = frame.m_lstPlaylist;
    frame.ShowPaneTab(Pane::Playlist);
    // The dummy entry makes the caller fail instead of passing by chance. For the "stopped" case
    // no playback item is expected, which would match, but the count of the others is then 1 and
    // not 10.
    if (!QTest::qWaitForWindowExposed(view))
        return { QStringLiteral("no pane") };
    // visualRect gives viewport coordinates, so the viewport and not the view itself is passed
    // along as the widget to click.
    const QPoint onRow = view->visualRect(view->model()->index(0, 0)).center();
    return EnabledPopupItems(&frame, view->viewport(), onRow);
}

// False if the file cannot be opened or fewer bytes than given are written. An existing file is
// overwritten. The folder must exist, since QFile does not create it. The file is closed when f
// goes out of scope, before the caller uses the path.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Each test, and each data row, gets fresh folders and a fresh audio log from init(), then builds
// its frame with start() and drives it by command ids. The helpers stand outside the slots
// section, so Qt Test does not run them as tests.
class TestMedia : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void defaultPlaylistKeptAcrossRuns();
    void playsThroughTheList();
    void nextAndPrevious_data();
    void nextAndPrevious();
    void pauseResumeStop();
    void missingFileIsReported();
    void nothingPlayableStops();
    void volumeSteps_data();
    void volumeSteps();
    void deleteAsks_data();
    void deleteAsks();
    void clearSavesWithProject();
    void addFolderImportExport();
    void commandStates();
    void popupFollowsPlayback_data();
    void popupFollowsPlayback();
    void pluginPane();

private:
    // The caller owns the frame and must check it for null before use.
    std::unique_ptr<CMainFrame> start();
    QString media(const QString &name, int milliseconds = 200);
    QString mp3(const QString &name);
    void addRows(CMainFrame &frame, const QStringList &paths);
    QString status(CMainFrame &frame) const { return frame.StatusText(Indicator::Message); }

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_profile;
    std::unique_ptr<QTemporaryDir> m_music;
    // Shared by the fake devices and the tests: a test reads what was opened and called, and sets
    // position, hasOutput or failed to steer what the player sees next.
    TestAudioLog m_log;
};

void TestMedia::init()
{
    // Assigning a new folder deletes the one left from the test before, so files last until the
    // next init() and not just until cleanup().
    m_home = std::make_unique<QTemporaryDir>();
    m_profile = std::make_unique<QTemporaryDir>();
    m_music = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid() && m_profile->isValid() && m_music->isValid());
    useFreshProgramFolder(m_home->path(), m_profile->path());
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QCoreApplication::setApplicationName(QStringLiteral("Quorvel"));
    // Clears settings a test may have left behind, such as a position at the end of the file, and
    // the recorded calls. Without it the result of a test would depend on the one before.
    m_log = TestAudioLog();
}

void TestMedia::cleanup()
{
    // Drops the factory that captured this test object. cleanup() also runs after a failed check,
    // and by then the frame, a local of the test function, has been destroyed.
    SetAudioDeviceFactory({});
    ResetApplicationState();
}

std::unique_ptr<CMainFrame> TestMedia::start()
{
    auto frame = startShownFrame();
    if (frame) // the frame installs the real device; the test hears nothing
        SetAudioDeviceFactory([this] { return std::make_unique<TestAudioDevice>(m_log); });
    // A null frame is passed on as it is, with no factory set. Every device made later writes to
    // the same log, so the record goes on when the player makes a new one.
    return frame;
}

// The bytes are a wave whatever the name says, so a test can make a "c.mid" that differs from a
// playable file in its name alone. An empty string means the file could not be written.
QString TestMedia::media(const QString &name, int milliseconds)
{
    const QString path = m_music->filePath(name);
    return writeFile(path, TinyWave(milliseconds)) ? path : QString();
}

QString TestMedia::mp3(const QString &name)
{
    const QString path = m_music->filePath(name);
    // QFile::copy does not overwrite, so an older file of that name would make the copy fail.
    QFile::remove(path);
    return QFile::copy(
               QuorvelTest::dataPath(u"/bookgen/mp3/mpeg1-cbr64-mono-bare.mp3"), path)
        ? path
        : QString();
}

void TestMedia::addRows(CMainFrame &frame, const QStringList &paths)
{
    // Stands in for the file dialog. The paths are captured by value because the hook stays in the
    // controller after this function has returned.
    frame.Playlist()->m_chooseFiles = [paths](const QString &) { return paths; };
    // A failed QVERIFY leaves just this helper: the test is marked as failed, but its remaining
    // lines still run.
    QVERIFY(frame.SendCommand(32821));
}

void TestMedia::defaultPlaylistKeptAcrossRuns()
{
    const QString a = media(QStringLiteral("a.wav"));
    const QString b = mp3(QStringLiteral("b.mp3"));
    {
        // Written before the frame exists, so the row found after start() can only come from
        // loading this file.
        CPlaylist seed;
        seed.AddPlaylistRow(QStringLiteral("a.wav"), a);
        QVERIFY(
            SavePlaylist(m_home->filePath(QStringLiteral("我的播放列表.kpl")), WriteRoot(), seed));
    }
    auto frame = start();
    QVERIFY(frame);
    QCOMPARE(frame->m_lstPlaylist->model(), frame->Playlist()->List());
    QCOMPARE(frame->Playlist()->List()->GetItemCount(), 1);
    // Three paths are offered and one row is added: a is listed already and clip.avi, which was
    // not created on disk, is not taken, so 1 + 1 = 2.
    addRows(*frame, { b, a, m_music->filePath(QStringLiteral("clip.avi")) });
    QCOMPARE(frame->Playlist()->List()->GetItemCount(), 2);
    QCOMPARE(frame->Playlist()->List()->Title(1), QStringLiteral("b.mp3"));
    QVERIFY(frame->close());
    frame.reset();

    // Puts the program's global state back between the two runs, so that the second frame has to
    // take its rows from what the first one saved. Row order must survive as well.
    ResetApplicationState();
    auto again = start();
    QVERIFY(again);
    CPlaylist *list = again->Playlist()->List();
    QCOMPARE(list->GetItemCount(), 2);
    QCOMPARE(list->Path(0), a);
    QCOMPARE(list->Path(1), b);
    again->close();
}

void TestMedia::playsThroughTheList()
{
    auto frame = start();
    QVERIFY(frame);
    // The expected status text below holds the size of the first file, so changing its 2000 ms may
    // change the 15KB there.
    const QStringList files { media(QStringLiteral("one.wav"), 2000),
        mp3(QStringLiteral("two.mp3")), media(QStringLiteral("three.wav")) };
    addRows(*frame, files);
    CPlaylistController *playlist = frame->Playlist();
    // The play command starts with the selected row, so one has to be chosen first.
    frame->m_lstPlaylist->setCurrentIndex(playlist->List()->index(0, 0));
    QVERIFY(frame->SendCommand(32830));
    QCOMPARE(m_log.openPath, files[0]);
    QVERIFY(m_log.playing);
    QCOMPARE(playlist->PlayState(), kPlayStatePlaying);
    QCOMPARE(playlist->List()->HotItem(), 0);
    QVERIFY(playlist->PlayTimer().isActive());
    QCOMPARE(playlist->PlayTimer().interval(), 1000);
    QCOMPARE(status(*frame), QStringLiteral("播放:%1(文件大小:15KB)").arg(files[0]));

    // Still playing: the timer leaves it alone.
    frame->OnTimer(TIMER_PLAYLIST);
    QCOMPARE(m_log.openPath, files[0]);
    // At the end the next row plays, and after the last the first.
    m_log.position = m_log.length;
    // Timer ticks are sent by hand to keep the test quick and exact. A position equal to the
    // length is what tells the player that the file has ended.
    frame->OnTimer(TIMER_PLAYLIST);
    QCOMPARE(m_log.openPath, files[1]);
    QCOMPARE(playlist->List()->HotItem(), 1);
    QCOMPARE(frame->m_lstPlaylist->currentIndex().row(), 1);
    m_log.position = m_log.length;
    // Two ends in a row: this tick goes from row 1 to row 2, the next one from row 2 round to row
    // 0.
    frame->OnTimer(TIMER_PLAYLIST);
    m_log.position = m_log.length;
    frame->OnTimer(TIMER_PLAYLIST);
    QCOMPARE(m_log.openPath, files[0]);

    // The real timer drives the same path.
    m_log.position = m_log.length;
    // QTRY_COMPARE runs the event loop for up to five seconds by default, enough for the timer's
    // 1000 ms interval to fire.
    QTRY_COMPARE(m_log.openPath, files[1]);

    // A row double-clicked plays at once.
    Q_EMIT frame->listRowDoubleClicked(Pane::Playlist, 2);
    QCOMPARE(m_log.openPath, files[2]);
    // Ctrl+Down in the pane is the next command.
    frame->m_lstPlaylist->setFocus();
    QTest::keyClick(frame->m_lstPlaylist, Qt::Key_Down, Qt::ControlModifier);
    // Row 2 was playing, the last of three, so next wraps to row 0.
    QCOMPARE(m_log.openPath, files[0]);
    frame->close();
}

void TestMedia::nextAndPrevious_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("played");
    QTest::newRow("next on the last plays the first") << 2 << 32826 << 0;
    QTest::newRow("previous on the first plays the last") << 0 << 32827 << 2;
    // With no current row the outcome is the same as from row 0: next gives 0 + 1 = 1, and
    // previous wraps to row 2.
    QTest::newRow("next without a current row plays row 1") << -1 << 32826 << 1;
    QTest::newRow("previous without a current row plays the last") << -1 << 32827 << 2;
    QTest::newRow("next in the middle") << 1 << 32826 << 2;
}

void TestMedia::nextAndPrevious()
{
    QFETCH(int, current);
    QFETCH(int, command);
    QFETCH(int, played);
    auto frame = start();
    QVERIFY(frame);
    const QStringList files { media(QStringLiteral("0.wav")), media(QStringLiteral("1.wav")),
        media(QStringLiteral("2.wav")) };
    addRows(*frame, files);
    // Sets the current row without playing it, so the path in the log can only come from the
    // command under test. It also shows that both commands work while stopped.
    frame->Playlist()->List()->SetHotItem(current);
    QVERIFY(frame->SendCommand(command));
    QCOMPARE(m_log.openPath, files[played]);
    QCOMPARE(frame->Playlist()->List()->HotItem(), played);
    frame->close();
}

void TestMedia::pauseResumeStop()
{
    auto frame = start();
    QVERIFY(frame);
    addRows(*frame, { media(QStringLiteral("song.wav"), 4000) });
    CPlaylistController *playlist = frame->Playlist();

    // Pause while stopped does nothing.
    QCOMPARE(playlist->PlayState(), kPlayStateStopped);
    QVERIFY(frame->SendCommand(32831));
    QCOMPARE(playlist->PlayState(), kPlayStateStopped);
    // Not even a call to the device is allowed here, which the unchanged state alone would not
    // show.
    QVERIFY(m_log.calls.isEmpty());

    frame->m_lstPlaylist->setCurrentIndex(playlist->List()->index(0, 0));
    QVERIFY(frame->SendCommand(32830));
    m_log.position = 1500;
    QVERIFY(frame->SendCommand(32832));
    QCOMPARE(status(*frame), QStringLiteral("音乐播放已停止!"));
    QCOMPARE(playlist->PlayState(), kPlayStateStopped);
    QVERIFY(!m_log.playing);
    // Stopped at the end: the timer does not move on.
    m_log.position = m_log.length;
    const QString played = m_log.openPath;
    // Emptied so that the next two checks see new calls alone: none from the timer tick, then
    // exactly those of the play command.
    m_log.calls.clear();
    frame->OnTimer(TIMER_PLAYLIST);
    QVERIFY(m_log.calls.isEmpty());

    // Play while stopped plays the selected row from its start.
    QVERIFY(frame->SendCommand(32830));
    QCOMPARE(m_log.calls, QStringList({ "close", "open waveaudio", "seek 0", "play" }));
    m_log.position = 2200;
    QVERIFY(frame->SendCommand(32831));
    QCOMPARE(playlist->PlayState(), kPlayStatePaused);
    QCOMPARE(status(*frame), QStringLiteral("song.wav:暂停中"));
    m_log.calls.clear();
    QVERIFY(frame->SendCommand(32830));
    QCOMPARE(playlist->PlayState(), kPlayStatePlaying);
    QCOMPARE(status(*frame), QStringLiteral("播放中..."));
    // No close or open in the list: the file stayed open during the pause, unlike after a stop,
    // where the same command opens it anew.
    QCOMPARE(m_log.calls, QStringList({ "seek 0", "play" }));
    QCOMPARE(m_log.openPath, played);
    frame->close();
}

void TestMedia::missingFileIsReported()
{
    auto frame = start();
    QVERIFY(frame);
    // The angle brackets test escaping: put unescaped into a rich-text label, the <b> would be
    // taken as markup and vanish from the message.
    const QString path = media(QStringLiteral("gone <b>.wav"));
    addRows(*frame, { path });
    // Removed after it was added, so the row is still listed while its file is gone.
    QFile::remove(path);
    Answerer boxes(IDOK);
    frame->PlayFile(path);
    // Waits with the event loop running, so it does not matter whether the box opens during
    // PlayFile or after it has returned.
    QTRY_COMPARE(boxes.texts.size(), 1);
    QVERIFY(boxes.texts[0].contains(QStringLiteral("文件不存在!")));
    QVERIFY(boxes.texts[0].contains(QStringLiteral("gone &lt;b&gt;.wav")));
    // An empty log shows that the missing file is noticed before the device is used at all.
    QVERIFY(m_log.calls.isEmpty());
    QCOMPARE(frame->Playlist()->PlayState(), kPlayStateStopped);
    frame->close();
}

void TestMedia::nothingPlayableStops()
{
    auto frame = start();
    QVERIFY(frame);
    const QStringList files { media(QStringLiteral("a.wav")), media(QStringLiteral("b.wav")),
        media(QStringLiteral("c.mid")) };
    addRows(*frame, files);
    CPlaylistController *playlist = frame->Playlist();
    const QString noOutput = QStringLiteral("没有可用的声音输出设备，无法播放声音");
    Answerer boxes(IDOK);

    // No sound output: said once, and the list rests on the row.
    m_log.hasOutput = false;
    frame->m_lstPlaylist->setCurrentIndex(playlist->List()->index(0, 0));
    QVERIFY(frame->SendCommand(32830));
    QTRY_COMPARE(boxes.texts.size(), 1);
    QVERIFY(boxes.texts[0].contains(noOutput));
    QCOMPARE(status(*frame), noOutput);
    QCOMPARE(playlist->PlayState(), kPlayStateStopped);
    QVERIFY(!playlist->PlayTimer().isActive());
    // A tick sent by hand although the timer is stopped: it must not move the list on to row 1.
    frame->OnTimer(TIMER_PLAYLIST);
    QCOMPARE(playlist->List()->HotItem(), 0);
    QVERIFY(frame->SendCommand(32826));
    QCOMPARE(status(*frame), noOutput);
    // Gives a second box time to appear and be counted: 50 ms is about five ticks of the Answerer.
    QTest::qWait(50);
    QCOMPARE(boxes.texts.size(), 1);

    // With an output again it plays; a file the device gives up on stops
    // the list where it is, without a box.
    m_log.hasOutput = true;
    QVERIFY(frame->SendCommand(32830));
    QCOMPARE(playlist->PlayState(), kPlayStatePlaying);
    // Read from the list and not assumed to be 0, since the next command above may have moved it
    // even without sound.
    const int row = playlist->List()->HotItem();
    QVERIFY(status(*frame).startsWith(QStringLiteral("播放:")));
    m_log.failed = true;
    // Failed and at the end at once. Judged by position alone this would look like a normal end
    // and the next row would play, so the failure has to win.
    m_log.position = m_log.length;
    frame->OnTimer(TIMER_PLAYLIST);
    QCOMPARE(status(*frame), QStringLiteral("无法播放:%1").arg(files[row]));
    QCOMPARE(playlist->PlayState(), kPlayStateStopped);
    QCOMPARE(playlist->List()->HotItem(), row);
    QVERIFY(!playlist->PlayTimer().isActive());

    // A file the device cannot open (MIDI has no output here) is not
    // reported as playing.
    m_log.failed = false;
    Q_EMIT frame->listRowDoubleClicked(Pane::Playlist, 2);
    QCOMPARE(status(*frame), QStringLiteral("无法播放:%1").arg(files[2]));
    QCOMPARE(playlist->PlayState(), kPlayStateStopped);
    // Still the one box from the missing output: neither unplayable file opened another, they are
    // told in the status line.
    QCOMPARE(boxes.texts.size(), 1);
    frame->close();
}

void TestMedia::volumeSteps_data()
{
    QTest::addColumn<quint32>("value"); // the stream's value at first, of 65535
    QTest::addColumn<QStringList>("presses");
    QTest::addColumn<QStringList>("levels"); // the status after each, "" unchanged
    // The level cannot be worked out from the stream value alone. 32767 counts as 49 here, so up
    // gives 50, but 50 is stored as 65535 * 50 / 100 = 32767 again, and the next press must still
    // reach 51.
    QTest::newRow("up from the middle, one step a press")
        << 32767u << QStringList { "up", "up", "up" } << QStringList { "50", "51", "52" };
    // Rounding would skip steps here: 99 is stored as 64879, which read back and cut off is 98, so
    // a second press would show 97 where 98 is wanted.
    QTest::newRow("down from full, one step a press")
        << 65535u << QStringList { "down", "down", "down" } << QStringList { "99", "98", "97" };
    QTest::newRow("up and down again")
        << 32767u << QStringList { "up", "down", "up" } << QStringList { "50", "49", "50" };
    QTest::newRow("up at 100 does nothing") << 65535u << QStringList { "up" } << QStringList { "" };
    // The second press shows that the ignored one left no trace: up from 0 gives 1 and not 0.
    QTest::newRow("down at 0 does nothing")
        << 0u << QStringList { "down", "up" } << QStringList { "", "1" };
}

void TestMedia::volumeSteps()
{
    QFETCH(quint32, value);
    QFETCH(QStringList, presses);
    QFETCH(QStringList, levels);
    auto frame = start();
    QVERIFY(frame);
    addRows(*frame, { media(QStringLiteral("v.wav")) });
    // Set before the first press, so the row's value is the starting point. The lists of presses
    // and levels must be equally long, as both are read with the same index.
    m_log.SetValue(value);
    for (int i = 0; i < presses.size(); ++i) {
        // Taken anew for each press, because an ignored press must keep the text of the one before
        // it and not that of the start.
        const QString before = status(*frame);
        const quint32 valueBefore = m_log.Value();
        QVERIFY(frame->SendCommand(presses.at(i) == QLatin1String("up") ? 32828 : 32829));
        if (levels.at(i).isEmpty()) {
            QCOMPARE(status(*frame), before);
            QCOMPARE(m_log.Value(), valueBefore);
        } else {
            QCOMPARE(status(*frame), QStringLiteral("音量:") + levels.at(i));
            // Integer division cuts off, so level 50 means 32767. The product is at most 65535 *
            // 100 = 6553500 and fits in 32 bits.
            QCOMPARE(m_log.Value(), 65535u * levels.at(i).toUInt() / 100);
        }
    }
    frame->close();
}

void TestMedia::deleteAsks_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("left");
    // The title holds <1>, which must reach the label escaped. With a single row the question
    // names it, with several it gives their number.
    QTest::newRow("one, yes") << QList<int> { 1 } << IDYES << "确定删除文件: b&lt;1&gt;.wav"
                              << QStringList { "a.wav", "c.wav" };
    QTest::newRow("one, no") << QList<int> { 1 } << IDNO << "确定删除文件: b&lt;1&gt;.wav"
                             << QStringList { "a.wav", "b<1>.wav", "c.wav" };
    // Rows with a gap between them: once row 0 is gone the old row 2 is row 1, so deleting by the
    // first indexes from the top down would miss it.
    QTest::newRow("two, yes") << QList<int> { 0, 2 } << IDYES << "确定删除所选择的2个文件?"
                              << QStringList { "b<1>.wav" };
    QTest::newRow("two, no") << QList<int> { 0, 2 } << IDNO << "确定删除所选择的2个文件?"
                             << QStringList { "a.wav", "b<1>.wav", "c.wav" };
}

void TestMedia::deleteAsks()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(QStringList, left);
    auto frame = start();
    QVERIFY(frame);
    addRows(*frame,
        { media(QStringLiteral("a.wav")), media(QStringLiteral("b<1>.wav")),
            media(QStringLiteral("c.wav")) });
    CPlaylist *list = frame->Playlist()->List();
    QItemSelectionModel *selection = frame->m_lstPlaylist->selectionModel();
    // Drops whatever adding the rows may have selected, so that the command sees exactly the rows
    // of this case.
    selection->clearSelection();
    for (int row : selected)
        selection->select(
            list->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Answerer boxes(answer);
    QVERIFY(frame->SendCommand(32824));
    // Checked without waiting: the question is modal, so SendCommand returns after the answer has
    // been given.
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts[0].contains(question), qPrintable(boxes.texts[0]));
    QStringList titles;
    for (int row = 0; row < list->GetItemCount(); ++row)
        titles << list->Title(row);
    QCOMPARE(titles, left);
    frame->close();
}

void TestMedia::clearSavesWithProject()
{
    auto frame = start();
    QVERIFY(frame);
    addRows(*frame, { media(QStringLiteral("a.wav")), media(QStringLiteral("b.wav")) });
    QTemporaryDir project;
    {
        Answerer no(IDNO);
        QVERIFY(frame->SendCommand(32825));
        QCOMPARE(no.texts.size(), 1);
        QVERIFY(no.texts[0].contains(QStringLiteral("确定清空播放列表中的所有文件?")));
    }
    QCOMPARE(frame->Playlist()->List()->GetItemCount(), 2);
    // Without a project nothing is written beside the program.
    QVERIFY(!QFile::exists(QStringLiteral("我的播放列表.kpl")));

    // The slash at the end belongs to the value, as the folder is set here as a prefix for file
    // names.
    g_projectFolder = project.path() + QLatin1Char('/');
    {
        Answerer yes(IDYES);
        QVERIFY(frame->SendCommand(32825));
    }
    QCOMPARE(frame->Playlist()->List()->GetItemCount(), 0);
    QFile saved(project.filePath(QStringLiteral("我的播放列表.kpl")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // Clearing saves the list at once, before the frame closes, and an empty list still gives a
    // file of full size.
    QCOMPARE(bytes.size(), 10508);
    QCOMPARE(bytes.at(40), '\0');
    QCOMPARE(bytes.at(0), '\1');
    frame->close();
}

void TestMedia::addFolderImportExport()
{
    auto frame = start();
    QVERIFY(frame);
    media(QStringLiteral("top.wav"));
    QDir(m_music->path()).mkpath(QStringLiteral("sub"));
    writeFile(m_music->filePath(QStringLiteral("sub/deep.wav")), TinyWave(10));
    writeFile(m_music->filePath(QStringLiteral("sub/notes.txt")), "x");
    CPlaylistController *playlist = frame->Playlist();
    QStringList titles;
    // Replaces the folder dialog and keeps each title it was asked with. The question about
    // subfolders is a real box, which the Answerer handles.
    playlist->m_chooseFolder = [this, &titles](const QString &title) {
        titles << title;
        return m_music->path();
    };
    {
        Answerer no(IDNO);
        QVERIFY(frame->SendCommand(32820));
        QCOMPARE(no.texts.size(), 1);
        QVERIFY(no.texts[0].contains(QStringLiteral("是否包含子文件夹")));
    }
    QCOMPARE(titles, QStringList({ "选择音乐文件夹" }));
    QCOMPARE(playlist->List()->GetItemCount(), 1);
    // Rows from a folder are titled without the extension, whereas a file chosen singly keeps it,
    // as "b.mp3" does in the test of the default playlist.
    QCOMPARE(playlist->List()->Title(0), QStringLiteral("top"));
    {
        Answerer yes(IDYES);
        QVERIFY(frame->SendCommand(32820));
    }
    // The second pass meets top.wav again and does not repeat it, takes deep.wav from the
    // subfolder and leaves out notes.txt: 1 + 1 = 2.
    QCOMPARE(playlist->List()->GetItemCount(), 2);
    QCOMPARE(playlist->List()->Title(1), QStringLiteral("deep"));

    const QString exported = m_music->filePath(QStringLiteral("out.kpl"));
    QStringList filters;
    playlist->m_choosePlaylistFile = [&](bool save, const QString &filter) {
        filters << filter;
        return save ? exported : exported;
    };
    QVERIFY(frame->SendCommand(32823));
    QVERIFY(QFile::exists(exported));
    QVERIFY(filters.last().startsWith(QStringLiteral("导出播放列表(*.kpl)")));
    // Emptied between export and import, so the two rows counted afterwards must come from the
    // file.
    playlist->List()->DeleteAllItems();
    QVERIFY(frame->SendCommand(32822));
    QVERIFY(filters.last().startsWith(QStringLiteral("导入播放列表(*.kpl)")));
    QCOMPARE(playlist->List()->GetItemCount(), 2);

    // A cancelled choice does nothing.
    playlist->m_choosePlaylistFile = [](bool, const QString &) { return QString(); };
    playlist->m_chooseFolder = [](const QString &) { return QString(); };
    QVERIFY(frame->SendCommand(32822));
    QVERIFY(frame->SendCommand(32820));
    QCOMPARE(playlist->List()->GetItemCount(), 2);
    frame->close();
}

void TestMedia::commandStates()
{
    auto frame = start();
    QVERIFY(frame);
    frame->UpdateCommandStates();
    // With an empty list just 32820 to 32822, which bring rows in, are enabled. The ten from 32823
    // to 32832 need a row, and a single one is enough for them.
    for (int id = 32820; id <= 32832; ++id)
        QCOMPARE(frame->Action(id)->isEnabled(), id <= 32822);
    QVERIFY(frame->Action(32932)->isEnabled());
    addRows(*frame, { media(QStringLiteral("a.wav")) });
    frame->UpdateCommandStates();
    for (int id = 32820; id <= 32832; ++id)
        QVERIFY(frame->Action(id)->isEnabled());
    frame->close();
}

void TestMedia::popupFollowsPlayback_data()
{
    QTest::addColumn<QList<int>>("commands"); // sent after playing the first row
    QTest::addColumn<QStringList>("offered"); // of play, pause and stop
    const QString play = QStringLiteral("播放(&P)");
    const QString pause = QStringLiteral("暂停(&U)");
    const QString stop = QStringLiteral("停止(&S)");
    QTest::newRow("playing") << QList<int>() << QStringList { pause, stop };
    QTest::newRow("paused") << QList<int> { 32831 } << QStringList { play };
    // After a stop the popup offers none of the three, not even play, although the play command
    // itself still works on a selected row.
    QTest::newRow("stopped") << QList<int> { 32832 } << QStringList();
}

void TestMedia::popupFollowsPlayback()
{
    QFETCH(QList<int>, commands);
    QFETCH(QStringList, offered);
    auto frame = start();
    QVERIFY(frame);
    addRows(*frame, { media(QStringLiteral("song.wav"), 4000) });
    frame->m_lstPlaylist->setCurrentIndex(frame->Playlist()->List()->index(0, 0));
    QVERIFY(frame->SendCommand(32830));
    QCOMPARE(frame->Playlist()->PlayState(), kPlayStatePlaying);
    for (int id : std::as_const(commands))
        QVERIFY(frame->SendCommand(id));

    const QStringList enabled = popupOnFirstRow(*frame);
    QStringList playback;
    // Keeps the popup's own order, so the comparison below checks the order of pause and stop too.
    for (const QString &text : enabled) {
        if (text == u"播放(&P)" || text == u"暂停(&U)" || text == u"停止(&S)")
            playback << text;
    }
    QCOMPARE(playback, offered);
    // The other commands stay as the rows allow, deleting too on a row.
    QCOMPARE(enabled.size() - playback.size(), 10);
    frame->close();
}

void TestMedia::pluginPane()
{
    auto frame = start();
    QVERIFY(frame);
    CPluginMgrView *view = frame->PluginMgrView();
    QVERIFY(view);
    QCOMPARE(frame->PaneWidget(Pane::PluginView), view);
    QCOMPARE(view->List()->GetItemCount(), 0); // empty until asked
    QVERIFY(frame->SendCommand(32932));
    // The fresh program folder holds no plug-ins, and the list says so in a row of its own instead
    // of staying empty.
    QCOMPARE(view->List()->GetItemCount(), 1);
    QCOMPARE(view->List()->Item(0)->text, QStringLiteral("没有插件!"));
    QVERIFY(frame->IsPaneTabOpen(Pane::PluginView));

    QDir(m_home->path()).mkpath(QStringLiteral("PlugIns/tools"));
    writeFile(m_home->filePath(QStringLiteral("PlugIns/tools/readme.txt")), "x");
    writeFile(m_home->filePath(QStringLiteral("PlugIns/a.xml")), "<Plugin/>");
    QVERIFY(frame->SendCommand(32932));
    // Still one row: the new listing replaces the message from before, and a.xml, which lies
    // directly in PlugIns, gets no row, unlike the file in the tools subfolder.
    QCOMPARE(view->List()->GetItemCount(), 1);
    QCOMPARE(
        view->List()->Item(0)->text, QStringLiteral("未知插件:<font color=red>readme.txt</font>"));
    frame->close();
}

// Supplies main() with the application object the frame needs. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMedia)
#include "tst_media.moc"
