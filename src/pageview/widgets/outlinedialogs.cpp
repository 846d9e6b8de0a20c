/*
 * Three dialogs for page outlines: one edits an outline's numbers, shape and points, one lists an
 * outline's voices and plays them, one changes an outline's number. The two editing dialogs fill
 * their controls whenever they are shown, so the values must be set before that, and they read the
 * typed text back in accept, where m_bOK becomes true. The region dialog holds its data three
 * times, as m_record, as integers in m_values and as text in the edits; a cancelled edit leaves
 * m_record as it was. The voices dialog plays and stops sound through callbacks.
 */
#include "pageview/widgets/outlinedialogs.h"

#include "pageview/outlinelist.h"
#include "pageview/widgets/messageboxprompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace {

// The control id becomes part of the object name, so a button can be found by id whatever its
// translated text. The box owns the button.
QPushButton *namedButton(
    QDialogButtonBox *box, const QString &text, QDialogButtonBox::ButtonRole role, int controlId)
{
    QPushButton *button = box->addButton(text, role);
    button->setObjectName(QStringLiteral("button%1").arg(controlId));
    return button;
}

} // namespace

// ------------------------------------------------------------ region dialog

COutlineRegionDlg::COutlineRegionDlg(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("勾勒区域属性"));
    // ids[i] names the edit of the Field with value i, so this order must follow the enum.
    static const int ids[FieldCount] = { 1034, 1035, 1037, 1038, 1039, 1040, 1041, 1042, 1043, 1044,
        1045, 1046, 1047, 1048, 1049 };
    for (int i = 0; i < FieldCount; ++i) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("edit%1").arg(ids[i]));
        // The two numbers may be any int, while coordinates and angle are limited to the 16 bits
        // that ShapeGeometry is given in accept.
        if (i == MainField || i == SubField)
            edit->setValidator(new QIntValidator(edit));
        else
            edit->setValidator(new QIntValidator(-32768, 32767, edit));
        edit->setMinimumWidth(60);
        m_fields[i] = edit;
    }
    // The tilt is changed with the rotate keys of the page view, not typed.
    m_fields[AngleField]->setEnabled(false);
    // The box follows from the points when OK stores the outline: its fields
    // are there to read (and copy from), so they look like text, not like
    // fields to type in, and Tab passes them by.
    for (Field f : { LeftField, RightField, TopField, BottomField }) {
        QLineEdit *edit = m_fields[f];
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::ClickFocus);
        QPalette palette = edit->palette();
        palette.setBrush(QPalette::Base, palette.brush(QPalette::Window));
        edit->setPalette(palette);
    }

    m_shape = new QComboBox(this);
    m_shape->setObjectName("combo1036");
    m_shape->addItems({ tr("矩形"), tr("三角形"), tr("椭圆") });
    m_show = new QCheckBox(tr("显示勾勒区(&S)"), this);
    m_show->setObjectName("check1052");
    m_firstLabel = new QLabel(tr("左上(圆心)"), this);
    m_firstLabel->setObjectName("label1050");
    m_secondLabel = new QLabel(tr("右下(半径)"), this);
    m_secondLabel->setObjectName("label1051");

    auto *grid = new QGridLayout;
    int row = 0;
    grid->addWidget(new QLabel(tr("勾勒序号:"), this), row, 0);
    grid->addWidget(m_fields[MainField], row, 1);
    grid->addWidget(new QLabel(tr("子序号:"), this), row, 2);
    grid->addWidget(m_fields[SubField], row, 3);
    ++row;
    grid->addWidget(new QLabel(tr("勾勒形状:"), this), row, 0);
    grid->addWidget(m_shape, row, 1, 1, 3);
    ++row;
    grid->addWidget(new QLabel(tr("左:"), this), row, 0);
    grid->addWidget(m_fields[LeftField], row, 1);
    grid->addWidget(new QLabel(tr("右:"), this), row, 2);
    grid->addWidget(m_fields[RightField], row, 3);
    ++row;
    grid->addWidget(new QLabel(tr("上:"), this), row, 0);
    grid->addWidget(m_fields[TopField], row, 1);
    grid->addWidget(new QLabel(tr("下:"), this), row, 2);
    grid->addWidget(m_fields[BottomField], row, 3);
    ++row;
    grid->addWidget(m_firstLabel, row, 0);
    grid->addWidget(m_fields[X1Field], row, 1);
    grid->addWidget(m_fields[Y1Field], row, 3);
    ++row;
    grid->addWidget(m_secondLabel, row, 0);
    grid->addWidget(m_fields[X2Field], row, 1);
    grid->addWidget(m_fields[Y2Field], row, 3);
    ++row;
    grid->addWidget(new QLabel(tr("第三个点:"), this), row, 0);
    grid->addWidget(m_fields[X3Field], row, 1);
    grid->addWidget(m_fields[Y3Field], row, 3);
    ++row;
    m_fourthLabel = new QLabel(tr("第四个点:"), this);
    m_fourthLabel->setObjectName("label1055");
    grid->addWidget(m_fourthLabel, row, 0);
    grid->addWidget(m_fields[X4Field], row, 1);
    grid->addWidget(m_fields[Y4Field], row, 3);
    ++row;
    grid->addWidget(new QLabel(tr("角度:"), this), row, 0);
    grid->addWidget(m_fields[AngleField], row, 1);
    grid->addWidget(m_show, row, 2, 1, 2);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = namedButton(buttons, tr("确定(&O)"), QDialogButtonBox::AcceptRole, 1033);
    ok->setDefault(true);
    namedButton(buttons, tr("取消(&C)"), QDialogButtonBox::RejectRole, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);

    // Connected after addItems, so filling the new combo box does not count as a change of shape.
    // m_filling holds off the changes loadFromRecord makes itself.
    connect(m_shape, &QComboBox::currentIndexChanged, this, [this](int selection) {
        if (!m_filling)
            onShapeChanged(selection);
    });

    // The letter keys act wherever the focus is, also inside an edit.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
    // The dialog filters itself as well, for keys that reach it without going through a child. A
    // child created after the loop above would not get the filter.
    installEventFilter(this);
}

