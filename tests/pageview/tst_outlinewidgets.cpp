/*
 * Drives the grid dialogs and the outline list as a user would, with keys and mouse clicks on
 * child widgets found by object name, and checks what ends up in the dialogs' members, the list or
 * the settings. Small helpers look up spin boxes by number, type into them, press buttons and
 * gather captions. Questions and notices go to a scripted prompter that hands out prepared answers
 * and records what was asked, except in the one test that opens the real message box. The
 * temporary program folder has to be set up before the tests touch any settings.
 */
#include "base/inifile.h"
#include "helper_prompter.h"
#include "pageview/outlinelist.h"
#include "pageview/widgets/gridbasepointdlg.h"
#include "pageview/widgets/gridcompensationdlg.h"
#include "pageview/widgets/gridcountdlg.h"
#include "pageview/widgets/gridprecisiondlg.h"
#include "pageview/widgets/outlinelistview.h"
#include "platform/programfolder.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

namespace {

// Spin boxes are named "edit" plus their number, so 1118 is "edit1118". The id has to exist in the
// dialog: an unknown one gives null, which the callers use as it is.
QSpinBox *Field(QWidget *dialog, int id)
{
    return dialog->findChild<QSpinBox *>(QStringLiteral("edit%1").arg(id));
}

void Type(QWidget *dialog, int id, const QString &text)
{
    QSpinBox *field = Field(dialog, id);
    // The keys replace the old value only because it is selected first; otherwise they would be
    // added to the digits already there.
    field->selectAll();
    // Typing passes through the spin box's own validation, which setValue would not show.
    QTest::keyClicks(field, text);
}

void Click(QWidget *dialog, const QString &name)
{
    // The click is handled before this returns. If it opens a modal box, that is not until the box
    // is closed.
    QTest::mouseClick(dialog->findChild<QPushButton *>(name), Qt::LeftButton);
}

// The help of dialog 229 as the Part gives it, line by line: its strings
// joined, "\n" ending a line. The tenth string has no break of its own.
QStringList HelpLines()
{
    // The empty last entry stands for the break that ends the text: the joined list then ends in a
    // separator, and splitting the shown text yields the same final empty string.
    return {
        QStringLiteral("考虑到凹槽定位的不足之处,现在增加一个通过页码位置进行定位的方法!"),
        QStringLiteral("现说明如下:"),
        QStringLiteral("页码定位是通过用户来设置的!设置分页码为一位两位三位数的左右共六个设置!"),
        QStringLiteral("一位数页码的设置,定位到只有一位数页码的左右页码处,把鼠标移到页码上方,"
                       "把当前的水平坐标记下;"),
        QStringLiteral("两位数页码的设置,定位到只有两位数页码的左右页码处,"
                       "把鼠标移到靠内的那一个页码数字上方,把当前的水平坐标记下;"),
        QStringLiteral("三位数页码的设置,定位到只有三位数页码的左右页码处,"
                       "把鼠标移到靠内的那一个页码数字上方,把当前的水平坐标记下;"),
        QStringLiteral("假如正文首页页码>=10,并且前言页没有页码, "
                       "则页码小于10的两项值填正文首页的左右页码值"),
        QStringLiteral("没有超过100页的页码时,三位数页码值填写最后两页的值"),
        QStringLiteral("可以选择通过凹槽或者页码位置来定位水平方向,请在刚才那个界面选择!"),
        QStringLiteral("如果设置之后修改了左右网格数,请重新设置!"
                       "这里填的数值还不是最终保存到数据中的数值,最终要转换为数据中的偏移量,"
                       "跟大小书的补偿有关,"),
        QStringLiteral("在这里与最后一页的水平偏移有关,由于右边不用补偿,"
                       "所以最终数值跟右边设定的会一样!"),
        QString(),
    };
}

QStringList Sorted(QStringList texts)
{
    texts.sort();
    return texts;
}

// Widget is named by the caller and Text is deduced, because &QPushButton::text is a pointer to a
// member of QAbstractButton. Sorting makes the result independent of the order in which the dialog
// creates its children, while duplicates are kept and so counted.
template <typename Widget, typename Text> QStringList Texts(QWidget *parent, Text text)
{
    QStringList texts;
    for (Widget *widget : parent->findChildren<Widget *>())
        texts << (widget->*text)();
    texts.sort();
    return texts;
}

} // namespace

