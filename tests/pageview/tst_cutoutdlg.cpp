// The cut-out dialog on screen (offscreen): what it shows at start, its keys,
// the mouse tools it hands to the picture work, and saving: PNG alpha and the
// companion ini read back from real files.

#include "pageview/widgets/cutoutdlg.h"

#include "helper_prompter.h"
#include "helper_shapes.h"

#include "base/inifile.h"
#include "pageview/cutoutcore.h"
#include "pageview/widgets/cutoutsettingsdlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A picture with a red square in the middle of a white field.
QImage testPicture(QSize size)
{
    // The red square takes the middle half each way: for 200*100 it covers x 50 to 149 and y 25 to
    // 74, so the centre is red and the corners are white. RGB32 carries no alpha, so any
    // transparency a test finds was added by the dialog.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(
        QRect(size.width() / 4, size.height() / 4, size.width() / 2, size.height() / 2), Qt::red);
    return image;
}

} // namespace

// Each test drives a real dialog through key and mouse events, then looks at its state, the
// recorded messages and the files on disk. QtTest calls init() before each test row, and a slot
// ending in _data supplies the rows of the test it is named after. Rows share nothing on disk, so
// they can run in any order or alone.
class TestCutoutDlg : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void newCutoutIsOpaqueInsideItsShape();
    void startUp_data();
    void startUp();
    void keys();
    void typeListIgnoresKeyboardSearch();
    void mouseTools();
    void undoRedoOfButtons();
    void settingsDialogReloadsTools();
    void save_data();
    void save();
    void reopenedCutoutKeepsItsFilePlacementAndStandard_data();
    void reopenedCutoutKeepsItsFilePlacementAndStandard();
    void existingCutoutIsReplacedOnlyWhenTheAuthorSays_data();
    void existingCutoutIsReplacedOnlyWhenTheAuthorSays();
    void cancelledSaveDialogKeepsWork();
    void typeMismatchQuestion_data();
    void typeMismatchQuestion();
    void videoFolderIsMadeWhenMissing();
    void writeFailureKeepsDialogOpen();
    void unsavedTypeKeepsDialogOpen();

private:
    std::unique_ptr<CCutoutDlg> dialog(const QString &path, QSize size = QSize(200, 100),
        bool existing = false, int left = 800, int top = 400);
    void writeSetting(const QString &key, const QString &value);

    // Holds the settings file and the video folder of the current row. Replacing the pointer in
    // init() deletes the folder of the row before.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_ini;
    QString m_video;
    // The dialogs keep a pointer to this one. It outlives them because each dialog is local to its
    // test.
    ScriptedPrompter m_prompter;
};

void TestCutoutDlg::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // This is just a name so far: the file does not exist until something writes a setting, so a
    // test that stores none sees the defaults.
    m_ini = m_dir->filePath(QStringLiteral("quorvel.ini"));
    // The trailing slash lets tests append a file name directly.
    m_video = m_dir->filePath(QStringLiteral("video/"));
    QVERIFY(QDir().mkpath(m_video));
    // A fresh prompter drops the messages recorded and the answers left over from the row before.
    m_prompter = ScriptedPrompter();
}

void TestCutoutDlg::writeSetting(const QString &key, const QString &value)
{
    // A failed QVERIFY leaves this helper but not the calling test, which goes on with the failure
    // recorded.
    QVERIFY(CIniFile(m_ini).WriteString(CutoutSettingsSection(), key, value));
}

std::unique_ptr<CCutoutDlg> TestCutoutDlg::dialog(
    const QString &path, QSize size, bool existing, int left, int top)
{
    // The prompter and the settings file are set before the picture, and the dialog is returned
    // unshown so that a test can still shape its alpha or swap the settings file first.
    auto d = std::make_unique<CCutoutDlg>();
    d->SetPrompter(&m_prompter);
    d->SetSettingsFile(m_ini);
    d->SetProjectFolder(m_dir->path() + u'/');
    d->SetImage(testPicture(size), path, left, top, existing);
    // The page width decides how far a small picture shrinks. At 1600 a 200*100 cut-out at (800,
    // 400) is saved as 50*25 at (200, 100), a quarter of each number. A reopened cut-out gets 0
    // and is saved at its own size.
    d->SetPageWidth(existing ? 0 : 1600);
    return d;
}

