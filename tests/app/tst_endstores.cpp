// What the end stores for the next run and could not: told once every store
// has been tried, a full disk (one reason for every store) in one line that
// names each file, any other failure with each store's own reason.

#include "helper_framefixture.h"

#include "app/widgets/mainframe.h"
#include "base/runlog.h"
#include "bookgen/helper_syncwatch.h"
#include "platform/programfolder.h"
#include "ui/playlist.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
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
        // The settings file's line, as it was told last.
        QVERIFY(naming.at(2).first().endsWith(status));
    }
}

QTEST_MAIN(TestEndStores)
#include "tst_endstores.moc"