// Before the dialog is shown it is enough to keep the record, as showEvent loads it. While
// visible, the controls are refilled at once and anything typed but not accepted is lost.
void COutlineRegionDlg::SetOutline(const OutlineRecord &record)
{
    m_record = record;
    if (isVisible())
        loadFromRecord();
}

// Copies out the stored record, which holds edits only after accept; after a cancel it is still
// the record that was set. A null pointer is allowed and is returned as null.
OutlineRecord *COutlineRegionDlg::GetOutline(OutlineRecord *record) const
{
    if (record)
        *record = m_record;
    return record;
}

void COutlineRegionDlg::showEvent(QShowEvent *event)
{
    loadFromRecord();
    QDialog::showEvent(event);
}

// Fills m_values first and the edits last, through fillControls. The combo box is set in between
// with m_filling on, because onShapeChanged would otherwise read the old edit texts over the new
// values.
void COutlineRegionDlg::loadFromRecord()
{
    const ShapeGeometry &g = m_record.geo;
    // The low 16 bits are the main number and the high ones the sub number: 0x20005 shows as main
    // 5, sub 2.
    m_values[MainField] = int(m_record.nNumber & 0xFFFF);
    m_values[SubField] = int(m_record.nNumber >> 16);
    m_values[LeftField] = g.nLeft;
    m_values[RightField] = g.nRight;
    m_values[TopField] = g.nTop;
    m_values[BottomField] = g.nBottom;
    m_values[X1Field] = g.nX1;
    m_values[Y1Field] = g.nY1;
    m_values[X2Field] = g.nX2;
    m_values[Y2Field] = g.nY2;
    m_values[AngleField] = g.nAngle;
    m_values[X3Field] = g.nX3;
    m_values[Y3Field] = g.nY3;
    m_values[X4Field] = g.nX4;
    m_values[Y4Field] = g.nY4;

    m_filling = true;
    // Removes the polygon entry of an earlier load, so that it neither piles up nor stays on offer
    // for other shapes.
    while (m_shape->count() > 3)
        m_shape->removeItem(3);
    const bool polygon = IsPolygonType(g.nType);
    if (polygon)
        m_shape->addItem(tr("多边形"));
    // A polygon cannot be turned into another shape here, nor another shape into a polygon, so
    // onShapeChanged needs no conversion for it.
    m_shape->setEnabled(!polygon);
    // Combo indexes 0 to 2 are the type values themselves; index 3 stands for every type
    // IsPolygonType accepts.
    int selection = polygon ? 3 : g.nType;
    if (selection < 0)
        selection = 0; // a damaged type shows as a rectangle
    m_shape->setCurrentIndex(selection);
    m_filling = false;

    m_fourthLabel->setVisible(polygon);
    m_fields[X4Field]->setVisible(polygon);
    m_fields[Y4Field]->setVisible(polygon);
    applyShapeLabels(selection);
    // Only the low byte counts, and only the value 1 means shown: 0x101 checks the box, 2 does
    // not.
    m_show->setChecked((m_record.bShow & 0xFF) == 1);
    // onShapeChanged converts from this selection, so it must match the shape whose points are in
    // the fields.
    m_nPrevSel = selection;
    m_bOK = false;
    fillControls();
}

