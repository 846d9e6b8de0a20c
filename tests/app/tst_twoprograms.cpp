// Two programs, each with its own program folder, on one copy of the
// example project: the second is refused the project the first has open,
// with one box that names the folder and why, and changes nothing on disk.
// The first is then killed with unsaved edits of page 1 in their recovery
// copy: its hold went with it, so a third window opens the project and is
// offered the recovery copy.

#include "helper_drivenprogram.h"
#include "helper_folderbytes.h"
#include "helper_frame.h"
#include "helper_framefixture.h"

#include "app/widgets/projectcontroller.h"
#include "pageview/outlinefiles.h"
#include "pageview/outlinelist.h"

#include <QTemporaryDir>
#include <QTest>

class TestTwoPrograms : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void secondProgramIsRefusedAndAKilledOneKeepsNobodyOut();
};

void TestTwoPrograms::secondProgramIsRefusedAndAKilledOneKeepsNobodyOut()
{
    ProgramRunFolders run;
    QVERIFY(run.make());
    const QString project = run.project + QStringLiteral("demo.zuz");
    QProcessEnvironment environment = drivenEnvironment(run.home.path(), QStringLiteral("page"));
    environment.insert(QStringLiteral("TMPDIR"), run.temporary.path());
    TestedProgram first;
    QVERIFY2(first.runUntil(QStringLiteral("shown"), environment, { project }),
        qPrintable(first.what()));

    // The first program's unsaved edit of page 1: its recovery copy, one
    // outline where the file has more.
    const QString outlineFile = run.project + QStringLiteral("oliFile/p001.oli");
    QFile original(outlineFile);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray edited = original.read(OutlineRecord::Size);
    QVERIFY(original.size() > edited.size());
    original.close();
    QFile copy(RecoveryCopyPath(outlineFile));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    QCOMPARE(copy.write(edited), edited.size());
    copy.close();
    const QMap<QString, QByteArray> before = FolderBytes(run.project);

    // The second program, given the project on its command line as the
    // first was, answers its box and ends.
    QTemporaryDir secondHome;
    QTemporaryDir secondTemporary;
    environment = drivenEnvironment(secondHome.path(), QStringLiteral("told+window"));
    environment.insert(QStringLiteral("TMPDIR"), secondTemporary.path());
    TestedProgram second;
    QVERIFY2(second.runUntil(QStringLiteral("window"), environment, { project }),
        qPrintable(second.what()));
    QVERIFY(second.waitForFinished(180000));
    const QString said = second.what();
    QCOMPARE(said.count(QStringLiteral("box:")), 1);
    QVERIFY2(said.contains(QStringLiteral("已在另一个Quorvel窗口中打开")), qPrintable(said));
    QVERIFY2(said.contains(run.project), qPrintable(said));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(FolderBytes(run.project), before);

    first.kill();
    QVERIFY(first.waitForFinished(180000));

    // A third window, in a program folder of its own, opens the project at
    // once and is asked whether to restore the edit.
    FrameFixture third;
    QVERIFY(third.start());
    CMainFrame *frame = third.frame.get();
    BoxAnswerer author(IDYES);
    frame->setWindowTitle(QString());
    QCOMPARE(frame->Projects()->OpenProjectAsync(project), 1);
    QTRY_VERIFY(frame->windowTitle().startsWith(QStringLiteral("打开工程:"))
        && !frame->Worker()->IsRunning() && !QApplication::activeModalWidget());
    QVERIFY(g_projectOpen);
    QVERIFY(frame->GoToPage(1, 2));
    QVERIFY2(author.texts.join(u'\n').contains(
                 QStringLiteral("有未保存的数据，可能是上次意外终止程序所致,是否恢复?")),
        qPrintable(author.texts.join(u'\n')));
    QCOMPARE(frame->m_outlineList->GetItemCount(), 1);
    QFile restored(outlineFile);
    QVERIFY(restored.open(QIODevice::ReadOnly));
    QCOMPARE(restored.readAll(), edited);
    third.stop();
}

QTEST_MAIN(TestTwoPrograms)
#include "tst_twoprograms.moc"