void TestCutoutDlg::newCutoutIsOpaqueInsideItsShape()
{
    auto d = dialog(m_video + QStringLiteral("w001_002_hl.png"), QSize(200, 100), false, 800, 400);
    // The shape is in page coordinates. The picture's corner lies at (800, 400), so the ellipse's
    // centre (900, 450) is picture point (100, 50) and its radii just reach the picture's edges.
    d->ApplyShapeAlpha(255, EllipseShape(900, 450, 100, 50));
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    const CCutoutWork &work = d->Work();
    QCOMPARE(work.Alpha(100, 50), 255);
    QCOMPARE(work.Alpha(0, 0), 0);
    QCOMPARE(work.Alpha(199, 99), 0);

    // The transparent corner shows the hatch, the opaque centre the picture.
    QImage shot(d->Control(CCutoutDlg::IdPictureArea)->size(), QImage::Format_RGB32);
    QPainter painter(&shot);
    // Drawing into an image of the area's own size, at zoom 1 and offset 0, makes a pixel of the
    // shot the same point of the picture.
    d->RenderPictureArea(painter, shot.rect());
    painter.end();
    QCOMPARE(shot.pixelColor(100, 50), QColor(Qt::red));
    // Twelve pixels along one row are enough to meet both hatch colours. White alone would prove
    // nothing, since the picture's own field is white here; the grey can come only from the hatch.
    QSet<QRgb> corner;
    for (int x = 0; x < 12; ++x)
        corner.insert(shot.pixel(x, 2));
    QVERIFY(corner.contains(QColor(0xBF, 0xBF, 0xBF).rgb()));
    QVERIFY(corner.contains(QColor(Qt::white).rgb()));
    QVERIFY(d->AntsRunning());
}

void TestCutoutDlg::startUp_data()
{
    QTest::addColumn<QString>("storedType"); // "" none
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("shownName");

    QTest::newRow("defaults") << ""
                              << "w003_012_hl.png" << 0 << "w003_012_hl.png";
    // The remembered type renames a new cut-out: the code at the end of the title is swapped for
    // that of type 1, so _hl becomes _wd.
    QTest::newRow("type 1") << "1"
                            << "w003_012_hl.png" << 1 << "w003_012_wd.png";
    // The code _wdo begins with _wd, so a match on the shorter one would leave a stray letter
    // behind. This row expects the whole code to be replaced.
    QTest::newRow("wdo to snn") << "6"
                                << "w003_012_wdo.png" << 6 << "w003_012_snn.png";
    QTest::newRow("9 clamps to 6") << "9"
                                   << "w003_012_hl.png" << 6 << "w003_012_snn.png";
    // The clamped type is 0, yet the name is expected to keep its _wd, so the list and the file
    // name differ here.
    QTest::newRow("-1 clamps to 0") << "-1"
                                    << "w003_012_wd.png" << 0 << "w003_012_wd.png";
    // A title without a type code gets one, and Chinese characters stay
    // whole.
    QTest::newRow("no code, Chinese")
        << "2" << QStringLiteral("小狗.png") << 2 << QStringLiteral("小狗_lt.png");
    // Without a name there is nothing to put a type code on: the path stays empty although type 3
    // is selected.
    QTest::newRow("unnamed") << "3"
                             << "" << 3 << "";
}

