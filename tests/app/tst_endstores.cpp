// What the end stores for the next run and could not: told once every store
// has been tried, in one box while the author is there, a full disk (one
// reason for every store) in one line that names each file, any other
// failure with each store's own reason.

#include "helper_buttons.h"
#include "helper_framefixture.h"

#include "app/widgets/mainframe.h"
#include "base/runlog.h"
#include "bookgen/helper_syncwatch.h"
#include "platform/helper_fulldisk.h"
#include "platform/programfolder.h"
#include "platform/savefile.h"
#include "ui/playlist.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <cerrno>

class TestEndStores : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void whatCouldNotBeStoredIsToldOnce_data();
    void whatCouldNotBeStoredIsToldOnce();
    void closeToldEveryStoreInOneBox_data();
    void closeToldEveryStoreInOneBox();
    void storedAgainOnlyWhileTheProgramRuns();

private:
    FrameFixture m_fixture;
};

void TestEndStores::init()
{
    QVERIFY(m_fixture.start());
}

void TestEndStores::cleanup()
{
    m_fixture.stop();
}

void TestEndStores::whatCouldNotBeStoredIsToldOnce_data()
{
    // What the disk answers each new copy of a file of the program folder.
    QTest::addColumn<int>("failure");
    QTest::addColumn<bool>("oneLine");
    QTest::newRow("a full disk") << ENOSPC << true;
    QTest::newRow("a disk that reports an error") << EIO << false;
}

