/*
 * Plays audio files from a list shown in one of the frame's panes, and loads and stores that list.
 * Commands, double clicks and Ctrl+arrow keys lead to PlayListItem, which picks a row, marks it as
 * the hot item and hands its path to PlayFile. While m_nPlayState says playing, OnPlayTimer
 * watches the player and moves on to the next row at the end of a file. The default list in the
 * program folder is read by LoadDefaultPlaylist, whose outcome decides whether SaveDefaultPlaylist
 * may write it later.
 */
#include "app/widgets/playlistcontroller.h"

#include "app/appstate.h"
#include "app/commands.h"
#include "app/widgets/mainframe.h"
#include "base/helpers.h"
#include "base/runlog.h"
#include "platform/programfolder.h"
#include "platform/savefile.h"
#include "script/widgets/colorlistctrl.h"
#include "ui/htmlconvert.h"
#include "ui/playlist.h"
#include "ui/widgets/folderpicker.h"
#include "ui/widgets/htmlmessagebox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHash>
#include <QItemSelectionModel>
#include <QKeyEvent>

namespace {

const QString kConfirmCaption = QStringLiteral("请先确定");

// The dialog filters, in the dialect's "text|pattern|" pairs turned into Qt's.
const QString kAddFilesFilter = QStringLiteral(
    "音频文件(*.mp3 *.wav *.wma);;视频文件(*.wmv *.asf *.mpg *.mpeg *.avi *.rmvb);;"
    "mp3文件(*.mp3);;wma文件(*.wma);;wav文件(*.wav);;所有文件(*)");
const QString kImportFilter = QStringLiteral("导入播放列表(*.kpl);;所有文件(*)");
const QString kExportFilter = QStringLiteral("导出播放列表(*.kpl);;所有文件(*)");

} // namespace

// The list model is a child of this controller, since a Qt view does not take ownership of its
// model. The player takes over the audio device.
CPlaylistController::CPlaylistController(
    CMainFrame &frame, CColorListCtrl *view, std::unique_ptr<CAudioDevice> device)
    : QObject(&frame)
    , m_frame(frame)
    , m_view(view)
    , m_list(new CPlaylist(this))
    , m_player(std::move(device))
{
    m_view->setModel(m_list);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->installEventFilter(this);
    m_playTimer.setInterval(1000);
    // The tick goes to the frame's OnTimer under TIMER_PLAYLIST, not straight to OnPlayTimer. The
    // timer first starts when a file plays.
    connect(&m_playTimer, &QTimer::timeout, this, [this] { m_frame.OnTimer(TIMER_PLAYLIST); });
    // Step 0 plays the clicked row itself. The signal carries a control id, so clicks in other
    // lists are filtered out here.
    connect(&frame, &CMainFrame::listRowDoubleClicked, this, [this](int controlId, int row) {
        if (controlId == Pane::Playlist && row >= 0)
            PlayListItem(0, row);
    });

    m_chooseFiles = [this](const QString &filter) {
        return QFileDialog::getOpenFileNames(&m_frame, QString(), QString(), filter);
    };
    // A cancelled dialog gives an empty path, which import and export both take as the sign to do
    // nothing.
    m_choosePlaylistFile = [this](bool save, const QString &filter) {
        return save ? QFileDialog::getSaveFileName(&m_frame, QString(), QString(), filter)
                    : QFileDialog::getOpenFileName(&m_frame, QString(), QString(), filter);
    };
    m_chooseFolder = [this](const QString &title) {
        CFolderDialog dialog(title, QString(), &m_frame, BIF_EDITBOX | BIF_NEWDIALOGSTYLE);
        return dialog.DoModal() == IDOK ? dialog.m_szSelectedPath : QString();
    };
}

CPlaylistController::~CPlaylistController() = default;