void TestCutoutDlg::startUp()
{
    QFETCH(QString, storedType);
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(QString, shownName);
    if (!storedType.isEmpty())
        writeSetting(QStringLiteral("抠图类型"), storedType);
    // An unnamed cut-out has to be passed as an empty path. Joining the folder and an empty name
    // would give the folder itself.
    auto d = dialog(name.isEmpty() ? QString() : m_video + name, QSize(120, 80), false, 7, 9);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));

    QCOMPARE(d->windowTitle(), QStringLiteral("抠图"));
    QCOMPARE(d->SelectedType(), type);
    QCOMPARE(d->Path(), shownName.isEmpty() ? QString() : m_video + shownName);
    QCOMPARE(d->StatusText(1),
        shownName.isEmpty() ? QStringLiteral("未命名") : QStringLiteral("图片:") + shownName);
    QCOMPARE(d->StatusText(2), QStringLiteral("l:7;t:9(120*80)"));
    QCOMPARE(d->StatusText(4), QStringLiteral("正常"));
    QCOMPARE(QApplication::focusWidget(), d->Control(CCutoutDlg::IdTypeList));
    // No settings stored: the tool defaults.
    const CutoutSettings s = d->Work().Settings();
    QCOMPARE(s.nBrushWidth, 5);
    QCOMPARE(s.nTolerance, 32);
    QVERIFY(s.bSmallPicture);

    // The layout: picture area on the left four fifths, buttons beside it.
    const int w = d->width();
    // The status bar takes the bottom 20 pixels, and the other heights are shares of what remains.
    // The expected numbers use the same integer arithmetic, multiplying before dividing, so that
    // rounding agrees.
    const int h = d->height() - 20;
    QCOMPARE(d->Control(CCutoutDlg::IdPictureArea)->geometry(), QRect(0, 0, w * 80 / 100, h));
    QCOMPARE(d->Control(CCutoutDlg::IdOk)->geometry(),
        QRect(w * 80 / 100 + 10, h * 80 / 100 + 40, w - (w * 80 / 100 + 10), 30));
    QCOMPARE(d->Control(CCutoutDlg::IdStatusBar)->geometry(), QRect(0, h, w, 20));

    // Choosing another type renames the file (without the prefix).
    auto *types = qobject_cast<QComboBox *>(d->Control(CCutoutDlg::IdTypeList));
    // Seven entries match the range 0 to 6 that a stored type is clamped to.
    QCOMPARE(types->count(), 7);
    // The unnamed row goes through this too, but has no name to compare afterwards.
    types->setCurrentIndex(5);
    if (!shownName.isEmpty()) {
        QVERIFY(d->Path().endsWith(QStringLiteral("_wdo.png")));
        QCOMPARE(d->StatusText(1), d->Path().mid(m_video.size()));
    }
}

void TestCutoutDlg::keys()
{
    auto d = dialog(m_video + QStringLiteral("a_hl.png"));
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    // The keys are sent to the child that has the focus, not to the dialog, as they would arrive
    // from a user.
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);

    // Zoom: M and N by 0.2, never below 0.2; O back to 1 and offset 0.
    QTest::keyClick(focus, Qt::Key_M);
    QCOMPARE(d->Zoom(), 1.2);
    QCOMPARE(d->StatusText(3), QStringLiteral("比例:1.20"));
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(focus, Qt::Key_N);
    // Five presses bring 1.2 down to 0.2; the other three must change nothing.
    QCOMPARE(d->Zoom(), 0.2);
    QCOMPARE(d->StatusText(3), QStringLiteral("比例:0.20"));
    QTest::keyClick(focus, Qt::Key_Right);
    QTest::keyClick(focus, Qt::Key_Right);
    QTest::keyClick(focus, Qt::Key_Left);
    // Two steps right and one left, of one pixel each, leave 1.
    QCOMPARE(d->OffsetX(), 1);
    // A held keypad digit is the step.
    QTest::keyPress(focus, Qt::Key_3, Qt::KeypadModifier);
    QTest::keyClick(focus, Qt::Key_Right);
    // With 3 held the step is three pixels, so 1 becomes 4. Once the digit is released the next
    // step is one again, giving 5.
    QCOMPARE(d->OffsetX(), 4);
    QTest::keyRelease(focus, Qt::Key_3, Qt::KeypadModifier);
    QTest::keyClick(focus, Qt::Key_Right);
    QCOMPARE(d->OffsetX(), 5);
    QTest::keyClick(focus, Qt::Key_O);
    QCOMPARE(d->Zoom(), 1.0);
    QCOMPARE(d->OffsetX(), 0);
    QCOMPARE(d->StatusText(3), QStringLiteral("原始比例"));

    // P: the pen; Ctrl+Z takes back its last vertex; Esc leaves it, keeps
    // the dialog open and empties the points.
    QTest::keyClick(focus, Qt::Key_P);
    QCOMPARE(d->CurrentTool(), int(CCutoutDlg::PenTool));
    QCOMPARE(d->StatusText(4), QStringLiteral("钢笔"));
    QWidget *area = d->Control(CCutoutDlg::IdPictureArea);
    // The release of the double click that opened the dialog adds nothing.
    QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, QPoint(90, 90));
    QVERIFY(d->Work().Points().empty());
    QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10));
    QCOMPARE(d->Work().Points().size(), size_t(2));
    QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(d->Work().Points().size(), size_t(1));
    QTest::keyClick(focus, Qt::Key_Escape);
    // Esc closes a QDialog by default. The result is 0 both for a rejected dialog and for one
    // still open, so it is the visibility that shows the key was kept from closing it.
    QVERIFY(d->isVisible());
    QCOMPARE(d->result(), 0);
    QCOMPARE(d->CurrentTool(), int(CCutoutDlg::NormalTool));
    QCOMPARE(d->StatusText(4), QStringLiteral("正常"));
    QVERIFY(d->Work().Points().empty());

    // J traces the transparent ring (the picture starts transparent with an
    // opaque middle here) into border mode.
    d->ApplyShapeAlpha(255, RectangleShape(850, 425, 950, 475));
    // The shape above covers picture points (50, 25) to (150, 75), which leaves a transparent ring
    // around it for J to follow.
    QTest::keyClick(focus, Qt::Key_J);
    QVERIFY(!d->Work().Points().empty());
    QVERIFY(!d->Work().IsPolygonMode());
    QTest::keyClick(focus, Qt::Key_Escape);
    QVERIFY(d->Work().IsPolygonMode());

    // Enter on a focused button saves, it does not press the button.
    d->Control(CCutoutDlg::IdCancel)->setFocus();
    QTest::keyClick(d->Control(CCutoutDlg::IdCancel), Qt::Key_Return);
    QCOMPARE(d->result(), int(QDialog::Accepted));
    QVERIFY(QFile::exists(m_video + QStringLiteral("a_hl.png")));
}