// The second pair of fields changes its meaning with the shape: the opposite corner of a
// rectangle, the semi-axes of an ellipse, otherwise the second point. The third point can be
// edited only where the shape has one.
void COutlineRegionDlg::applyShapeLabels(int selection)
{
    const bool rectangle = selection == ShapeRectangle;
    const bool ellipse = selection == ShapeEllipse;
    if (rectangle) {
        m_firstLabel->setText(tr("左上"));
        m_secondLabel->setText(tr("右下"));
    } else if (ellipse) {
        m_firstLabel->setText(tr("圆心"));
        m_secondLabel->setText(tr("长短半轴"));
    } else {
        m_firstLabel->setText(tr("第一个点"));
        m_secondLabel->setText(tr("第二个点"));
    }
    m_fields[X3Field]->setEnabled(!rectangle && !ellipse);
    m_fields[Y3Field]->setEnabled(!rectangle && !ellipse);
}

void COutlineRegionDlg::fillControls()
{
    for (int i = 0; i < FieldCount; ++i)
        m_fields[i]->setText(QString::number(m_values[i]));
}

// Reads all fields, also disabled and hidden ones, which still hold the text fillControls gave
// them. Coordinates are narrowed to 16 bits here so that m_values matches what the record can
// store.
void COutlineRegionDlg::takeControls()
{
    for (int i = 0; i < FieldCount; ++i) {
        const int value = CellTextToInt(m_fields[i]->text());
        m_values[i] = (i == MainField || i == SubField) ? value : int(qint16(value));
    }
}

int COutlineRegionDlg::fieldValue(Field field) const
{
    return m_values[field];
}

// Narrows like takeControls does for coordinates. The main and sub numbers must not be set through
// here, as they would be narrowed too.
void COutlineRegionDlg::setFieldValue(Field field, int value)
{
    m_values[field] = int(qint16(value));
}

// Without a prompter the dialog makes its own message box on first use and keeps it for later
// messages.
void COutlineRegionDlg::tell(const QString &text)
{
    if (!m_prompter) {
        if (!m_messageBox)
            m_messageBox = std::make_unique<MessageBoxPrompter>(this);
        m_messageBox->showMessage(text, OutlinePrompter::Ok, QString());
        return;
    }
    m_prompter->showMessage(text, OutlinePrompter::Ok, QString());
}

// Rewrites the points so that the new shape covers the same place where a conversion exists.
// Between rectangle and ellipse the numbers are converted; to or from a triangle the first two
// pairs stay unchanged and the user is asked to set them.
void COutlineRegionDlg::onShapeChanged(int selection)
{
    if (selection == m_nPrevSel || selection < 0)
        return;
    // Takes in what was typed since the last fill; fillControls below would otherwise overwrite it
    // with older values.
    takeControls();
    const int from = m_nPrevSel;
    const int x1 = fieldValue(X1Field), y1 = fieldValue(Y1Field);
    const int x2 = fieldValue(X2Field), y2 = fieldValue(Y2Field);
    // Corners (10,20) and (50,80) become centre (30,50) with semi-axes 20 and 30, and the way back
    // restores them. Integer division drops a half, so x from 10 to 51 comes back as 10 to 50.
    if (from == ShapeRectangle && selection == ShapeEllipse) {
        setFieldValue(X1Field, (x1 + x2) / 2);
        setFieldValue(Y1Field, (y1 + y2) / 2);
        setFieldValue(X2Field, (x2 - x1) / 2);
        setFieldValue(Y2Field, (y2 - y1) / 2);
    } else if (from == ShapeEllipse && selection == ShapeRectangle) {
        setFieldValue(X1Field, x1 - x2);
        setFieldValue(Y1Field, y1 - y2);
        setFieldValue(X2Field, x1 + x2);
        setFieldValue(Y2Field, y1 + y2);
    }
    const bool toTriangle = selection == ShapeTriangle;
    // The third point is disabled for the new shape, so its old coordinates are cleared instead of
    // being stored unseen.
    if (from == ShapeTriangle && !toTriangle) {
        setFieldValue(X3Field, 0);
        setFieldValue(Y3Field, 0);
    }
    m_nPrevSel = selection;
    applyShapeLabels(selection);
    fillControls();

    if (toTriangle) {
        tell(tr("请设置点三点的坐标"));
        m_fields[X3Field]->setFocus();
    } else if (from == ShapeTriangle && selection == ShapeRectangle) {
        tell(tr("请设置点矩形的左上右下坐标"));
    } else if (from == ShapeTriangle && selection == ShapeEllipse) {
        tell(tr("请设置点椭圆的圆心和xy轴长"));
    }
}