void TestEndStores::whatCouldNotBeStoredIsToldOnce()
{
    QFETCH(int, failure);
    QFETCH(bool, oneLine);
    const QString home = GetProgramFolder();
    const QStringList files { QStringLiteral("Quorvel.conf"),
        QString::fromUtf16(kDefaultPlaylistName), QStringLiteral("quorvel.ini") };
    {
        const SyncWatch disk(
            QStringLiteral("^%1[^/]+\\.quorvel-\\w{6}\\.tmp$")
                .arg(QRegularExpression::escape(home)),
            [] {}, failure);
        QVERIFY(m_fixture.frame->EndProgram(CMainFrame::EndQuestions::None));
        QCOMPARE(disk.Matched(), int(files.size()));
    }
    QFile log(MonthlyLogPath(QDate::currentDate()));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList lines
        = QString::fromUtf8(log.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")));
    // The lines that name each file.
    QList<QStringList> naming;
    for (const QString &file : files) {
        const QString path = QDir::toNativeSeparators(home + file);
        QStringList found;
        for (const QString &line : lines) {
            if (line.contains(path))
                found << line;
        }
        QVERIFY2(found.size() == 1, qPrintable(lines.join(u'\n')));
        naming << found;
    }
    // Nobody is there for a box: the status line has it all.
    const QString status = m_fixture.frame->StatusText(Indicator::Message);
    if (oneLine) {
        QCOMPARE(naming.at(1), naming.at(0));
        QCOMPARE(naming.at(2), naming.at(0));
        QVERIFY2(naming.at(0).first().contains(QStringLiteral("磁盘空间不足")),
            qPrintable(naming.at(0).first()));
        QCOMPARE(lines.filter(QStringLiteral("磁盘空间不足")).size(), 1);
        QVERIFY(naming.at(0).first().endsWith(status));
    } else {
        QVERIFY(naming.at(0) != naming.at(1) && naming.at(1) != naming.at(2)
            && naming.at(0) != naming.at(2));
        for (const QString &file : files)
            QVERIFY2(status.contains(QDir::toNativeSeparators(home + file)), qPrintable(status));
    }
}

void TestEndStores::closeToldEveryStoreInOneBox_data()
{
    // The files of the program folder whose stores fail.
    QTest::addColumn<QStringList>("failing");
    // Why, as the system says it: the disk answers each new copy so, or the
    // temporary folder, where the layout's copy is made, is full (ENOSPC).
    QTest::addColumn<int>("failure");
    QTest::addColumn<bool>("temporaryFull");
    // A layout stored before, which the close changes.
    QTest::addColumn<bool>("layoutBefore");
    const QString layout = QStringLiteral("Quorvel.conf");
    const QString playlist = QString::fromUtf16(kDefaultPlaylistName);
    const QString ini = QStringLiteral("quorvel.ini");
    QTest::newRow("the playlist on a full disk")
        << QStringList { playlist } << ENOSPC << false << false;
    QTest::newRow("the playlist on a disk that reports an error")
        << QStringList { playlist } << EIO << false << false;
    QTest::newRow("the changed layout on a disk that reports an error")
        << QStringList { layout } << EIO << false << true;
    QTest::newRow("the layout and the playlist on a disk that reports an error")
        << QStringList { layout, playlist } << EIO << false << false;
    QTest::newRow("every store on a full disk")
        << QStringList { layout, playlist, ini } << ENOSPC << false << false;
    QTest::newRow("every store on a disk that reports an error")
        << QStringList { layout, playlist, ini } << EIO << false << false;
    QTest::newRow("the changed layout with the temporary folder full")
        << QStringList { layout } << ENOSPC << true << true;
    QTest::newRow("the first layout with the temporary folder full")
        << QStringList { layout } << ENOSPC << true << false;
}

// The author closes the window and stores fail, whichever they are: one box
// names each file not stored and why, before the window goes.
void TestEndStores::closeToldEveryStoreInOneBox()
{
    QFETCH(QStringList, failing);
    QFETCH(int, failure);
    QFETCH(bool, temporaryFull);
    QFETCH(bool, layoutBefore);
    const QString home = GetProgramFolder();
    if (layoutBefore) {
        QFile layout(home + QStringLiteral("Quorvel.conf"));
        QVERIFY(layout.open(QIODevice::WriteOnly));
        QVERIFY(layout.write("[MultiPaneCtrl]\nState=@ByteArray(an older layout)\n") > 0);
    }
    const QString temporary = m_fixture.projects->filePath(QStringLiteral("tmp"));
    const QByteArray temporaryBefore = qgetenv("TMPDIR");
    if (temporaryFull) {
        if (const QString why = MountSmallDisk(temporary); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    const auto back = qScopeGuard([&] {
        if (temporaryFull) {
            qputenv("TMPDIR", temporaryBefore);
            UnmountSmallDisk(temporary);
        }
    });
    if (temporaryFull) {
        QVERIFY(FillDisk(temporary).isEmpty());
        qputenv("TMPDIR", QFile::encodeName(temporary));
    }
    QStringList names;
    for (const QString &file : failing)
        names << QRegularExpression::escape(file);
    ButtonAnswerer answerer;
    {
        const SyncWatch disk(
            temporaryFull ? QStringLiteral("^$")
                          : QStringLiteral("^%1(%2)\\.quorvel-\\w{6}\\.tmp$")
                                .arg(QRegularExpression::escape(home), names.join(u'|')),
            [] {}, failure);
        QVERIFY(m_fixture.frame->close());
        if (!temporaryFull)
            QCOMPARE(disk.Matched(), int(failing.size()));
    }
    QCOMPARE(answerer.texts.size(), 1);
    const QString box = answerer.texts.first();
    QVERIFY2(box.contains(SystemErrorText(failure)), qPrintable(box));
    for (const QString &file : { QStringLiteral("Quorvel.conf"),
             QString::fromUtf16(kDefaultPlaylistName), QStringLiteral("quorvel.ini") }) {
        const QString path = QDir::toNativeSeparators(home + file);
        QVERIFY2(box.contains(path) == failing.contains(file), qPrintable(path + u'\n' + box));
    }
}

namespace {

// A session's save that may not ask: the program stores and runs on.
struct SaveWithoutQuestions : SessionEndRequest
{
    bool allowsInteraction() override { return false; }
    void release() override { }
    void cancel() override { }
};

} // namespace

// A full disk fails the stores of a session's save, after which the program
// runs on: its close stores again, and the line says so. At the close
// nothing stores again: the box says that this run's changes are lost.
void TestEndStores::storedAgainOnlyWhileTheProgramRuns()
{
    const QString home = GetProgramFolder();
    const SyncWatch disk(
        QStringLiteral("^%1[^/]+\\.quorvel-\\w{6}\\.tmp$").arg(QRegularExpression::escape(home)),
        [] {}, ENOSPC);
    SaveWithoutQuestions session;
    m_fixture.frame->CommitSessionData(session);
    QVERIFY(!m_fixture.frame->HasEnded());
    const QString saved = m_fixture.frame->StatusText(Indicator::Message);
    QVERIFY2(saved.contains(QStringLiteral("磁盘空间不足"))
            && saved.contains(QStringLiteral("程序下次退出时会再保存")),
        qPrintable(saved));
    ButtonAnswerer answerer;
    QVERIFY(m_fixture.frame->close());
    QCOMPARE(answerer.texts.size(), 1);
    const QString closed = answerer.texts.first();
    QVERIFY2(closed.contains(QDir::toNativeSeparators(home + QStringLiteral("quorvel.ini")))
            && !closed.contains(QStringLiteral("下次退出时会再保存"))
            && closed.contains(QStringLiteral("这次运行对这些文件的更改将会丢失")),
        qPrintable(closed));
}

QTEST_MAIN(TestEndStores)
#include "tst_endstores.moc"