void TestCutoutDlg::typeListIgnoresKeyboardSearch()
{
    auto d = dialog(m_video + QStringLiteral("b_hl.png"));
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QWidget *types = d->Control(CCutoutDlg::IdTypeList);
    QCOMPARE(QApplication::focusWidget(), types);
    // Every letter, and the first character of every type's name.
    QStringList typed = CutoutTypeNames();
    for (char c = 'a'; c <= 'z'; ++c)
        typed << QString(QLatin1Char(c));
    for (const QString &text : typed) {
        // The event carries text but no known key code, so it can reach the list's search without
        // setting off a shortcut such as M or P.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text.left(1));
        QApplication::sendEvent(types, &press);
    }
    QCOMPARE(d->SelectedType(), 0);
    QVERIFY(d->Path().endsWith(QStringLiteral("b_hl.png")));
}

void TestCutoutDlg::mouseTools()
{
    auto d = dialog(m_video + QStringLiteral("c_hl.png"), QSize(100, 80));
    // The rectangle covers the whole 100*80 picture, so every point starts opaque and any 0 found
    // later was erased.
    d->ApplyShapeAlpha(255, RectangleShape(800, 400, 900, 480));
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QWidget *area = d->Control(CCutoutDlg::IdPictureArea);
    const CCutoutWork &work = d->Work();

    // The first release after opening paints nothing (the double click that
    // opened the dialog ends there).
    QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QCOMPARE(work.Alpha(20, 20), 255);
    // A click erases a brush square; the erased colour is sampled.
    QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    // With no settings stored the brush is 5 wide, so a click at (20, 20) leaves (40, 40)
    // untouched.
    QCOMPARE(work.Alpha(20, 20), 0);
    QCOMPARE(work.Alpha(40, 40), 255);
    QVERIFY(!work.EraseSet().IsEmpty());
    // A right click restores it.
    QTest::mouseClick(area, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    QCOMPARE(work.Alpha(20, 20), 255);
    // A left drag erases along its way and shows where.
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, QPoint(60, 10));
    QTest::mouseMove(area, QPoint(60, 30));
    // The button is still down here: the erasing happens during the move, not at the release.
    QCOMPARE(work.Alpha(60, 30), 0);
    QCOMPARE(d->StatusText(0), QStringLiteral("清除(60,30)"));
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, QPoint(60, 30));
    QTest::mouseMove(area, QPoint(50, 50));
    // Point (50, 50) lies in the red square and off the drag's path. Its red shows as 0,0,255, so
    // the channels are listed with red last, and the number after the colon is the alpha.
    QCOMPARE(d->StatusText(0), QStringLiteral("x:50y:50;(0,0,255:255)"));

    // Pen polygon, closed with the right button; Shift + left inside clears
    // the inside, one undo step.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P);
    for (QPoint p : { QPoint(30, 30), QPoint(70, 30), QPoint(70, 70), QPoint(30, 70) })
        QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseClick(area, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(d->CurrentTool(), int(CCutoutDlg::NormalTool));
    // Four left clicks and the closing right click make five points.
    QCOMPARE(work.Points().size(), size_t(5));
    QCOMPARE(work.Alpha(5, 5), 255); // the closing release paints nothing
    const int undo = work.UndoCount();
    // The polygon spans 30 to 70 both ways. Points (50, 50) and (40, 40) are inside and are
    // cleared, while (80, 75) is outside and stays opaque. The whole area counts as one undo step,
    // and the points are used up.
    QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier, QPoint(50, 50));
    QCOMPARE(work.Alpha(50, 50), 0);
    QCOMPARE(work.Alpha(40, 40), 0);
    QCOMPARE(work.Alpha(80, 75), 255);
    QCOMPARE(work.UndoCount(), undo + 1);
    QVERIFY(work.Points().empty());

    // At zoom 2 a view point maps to half its picture point.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_O);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_M);
    // O puts zoom and offset back first, so five steps of 0.2 give exactly 2 and the mapping below
    // is a plain halving.
    QCOMPARE(d->Zoom(), 2.0);
    QCOMPARE(d->ViewToPicture(QPoint(180, 150)), QPoint(90, 75));
}

