// The self-drawn push button: its six colours and their return codes, the
// faces it draws never hovered, hovered and pressed, hover tracking, check
// mode and default type from the style, and the colours a change of the
// desktop's colours leaves alone.

#include "ui/widgets/imagebutton.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

namespace {

constexpr COLORREF kFace = 0x00C000; // green
constexpr COLORREF kHotFace = 0x00FFFF; // yellow
constexpr COLORREF kCaption = 0x0000FF; // red

void moveMouse(QWidget &w, QPoint pos, Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent move(
        QEvent::MouseMove, pos, w.mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
}

// The box around the pixels of one colour; empty when there are none.
QRect colorBox(const QImage &image, COLORREF color)
{
    const QRgb wanted = colorFromColorRef(color).rgb();
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == wanted)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// The desktop's mouse may rest on the new window: start away from it.
void leave(QWidget &w)
{
    QEvent leaveEvent(QEvent::Leave);
    QApplication::sendEvent(&w, &leaveEvent);
}

} // namespace

class TestImageButton : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void colorAndStyleResults_data();
    void colorAndStyleResults();
    void textColorSetsTheThreeCaptions();
    void facesByState();
    void hoverTracking();
    void desktopColorChangeKeepsCallerColors();
    void styleAtSubclassing();
    void disablingMovesFocusOn();

private:
    QImage render(CImageButton &button) { return button.grab().toImage(); }
    void prepare(CImageButton &button);
};

void TestImageButton::prepare(CImageButton &button)
{
    button.resize(120, 40);
    button.SetColor(CImageButton::BackgroundOut, kFace);
    button.SetColor(CImageButton::BackgroundFocus, kFace);
    button.SetColor(CImageButton::BackgroundHover, kHotFace);
    button.SetTextColor(kCaption);
}

void TestImageButton::colorAndStyleResults_data()
{
    QTest::addColumn<bool>("isColor");
    QTest::addColumn<int>("argument");
    QTest::addColumn<int>("result");
    QTest::addColumn<QPoint>("offset");
    QTest::newRow("colour 0") << true << 0 << 0 << QPoint(1, 1);
    QTest::newRow("colour 5") << true << 5 << 0 << QPoint(1, 1);
    QTest::newRow("colour 6") << true << 6 << 3 << QPoint(1, 1);
    QTest::newRow("colour -1") << true << -1 << 3 << QPoint(1, 1);
    QTest::newRow("style 0") << false << 0 << 0 << QPoint(1, 1);
    QTest::newRow("style 1") << false << 1 << 0 << QPoint(0, 2);
    QTest::newRow("style 2") << false << 2 << 6 << QPoint(0, 2);
}

void TestImageButton::colorAndStyleResults()
{
    QFETCH(bool, isColor);
    QFETCH(int, argument);
    QFETCH(int, result);
    QFETCH(QPoint, offset);
    CImageButton button(QStringLiteral("网格颜色"));
    std::array<COLORREF, 6> before;
    for (int i = 0; i < 6; ++i)
        before[i] = button.GetColor(i);
    if (isColor) {
        QCOMPARE(button.SetColor(argument, 0x123456), result);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(button.GetColor(i), i == argument ? COLORREF(0x123456) : before[i]);
    } else {
        // A refused style leaves the last good one.
        button.SetPressedStyle(1);
        QCOMPARE(button.SetPressedStyle(argument), result);
        QCOMPARE(button.PressOffset(), offset);
    }
}

void TestImageButton::textColorSetsTheThreeCaptions()
{
    CImageButton button(QStringLiteral("画笔颜色"));
    const COLORREF face = button.GetColor(CImageButton::BackgroundOut);
    button.SetTextColor(0x336699);
    for (int i : { 1, 3, 5 })
        QCOMPARE(button.GetColor(i), COLORREF(0x336699));
    for (int i : { 0, 2, 4 })
        QCOMPARE(button.GetColor(i), face);
}

void TestImageButton::facesByState()
{
    QWidget window;
    auto *button = new CImageButton(QStringLiteral("单元格颜色"), &window);
    prepare(*button);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPalette pal = button->palette();
    const QRgb light = pal.color(QPalette::Light).rgb();
    const QRgb dark = pal.color(QPalette::Dark).rgb();
    QVERIFY(light != dark);
    leave(*button);

    // Never hovered: the flat face, no edge.
    QImage image = render(*button);
    const QPoint topLeft(0, 0);
    const QPoint bottomRight(image.width() - 1, image.height() - 1);
    QCOMPARE(image.pixel(topLeft), colorFromColorRef(kFace).rgb());
    QCOMPARE(image.pixel(bottomRight), colorFromColorRef(kFace).rgb());
    const QRect restingCaption = colorBox(image, kCaption);
    QVERIFY(!restingCaption.isEmpty());

    // Hovered: the hot face with a raised edge.
    moveMouse(*button, QPoint(60, 20));
    QVERIFY(button->IsHovered());
    image = render(*button);
    QCOMPARE(image.pixel(topLeft), light);
    QCOMPARE(image.pixel(bottomRight), dark);
    QCOMPARE(image.pixel(QPoint(2, 2)), colorFromColorRef(kHotFace).rgb());
    QCOMPARE(colorBox(image, kCaption), restingCaption);

    // Pressed: a sunken edge and the caption one pixel right and down.
    button->setDown(true);
    image = render(*button);
    QCOMPARE(image.pixel(topLeft), dark);
    QCOMPARE(image.pixel(bottomRight), light);
    QCOMPARE(colorBox(image, kCaption), restingCaption.translated(1, 1));

    // Style 1 moves it straight down by two.
    button->SetPressedStyle(1);
    QCOMPARE(colorBox(render(*button), kCaption), restingCaption.translated(0, 2));
}

