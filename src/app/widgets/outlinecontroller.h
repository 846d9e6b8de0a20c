#pragma once

// The outline commands of the main frame: the outline list's menu (190), the
// page view menu's commands on its current outline, the four shape tools and
// the outline-totals list's double click. The commands themselves are
// COutlineCommands; this class gives them the frame's dialogs, views, player
// and saving.

#include "pageview/outlinecommands.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class CMainFrame;
class CMciPlayer;
class CommandRegistry;
class COutlineVoicesDlg;

class COutlineController : public QObject, public OutlineCommandsHost
{
    Q_OBJECT
public:
    explicit COutlineController(CMainFrame &frame);
    ~COutlineController() override;

    void RegisterCommands(CommandRegistry &commands);

    COutlineCommands &Commands() { return *m_commands; }

    // The outline list's selected rows and its selection anchor (-1 none).
    QList<int> SelectedRows() const;
    int AnchorRow() const;

    // The page view's menu on the current outline (-1: nothing happens).
    void PlayOutlineVoice(int row) { m_commands->PlayOutlineVoice(row); }
    void EditOutlineInfo(int row) { m_commands->EditOutlineInfo(row); }
    void EditOutlineNumber(int row) { m_commands->EditOutlineNumber(row); }
    void DeleteOutlineRow(int row) { m_commands->DeleteOutlineRow(row); }

    void OnShape(int shape); // 32811, 32817, 32812, 32813

    // Double click on a row of the outline totals (3014): opens the row's
    // page pair unless it is the one opened last this way, and makes each
    // outline of the row's number the current one.
    void OnTotalsDoubleClick(int row);

    // Replaceable in tests: the dialogs' answers. Unset, the real dialogs
    // run.
    std::function<bool(OutlineRecord *record)> m_regionDialog;
    std::function<bool(int *mainNumber, int *subNumber, bool *resort)> m_renumberDialog;
    // Plays a file; unset, the controller's own player.
    std::function<void(const QString &path)> m_play;
    // The voices dialog open last (modeless; null once closed).
    COutlineVoicesDlg *VoicesDialog() const;

    // OutlineCommandsHost
    int showMessage(const QString &text, unsigned type, const QString &caption, bool html) override;
    OutlineCommandState State() const override;
    bool RunRegionDialog(OutlineRecord *record) override;
    bool RunRenumberDialog(int *mainNumber, int *subNumber, bool *resort) override;
    void ShowVoices(const QList<QPair<QString, QString>> &voices, const QString &ids) override;
    void PlayFile(const QString &path) override;
    void SetModified() override;
    void AutoSave() override;
    void Repaint() override;
    void CancelEdits() override;
    void RemoveToolTip(const PixelRect &box, bool all) override;
    void SelectRow(int row) override;

private:
    CMainFrame &m_frame;
    std::unique_ptr<COutlineCommands> m_commands;
    std::unique_ptr<CMciPlayer> m_player;
    QPointer<QObject> m_voices; // a COutlineVoicesDlg
};