class TestOutlineWidgets : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void gridCount();
    void gridPrecisionAsksFirst();
    void gridBasePoint();
    void gridCompensation();
    void gridCompensationCaptions();
    void gridCompensationHelpInTheBox();
    void outlineListView();

private:
    QTemporaryDir m_home;
};

void TestOutlineWidgets::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Set before the reset, so that the folder looked up afterwards is the temporary one.
    qputenv("QUORVEL_HOME", m_home.path().toUtf8());
    ResetProgramFolder();
}

void TestOutlineWidgets::gridCount()
{
    CGridCountDlg dialog;
    QCOMPARE(dialog.m_nHorzCount, 0);
    dialog.SetCaption(QStringLiteral("设置右页网格数"));
    dialog.m_nHorzCount = 37;
    dialog.m_nVertCount = 107;
    // Showing the dialog has to clear this, or a cancel after an earlier accept would still look
    // like an accept.
    dialog.m_bAccepted = true;
    dialog.show();
    QVERIFY(!dialog.m_bAccepted);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("设置右页网格数"));
    QCOMPARE(Field(&dialog, 1118)->value(), 37);
    Type(&dialog, 1119, QStringLiteral("100"));
    // The field holds 100 by now, but this button drops it and the member keeps 107.
    Click(&dialog, "button2");
    QVERIFY(!dialog.m_bAccepted);
    QCOMPARE(dialog.m_nVertCount, 107);

    dialog.show();
    Type(&dialog, 1119, QStringLiteral("100"));
    // This button copies the fields back: 1119 gives 100, and the untouched 1118 gives the 37 it
    // was loaded with.
    Click(&dialog, "button1");
    QVERIFY(dialog.m_bAccepted);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.m_nHorzCount, 37);
    QCOMPARE(dialog.m_nVertCount, 100);
}

void TestOutlineWidgets::gridPrecisionAsksFirst()
{
    CGridPrecisionDlg dialog;
    ScriptedPrompter prompter;
    dialog.setPrompter(&prompter);
    dialog.m_nWidthUm = 6500;
    dialog.show();
    Type(&dialog, 1121, QStringLiteral("3600"));
    // The answers are used up in order, one for each click. After the refusal the dialog stays
    // open with 3600 in the field while the height member is still 0; the second click needs no
    // new typing.
    prompter.answers = { OutlinePrompter::IdCancel, OutlinePrompter::IdOk };
    Click(&dialog, "button1124");
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.m_bAccepted);
    QCOMPARE(dialog.m_nHeightUm, 0);
    QCOMPARE(prompter.texts[0], QStringLiteral("请确保数据是正确的，这是全书的网格设置!是否确定?"));
    QCOMPARE(prompter.captions[0], QStringLiteral("请先确定"));
    QCOMPARE(
        prompter.types[0], unsigned(OutlinePrompter::OkCancel | OutlinePrompter::IconInformation));
    Click(&dialog, "button1124");
    QVERIFY(!dialog.isVisible());
    QVERIFY(dialog.m_bAccepted);
    QCOMPARE(dialog.m_nWidthUm, 6500);
    QCOMPARE(dialog.m_nHeightUm, 3600);
}

void TestOutlineWidgets::gridBasePoint()
{
    CGridBasePointDlg dialog;
    int x = -1, y = -1;
    dialog.GetBasePoint(&x, &y);
    QCOMPARE(x, 0);
    QCOMPARE(y, 0);
    // Values set before the dialog is shown are loaded into the fields, and values set while it is
    // open replace what they display.
    dialog.SetBasePoint(961, 1482);
    dialog.show();
    QCOMPARE(Field(&dialog, 1212)->value(), 961);
    dialog.SetBasePoint(900, 1400);
    QCOMPARE(Field(&dialog, 1214)->value(), 1400);
    Type(&dialog, 1212, QStringLiteral("950"));
    // Read from the fields of the open dialog, without any accept: 950 as typed, 1400 as last set.
    dialog.GetBasePoint(&x, &y);
    QCOMPARE(x, 950);
    QCOMPARE(y, 1400);
    dialog.reject();
}

