/*
 * Runs two independent animations in one dialog, each on its own timer. The credits widget
 * composes a waving flag and a rising text strip into an off-screen frame on each tick, and its
 * paint event only copies that frame. The dialog has the ripple field distort a still banner
 * picture into a second image of the same size; the mouse disturbs the field and the paint event
 * shows the result. The pictures are drawn once during construction, so a tick only recombines
 * them. Banner rows run bottom-up in memory, and both the mouse mapping and the painting allow for
 * that.
 */
#include "app/widgets/aboutdlg.h"

#include "ui/widgets/htmlstatic.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimerEvent>

#include <cmath>

namespace {

constexpr int kCreditsTimerMs = 40;
constexpr int kRippleTimerMs = 30;
constexpr int kFlagWidth = 152, kFlagHeight = 80;
constexpr int kCreditsBackWidth = 456, kCreditsBackHeight = 183;
constexpr int kDropHeight = 50;

// The credits: a leading tab or CR chooses the line's look.
const QString kCredits = QStringLiteral("\tPictavo\n"
                                        "\n"
                                        "\r制作\n"
                                        "点读书本制作工具\n"
                                        "Qt 6 / C++20\n"
                                        "版本号:v1.0.0\n"
                                        "\n"
                                        "\r祝大家学习进步!\n");

QFont creditsFont(int pixels, bool bold)
{
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferQuality);
    return font;
}

// The program carries no bitmaps of its own: the pictures are drawn.
QImage drawBanner()
{
    // The ripple code is handed these pixels as quint32, so the format must stay a 32-bit one and
    // the size must match the ripple field.
    QImage image(CAboutDlg::kBannerWidth, CAboutDlg::kBannerHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, image.height());
    sky.setColorAt(0, QColor(40, 110, 190));
    sky.setColorAt(1, QColor(150, 210, 240));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::white);
    painter.setFont(creditsFont(40, true));
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Quorvel"));
    return image;
}

QImage drawBackground()
{
    // Integer division gives 477 x 346, which the constructor takes as the fixed size of the
    // dialog.
    QImage image(318 * 3 / 2, 231 * 3 / 2, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient light(0, 0, 0, image.height());
    light.setColorAt(0, QColor(236, 244, 252));
    light.setColorAt(1, QColor(200, 220, 240));
    painter.fillRect(image.rect(), light);
    return image;
}

QImage drawFlag()
{
    QImage image(kFlagWidth, kFlagHeight, QImage::Format_RGB32);
    image.fill(QColor(222, 41, 16));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(255, 222, 0));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(28, 24), 12, 12);
    return image;
}

QImage drawCreditsBack()
{
    // The page has to be white: the flag is combined with it by a bitwise AND, and only a
    // background of all ones leaves the flag's colours unchanged.
    QImage image(kCreditsBackWidth, kCreditsBackHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

} // namespace

CCreditsStatic::CCreditsStatic(QWidget *parent)
    : QWidget(parent)
    , m_strCredits(kCredits)
{
    setObjectName(QStringLiteral("1148"));
    setFixedSize(kCreditsBackWidth, kCreditsBackHeight);
    RenderCredits();
    m_flag = drawFlag();
    m_nFlagWidth = m_flag.width();
    m_nFlagHeight = m_flag.height();
    m_back = drawCreditsBack();
    m_work = QImage(m_back.size(), QImage::Format_RGB32);
    m_work.fill(Qt::white);
    // Reads the size fixed above, so the text starts just below the visible area, at 183.
    m_nCreditsY = height();
    m_timer = startTimer(kCreditsTimerMs);
}

// Draws the text once into a tall strip that OnTimer then only moves. Each line advances by the
// height of its own font, and whatever passes the strip's 300 rows is cut off. The leading mark is
// removed before the line is drawn.
void CCreditsStatic::RenderCredits()
{
    m_credits = QImage(m_nCreditsWidth, m_nCreditsHeight, QImage::Format_RGB32);
    m_credits.fill(Qt::white);
    QPainter painter(&m_credits);
    int y = 0;
    for (QString line : m_strCredits.split(u'\n')) {
        QColor color = Qt::black;
        QFont font = creditsFont(20, false);
        if (line.startsWith(u'\t')) {
            color = QColor(255, 0, 0);
            font = creditsFont(30, true);
            line.remove(0, 1);
        } else if (line.startsWith(u'\r')) {
            color = QColor(0, 0, 255);
            font = creditsFont(20, true);
            line.remove(0, 1);
        }
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRect(0, y, m_nCreditsWidth, m_nCreditsHeight - y),
            Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, line);
        y += QFontMetrics(font).height();
    }
}