void TestCutoutDlg::undoRedoOfButtons()
{
    auto d = dialog(m_video + QStringLiteral("d_hl.png"), QSize(40, 40));
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QWidget *focus = QApplication::focusWidget();
    // A new cut-out is fully transparent until a shape or a button gives it alpha.
    QCOMPARE(d->Work().Alpha(0, 0), 0);
    qobject_cast<QPushButton *>(d->Control(CCutoutDlg::IdBackground))->click();
    QCOMPARE(d->Work().Alpha(0, 0), 255);
    // The corner is outside the red square, which starts at 10 in a 40*40 picture, so it is opaque
    // white.
    QCOMPARE(d->Work().PixelAt(0, 0), qRgba(255, 255, 255, 255));
    QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(d->Work().Alpha(0, 0), 0);
    QTest::keyClick(focus, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(d->Work().Alpha(0, 0), 255);
}

void TestCutoutDlg::settingsDialogReloadsTools()
{
    writeSetting(QStringLiteral("小图"), QStringLiteral("No"));
    auto d = dialog(m_video + QStringLiteral("g_hl.png"));
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    auto *button = qobject_cast<QPushButton *>(d->Control(CCutoutDlg::IdSettings));
    button->click();
    // The guarded pointer turns null if the window is deleted, so the checks fail cleanly instead
    // of reading freed memory.
    QPointer<CCutoutSettingsDlg> first = d->LastSettingsDialog();
    QVERIFY(first && first->isVisible());
    // Being modeless is what lets the button behind it be pressed a second time.
    QVERIFY(!first->isModal());
    QCOMPARE(first->Values().nBrushWidth, 5);
    // Each press opens another window with the values of the moment.
    button->click();
    QVERIFY(d->LastSettingsDialog() != first);

    // Applying changes the tools at once; 小图 stays as the dialog read it.
    CutoutSettings values = first->Values();
    values.nBrushWidth = 9;
    values.nTolerance = 40;
    // This is set against the stored No on purpose: after Apply() the brush and tolerance must
    // follow the window, but this value must not.
    values.bSmallPicture = true;
    first->SetValues(values);
    QVERIFY(first->Apply());
    QCOMPARE(d->Work().Settings().nBrushWidth, 9);
    QCOMPARE(d->Work().Settings().nTolerance, 40);
    QVERIFY(!d->Work().Settings().bSmallPicture);
    QVERIFY(d->isVisible());
}

void TestCutoutDlg::save_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("small"); // 小图 as stored; "" absent
    QTest::addColumn<QSize>("pngSize");
    QTest::addColumn<QString>("placement"); // left top 宽 高 标准

    // With nothing stored, small pictures are on, so size and place are both quartered.
    QTest::newRow("small picture") << false << "" << QSize(50, 25) << "200 100 50 25 小图";
    QTest::newRow("large picture") << false << "No" << QSize(200, 100) << "800 400 200 100 大图";
    // The stored Yes must not shrink a cut-out that is opened again, or it would get smaller with
    // each save.
    QTest::newRow("reopened") << true << "Yes" << QSize(200, 100) << "800 400 200 100 大图";
}

