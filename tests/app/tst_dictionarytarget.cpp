// What stands at the name the script dialog's dictionary command would
// write: what the write would refuse (a link out of the folder, to a file
// or a folder; what is no file; a read-only file) is said before anything
// is asked, a link named with where it leads, and nothing runs; a file there
// is offered for replacing under the name it really has.

#include "app/appstate.h"
#include "app/widgets/dictionarydlg.h"
#include "app/worker.h"
#include "helper_dictionaryproject.h"
#include "helper_frame.h"
#include "helper_nonfiles.h"
#include "script/scriptlist.h"
#include "ui/messageboxflags.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

class TestDictionaryTarget : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void whatStandsAtTheNameIsSaidFirst_data();
    void whatStandsAtTheNameIsSaidFirst();

private:
    std::unique_ptr<QTemporaryDir> m_home, m_profile, m_projects, m_outside;
    std::unique_ptr<CMainFrame> m_frame;
    QString m_folder, m_script;
    CScriptList m_words;
    DictionaryCommandHooks m_hooks;
    QStringList m_asked;
    QList<unsigned> m_types;
};

void TestDictionaryTarget::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_profile = std::make_unique<QTemporaryDir>();
    m_projects = std::make_unique<QTemporaryDir>();
    m_outside = std::make_unique<QTemporaryDir>();
    useFreshProgramFolder(m_home->path(), m_profile->path());
    m_frame = startShownFrame();
    QVERIFY(m_frame);
    g_bookKeyFile = QStringLiteral(QUORVEL_TEST_DATA "/keys/test-book-keys.ini");
    DictionaryProject project;
    QVERIFY(project.make(m_projects->path()));
    m_folder = project.folder;
    m_script = project.script;
    SetAppleWord(m_words);
    m_asked.clear();
    m_types.clear();
    m_hooks = DictionaryCommandHooks();
    m_hooks.runDialog = [](CDictOptionsDlg &) { return true; };
    // 否 to every question: nothing is replaced here.
    m_hooks.ask = [this](const QString &html, unsigned type, const QString &) {
        m_asked << html;
        m_types << type;
        return IDNO;
    };
}

void TestDictionaryTarget::cleanup()
{
    endShownFrame(m_frame);
}

void TestDictionaryTarget::whatStandsAtTheNameIsSaidFirst_data()
{
    QTest::addColumn<QString>("kind");
    // The one thing said; %1 the target, %2 where its link leads.
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("question"); // said as a question (是/否), else as a refusal
    const QString out = QStringLiteral("拒绝写入%1:它经由链接指向工程文件夹之外(%2)");
    QTest::newRow("a link to a folder outside") << "link to folder outside" << out << false;
    QTest::newRow("a link to a file outside") << "link to file outside" << out << false;
    QTest::newRow("a link to nothing outside") << "dangling outside" << out << false;
    QTest::newRow("a folder") << "folder"
                              << QStringLiteral(
                                     "%1是一个文件夹，不能作为词典文件。请换一个词典名称。")
                              << false;
    QTest::newRow("a link to a folder inside")
        << "link to folder inside"
        << QStringLiteral("%1(即%2)是一个文件夹，不能作为词典文件。请换一个词典名称。") << false;
    QTest::newRow("a named pipe")
        << "fifo"
        << QStringLiteral(
               "%1 是一个命名管道(FIFO),不是普通文件，不能作为词典文件。请换一个词典名称。")
        << false;
    QTest::newRow("a read-only file")
        << "read-only"
        << QStringLiteral("%1是只读文件,无法保存。请去掉它的只读属性(允许写入)后再保存") << false;
    QTest::newRow("a file") << "file" << QStringLiteral("文件%1已存在，是否覆盖?") << true;
    QTest::newRow("a link to a file inside")
        << "link to file inside" << QStringLiteral("文件%1(即%2)已存在，是否覆盖?") << true;
}

void TestDictionaryTarget::whatStandsAtTheNameIsSaidFirst()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QFETCH(bool, question);
    const QString target = m_folder + QStringLiteral("词典.dct");
    const bool outside = kind.endsWith(u"outside");
    QString leadsTo = (outside ? m_outside->path() : m_folder + QStringLiteral("其他"))
        + (kind.contains(u"folder") ? QStringLiteral("/词库") : QStringLiteral("/词典.bin"));
    bool made = true;
    if (kind.contains(u"folder")) {
        made = QDir().mkpath(kind == u"folder" ? target : leadsTo);
    } else if (kind.contains(u"file") || kind == u"read-only") {
        QFile file(kind == u"file" || kind == u"read-only" ? target : leadsTo);
        made = QDir().mkpath(QFileInfo(file).path()) && file.open(QIODevice::WriteOnly)
            && file.write("the author's") == 12;
        file.close();
        if (kind == u"read-only")
            made = made && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    } else if (kind == u"fifo") {
        made = MakeNonFile(NonFile::Fifo, target);
    }
    if (kind.startsWith(u"link") || kind.startsWith(u"dangling"))
        made = made && QFile::link(leadsTo, target);
    QVERIFY2(made, strerror(errno));
    const QStringList before = QDir(m_folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    QVERIFY(!MakeDictionaryFromScriptDialog(*m_frame, m_frame.get(), m_script, m_words, m_hooks));
    QCOMPARE(m_asked,
        QStringList { said.contains(u"%2") ? said.arg(target, leadsTo) : said.arg(target) });
    QCOMPARE(m_types.first() & MB_YESNO, question ? unsigned(MB_YESNO) : 0u);
    QVERIFY(!m_frame->Worker()->IsRunning());
    QCOMPARE(QDir(m_folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    // The author's file is as it was, wherever it is.
    if (kind.contains(u"file") || kind == u"read-only") {
        QFile kept(kind.startsWith(u"link") ? leadsTo : target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("the author's"));
    }
    if (kind == u"dangling outside")
        QCOMPARE(TypeAt(leadsTo), 0u);
}

QTEST_MAIN(TestDictionaryTarget)
#include "tst_dictionarytarget.moc"
