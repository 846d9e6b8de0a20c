// A script refused for its encoding, as the running frame shows the reason:
// the script window (F11) keeps to its size however long the reason, and
// the command that converts the file can be selected on a line of its own,
// there and in the start-page dialog.

#include "helper_command.h"
#include "helper_framefixture.h"
#include "helper_whenshown.h"

#include "app/commands.h"
#include "app/widgets/hookpagedlg.h"
#include "app/widgets/mainframe.h"
#include "script/scriptlist.h"
#include "script/widgets/scriptdialog.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace {

// The lines of a shown text that hold the command converting the file.
QStringList commandLines(const QString &text)
{
    QStringList found;
    for (const QString &line : text.split(u'\n')) {
        if (line.contains(QStringLiteral("iconv -f ")))
            found << line;
    }
    return found;
}

} // namespace

class TestRefusedEncoding : public QObject
{
    Q_OBJECT

private:
    FrameFixture m_fixture;
    CMainFrame *m_frame = nullptr;

    // A script of the given bytes in a folder of a long name, as a project's
    // may well be: the reason names it three times.
    QString writeScript(const QByteArray &bytes)
    {
        const QString folder = m_fixture.projects->path()
            + QStringLiteral(
                "/一本名字很长的书的工程文件夹/script/第一单元到第十二单元的点读脚本/");
        if (!QDir().mkpath(folder))
            return QString();
        const QString path = folder + QStringLiteral("点读脚本 第一册.script");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_fixture.start());
        m_frame = m_fixture.frame.get();
    }
    void cleanup()
    {
        m_fixture.stop();
        m_frame = nullptr;
    }

    void scriptWindowKeepsItsSize_data();
    void scriptWindowKeepsItsSize();
    void startPageDialogShowsTheCommandAlone();
};

void TestRefusedEncoding::scriptWindowKeepsItsSize_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("UTF-16") << QByteArray::fromHex("fffe31000900f98cdc670d000a00");
    QTest::newRow("UTF-8") << QByteArray("1\t\t\xE8\x8B\xB9\xE6\x9E\x9C\r\n");
    QTest::newRow("UTF-8 with its mark") << QByteArray("\xEF\xBB\xBF"
                                                       "1\t\t\xE8\x8B\xB9\xE6\x9E\x9C\r\n");
}

// F11, then 解析 of a file that is refused: the window is as wide as it was,
// within the screen, and its information line gives the reason, wrapped,
// with the command on a line of its own that can be selected; the box says
// the same.
void TestRefusedEncoding::scriptWindowKeepsItsSize()
{
    QFETCH(QByteArray, bytes);
    const QString path = writeScript(bytes);
    QVERIFY(!path.isEmpty());
    QVERIFY(m_frame->SendCommand(Cmd::ParseScript));
    QCOMPARE(m_frame->ScriptDialogs().size(), 1);
    CScriptDlg *window = m_frame->ScriptDialogs().first();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QStringList asked;
    window->m_ask = [&asked](const QString &text, unsigned, const QString &) {
        asked << text;
        return IDOK;
    };
    const QSize before = window->size();

    window->PathCombo()->setCurrentText(path);
    window->findChild<QPushButton *>(QStringLiteral("ctl1007"))->click();
    QVERIFY(window->WaitForWorker());
    QCOMPARE(window->Script()->GetItemCount(), 0);
    // Whatever the new text asks of the layout is settled before the look.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window->layout()->activate();
    QCOMPARE(window->size(), before);
    QVERIFY2(window->minimumSizeHint().width() <= before.width(),
        qPrintable(QString::number(window->minimumSizeHint().width())));

    auto *info = window->findChild<QPlainTextEdit *>(QStringLiteral("ctl1013"));
    QVERIFY(info);
    QCOMPARE(info->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(info->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    const QStringList shown = commandLines(info->toPlainText());
    QCOMPARE(shown.size(), 1);
    QVERIFY2(IsCommandAlone(shown.first()), qPrintable(shown.first()));
    QVERIFY2(shown.first().contains(QStringLiteral("点读脚本 第一册")), qPrintable(shown.first()));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(commandLines(asked.first()), shown);
}

// The start-page dialog of a project whose script is refused gives the
// reason in its range line, with the command on a line of its own that can
// be selected.
void TestRefusedEncoding::startPageDialogShowsTheCommandAlone()
{
    const QString path = writeScript(QByteArray::fromHex("fffe31000900f98cdc670d000a00"));
    QVERIFY(!path.isEmpty());
    m_frame->LoadScriptFile(path);
    QVERIFY(!m_frame->m_scriptList->LoadError().isEmpty());

    QString range;
    bool selectable = false;
    QObject call;
    WhenShown(
        &call, [] { return qobject_cast<CHookPageDlg *>(ActiveModal()); },
        [&](QWidget *hook) {
            auto *label = hook->findChild<QLabel *>(QStringLiteral("label1193"));
            range = label->text();
            selectable = label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
            static_cast<QDialog *>(hook)->reject();
        });
    int page = 0;
    m_frame->RunHookPageDialog(m_frame->m_scriptList->GetFirstPageRef(),
        m_frame->m_scriptList->GetLastPageRef(), 1, &page);
    QVERIFY(selectable);
    const QStringList shown = commandLines(range);
    QCOMPARE(shown.size(), 1);
    QVERIFY2(IsCommandAlone(shown.first()), qPrintable(range));
}

QTEST_MAIN(TestRefusedEncoding)
#include "tst_refusedencoding.moc"
