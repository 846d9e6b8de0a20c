// Every ini value written from a path or from the author's input is stored
// whole or refused with its reason, never with "?" in place of a character
// or cut: the tutoring paths of a project are refused with the reason and
// the file stays as it was; the recent projects and the program's settings
// are saved without the entry, and the monthly log says why once.

#include "helper_filebytes.h"

#include "app/appstate.h"
#include "app/settings.h"
#include "base/inifile.h"
#include "base/runlog.h"
#include "platform/codec.h"
#include "platform/privateprofile.h"
#include "project/projectfile.h"
#include "project/recentprojects.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

int countIn(const QString &text, const QString &part)
{
    return int(text.count(part));
}

} // namespace

class TestIniWriters : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void valueIsStoredWholeOrRefused_data();
    void valueIsStoredWholeOrRefused();
    void anyValueIsRefusedOnlyForWhatTheFileCannotHold_data();
    void anyValueIsRefusedOnlyForWhatTheFileCannotHold();
};

void TestIniWriters::valueIsStoredWholeOrRefused_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("value"); // "{dir}" is the test's folder
    QTest::addColumn<QString>("why"); // "" when stored whole

    for (const char *writer : { "tutor script", "tutor source", "recent", "settings" }) {
        const QString what = QString::fromLatin1(writer);
        const QString whatWords = what == u"tutor script" ? QStringLiteral("教辅脚本路径")
            : what == u"tutor source"                     ? QStringLiteral("教辅表格路径")
            : what == u"recent"                           ? QStringLiteral("工程路径")
                                : QStringLiteral("设置“书本密钥文件”");
        const QString place = what.startsWith(u"tutor") ? QStringLiteral("工程文件")
                                                        : QStringLiteral("程序设置文件quorvel.ini");
        QTest::addRow("%s, ö", writer) << what << QStringLiteral("{dir}/Töne/demo/教辅.script")
                                       << whatWords + QStringLiteral("含有") + place
                + QStringLiteral("无法保存的字符\"ö\":\n{dir}/Töne/demo/教辅.script");
        QTest::addRow("%s, line break", writer) << what << QStringLiteral("{dir}/a\nb.script")
                                                << whatWords + QStringLiteral("含有") + place
                + QStringLiteral("无法保存的字符\"U+000A\"");
        QTest::addRow("%s, 259 bytes", writer) << what << QStringLiteral("{259}") << "";
        QTest::addRow("%s, 260 bytes", writer) << what << QStringLiteral("{260}")
                                               << whatWords + QStringLiteral("太长(260字节)，")
                + place + QStringLiteral("中最多只能保存259字节");
    }
}

