#pragma once

// The cut-out dialog "抠图": one outlined region of a page picture, or a cut-out
// saved before, made transparent where the author erases it and saved as an
// RGBA PNG with its companion ini in the project's video folder. The picture
// work is CCutoutWork's; the dialog maps the mouse and keys onto it, paints
// the picture over a hatch with the marching ants, and saves.

#include "pageview/cutoutcore.h"
#include "pageview/outlineprompter.h"

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>

class CCutoutDlg;
class CCutoutSettingsDlg;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollBar;

// What the page view needs of its owner in cut-out mode.
class CutoutViewHost : public OutlinePrompter
{
public:
    // The current outline (the frame's outline-list row); -1 none.
    virtual void SetCurrentRow(int row) = 0;
    // Runs the prepared dialog modally.
    virtual int RunCutoutDialog(CCutoutDlg &dialog);
};

class CCutoutDlg : public QDialog
{
    Q_OBJECT
public:
    enum ControlId {
        IdPictureArea = 1134,
        IdSettings = 1135,
        IdWhiteBorder = 1136,
        IdShadow = 1137,
        IdTypeList = 1138,
        IdBackground = 1139,
        IdOk = 1,
        IdCancel = 2,
        IdStatusBar = 1002,
    };
    enum Tool {
        NormalTool = 0,
        PenTool = 2,
    };
    static constexpr int TIMER_CUTOUT_ANTS = 1111;
    static constexpr int kAntsPeriodMs = 333;
    static constexpr int kStatusParts = 6;

    explicit CCutoutDlg(QWidget *parent = nullptr);
    ~CCutoutDlg() override;

    // --- before the dialog runs ------------------------------------------
    // Questions and messages; none: the dialog asks nothing and saves on.
    void SetPrompter(OutlinePrompter *prompter) { m_prompter = prompter; }
    // The project folder (ending with '/'): a path chosen for an unnamed
    // cut-out starts in its video folder.
    void SetProjectFolder(const QString &folder) { m_strProjectFolder = folder; }
    // The ini holding [抠图设置]; the program ini when never set.
    void SetSettingsFile(const QString &iniPath) { m_strSettingsFile = iniPath; }
    // A deep copy of the picture; a fresh crop starts fully transparent, a
    // reopened cut-out keeps its alpha (opaque when it had none). The
    // selection (same size, non-zero selected) limits ApplyShapeAlpha.
    bool SetImage(const QImage &picture, const QString &path, int nLeft, int nTop, bool bExisting,
        const QImage &selection = QImage());
    // The type the last cut-out was saved with ([抠图设置] 抠图类型): a fresh
    // cut-out's file is named after it.
    int RememberedType() const;
    // Width of the whole page picture; 0 for a reopened cut-out.
    void SetPageWidth(int width) { m_work.SetPageWidth(width); }
    // The pixels inside the shape (page pixels) get the alpha.
    void ApplyShapeAlpha(std::uint8_t nAlpha, const ShapeGeometry &shape);
    // The save-file dialog for an unnamed cut-out, starting in the folder;
    // "" when cancelled. Replaceable in tests.
    std::function<QString(const QString &startFolder)> m_askSavePath;

    // --- what the dialog shows and holds ------------------------------------
    CCutoutWork &Work() { return m_work; }
    const CCutoutWork &Work() const { return m_work; }
    QString Path() const { return m_work.Path(); }
    double Zoom() const { return m_fZoom; }
    int OffsetX() const { return m_nOffsetX; }
    int CurrentTool() const { return m_nTool; }
    int SelectedType() const;
    QString StatusText(int part) const;
    QWidget *Control(int id) const;
    QPointer<CCutoutSettingsDlg> LastSettingsDialog() const { return m_settingsDlg; }
    bool AntsRunning() const { return m_antsTimer.isActive(); }
    // The picture area's drawing (what its paint shows).
    void RenderPictureArea(QPainter &painter, const QRect &area);

    // View position (picture-area coordinates) of a picture pixel, and back.
    QPoint ViewToPicture(QPoint viewPoint) const;
    QPoint PictureToView(QPoint picturePoint) const;

public Q_SLOTS:
    // "确定" and Enter: saves and closes; the dialog stays open when nothing
    // could be saved.
    void accept() override;
    void OnSettings();
    void OnWhiteBorder();
    void OnShadow();
    void OnBackground();
    void OnTypeChanged(int index);
    // The settings dialog applied: the tool settings are read again.
    void OnSettingsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void done(int result) override;

private:
    friend class CutoutCanvas;
    void initDialog();
    void layoutControls();
    // True when the key was one of the dialog's own (taken before any control).
    bool preTranslateKey(QKeyEvent *event);
    int keyStep() const;
    void noteKeyRelease(const QKeyEvent *event);
    void setZoom(double zoom, const QString &statusText);
    void updateScrollRange();
    void onScroll(int position);
    void setStatus(int part, const QString &text);
    void showFileName(bool withPrefix);
    void repaintPicture();
    bool onPicture(QPoint viewPoint) const;
    void showPointer(QPoint viewPoint);
    void brush(QPoint viewPoint, bool erase, bool singleClick, bool feedback);
    QString askSavePath();
    CIniFile settingsIni() const;
    void message(const QString &text, unsigned type, const QString &caption = QString());
    // mouse
    void onLButtonDown(QPoint at);
    void onLButtonUp(QPoint at, Qt::KeyboardModifiers modifiers);
    void onLButtonDblClk();
    void onRButtonDown();
    void onRButtonUp(QPoint at, Qt::KeyboardModifiers modifiers);
    void onMouseMove(QPoint at, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

    CCutoutWork m_work;
    OutlinePrompter *m_prompter = nullptr;
    QString m_strProjectFolder;
    QString m_strSettingsFile;
    // The file a reopened cut-out came from; "" for a fresh one.
    QString m_strReopenedPath;
    double m_fZoom = 1.0;
    int m_nOffsetX = 0;
    int m_nTool = NormalTool;
    bool m_bIgnoreNextUp = true;
    bool m_bLassoDrawn = false;
    bool m_bInitialized = false;
    QPoint m_ptBandEnd; // the rubber band's last end (view)
    bool m_bBand = false;
    QList<QPair<QPoint, bool>> m_feedback; // brush circles until the next repaint
    QSet<int> m_heldKeypadDigits;
    QTimer m_antsTimer;

    QWidget *m_pictureArea = nullptr;
    QScrollBar *m_scroll = nullptr;
    QPushButton *m_btnSettings = nullptr;
    QPushButton *m_btnWhiteBorder = nullptr;
    QPushButton *m_btnShadow = nullptr;
    QPushButton *m_btnBackground = nullptr;
    QComboBox *m_typeList = nullptr;
    QPushButton *m_btnOk = nullptr;
    QPushButton *m_btnCancel = nullptr;
    QWidget *m_statusBar = nullptr;
    QLabel *m_statusParts[kStatusParts] = {};
    QPointer<CCutoutSettingsDlg> m_settingsDlg;
};