void TestCutoutDlg::save()
{
    QFETCH(bool, existing);
    QFETCH(QString, small);
    QFETCH(QSize, pngSize);
    QFETCH(QString, placement);
    if (!small.isEmpty())
        writeSetting(QStringLiteral("小图"), small);
    // Type 1 goes with the _wd name below, so the file keeps its name and the test can look for it
    // at path.
    writeSetting(QStringLiteral("抠图类型"), QStringLiteral("1"));
    const QString path = m_video + QStringLiteral("w001_002_wd.png");
    auto d = dialog(path, QSize(200, 100), existing, 800, 400);
    // A reopened picture gets no shape: it must keep its own alpha, which is opaque up to the
    // corners.
    if (!existing)
        d->ApplyShapeAlpha(255, EllipseShape(900, 450, 100, 50));
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    qobject_cast<QPushButton *>(d->Control(CCutoutDlg::IdOk))->click();
    QCOMPARE(d->result(), int(QDialog::Accepted));
    QVERIFY(m_prompter.texts.isEmpty());

    const QImage png(path);
    QCOMPARE(png.size(), pngSize);
    QVERIFY(png.hasAlphaChannel());
    QCOMPARE(qAlpha(png.pixel(pngSize.width() / 2, pngSize.height() / 2)), 255);
    // The ellipse leaves the corner of a new cut-out transparent, also after shrinking.
    QCOMPARE(qAlpha(png.pixel(0, 0)), existing ? 255 : 0);
    const CIniFile ini(path + QStringLiteral(".ini"));
    const QStringList values = placement.split(u' ');
    const QStringList keys { "left", "top", "宽", "高", "标准" };
    for (int i = 0; i < keys.size(); ++i)
        QCOMPARE(ini.GetString(QStringLiteral("抠图"), keys[i]), values[i]);
    // The default of -1 tells a missing entry from a stored type.
    QCOMPARE(CIniFile(m_ini).GetInt(CutoutSettingsSection(), QStringLiteral("抠图类型"), -1), 1);
}

void TestCutoutDlg::reopenedCutoutKeepsItsFilePlacementAndStandard_data()
{
    QTest::addColumn<QString>("stored"); // the companion ini: left top 宽 高 标准
    QTest::newRow("saved small") << "200 100 50 25 小图";
    QTest::newRow("saved large") << "800 400 50 25 大图";
}