void TestImageButton::hoverTracking()
{
    QWidget window;
    auto *button = new CImageButton(QStringLiteral("页面框颜色"), &window);
    button->resize(100, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    leave(*button);

    // A drag that started elsewhere does not light it up.
    moveMouse(*button, QPoint(10, 10), Qt::LeftButton);
    QVERIFY(!button->IsHovered());
    moveMouse(*button, QPoint(10, 10));
    QVERIFY(button->IsHovered());
    // Once hovered, a held button keeps it while over it (pressing).
    moveMouse(*button, QPoint(12, 10), Qt::LeftButton);
    QVERIFY(button->IsHovered());
    // Off the button (the press holds the mouse) the hover ends.
    moveMouse(*button, QPoint(150, 10), Qt::LeftButton);
    QVERIFY(!button->IsHovered());
    moveMouse(*button, QPoint(10, 10));
    QVERIFY(button->IsHovered());
    leave(*button);
    QVERIFY(!button->IsHovered());
}

void TestImageButton::desktopColorChangeKeepsCallerColors()
{
    const QPalette original = QApplication::palette();
    CImageButton button(QStringLiteral("已抠图颜色"));
    button.SetTextColor(kCaption);
    const COLORREF oldFace = button.GetColor(CImageButton::BackgroundOut);

    QPalette changed = original;
    changed.setColor(QPalette::Button, QColor(10, 20, 30));
    changed.setColor(QPalette::ButtonText, QColor(40, 50, 60));
    QApplication::setPalette(changed);
    QCoreApplication::processEvents();
    const COLORREF newFace = colorRefFromColor(QColor(10, 20, 30));
    QVERIFY(newFace != oldFace);
    for (int i : { 0, 2, 4 })
        QCOMPARE(button.GetColor(i), newFace);
    for (int i : { 1, 3, 5 })
        QCOMPARE(button.GetColor(i), kCaption);

    // Asked for, the desktop's colours come back everywhere.
    button.SetDefaultColors();
    for (int i : { 1, 3, 5 })
        QCOMPARE(button.GetColor(i), colorRefFromColor(QColor(40, 50, 60)));
    QApplication::setPalette(original);
}

void TestImageButton::styleAtSubclassing()
{
    QWidget window;
    auto *check = new CImageButton(QStringLiteral("check"), &window);
    auto *defaultButton = new CImageButton(QStringLiteral("default"), &window);
    check->resize(100, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(check->ButtonType(), 31);
    check->PreSubclassWindow(0x03); // an automatic check box
    QVERIFY(check->IsCheckMode());
    QCOMPARE(check->ButtonType(), 3);
    QCOMPARE(check->GetCheck(), 0);
    QTest::mouseClick(check, Qt::LeftButton);
    QCOMPARE(check->GetCheck(), 1);
    QCOMPARE(check->SetCheck(0), 0);
    QCOMPARE(check->GetCheck(), 0);
    // A checked button draws pressed but keeps its caption in place.
    check->SetTextColor(kCaption);
    const QRect resting = colorBox(render(*check), kCaption);
    check->SetCheck(1);
    QCOMPARE(colorBox(render(*check), kCaption), resting);

    defaultButton->PreSubclassWindow(0x01);
    QVERIFY(defaultButton->isDefault());
    QCOMPARE(defaultButton->ButtonType(), 0);
    QVERIFY(!defaultButton->IsCheckMode());
    // SetCheck outside check mode does nothing.
    QCOMPARE(defaultButton->SetCheck(1), 0);
    QCOMPARE(defaultButton->GetCheck(), 0);
    defaultButton->SetButtonStyle(0x00);
    QVERIFY(!defaultButton->isDefault());
}

void TestImageButton::disablingMovesFocusOn()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *button = new CImageButton(QStringLiteral("网格颜色"), &window);
    auto *next = new QLineEdit(&window);
    layout->addWidget(button);
    layout->addWidget(next);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    button->setFocus();
    moveMouse(*button, QPoint(5, 5));
    QVERIFY(button->hasFocus() && button->IsHovered());
    button->setEnabled(false);
    QVERIFY(next->hasFocus());
    QVERIFY(!button->IsHovered());
}

QTEST_MAIN(TestImageButton)
#include "tst_imagebutton.moc"
