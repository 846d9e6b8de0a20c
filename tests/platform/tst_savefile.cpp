#include "platform/savefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSaveFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void writesWholeFileInsideRoot();
    void refusesLinksOutOfTheRoot_data();
    void refusesLinksOutOfTheRoot();
    void linksThatStayInsideAreWritten();
    void pathsOutsideTheRootAreNotItsBusiness();

private:
    QString readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_project;
    QString m_outside;
};

void TestSaveFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_project = m_dir->filePath("project");
    m_outside = m_dir->filePath("outside");
    QVERIFY(QDir().mkpath(m_project + "/oliFile"));
    QVERIFY(QDir().mkpath(m_outside));
    QFile victim(m_outside + "/victim.ini");
    QVERIFY(victim.open(QIODevice::WriteOnly));
    victim.write("kept");
    victim.close();
    SetWriteRoot(m_project + u'/');
}

void TestSaveFile::cleanup()
{
    SetWriteRoot(QString());
}

void TestSaveFile::writesWholeFileInsideRoot()
{
    QString error;
    QVERIFY2(WriteFileAtomically(m_project + "/网格设定.ini", "abc", &error), qPrintable(error));
    QCOMPARE(readAll(m_project + "/网格设定.ini"), QStringLiteral("abc"));
    // A folder that does not exist fails and says so, leaving nothing behind.
    QVERIFY(!WriteFileAtomically(m_project + "/missing/x.oli", "abc", &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(m_project + "/missing"));
}

void TestSaveFile::refusesLinksOutOfTheRoot_data()
{
    QTest::addColumn<QString>("link"); // made inside the project
    QTest::addColumn<QString>("target"); // relative to the temporary folder
    QTest::addColumn<QString>("written"); // what the save writes, inside the project

    QTest::newRow("file link") << "网格设定.ini"
                               << "outside/victim.ini"
                               << "网格设定.ini";
    QTest::newRow("dangling file link") << "a.oli"
                                        << "outside/new.oli"
                                        << "a.oli";
    QTest::newRow("folder link") << "script"
                                 << "outside"
                                 << "script/victim.ini";
    QTest::newRow("nested folder link") << "oliFile/sub"
                                        << "outside"
                                        << "oliFile/sub/new.oli";
}

void TestSaveFile::refusesLinksOutOfTheRoot()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(QString, written);
    QVERIFY(QFile::link(m_dir->filePath(target), m_project + u'/' + link));
    QString error;
    QFileDevice::FileError code = QFileDevice::NoError;
    QVERIFY(!WriteFileAtomically(m_project + u'/' + written, "changed", &error, &code));
    QVERIFY2(error.contains(u"工程文件夹之外"), qPrintable(error));
    QCOMPARE(code, QFileDevice::PermissionsError);
    QCOMPARE(readAll(m_outside + "/victim.ini"), QStringLiteral("kept"));
    QVERIFY(!QFile::exists(m_outside + "/new.oli"));
    // The same path is written once no project is open.
    SetWriteRoot(QString());
    QVERIFY(IsWriteContained(m_project + u'/' + written, QString(), &error));
}

void TestSaveFile::linksThatStayInsideAreWritten()
{
    QVERIFY(QDir().mkpath(m_project + "/real"));
    QVERIFY(QFile::link(m_project + "/real", m_project + "/alias"));
    QString error;
    QVERIFY2(WriteFileAtomically(m_project + "/alias/x.oli", "abc", &error), qPrintable(error));
    QCOMPARE(readAll(m_project + "/real/x.oli"), QStringLiteral("abc"));
    // The project folder reached through a link of its own is still inside.
    QVERIFY(QFile::link(m_project, m_dir->filePath("projectlink")));
    QVERIFY(IsWriteContained(
        m_dir->filePath("projectlink/y.oli"), m_dir->filePath("projectlink"), &error));
}

void TestSaveFile::pathsOutsideTheRootAreNotItsBusiness()
{
    QString error;
    QVERIFY(WriteFileAtomically(m_outside + "/program.ini", "abc", &error));
    QCOMPARE(readAll(m_outside + "/program.ini"), QStringLiteral("abc"));
    // ".." is resolved by name before the check.
    QVERIFY(WriteFileAtomically(m_project + "/../outside/other.ini", "abc", &error));
}

QTEST_GUILESS_MAIN(TestSaveFile)
#include "tst_savefile.moc"
