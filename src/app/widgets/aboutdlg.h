#pragma once

// The about box (dialog 100): a picture background, the water-ripple banner
// that reacts to the mouse, the scrolling credits and a small HTML greeting.

#include "ui/watereffect.h"

#include <QDialog>
#include <QImage>

class CHtmlStatic;
class QPushButton;

// The credits control (1148): a flag waving across a background while the
// credits text scrolls upwards over it, one frame every 40 ms.
class CCreditsStatic : public QWidget
{
    Q_OBJECT
public:
    explicit CCreditsStatic(QWidget *parent = nullptr);

    // One frame of the animation (timer 1).
    void OnTimer();
    const QImage &Frame() const { return m_work; }

    int m_nFlagWidth = 0, m_nFlagHeight = 0;
    int m_nWaveX = 180, m_nWaveY = 60, m_nWaveStep = 6;
    int m_nFlagX = 0, m_nFlagY = 0;
    int m_nCreditsWidth = 220, m_nCreditsHeight = 300;
    int m_nCreditsY = 0;
    QString m_strCredits;

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void RenderCredits();

    QImage m_flag;
    QImage m_back;
    QImage m_work;
    QImage m_credits;
    int m_timer = 0;
};

class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    enum { IDD = 100, TIMER_ABOUT_RIPPLE = 1003 };
    static constexpr int kBannerWidth = 478;
    static constexpr int kBannerHeight = 93;

    explicit CAboutDlg(QWidget *parent = nullptr);
    ~CAboutDlg() override;

    // The field row a mouse position drops at (the banner's rows are stored
    // bottom-up), or -1 outside the banner.
    static int DropRow(const QPoint &pos);

    CWaterEffect &Water() { return m_water; }
    const QImage &Banner() const { return m_target; }
    CCreditsStatic *Credits() const { return m_credits; }
    CHtmlStatic *Greeting() const { return m_greeting; }
    bool IsInitialised() const { return m_bInitialised; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void DropAt(const QPoint &pos, int radius);

    // Bottom-up rows, as the banner's sections hold them.
    QImage m_source;
    QImage m_target;
    CWaterEffect m_water;
    CHtmlStatic *m_greeting = nullptr;
    CCreditsStatic *m_credits = nullptr;
    QImage m_background;
    bool m_bInitialised = false;
    int m_timer = 0;
};