void TestOutlineWidgets::gridCompensation()
{
    GridCompensation stored;
    stored.offsets = { -2, 3 };
    stored.locating.nLocateMode = 1;
    // The test never edits this byte, so it has to come back from the dialog as it went in.
    stored.locating.byReserved[0] = 0xAB;
    // The bytes become 10, 20, 30, 40, 50 and 60, all different, so that a field tied to the wrong
    // byte is noticed.
    for (int i = 0; i < 6; ++i)
        stored.locating.byPageNumX[i] = quint8(10 * (i + 1));
    CGridCompensationDlg dialog;
    QCOMPARE(dialog.GetCompensation(), GridCompensation());
    ScriptedPrompter prompter;
    dialog.setPrompter(&prompter);
    dialog.SetCompensation(stored);
    dialog.show();
    QCOMPARE(Field(&dialog, 1195)->value(), -2);
    QCOMPARE(Field(&dialog, 1199)->value(), 50); // 10-99 left: byte 4
    QCOMPARE(Field(&dialog, 1201)->value(), 30); // 100 and above left: byte 2
    QVERIFY(dialog.findChild<QRadioButton *>("radio1206")->isChecked());

    // A position is a byte: 300 cannot be entered.
    Type(&dialog, 1202, QStringLiteral("300"));
    QVERIFY(Field(&dialog, 1202)->value() <= 255);
    Type(&dialog, 1202, QStringLiteral("200"));
    Type(&dialog, 1204, QStringLiteral("-5"));
    dialog.findChild<QRadioButton *>("radio1205")->click();

    // The box shows HTML: each line of the help ends in a break there.
    Click(&dialog, "button1207");
    // Escaping after the join is possible because no help line begins with an equals sign, so the
    // break tags stay whole.
    QCOMPARE(prompter.texts,
        QStringList { HelpLines()
                          .join(QStringLiteral("<br>"))
                          .replace(QStringLiteral(">="), QStringLiteral("&gt;=")) });
    QCOMPARE(prompter.captions, QStringList { "温馨提示" });
    QCOMPARE(
        prompter.types, QList<unsigned> { OutlinePrompter::Ok | OutlinePrompter::IconExclamation });
    QVERIFY(prompter.htmlFlags[0]);

    Click(&dialog, "button1");
    QVERIFY(dialog.m_bAccepted);
    // Field 1202 belongs to byte 3, where 200 replaces 40; 1204 is the horizontal fine tuning and
    // radio1205 is mode 0. The rest has to equal what was stored.
    GridCompensation expected = stored;
    expected.locating.byPageNumX[3] = 200;
    expected.fineTune.nFineHorizontal = -5;
    expected.locating.nLocateMode = 0;
    QCOMPARE(dialog.GetCompensation(), expected);
}

void TestOutlineWidgets::gridCompensationCaptions()
{
    CGridCompensationDlg dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("调整书本网格--网格补偿设定"));
    // The whole set of labels is compared, so a label too many or too few fails just as a wrong
    // text does.
    QCOMPARE(Texts<QLabel>(&dialog, &QLabel::text),
        Sorted({ "垂直:", "往下偏了需要把书往上挪填正数,反之为负",
            "水平:", "往右偏了需要把书往左挪填正数,反之为负", "页码(0~9):", "页码(10~99):",
            "页码(100以上):", "左:", "右:", "左:", "右:", "左:", "右:", "垂直:", "水平:" }));
    QCOMPARE(Texts<QGroupBox>(&dialog, &QGroupBox::title),
        Sorted({ "网格偏移", "微调(毫米)", "定位网格方式" }));
    QCOMPARE(Texts<QRadioButton>(&dialog, &QRadioButton::text),
        Sorted({ "通过凹槽定位", "通过页码位置来定位" }));
    QCOMPARE(Texts<QPushButton>(&dialog, &QPushButton::text), Sorted({ "确定", "取消", "说明" }));
    // The two pairs of "垂直:" and "水平:" belong to their groups.
    const auto groupOf = [&](int id) {
        // A field outside a group box gives an empty title, and so a failed comparison instead of
        // a crash.
        auto *group = qobject_cast<QGroupBox *>(Field(&dialog, id)->parentWidget());
        return group ? group->title() : QString();
    };
    QCOMPARE(groupOf(1195), QStringLiteral("网格偏移"));
    QCOMPARE(groupOf(1196), QStringLiteral("网格偏移"));
    QCOMPARE(groupOf(1203), QStringLiteral("微调(毫米)"));
    QCOMPARE(groupOf(1204), QStringLiteral("微调(毫米)"));
}