void CPlaylistController::RegisterCommands(CommandRegistry &commands)
{
    // Given as the update function to the commands that need rows. Adding and importing go without
    // it, because they are what fills an empty list.
    const auto hasRows = [this] { return m_list->GetItemCount() > 0; };
    commands.SetCommandHandler(32821, [this] { OnPlaylistAddFiles(); });
    commands.SetCommandHandler(32820, [this] { OnPlaylistAddFolder(); });
    commands.SetCommandHandler(32822, [this] { OnPlaylistImport(); });
    commands.SetCommandHandler(
        32823, [this] { OnPlaylistExport(); }, hasRows);
    commands.SetCommandHandler(
        32824, [this] { OnPlaylistDelete(); }, hasRows);
    commands.SetCommandHandler(
        32825, [this] { OnPlaylistClear(); }, hasRows);
    commands.SetCommandHandler(
        32826, [this] { OnPlaylistNext(); }, hasRows);
    commands.SetCommandHandler(
        32827, [this] { OnPlaylistPrev(); }, hasRows);
    commands.SetCommandHandler(
        32828, [this] { OnPlaylistVolumeUp(); }, hasRows);
    commands.SetCommandHandler(
        32829, [this] { OnPlaylistVolumeDown(); }, hasRows);
    commands.SetCommandHandler(
        32830, [this] { OnPlaylistPlay(); }, hasRows);
    commands.SetCommandHandler(
        32831, [this] { OnPlaylistPause(); }, hasRows);
    commands.SetCommandHandler(
        32832, [this] { OnPlaylistStop(); }, hasRows);
}

