// The program's boxes answer the keyboard wherever they come up: a refusal
// shown while the start-page dialog is up (its "更改") belongs to that
// dialog, takes the focus and ends with Enter, Space or Esc, as the same
// box does over the main frame alone; so it does when the author has
// clicked, selected or tabbed into its text to copy the command.

#include "helper_framefixture.h"
#include "helper_hookdialog.h"

#include "app/widgets/mainframe.h"
#include "script/scriptlist.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

namespace {

// The keys that answer a box.
const QList<QPair<const char *, int>> kKeys {
    { "Enter", Qt::Key_Return },
    { "Space", Qt::Key_Space },
    { "Esc", Qt::Key_Escape },
};

// The program's box that is up, if any.
QWidget *programBox()
{
    QWidget *box = ActiveModal();
    return box && box->objectName() == u"CHtmlMsgBoxDialog" ? box : nullptr;
}

} // namespace

class TestBoxKeys : public QObject
{
    Q_OBJECT

private:
    FrameFixture m_fixture;
    CMainFrame *m_frame = nullptr;
    QString m_folder;

    // A script of the given bytes to choose with "更改"; "" when it could
    // not be written.
    QString writeScript(const QByteArray &bytes)
    {
        const QString file = m_fixture.projects->path() + QStringLiteral("/refused.script");
        QFile script(file);
        return script.open(QIODevice::WriteOnly) && script.write(bytes) == bytes.size() ? file
                                                                                        : QString();
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_fixture.start());
        m_frame = m_fixture.frame.get();
        m_folder = m_fixture.copyDemo();
        QVERIFY(!m_folder.isEmpty());
        QString error;
        QVERIFY2(m_fixture.takeDemoAsProject(m_folder, &error), qPrintable(error));
    }
    void cleanup()
    {
        m_fixture.stop();
        m_frame = nullptr;
    }

    void refusalOverTheStartPageDialogAnswersKeys_data();
    void refusalOverTheStartPageDialogAnswersKeys();
    void keysFromTheRefusalsText_data();
    void keysFromTheRefusalsText();
};

void TestBoxKeys::refusalOverTheStartPageDialogAnswersKeys_data()
{
    QTest::addColumn<QByteArray>("bytes"); // of the script chosen with "更改"
    QTest::addColumn<int>("key");
    const QList<QPair<const char *, QByteArray>> scripts {
        { "0 bytes", QByteArray() },
        { "one CR LF", QByteArray("\r\n") },
        { "UTF-16", QByteArray::fromHex("fffe31000900") },
    };
    for (const auto &[script, bytes] : scripts) {
        for (const auto &[name, key] : kKeys)
            QTest::addRow("%s, %s", script, name) << bytes << key;
    }
}

void TestBoxKeys::refusalOverTheStartPageDialogAnswersKeys()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, key);
    const QString file = writeScript(bytes);
    QVERIFY(!file.isEmpty());

    QObject call;
    QString shown;
    bool hookStillUp = false;
    ChangeScriptInHookDialog(&call, file, &shown, [&hookStillUp](QDialog *hook) {
        hookStillUp = hook->isVisible();
        hook->reject();
    });
    QString told;
    QString active; // the window the keys went to
    bool closedByKey = false;
    bool overTheDialog = false;
    WhenShown(&call, programBox, [&](QWidget *box) {
        told = box->findChild<QLabel *>(QStringLiteral("text"))->text();
        // The box belongs to the dialog it came up over, whoever asked
        // for it: the window system shows it over that dialog.
        overTheDialog = qobject_cast<CHookPageDlg *>(box->parentWidget()) != nullptr;
        // The key goes where the author's keyboard sends it: to the
        // window with the focus, through the modality of the windows.
        [[maybe_unused]] const bool boxActive
            = QTest::qWaitFor([box] { return QApplication::activeWindow() == box; });
        if (QWindow *window = QGuiApplication::focusWindow()) {
            active = window->objectName();
            QTest::keyClick(window, Qt::Key(key));
        }
        closedByKey = !box->isVisible();
        // Left up, the test fails: the mouse closes it.
        if (!closedByKey)
            static_cast<QDialog *>(box)->done(IDOK);
    });
    int page = 0;
    m_frame->RunHookPageDialog(m_frame->m_scriptList->GetFirstPageRef(),
        m_frame->m_scriptList->GetLastPageRef(), 1, &page);
    QVERIFY2(!told.isEmpty(), "no refusal came up");
    QVERIFY(hookStillUp);
    QVERIFY(overTheDialog);
    QVERIFY2(closedByKey, qPrintable(QStringLiteral("the keys went to ") + active));
}

void TestBoxKeys::keysFromTheRefusalsText_data()
{
    QTest::addColumn<QString>("way"); // into the text
    QTest::addColumn<int>("key");
    for (const char *way : { "click", "selection", "Tab" }) {
        for (const auto &[name, key] : kKeys)
            QTest::addRow("%s, %s", way, name) << QString::fromLatin1(way) << key;
    }
}

// The refusal of a UTF-16 script chosen with "更改": the author clicks,
// selects (to copy the command) or tabs into its text, and the key still
// ends the box.
void TestBoxKeys::keysFromTheRefusalsText()
{
    QFETCH(QString, way);
    QFETCH(int, key);
    const QString file = writeScript(QByteArray::fromHex("fffe31000900"));
    QVERIFY(!file.isEmpty());

    QObject call;
    QString shown;
    ChangeScriptInHookDialog(&call, file, &shown, [](QDialog *hook) { hook->reject(); });
    bool inText = false;
    bool closedByKey = false;
    WhenShown(&call, programBox, [&](QWidget *box) {
        [[maybe_unused]] const bool boxActive
            = QTest::qWaitFor([box] { return QApplication::activeWindow() == box; });
        auto *text = box->findChild<QLabel *>(QStringLiteral("text"));
        if (way == u"click") {
            QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(4, 4));
        } else if (way == u"selection") {
            QTest::mouseDClick(text, Qt::LeftButton, {}, QPoint(4, 4));
        } else {
            for (int i = 0; i < 3 && box->focusWidget() != text; ++i)
                QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Tab);
        }
        inText = box->focusWidget() == text && (way != u"selection" || text->hasSelectedText());
        if (QWindow *window = QGuiApplication::focusWindow())
            QTest::keyClick(window, Qt::Key(key));
        closedByKey = !box->isVisible();
        if (!closedByKey)
            static_cast<QDialog *>(box)->done(IDOK);
    });
    int page = 0;
    m_frame->RunHookPageDialog(m_frame->m_scriptList->GetFirstPageRef(),
        m_frame->m_scriptList->GetLastPageRef(), 1, &page);
    QVERIFY(inText);
    QVERIFY(closedByKey);
}

QTEST_MAIN(TestBoxKeys)
#include "tst_boxkeys.moc"