void TestCutoutDlg::reopenedCutoutKeepsItsFilePlacementAndStandard()
{
    QFETCH(QString, stored);
    // The author last saved another type, with small pictures on.
    writeSetting(QStringLiteral("抠图类型"), QStringLiteral("5"));
    writeSetting(QStringLiteral("小图"), QStringLiteral("Yes"));
    const QString path = m_video + QStringLiteral("w001_002_hl.png");
    const QStringList values = stored.split(u' ');
    const QStringList keys { "left", "top", "宽", "高", "标准" };
    for (int i = 0; i < keys.size(); ++i)
        QVERIFY(CIniFile(path + QStringLiteral(".ini"))
                    .WriteString(QStringLiteral("抠图"), keys[i], values[i]));
    QVERIFY(testPicture(QSize(50, 25)).save(path));

    // The view hands over the outline's place on the page.
    auto d = dialog(path, QSize(50, 25), true, 801, 402);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    // The type comes from the _hl in the file's name, not from the remembered 5.
    QCOMPARE(d->SelectedType(), 0);
    QCOMPARE(d->Path(), path);
    QCOMPARE(d->StatusText(2), QStringLiteral("l:%1;t:%2(50*25)").arg(values[0], values[1]));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(d->result(), int(QDialog::Accepted));
    // Saving a reopened cut-out over its own file asks no question.
    QCOMPARE(m_prompter.texts, QStringList());

    QCOMPARE(QImage(path).size(), QSize(50, 25));
    const CIniFile ini(path + QStringLiteral(".ini"));
    for (int i = 0; i < keys.size(); ++i)
        QCOMPARE(ini.GetString(QStringLiteral("抠图"), keys[i]), values[i]);
    // The exact list also rules out a second copy under another type's name.
    QCOMPARE(QDir(m_video).entryList(QDir::Files),
        (QStringList { "w001_002_hl.png", "w001_002_hl.png.ini" }));
}

void TestCutoutDlg::existingCutoutIsReplacedOnlyWhenTheAuthorSays_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("no") << int(OutlinePrompter::IdNo) << false;
    QTest::newRow("yes") << int(OutlinePrompter::IdYes) << true;
}

void TestCutoutDlg::existingCutoutIsReplacedOnlyWhenTheAuthorSays()
{
    QFETCH(int, answer);
    QFETCH(bool, replaced);
    // A fresh cut-out is named after the remembered type, whose file exists.
    writeSetting(QStringLiteral("抠图类型"), QStringLiteral("5"));
    const QString wdo = m_video + QStringLiteral("w001_002_wdo.png");
    // The 7*7 size marks the old file; a new save would be 50*25, so the size alone tells which
    // one is on disk.
    QVERIFY(testPicture(QSize(7, 7)).save(wdo));
    auto d = dialog(m_video + QStringLiteral("w001_002_hl.png"));
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QCOMPARE(d->Path(), wdo);
    m_prompter.answers = { answer };
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(
        m_prompter.texts, QStringList { QStringLiteral("图片文件%1已存在，是否覆盖?").arg(wdo) });
    // The second button is the default, so an Enter repeated from the save does not press the
    // first one.
    QCOMPARE(m_prompter.types.first() & MB_DEFMASK, MB_DEFBUTTON2);
    QCOMPARE(QImage(wdo).size(), replaced ? QSize(50, 25) : QSize(7, 7));
    QCOMPARE(d->isVisible(), !replaced);
}

void TestCutoutDlg::cancelledSaveDialogKeepsWork()
{
    auto d = dialog(QString());
    d->ApplyShapeAlpha(255, RectangleShape(800, 400, 900, 450));
    QStringList asked;
    QString answer;
    // Both variables are captured by reference, so giving answer a value later changes what the
    // next call returns. Empty stands for a cancelled file dialog.
    d->m_askSavePath = [&](const QString &folder) {
        asked << folder;
        return answer;
    };
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(asked, QStringList { m_video });
    QVERIFY(d->isVisible());
    // The alpha set before the save is still there, so nothing of the author's work is lost by
    // cancelling.
    QCOMPARE(d->Work().Alpha(10, 10), 255);
    QVERIFY(QDir(m_video).entryList(QDir::Files).isEmpty());
    // The type is remembered only with a completed save, so a cancelled one leaves the setting
    // empty.
    QVERIFY(
        CIniFile(m_ini).GetString(CutoutSettingsSection(), QStringLiteral("抠图类型")).isEmpty());

    // Named the second time: ".png" is added and both files are written.
    answer = m_video + QStringLiteral("named_hl");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(d->result(), int(QDialog::Accepted));
    QVERIFY(QFile::exists(m_video + QStringLiteral("named_hl.png")));
    QVERIFY(QFile::exists(m_video + QStringLiteral("named_hl.png.ini")));
}