void CCreditsStatic::OnTimer()
{
    const int w = width();
    const int h = height();
    m_nFlagX += 2;
    if (m_nFlagX > w)
        m_nFlagX = -(m_nFlagWidth / 2);
    m_nFlagY += 1;
    if (m_nFlagY > h)
        m_nFlagY = -m_nFlagHeight;

    QPainter painter(&m_work);
    painter.drawImage(0, 0, m_back);
    // Bitwise AND makes white act as transparent, so neither picture needs an alpha channel. Where
    // text crosses the flag, blue (0, 0, 255) on red (222, 41, 16) gives (0, 0, 16), nearly black.
    painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    // The flag is laid down in strips one pixel wide. The cosine alone spreads them, so they fold
    // to within about 36 pixels either side of m_nFlagX. On the first tick m_nFlagX is 2 and
    // m_nFlagY is 1: strip 1 gets y = int(8.73 + 1 + 2.5) = 12 and x = int(-35.76 + 2) = -33.
    for (int i = 1; i < m_nFlagWidth; ++i) {
        // The phases are degrees times 0.0174, as the flag has always waved.
        const int y = int(std::sin((i + m_nWaveY) * 0.0174) * 10 + m_nFlagY + 2.5);
        const int x = int(
            std::cos((i + m_nWaveX) * 0.0174) * (m_nFlagWidth * 0.23529411764705882) + m_nFlagX);
        painter.drawImage(QPoint(x, y), m_flag, QRect(i, 0, 1, m_nFlagHeight));
    }
    // While the text enters, the clip ends at row 200, below the 183 visible rows: position 183
    // gives 17 rows and position 100 gives 100. From -100 downwards the full 300 rows apply.
    const int rows = std::min(m_nCreditsHeight, 300 - m_nCreditsY - 100);
    if (rows > 0) {
        painter.setClipRect(QRect(0, m_nCreditsY, w, rows));
        painter.drawImage(QPoint(194, m_nCreditsY), m_credits);
    }
    painter.end();
    // At -300 the strip has just left the top, so the next step starts again from the bottom. One
    // pass draws 484 positions, about 19 seconds.
    if (--m_nCreditsY < -300)
        m_nCreditsY = h;

    // With a step of 6 the sideways phase gains 3 a tick and the vertical one 12. The reset at 360
    // hardly shows, since 360 * 0.0174 = 6.264 is close to a full turn of 6.283.
    m_nWaveX += int(m_nWaveStep * 0.5);
    m_nWaveY += 2 * m_nWaveStep;
    if (m_nWaveX >= 360)
        m_nWaveX = 0;
    if (m_nWaveY >= 360)
        m_nWaveY = 0;
    update();
}

void CCreditsStatic::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(0, 0, m_work);
}

void CCreditsStatic::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timer)
        OnTimer();
}

CAboutDlg::CAboutDlg(QWidget *parent)
    : QDialog(parent)
    , m_background(drawBackground())
{
    setWindowTitle(QStringLiteral("关于"));
    setFixedSize(m_background.size());
    // Without tracking, move events would arrive only while a button is held, and plain hovering
    // would leave no ripples.
    setMouseTracking(true);

    m_credits = new CCreditsStatic(this);
    m_credits->move(10, 121);
    m_greeting = new CHtmlStatic(QString(), this);
    m_greeting->setObjectName(QStringLiteral("1149"));
    m_greeting->setGeometry(10, 312, 328, 24);
    m_greeting->SetBodyStyle(20, QStringLiteral("黑体"), 0x000000);
    m_greeting->SetLinkStyles(0xFF0000, true, 0xFF00FF, true);
    m_greeting->SetHtmlText(QStringLiteral("<a>您好!</a>"));
    m_greeting->SetBkMode(1);
    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setDefault(true);
    ok->setGeometry(width() - 90, height() - 36, 75, 26);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // The banner's rows are kept bottom-up; drawing flips them upright.
    m_source = drawBanner().mirrored(false, true);
    // Starts as the still picture, so a paint before the first tick already shows the banner.
    m_target = m_source.copy();
    m_water.Create(kBannerWidth, kBannerHeight);
    m_bInitialised = true;
    m_timer = startTimer(kRippleTimerMs);
}

CAboutDlg::~CAboutDlg()
{
    if (m_timer)
        killTimer(m_timer);
}

// Rows count from the bottom: y 92 gives row 1, y 1 gives row 92, and y 0 would give 93 and is
// held at 92.
int CAboutDlg::DropRow(const QPoint &pos)
{
    if (pos.x() < 0 || pos.y() < 0 || pos.x() >= kBannerWidth || pos.y() >= kBannerHeight)
        return -1;
    // The top row of the banner would map one row past the field's last.
    return std::min(kBannerHeight - pos.y(), kBannerHeight - 1);
}

void CAboutDlg::DropAt(const QPoint &pos, int radius)
{
    const int row = DropRow(pos);
    if (row >= 0)
        m_water.Drop(pos.x(), row, radius, kDropHeight, m_water.Page());
}

void CAboutDlg::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer)
        return QDialog::timerEvent(event);
    if (!m_bInitialised)
        m_water.Clear();
    // A row of 478 four-byte pixels needs no padding, so the image can be walked as one run of 478
    // * 93 = 44454 pixels, as the loop below does.
    auto *target = reinterpret_cast<quint32 *>(m_target.bits());
    m_water.Render(reinterpret_cast<const quint32 *>(m_source.constBits()), target);
    // The ripple leaves the top byte 0; the image shows opaque pixels.
    for (qsizetype i = 0, n = qsizetype(kBannerWidth) * kBannerHeight; i < n; ++i)
        target[i] |= 0xFF000000u;
    update(QRect(0, 0, kBannerWidth, kBannerHeight));
}

void CAboutDlg::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(rect(), m_background);
    // The shift has to come before the flip: stored row 0 then lands on y 92 and the last row on y
    // 0.
    painter.translate(0, kBannerHeight);
    painter.scale(1, -1);
    painter.drawImage(0, 0, m_target);
}

void CAboutDlg::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        DropAt(event->position().toPoint(), 10);
    QDialog::mousePressEvent(event);
}

void CAboutDlg::mouseMoveEvent(QMouseEvent *event)
{
    DropAt(event->position().toPoint(), 5);
    QDialog::mouseMoveEvent(event);
}