void TestOutlineWidgets::gridCompensationHelpInTheBox()
{
    // The program's own message box, as the author sees it.
    CGridCompensationDlg dialog;
    dialog.show();
    QString shown;
    QString caption;
    // Bound to this call: a box that never comes leaves no answer pending.
    QObject call;
    // Queued before the click, because the click does not return while the modal box is open: the
    // timer fires inside the box's event loop.
    QTimer::singleShot(0, &call, [&] {
        QWidget *box = QApplication::activeModalWidget();
        QVERIFY(box);
        caption = box->windowTitle();
        if (auto *text = box->findChild<QLabel *>(QStringLiteral("text"))) {
            // The label holds HTML. The document turns its breaks into line ends, so that the text
            // can be split back into the help lines.
            QTextDocument document;
            document.setHtml(text->text());
            shown = document.toPlainText();
        }
        // Without this the click below would not return.
        box->close();
    });
    Click(&dialog, "button1207");
    QCOMPARE(caption, QStringLiteral("温馨提示"));
    QCOMPARE(shown.split(u'\n'), HelpLines());
}

void TestOutlineWidgets::outlineListView()
{
    CIniFile ini;
    // The widths are written before the view is made, since it takes them from the section that
    // carries its id, 3002. A width of 0 hides the column.
    QVERIFY(ini.WriteInt(QStringLiteral("State_width_3002"), QStringLiteral("3"), 123));
    QVERIFY(ini.WriteInt(QStringLiteral("State_width_3002"), QStringLiteral("1"), 0));
    COutlineList list;
    COutlineListView view(3002);
    view.setModel(&list);
    view.resize(600, 200);
    view.show();
    QCOMPARE(view.columnWidth(3), 123);
    QVERIFY(view.isColumnHidden(1));
    QCOMPARE(view.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("序号"));

    OutlineRecord record;
    record.nSide = 1;
    for (int i = 1; i <= 30; ++i)
        list.InsertOutline(OutlineKey::fromParts(i, 0), {}, {}, {}, record, false);
    QCOMPARE(view.GetFirstSelectedRow(), 0);
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(view.selectionModel()->selectedRows().size(), 30);
    view.SelectAll(false);
    view.selectRow(4);
    QCOMPARE(view.GetFirstSelectedRow(), 4);

    QSignalSpy deleteRequests(&view, &COutlineListView::deleteSelectedRequested);
    // The key only makes the view emit its request. Nothing but the spy listens here, so all 30
    // rows remain.
    QTest::keyClick(&view, Qt::Key_Delete);
    QCOMPARE(deleteRequests.size(), 1);
    QCOMPARE(list.GetItemCount(), 30);
    // The list's row deletion goes through the model.
    QVERIFY(view.DeleteItem(0));
    QCOMPARE(list.GetItemText(0, 0), QStringLiteral("2"));

    view.setColumnWidth(6, 222);
    view.SaveColumnWidths();
    // A missing key would give the fallback 0, so 222 shows that the save wrote it.
    QCOMPARE(ini.GetInt(QStringLiteral("State_width_3002"), QStringLiteral("6"), 0), 222);
}

QTEST_MAIN(TestOutlineWidgets)
#include "tst_outlinewidgets.moc"