// Turns Ctrl with an arrow key into next, previous and volume commands. Returning true keeps the
// view from also moving its current row. The modifiers must be exactly Ctrl, so Ctrl+Shift+Down
// still reaches the view.
bool CPlaylistController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() == Qt::ControlModifier) {
            static const QHash<int, int> commands { { Qt::Key_Down, 32826 }, { Qt::Key_Up, 32827 },
                { Qt::Key_Right, 32828 }, { Qt::Key_Left, 32829 } };
            // A key that is not in the table gives 0, which counts as no command. With an empty
            // list the key goes on to the view.
            const int command = commands.value(key->key());
            if (command && m_list->GetItemCount() > 0) {
                m_frame.SendCommand(command);
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void CPlaylistController::SetStatus(const QString &text)
{
    m_frame.SetStatusText(Indicator::Message, text);
}

int CPlaylistController::Ask(const QString &html, unsigned type, const QString &caption)
{
    CHtmlMessageBox box;
    return box.ShowMessage(html, type, &m_frame, caption);
}

// The view's current row, or -1 without one. This is where the user stands in the list, while the
// model's hot item is the row last started; the two can differ.
int CPlaylistController::AnchorRow() const
{
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// A missing file is reported before the player is touched, so the playing state and the timer stay
// as they were.
void CPlaylistController::PlayFile(const QString &path)
{
    if (!FileExists(path)) {
        Ask(HtmlEscape(path) + QStringLiteral("文件不存在!"), MB_OK,
            QCoreApplication::applicationName());
        return;
    }
    const quint32 size = GetFileLength(path);
    // The tests run in this order and stop at the first failure: Play is reached only with an open
    // device. Whichever fails, PlaybackFailed closes the player again.
    if (m_player.Open(path) != 0 || !m_player.IsOpen() || m_player.Play() != MCI_OK) {
        PlaybackFailed(path);
        return;
    }
    // Remembered only once playback has begun, so that OnPlayTimer can name the file if the device
    // fails later. Sizes are whole numbers: 1048576 bytes show as 1024KB, 1572864 bytes as 1MB.
    m_playingPath = path;
    if (size <= 1048576)
        SetStatus(QStringLiteral("播放:%1(文件大小:%2KB)").arg(path).arg(size / 1024));
    else
        SetStatus(QStringLiteral("播放:%1(文件大小:%2MB)").arg(path).arg(size / 1048576));
    m_nPlayState = kPlayStatePlaying;
    m_playTimer.start();
}

// Ends the run instead of trying the next row: the timer is stopped and the state is set to
// stopped. With an output present the file is named in the status bar only; a box appears just for
// the missing output.
void CPlaylistController::PlaybackFailed(const QString &path)
{
    m_player.Close();
    m_playTimer.stop();
    m_nPlayState = kPlayStateStopped;
    if (m_player.HasOutput()) {
        SetStatus(QStringLiteral("无法播放:%1").arg(path));
        return;
    }
    // Nothing at all can be played: said once, not for every row.
    const QString text = QStringLiteral("没有可用的声音输出设备，无法播放声音");
    SetStatus(text);
    if (!m_noOutputTold) {
        m_noOutputTold = true;
        Ask(text, MB_OK | MB_ICONEXCLAMATION, kWarmTipCaption);
    }
}

// Plays the row step places from fromRow, where -1 stands for the hot item. A start below 0 counts
// as row 0.
void CPlaylistController::PlayListItem(int step, int fromRow)
{
    if (fromRow == -1)
        fromRow = m_list->HotItem();
    const int rows = m_list->GetItemCount();
    if (rows == 0)
        return;
    // Wraps at both ends. With 5 rows, +1 from row 4 gives 5 and becomes 0, and -1 from row 0
    // becomes 4. A single row comes round to itself, so it repeats.
    int next = qMax(fromRow, 0) + step;
    if (next >= rows)
        next = 0;
    else if (next < 0)
        next = rows - 1;
    m_view->setCurrentIndex(m_list->index(next, 0));
    m_view->selectionModel()->select(
        m_list->index(next, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Set before PlayFile, so that the next step goes on from this row even when its file cannot
    // be played.
    m_list->SetHotItem(next);
    PlayFile(m_list->Path(next));
}

void CPlaylistController::StepVolume(bool up)
{
    // One step within 0 to 100. At 100 a step up gives 101 and is dropped without a status text.
    const int v = m_player.GetVolume() + (up ? 1 : -1);
    if (v < 0 || v > 100)
        return;
    m_player.SetVolume(v);
    SetStatus(QStringLiteral("音量:%1").arg(v));
}

// Pause and stop leave the timer running, so ticks also arrive in those states and are ignored by
// this test.
void CPlaylistController::OnPlayTimer()
{
    if (m_nPlayState != kPlayStatePlaying)
        return;
    // A file the device gave up on has not played to its end.
    if (m_player.HasFailed()) {
        PlaybackFailed(m_playingPath);
        return;
    }
    if (m_player.IsFinished())
        PlayListItem(+1, -1);
}

QString CPlaylistController::DefaultPlaylistPath() const
{
    return JoinPath(GetProgramFolder(), QString::fromUtf16(kDefaultPlaylistName));
}

// Returns true only when the list was read. A missing file gives false too, but is not remembered
// as unreadable, so the list can still be saved there later.
bool CPlaylistController::LoadDefaultPlaylist()
{
    QString error;
    const PlaylistRead read = ReadPlaylist(DefaultPlaylistPath(), *m_list, &error);
    // A playlist that is there but could not be read is the author's, or
    // no file at all: it is not written over at exit.
    m_defaultUnreadable.clear();
    if (read == PlaylistRead::Unreadable) {
        m_defaultUnreadable = error;
        WriteMonthlyLog(QStringLiteral("播放列表%1无法读取，退出时不会改写它:%2")
                            .arg(QDir::toNativeSeparators(DefaultPlaylistPath()), error));
    } else if (read != PlaylistRead::Missing) {
        // The file holds the list: the end rewrites it only once it changed.
        m_list->MarkStored();
    }
    return read == PlaylistRead::Read;
}

// Returns false without touching *error when the file was unreadable at load; only a failed write
// sets the text. error must not be null.
bool CPlaylistController::SaveDefaultPlaylist(QString *error)
{
    if (!m_defaultUnreadable.isEmpty())
        return false;
    // Nothing changed since it was read or written: nothing to store, and
    // no failure to tell on a disk without room.
    if (m_list->IsStored())
        return true;
    QString why;
    // The program folder's list stays in the program folder: a link there
    // leads to a file of it, never out of it.
    if (SavePlaylistTo(DefaultPlaylistPath(), ProgramWriteFolder(), &why)) {
        m_list->MarkStored();
        return true;
    }
    *error = QStringLiteral("播放列表保存失败:%1").arg(why);
    return false;
}

bool CPlaylistController::SavePlaylistTo(
    const QString &path, const WriteFolder &root, QString *error)
{
    // An empty path fails without an error text.
    if (path.isEmpty())
        return false;
    // Only a notice: the save goes ahead after it, whatever the number of rows.
    if (m_list->GetItemCount() > kPlaylistMaxEntries)
        Ask(QStringLiteral("播放列表最多保存%1个文件,多余的将不会保存!").arg(kPlaylistMaxEntries),
            MB_OK, QCoreApplication::applicationName());
    return SavePlaylist(path, root, *m_list, error);
}

// ---- commands

void CPlaylistController::OnPlaylistAddFiles()
{
    // A cancelled dialog gives an empty list, so the loop adds nothing.
    for (const QString &path : m_chooseFiles(kAddFilesFilter))
        m_list->AddPlaylistRow(GetFileNameOfPath(path, true), path);
}

void CPlaylistController::OnPlaylistAddFolder()
{
    const QString folder = m_chooseFolder(QStringLiteral("选择音乐文件夹"));
    if (folder.isEmpty())
        return;
    // Asked only once a folder has been chosen; any answer but yes keeps to the folder itself.
    const bool recurse
        = Ask(QStringLiteral("是否包含子文件夹"), MB_YESNO, QStringLiteral("请选择")) == IDYES;
    m_list->AddPlaylistFolder(folder, recurse);
}

void CPlaylistController::OnPlaylistImport()
{
    const QString path = m_choosePlaylistFile(false, kImportFilter);
    if (!path.isEmpty())
        LoadPlaylist(path, *m_list);
}

void CPlaylistController::OnPlaylistExport()
{
    const QString path = m_choosePlaylistFile(true, kExportFilter);
    if (path.isEmpty())
        return;
    QString error;
    // The path may lie anywhere the user picked, so WriteRoot() is passed here, unlike the program
    // folder's root used for the default list.
    if (!SavePlaylistTo(path, WriteRoot(), &error))
        ShowWarning(HtmlEscape(QStringLiteral("导出播放列表失败:%1").arg(error)), &m_frame);
}

void CPlaylistController::OnPlaylistDelete()
{
    QList<int> rows;
    for (const QModelIndex &index : m_view->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end());
    const QString question = rows.size() == 1
        ? QStringLiteral("确定删除文件: %1").arg(HtmlEscape(m_list->Title(rows.first())))
        : QStringLiteral("确定删除所选择的%1个文件?").arg(rows.size());
    if (Ask(question, MB_YESNO | MB_ICONINFORMATION, kConfirmCaption) != IDYES)
        return;
    // Deleted from the highest row down, so the numbers still to come stay right. With rows 2 and
    // 5, removing 2 first would move the other one to row 4.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        m_list->DeleteItem(*it);
}

// The player is not stopped: a running file plays on, and at its end PlayListItem finds no rows
// and returns.
void CPlaylistController::OnPlaylistClear()
{
    if (Ask(QStringLiteral("确定清空播放列表中的所有文件?"), MB_YESNO | MB_ICONINFORMATION,
            kConfirmCaption)
        == IDYES)
        m_list->DeleteAllItems();
    // Kept with the open project; without one there is no folder to keep it
    // in (the program folder's list is written at exit).
    if (!g_projectFolder.isEmpty()) {
        QString error;
        // Reached after either answer, so after a no the project's list is written with the rows
        // it still has. A failure goes to the status bar, not to a box.
        if (!SavePlaylistTo(JoinPath(g_projectFolder, QString::fromUtf16(kDefaultPlaylistName)),
                WriteRoot(), &error))
            SetStatus(QStringLiteral("播放列表保存失败:%1").arg(error));
    }
}

// Steps from the hot item, not from the selected row, so clicking around in the list does not
// change what comes next.
void CPlaylistController::OnPlaylistNext()
{
    PlayListItem(+1, -1);
}

void CPlaylistController::OnPlaylistPrev()
{
    PlayListItem(-1, -1);
}

void CPlaylistController::OnPlaylistVolumeUp()
{
    StepVolume(true);
}

void CPlaylistController::OnPlaylistVolumeDown()
{
    StepVolume(false);
}

void CPlaylistController::OnPlaylistPlay()
{
    // A paused file is resumed where it stands, without opening it again, and the timer is still
    // running from PlayFile. In the other states the current row is started from its beginning;
    // without one nothing happens.
    if (m_nPlayState == kPlayStatePaused) {
        m_player.Play();
        m_nPlayState = kPlayStatePlaying;
        SetStatus(QStringLiteral("播放中..."));
        return;
    }
    const int row = AnchorRow();
    if (row >= 0)
        PlayListItem(0, row);
}

void CPlaylistController::OnPlaylistPause()
{
    if (m_nPlayState != kPlayStatePlaying)
        return;
    // The state leaves playing before the device is paused, so OnPlayTimer does not go on to the
    // next row meanwhile.
    m_nPlayState = kPlayStatePaused;
    m_player.Pause();
    const int row = AnchorRow();
    if (row >= 0)
        SetStatus(QStringLiteral("%1:暂停中").arg(m_list->Title(row)));
}

// The state becomes stopped, not paused, so the next play command goes through PlayListItem and
// opens the file anew.
void CPlaylistController::OnPlaylistStop()
{
    m_player.Stop();
    SetStatus(QStringLiteral("音乐播放已停止!"));
    m_nPlayState = kPlayStateStopped;
}