void TestCutoutDlg::typeMismatchQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saved");
    QTest::newRow("yes") << int(OutlinePrompter::IdYes) << true;
    QTest::newRow("no") << int(OutlinePrompter::IdNo) << false;
    QTest::newRow("cancel") << int(OutlinePrompter::IdCancel) << false;
}

void TestCutoutDlg::typeMismatchQuestion()
{
    QFETCH(int, answer);
    QFETCH(bool, saved);
    auto d = dialog(m_video + QStringLiteral("e_hl.png"));
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    // The file chosen outside the dialog carries another type than the list.
    d->Work().SetPath(m_video + QStringLiteral("e_sg.png"));
    // The list still shows type 0 while the path now ends in _sg, and that difference is what
    // raises the question. Any answer but yes must leave the dialog open and write no file.
    m_prompter.answers = { answer };
    d->accept();
    QCOMPARE(
        m_prompter.texts, QStringList { QStringLiteral("保存抠图类型与选中类型不同，是否继续?") });
    QCOMPARE(m_prompter.captions, QStringList { QStringLiteral("提示") });
    QCOMPARE(QFile::exists(m_video + QStringLiteral("e_sg.png")), saved);
    QCOMPARE(d->isVisible(), !saved);
}

void TestCutoutDlg::videoFolderIsMadeWhenMissing()
{
    // init() has made the folder, so it is removed again before the dialog is built.
    QVERIFY(QDir(m_video).removeRecursively());
    auto d = dialog(m_video + QStringLiteral("h_hl.png"));
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    d->accept();
    QCOMPARE(d->result(), int(QDialog::Accepted));
    QVERIFY(QFile::exists(m_video + QStringLiteral("h_hl.png")));
    QVERIFY(QFile::exists(m_video + QStringLiteral("h_hl.png.ini")));
}

void TestCutoutDlg::writeFailureKeepsDialogOpen()
{
    // The video folder is a file: neither the PNG nor its ini can be written.
    const QString blocked = m_dir->filePath(QStringLiteral("blocked"));
    // A plain file standing where a folder is needed makes the write fail for every user, root
    // included, which withdrawn permissions would not.
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    auto d = dialog(blocked + QStringLiteral("/f_hl.png"));
    d->ApplyShapeAlpha(255, RectangleShape(800, 400, 900, 450));
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    // A single message is expected even though two files were due. The picture's alpha is then
    // checked so that the author can try again, and no ini may be left without its picture.
    QCOMPARE(m_prompter.texts.size(), 1);
    QVERIFY(d->isVisible());
    QCOMPARE(d->Work().Alpha(10, 10), 255);
    QVERIFY(!QFile::exists(blocked + QStringLiteral("/f_hl.png.ini")));
}

void TestCutoutDlg::unsavedTypeKeepsDialogOpen()
{
    // A settings file that cannot be read is never written over.
    const QString blocked = m_dir->filePath(QStringLiteral("blocked.ini"));
    // A folder under the settings file's name exists but cannot be opened as a file.
    QVERIFY(QDir().mkpath(blocked));
    const QString path = m_video + QStringLiteral("w001_002_hl.png");
    auto d = dialog(path);
    // This replaces the readable settings file that dialog() has set, and has to come before the
    // save.
    d->SetSettingsFile(blocked);
    d->ApplyShapeAlpha(255, RectangleShape(800, 400, 900, 450));
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    // The picture is there; the dialog stays and says why the type is not.
    QVERIFY(QFile::exists(path));
    QVERIFY(d->isVisible());
    // Rejected is 0, the result of a dialog that has not finished, so it agrees with the dialog
    // still being visible.
    QCOMPARE(d->result(), int(QDialog::Rejected));
    QCOMPARE(m_prompter.texts.size(), 1);
    QVERIFY2(m_prompter.texts.first().contains(QStringLiteral("抠图类型没有保存")),
        qPrintable(m_prompter.texts.first()));
    // The message has to name the settings file, so the author knows which one to look at.
    QVERIFY2(m_prompter.texts.first().contains(blocked), qPrintable(m_prompter.texts.first()));
}

// The macro supplies main() with the application object that widgets need. The moc output is
// included after it because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestCutoutDlg)
#include "tst_cutoutdlg.moc"