// Derives the bounding box from type and points, which must be set before the call. Points may
// come in any order, as the smallest and largest values are taken. An unknown type leaves the box
// unchanged.
void COutlineRegionDlg::ComputeBox(ShapeGeometry *shape)
{
    ShapeGeometry &g = *shape;
    auto extent = [&g](std::initializer_list<int> xs, std::initializer_list<int> ys) {
        g.nLeft = qint16(std::min(xs));
        g.nRight = qint16(std::max(xs));
        g.nTop = qint16(std::min(ys));
        g.nBottom = qint16(std::max(ys));
    };
    if (g.nType == ShapeRectangle) {
        extent({ g.nX1, g.nX2 }, { g.nY1, g.nY2 });
    } else if (g.nType == ShapeTriangle) {
        extent({ g.nX1, g.nX2, g.nX3 }, { g.nY1, g.nY2, g.nY3 });
    } else if (g.nType == ShapeEllipse) {
        // A tilted ellipse gets a square box with the longer semi-axis on both sides, which
        // encloses it at any angle. With centre (100,100) and semi-axes 30 and 10 the box spans y
        // 90 to 110 untilted, but 70 to 130 tilted.
        int rx = g.nX2, ry = g.nY2;
        if (g.nAngle != 0)
            rx = ry = std::max(rx, ry);
        g.nLeft = qint16(g.nX1 - rx);
        g.nRight = qint16(g.nX1 + rx);
        g.nTop = qint16(g.nY1 - ry);
        g.nBottom = qint16(g.nY1 + ry);
    } else if (IsPolygonType(g.nType)) {
        extent({ g.nX1, g.nX2, g.nX3, g.nX4 }, { g.nY1, g.nY2, g.nY3, g.nY4 });
    }
}

// Writes the controls into m_record before the base class closes the dialog, so whoever reacts to
// the closing finds the finished record.
void COutlineRegionDlg::accept()
{
    takeControls();
    m_bOK = true;
    // Main 5 and sub 2 pack to 0x20005. The mask keeps a negative or large main number out of the
    // sub number's bits.
    m_record.nNumber
        = (quint32(fieldValue(SubField)) << 16) | (quint32(fieldValue(MainField)) & 0xFFFF);
    ShapeGeometry &g = m_record.geo;
    const int selection = m_shape->currentIndex();
    g.nType = qint16(selection == 3 ? ShapePolygon : selection);
    g.nX1 = qint16(fieldValue(X1Field));
    g.nY1 = qint16(fieldValue(Y1Field));
    g.nX2 = qint16(fieldValue(X2Field));
    g.nY2 = qint16(fieldValue(Y2Field));
    g.nAngle = qint16(fieldValue(AngleField));
    g.nX3 = qint16(fieldValue(X3Field));
    g.nY3 = qint16(fieldValue(Y3Field));
    // For other shapes the fourth point is hidden, and the record keeps the one it came with.
    if (IsPolygonType(g.nType)) {
        g.nX4 = qint16(fieldValue(X4Field));
        g.nY4 = qint16(fieldValue(Y4Field));
    }
    // Runs after type and points are stored, as it reads both. The texts of the read-only box
    // fields are not used.
    ComputeBox(&g);
    m_record.bShow = m_show->isChecked() ? 1 : 0;
    QDialog::accept();
}

void COutlineRegionDlg::reject()
{
    m_bOK = false;
    QDialog::reject();
}

// Returning true keeps the key from the focused widget, so Space neither types nor toggles the
// check box but accepts the dialog. Shift is not excluded, so a capital O or C works as well.
bool COutlineRegionDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && isVisible()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Ctrl and Alt combinations keep their usual meaning (copy, mnemonics).
        if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Space:
            case Qt::Key_O:
                accept();
                return true;
            case Qt::Key_C:
                reject();
                return true;
            default:
                break;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ------------------------------------------------------------ voices dialog

