#pragma once

// The main frame's music and voice player: the playlist pane (3003) and its
// menu 185, the playback path every voice of the program goes through
// (PlayFile), the volume, and timer 1001 that moves on to the next row when
// a file has played to its end.

#include "ui/audioplayer.h"

#include <QObject>
#include <QTimer>

#include <functional>

class CColorListCtrl;
struct WriteFolder;
class CMainFrame;
class CPlaylist;
class CommandRegistry;

inline constexpr int kPlayStatePlaying = 0, kPlayStatePaused = 1, kPlayStateStopped = 2;

class CPlaylistController : public QObject
{
    Q_OBJECT
public:
    // The controller puts its playlist into the list view and plays through
    // player (a device of the installed factory when none is given).
    CPlaylistController(
        CMainFrame &frame, CColorListCtrl *view, std::unique_ptr<CAudioDevice> device = nullptr);
    ~CPlaylistController() override;

    void RegisterCommands(CommandRegistry &commands);

    CPlaylist *List() const { return m_list; }
    CMciPlayer &Player() { return m_player; }
    int PlayState() const { return m_nPlayState; }
    QTimer &PlayTimer() { return m_playTimer; }

    void PlayFile(const QString &path);
    void PlayListItem(int step, int fromRow);
    void StepVolume(bool up);
    // Timer 1001.
    void OnPlayTimer();

    // "我的播放列表.kpl" of the program folder: read at start, written at exit
    // unless it was there and could not be read (no file, no right to read
    // it, no playlist), which the monthly log names. A failed write is
    // left to the caller to tell, in *error.
    QString DefaultPlaylistPath() const;
    bool LoadDefaultPlaylist();
    bool SaveDefaultPlaylist(QString *error);
    // Saves the list, warning first when it holds more rows than a file
    // keeps; false when the file cannot be written (error says why). root
    // is what the file must stay in (savefile.h): WriteRoot() for the open
    // project's, whatever folder the author picks to export to.
    bool SavePlaylistTo(const QString &path, const WriteFolder &root, QString *error = nullptr);

    void OnPlaylistAddFiles(); // 32821
    void OnPlaylistAddFolder(); // 32820
    void OnPlaylistImport(); // 32822
    void OnPlaylistExport(); // 32823
    void OnPlaylistDelete(); // 32824
    void OnPlaylistClear(); // 32825
    void OnPlaylistNext(); // 32826
    void OnPlaylistPrev(); // 32827
    void OnPlaylistVolumeUp(); // 32828
    void OnPlaylistVolumeDown(); // 32829
    void OnPlaylistPlay(); // 32830
    void OnPlaylistPause(); // 32831
    void OnPlaylistStop(); // 32832

    // The interactive parts; tests replace them. Empty answers cancel.
    std::function<QStringList(const QString &filter)> m_chooseFiles;
    std::function<QString(bool save, const QString &filter)> m_choosePlaylistFile;
    std::function<QString(const QString &title)> m_chooseFolder;

protected:
    // Ctrl+arrow keys in the pane: next, previous, louder, softer.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int AnchorRow() const;
    // Playback of path cannot go on: stop, and say why.
    void PlaybackFailed(const QString &path);
    void SetStatus(const QString &text);
    int Ask(const QString &html, unsigned type, const QString &caption);

    CMainFrame &m_frame;
    CColorListCtrl *m_view;
    CPlaylist *m_list;
    CMciPlayer m_player;
    int m_nPlayState = kPlayStateStopped;
    QTimer m_playTimer;
    QString m_playingPath;
    bool m_noOutputTold = false; // the author heard there is no sound output
    QString m_defaultUnreadable; // why the program folder's list could not be read
};
