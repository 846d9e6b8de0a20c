// What stands at the name the script dialog's dictionary command would
// write: what the write would refuse (a link out of the folder, to a file
// or a folder; what is no file; a read-only file; a folder the author may
// not write) is said before anything is asked, a link named with where it
// leads, and nothing runs; a file there is offered for replacing under the
// name it really has. Without the key, nothing is asked at all.

#include "app/appstate.h"
#include "app/widgets/dictionarydlg.h"
#include "app/worker.h"
#include "helper_dictionaryproject.h"
#include "helper_frame.h"
#include "helper_nonfiles.h"
#include "platform/helper_ordinaryuser.h"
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
    void missingKeyIsSaidBeforeAnything();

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
    g_bookKeyFile = QuorvelTest::dataPath(u"/keys/test-book-keys.ini");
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
                              << QStringLiteral("%1 是一个文件夹，不是普通文件，不能用文件替换它")
                              << false;
    QTest::newRow("a link to a folder inside")
        << "link to folder inside"
        << QStringLiteral("%1(即%2) 是一个文件夹，不是普通文件，不能用文件替换它") << false;
    QTest::newRow("a named pipe") << "fifo"
                                  << QStringLiteral(
                                         "%1 是一个命名管道(FIFO)，不是普通文件，不能用文件替换它")
                                  << false;
    QTest::newRow("a read-only file")
        << "read-only"
        << QStringLiteral("%1是只读文件，无法保存。请去掉它的只读属性(允许写入)后再保存") << false;
    // The book's folder made read-only, a file of the author's in it: asked
    // as the author, an ordinary user (root may write any folder).
    QTest::newRow("a folder the author may not write")
        << "no write permission"
        << QStringLiteral("文件夹%2无法写入(没有写入的权限)，无法保存词典.dct") << false;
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
    } else if (kind == u"no write permission") {
        leadsTo = QDir::cleanPath(m_folder);
        QFile file(target);
        made = file.open(QIODevice::WriteOnly) && file.write("the author's") == 12;
        file.close();
        made = made && GiveToOrdinaryUser(m_projects->path())
            && QFile::setPermissions(m_folder,
                QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                    | QFileDevice::ExeOther);
    }
    if (kind.startsWith(u"link") || kind.startsWith(u"dangling"))
        made = made && QFile::link(leadsTo, target);
    QVERIFY2(made, strerror(errno));
    const QStringList before = QDir(m_folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    m_frame->SetStatusText(Indicator::Message, QStringLiteral("书本生成完成"));
    const auto command = [this] {
        const bool started
            = MakeDictionaryFromScriptDialog(*m_frame, m_frame.get(), m_script, m_words, m_hooks);
        // What was said, whether the first thing was a question, and what
        // the status bar says then.
        return QStringLiteral("%1 %2\n")
                   .arg(int(started))
                   .arg(int(!m_types.isEmpty() && (m_types.first() & MB_YESNO)))
            + m_asked.join(u'\n') + u'\n' + m_frame->StatusText(Indicator::Message);
    };
    const QString outcome = kind == u"no write permission" ? RunAsOrdinaryUser(command) : command();
    // A refusal is the last word; a question answered 否 changed nothing.
    QCOMPARE(outcome,
        QStringLiteral("0 %1\n").arg(int(question))
            + QString(said)
                  .replace(QStringLiteral("%1"), target)
                  .replace(QStringLiteral("%2"), leadsTo)
            + (question ? QStringLiteral("\n书本生成完成") : QStringLiteral("\n词典未生成")));
    QVERIFY(!m_frame->Worker()->IsRunning());
    QCOMPARE(QDir(m_folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    // The author's file is as it was, wherever it is.
    if (kind.contains(u"file") || kind == u"read-only" || kind == u"no write permission") {
        QFile kept(kind.startsWith(u"link") ? leadsTo : target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("the author's"));
    }
    if (kind == u"dangling outside")
        QCOMPARE(TypeAt(leadsTo), 0u);
}

// A book key file that cannot be read refuses the dictionary before its
// dialog, and before the question about the file it would replace.
void TestDictionaryTarget::missingKeyIsSaidBeforeAnything()
{
    const QString target = m_folder + QStringLiteral("词典.dct");
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("the author's"), 12);
    file.close();
    g_bookKeyFile = m_folder + QStringLiteral("没有密钥.ini");
    int dialogs = 0;
    m_hooks.runDialog = [&dialogs](CDictOptionsDlg &) {
        ++dialogs;
        return true;
    };
    m_frame->SetStatusText(Indicator::Message, QStringLiteral("书本生成完成"));
    QVERIFY(!MakeDictionaryFromScriptDialog(*m_frame, m_frame.get(), m_script, m_words, m_hooks));
    QCOMPARE(m_frame->StatusText(Indicator::Message), QStringLiteral("词典未生成"));
    QCOMPARE(dialogs, 0);
    QCOMPARE(m_asked.size(), 1);
    QVERIFY2(m_asked.first().contains(QStringLiteral("没有密钥.ini")), qPrintable(m_asked.first()));
    QCOMPARE(m_types.first() & MB_YESNO, 0u);
    QVERIFY(!m_frame->Worker()->IsRunning());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("the author's"));
}

QTEST_MAIN(TestDictionaryTarget)
#include "tst_dictionarytarget.moc"
