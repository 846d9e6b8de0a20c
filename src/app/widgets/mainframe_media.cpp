// The main frame's player, playlist, plug-in pane.

#include "app/widgets/mainframe.h"

#include "app/widgets/playlistcontroller.h"
#include "script/widgets/colorlistctrl.h"
#include "ui/widgets/audiodevice.h"
#include "ui/widgets/pluginmgrview.h"

void CMainFrame::ConnectMedia()
{
    // Every player of the program without a device of its own plays through
    // Qt Multimedia from now on.
    InstallMultimediaAudioDevice();

    m_playlist = new CPlaylistController(*this, m_lstPlaylist);
    m_playlist->RegisterCommands(*this);
    m_playlist->LoadDefaultPlaylist();
    AddStoreForNextRun(m_playlist->DefaultPlaylistPath(), [this] {
        QString error;
        m_playlist->SaveDefaultPlaylist(&error);
        return error;
    });

    m_pPluginMgrView = new CPluginMgrView(this);
    ReplacePaneWidget(Pane::PluginView, m_pPluginMgrView);
    SetCommandHandler(32932, [this] { OnManagePlugins(); });
}

void CMainFrame::PlayFile(const QString &path)
{
    if (m_playlist)
        m_playlist->PlayFile(path);
}

void CMainFrame::OnPlaylistTimer()
{
    if (m_playlist)
        m_playlist->OnPlayTimer();
}

void CMainFrame::OnManagePlugins()
{
    m_pPluginMgrView->RefreshPluginList();
    ShowPaneTab(Pane::PluginView);
}
