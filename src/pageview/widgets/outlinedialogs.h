#pragma once

// The three small dialogs of the outline commands: region properties (193)
// edits a whole outline record, hooked voices (192) lists and plays an
// outline's voices, renumber (201) asks for a new main and sub number.
// Controls carry objectName "edit<id>", "combo<id>", "check<id>", "button<id>"
// or "list<id>" after their control ids.

#include "pageview/outlineprompter.h"
#include "pageview/outlinerecord.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// Dialog 193 "勾勒区域属性". The box is only shown: OK recomputes it from the
// points of the chosen shape.
class COutlineRegionDlg : public QDialog
{
    Q_OBJECT
public:
    explicit COutlineRegionDlg(QWidget *parent = nullptr);

    // Copies the record in; call before exec().
    void SetOutline(const OutlineRecord &record);
    // Fills record with the edited outline and returns it.
    OutlineRecord *GetOutline(OutlineRecord *record) const;
    OutlineRecord GetOutline() const { return m_record; }

    // Set only by OK (button 1033, or the keys Enter, Space and O).
    bool m_bOK = false;

    // Messages go to this prompter (not owned) instead of the message box.
    void setPrompter(OutlinePrompter *prompter) { m_prompter = prompter; }

    void accept() override;
    void reject() override;

    // The box the OK button stores for a shape: its points' extent, for a
    // tilted ellipse the square of its larger radius.
    static void ComputeBox(ShapeGeometry *shape);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum Field {
        MainField, // 1034
        SubField, // 1035
        LeftField, // 1037
        RightField, // 1038
        TopField, // 1039
        BottomField, // 1040
        X1Field, // 1041
        Y1Field, // 1042
        X2Field, // 1043
        Y2Field, // 1044
        AngleField, // 1045
        X3Field, // 1046
        Y3Field, // 1047
        X4Field, // 1048
        Y4Field, // 1049
        FieldCount
    };

    void loadFromRecord();
    void fillControls();
    void takeControls();
    void applyShapeLabels(int selection);
    void onShapeChanged(int selection);
    int fieldValue(Field field) const;
    void setFieldValue(Field field, int value);
    void tell(const QString &text);

    OutlineRecord m_record;
    OutlinePrompter *m_prompter = nullptr;
    std::unique_ptr<OutlinePrompter> m_messageBox;
    int m_values[FieldCount] = {};
    int m_nPrevSel = 0;
    bool m_filling = false;

    QLineEdit *m_fields[FieldCount] = {};
    QComboBox *m_shape = nullptr; // 1036
    QCheckBox *m_show = nullptr; // 1052
    QLabel *m_firstLabel = nullptr; // 1050
    QLabel *m_secondLabel = nullptr; // 1051
    QLabel *m_fourthLabel = nullptr; // 1055
    QWidget *m_fourthRow = nullptr;
};

// Dialog 192 "勾勒区所挂语音": modeless; lists voice ids with their files and
// plays the chosen one.
class COutlineVoicesDlg : public QDialog
{
    Q_OBJECT
public:
    explicit COutlineVoicesDlg(QWidget *parent = nullptr);
    ~COutlineVoicesDlg() override;

    void AddVoice(const QString &voiceId, const QString &path);
    int VoiceCount() const;

    // The ids joined with ";", as the creator sets them.
    QString m_strVoices;

    // Plays a file; the creator gives the program's player. An empty path is
    // never passed. Without a player nothing sounds.
    using PlayFunction = std::function<void(const QString &path)>;
    void setPlayer(PlayFunction play) { m_play = std::move(play); }
    // Stops what the dialog's player plays; called when the dialog goes.
    void setStopper(std::function<void()> stop) { m_stop = std::move(stop); }

    // Messages go to this prompter (not owned) instead of the message box.
    void setPrompter(OutlinePrompter *prompter) { m_prompter = prompter; }

    // Button 1032 "播放": the chosen row, or "请先选择要播放的语音".
    void OnPlay();

private:
    void playRow(QTreeWidgetItem *item);

    QTreeWidget *m_list = nullptr; // 1031
    PlayFunction m_play;
    std::function<void()> m_stop;
    OutlinePrompter *m_prompter = nullptr;
};

// Dialog 201 "修改勾勒号".
class CRenumberOutlineDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CRenumberOutlineDlg(QWidget *parent = nullptr);

    int m_nMain = 0; // 1125
    int m_nSub = 0; // 1126
    // 1127 "同时更改勾勒顺序": renumber and re-sort; ticked whenever the dialog
    // opens.
    bool m_bResort = true;
    bool m_bOK = false;

    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *m_main = nullptr;
    QLineEdit *m_sub = nullptr;
    QCheckBox *m_resort = nullptr;
};