void TestIniWriters::valueIsStoredWholeOrRefused()
{
    QFETCH(QString, writer);
    QFETCH(QString, value);
    QFETCH(QString, why);
    QTemporaryDir dir;
    // A path of the folder and of characters of two bytes in code page 936,
    // of 259 bytes (what a value holds) or 260.
    const QString zhong(1, QChar(0x4E2D));
    const auto ofBytes = [&](qsizetype bytes) {
        const qsizetype rest = bytes - cp936::byteLength(dir.path() + u'/');
        return dir.path() + u'/' + zhong.repeated(rest / 2) + QString(rest % 2, u'a');
    };
    if (value == u"{259}")
        value = ofBytes(259);
    else if (value == u"{260}")
        value = ofBytes(260);
    value.replace(QStringLiteral("{dir}"), dir.path());
    why.replace(QStringLiteral("{dir}"), dir.path());

    // The file as another program left it: every value stays where none is
    // stored.
    const QString ini = writer.startsWith(u"tutor") ? dir.filePath(QStringLiteral("demo.zuz"))
                                                    : dir.filePath(QStringLiteral("quorvel.ini"));
    const QByteArray before = cp936::encode(
        QStringLiteral("[书本]\r\n教辅脚本=/old/教辅.script\r\n[教辅]\r\n路径=/old/教辅.xls\r\n"
                       "[最近打开文件]\r\n文件数=1\r\n1=/old/demo.zuz\r\n"
                       "[设置]\r\n书本密钥文件=/old/keys.ini\r\n显示网格=1\r\n"));
    QVERIFY(writeAll(ini, before));
    const QString logBefore = QString::fromUtf8(readAll(MonthlyLogPath()));

    bool stored = false;
    QString error;
    QString readBack;
    if (writer == u"tutor script" || writer == u"tutor source") {
        const bool script = writer == u"tutor script";
        const QString other = dir.filePath(QStringLiteral("other.xls"));
        stored = ProjectFile(ini).WriteTutorPaths(
            script ? value : other, script ? other : value, &error);
        readBack = CIniFile(ini).GetString(script ? QStringLiteral("书本") : QStringLiteral("教辅"),
            script ? QStringLiteral("教辅脚本") : QStringLiteral("路径"));
    } else if (writer == u"recent") {
        CRecentProjectList recent(ini);
        recent.Load();
        stored = recent.Add(value);
        // Told once, however often it comes.
        if (!stored)
            QVERIFY(!recent.Add(value));
        QCOMPARE(recent.Count(), stored ? 2 : 1);
        QCOMPARE(recent.Path(0), stored ? value : QStringLiteral("/old/demo.zuz"));
        readBack = CIniFile(ini).GetString(QStringLiteral("最近打开文件"), QStringLiteral("1"));
    } else {
        const auto reset = qScopeGuard([] { ResetApplicationState(); });
        CIniFile file(ini);
        CSettings::Load(file);
        g_bookKeyFile = value;
        g_showGrid = false;
        // The other settings are saved all the same, twice, told once.
        QVERIFY(CSettings::Save(file, &error));
        QVERIFY(CSettings::Save(file, &error));
        stored = file.GetString(QStringLiteral("设置"), QStringLiteral("书本密钥文件")) == value;
        readBack = file.GetString(QStringLiteral("设置"), QStringLiteral("书本密钥文件"));
        QCOMPARE(file.GetInt(QStringLiteral("设置"), QStringLiteral("显示网格"), -1), 0);
    }

    // The log ends its lines in CR LF.
    const QString logAdded = QString::fromUtf8(readAll(MonthlyLogPath()))
                                 .mid(logBefore.size())
                                 .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (why.isEmpty()) {
        QVERIFY2(stored, qPrintable(error));
        QCOMPARE(readBack, value);
        QVERIFY2(logAdded.isEmpty(), qPrintable(logAdded));
        return;
    }
    QVERIFY(!stored);
    QVERIFY(!readBack.contains(u'?'));
    if (writer.startsWith(u"tutor")) {
        // The project's paths: refused with the reason, nothing written.
        QVERIFY2(error.startsWith(why), qPrintable(error));
        QVERIFY(readAll(ini) == before);
        QVERIFY2(logAdded.isEmpty(), qPrintable(logAdded));
    } else {
        // The program's: saved without the entry, told once in the log.
        QVERIFY2(countIn(logAdded, why) == 1, qPrintable(logAdded));
        if (writer == u"recent")
            QVERIFY(readAll(ini) == before);
        else
            QCOMPARE(readBack, QStringLiteral("/old/keys.ini"));
    }
}

// The ini layer itself stores any length (what reads a value back is the
// writer's to judge) but never a character the file cannot hold.
void TestIniWriters::anyValueIsRefusedOnlyForWhatTheFileCannotHold_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("why");
    QTest::newRow("long text") << QString(4000, QChar(0x4E2D)) << "";
    QTest::newRow("user-defined area") << QString(1, QChar(0xE000)) << "";
    QTest::newRow("ö") << QStringLiteral("Töne")
                       << QStringLiteral("[书本] 教辅脚本的值含有demo.zuz无法保存的字符\"ö\"");
    QTest::newRow("carriage return")
        << QStringLiteral("a\rb") << QStringLiteral("无法保存的字符\"U+000D\"");
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b")
                         << QStringLiteral("无法保存的字符\"U+0000\"");
}

void TestIniWriters::anyValueIsRefusedOnlyForWhatTheFileCannotHold()
{
    QFETCH(QString, value);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("demo.zuz"));
    const QByteArray before = "[x]\r\ny=1\r\n";
    QVERIFY(writeAll(path, before));
    CIniFile ini(path);
    const bool stored = ini.WriteString(QStringLiteral("书本"), QStringLiteral("教辅脚本"), value);
    QCOMPARE(stored, why.isEmpty());
    if (stored) {
        QCOMPARE(ini.GetString(QStringLiteral("书本"), QStringLiteral("教辅脚本")), value);
        QVERIFY(ini.Refusal().isEmpty());
    } else {
        QVERIFY2(ini.Refusal().contains(why), qPrintable(ini.Refusal()));
        QVERIFY(readAll(path) == before);
    }
}

QTEST_GUILESS_MAIN(TestIniWriters)
#include "tst_iniwriters.moc"