COutlineVoicesDlg::COutlineVoicesDlg(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("勾勒区所挂语音"));
    m_list = new QTreeWidget(this);
    m_list->setObjectName("list1031");
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels({ tr("语音ID"), tr("路径") });
    m_list->header()->resizeSection(0, 100);
    m_list->header()->resizeSection(1, 300);
    // A double click plays the clicked row directly, in whichever column it falls.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this,
        [this](QTreeWidgetItem *item, int) { playRow(item); });

    auto *buttons = new QDialogButtonBox(this);
    // A button with ActionRole triggers neither accepted nor rejected, so it needs its own
    // connection and the dialog stays open while playing.
    QPushButton *play = namedButton(buttons, tr("播放"), QDialogButtonBox::ActionRole, 1032);
    connect(play, &QPushButton::clicked, this, &COutlineVoicesDlg::OnPlay);
    namedButton(buttons, tr("确定"), QDialogButtonBox::AcceptRole, 1);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    resize(440, 260);
}

// Ends playback with the dialog. The stop callback runs during destruction, so whatever it refers
// to must outlive the dialog.
COutlineVoicesDlg::~COutlineVoicesDlg()
{
    if (m_stop)
        m_stop();
}

// The list owns the new item. Rows are added without looking for duplicates, and playRow later
// reads the path from column 1.
void COutlineVoicesDlg::AddVoice(const QString &voiceId, const QString &path)
{
    new QTreeWidgetItem(m_list, { voiceId, path });
}

int COutlineVoicesDlg::VoiceCount() const
{
    return m_list->topLevelItemCount();
}

// Plays the current row, or asks the user to choose one when there is none, using a temporary
// message box if no prompter is set.
void COutlineVoicesDlg::OnPlay()
{
    QTreeWidgetItem *item = m_list->currentItem();
    if (!item) {
        const QString text = tr("请先选择要播放的语音");
        if (m_prompter) {
            m_prompter->showMessage(text, OutlinePrompter::Ok, tr("提示"));
        } else {
            MessageBoxPrompter box(this);
            box.showMessage(text, OutlinePrompter::Ok, tr("提示"));
        }
        return;
    }
    playRow(item);
}

// Does nothing for a null row, an empty path or an unset play callback.
void COutlineVoicesDlg::playRow(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const QString path = item->text(1);
    if (!path.isEmpty() && m_play)
        m_play(path);
}

// ---------------------------------------------------------- renumber dialog

CRenumberOutlineDlg::CRenumberOutlineDlg(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("修改勾勒号"));
    m_main = new QLineEdit(this);
    m_main->setObjectName("edit1125");
    m_main->setValidator(new QIntValidator(m_main));
    m_sub = new QLineEdit(this);
    m_sub->setObjectName("edit1126");
    m_sub->setValidator(new QIntValidator(m_sub));
    m_resort = new QCheckBox(tr("同时更改勾勒顺序"), this);
    m_resort->setObjectName("check1127");
    // m_bResort follows the check box at once, unlike the numbers, which change only in accept.
    // After a cancel it may therefore differ from its starting value, so m_bOK has to be looked at
    // first.
    connect(m_resort, &QCheckBox::toggled, this, [this](bool on) { m_bResort = on; });

    auto *numbers = new QHBoxLayout;
    numbers->addWidget(new QLabel(tr("主序号:"), this));
    numbers->addWidget(m_main);
    numbers->addWidget(new QLabel(tr("子序号:"), this));
    numbers->addWidget(m_sub);

    auto *buttons = new QDialogButtonBox(this);
    namedButton(buttons, tr("确定"), QDialogButtonBox::AcceptRole, 1)->setDefault(true);
    namedButton(buttons, tr("取消"), QDialogButtonBox::RejectRole, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(numbers);
    layout->addWidget(m_resort);
    layout->addWidget(buttons);
}

// Each showing starts from m_nMain and m_nSub with resorting switched on. m_bOK is cleared here
// because this dialog has no reject of its own to do it.
void CRenumberOutlineDlg::showEvent(QShowEvent *event)
{
    m_main->setText(QString::number(m_nMain));
    m_sub->setText(QString::number(m_nSub));
    m_resort->setChecked(true);
    // Set directly as well, since setChecked sends no toggled signal when the box is already
    // checked.
    m_bResort = true;
    m_bOK = false;
    QDialog::showEvent(event);
    m_main->selectAll();
    m_main->setFocus();
}

// Stores both numbers before the base class closes the dialog. They stay separate integers here,
// not packed into one as in the region dialog.
void CRenumberOutlineDlg::accept()
{
    m_bOK = true;
    m_nMain = CellTextToInt(m_main->text());
    m_nSub = CellTextToInt(m_sub->text());
    QDialog::accept();
}
