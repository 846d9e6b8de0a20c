// What a window remembers of an outline file after saving it is what it
// wrote: another program that puts its own file at the name the moment the
// save is done is seen as a change at the next save, never taken for this
// window's own.

#include "helper_filebytes.h"
#include "helper_otherprogram.h"
#include "helper_prompter.h"
#include "helper_shapes.h"
#include "pageview/outlinelist.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Called once as a save lets go of what it replaced ("….old"): the save is
// done, and only the window's record of it is left to make.
std::atomic<void (*)()> g_asSaveIsDone { nullptr };

} // namespace

extern "C" int unlinkat(int folder, const char *name, int flags) noexcept
{
    const size_t size = std::strlen(name);
    if (size > 4 && !std::strcmp(name + size - 4, ".old")) {
        if (const auto hook = g_asSaveIsDone.exchange(nullptr))
            hook();
    }
    using Unlink = int (*)(int, const char *, int);
    static const auto system = reinterpret_cast<Unlink>(::dlsym(RTLD_NEXT, "unlinkat"));
    return system(folder, name, flags);
}

namespace {

OtherInstance *g_other = nullptr;

} // namespace

class TestOutlinesSeen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aFileRenamedInAfterASaveIsAskedAbout();
};

void TestOutlinesSeen::aFileRenamedInAfterASaveIsAskedAbout()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("p001.oli"));
    QVERIFY(PutByRename(path, QByteArray()));
    const QByteArray theirs(OutlineRecord::Size, '\x7');
    OtherInstance other([&](int) { return PutByRename(path, theirs); });
    QVERIFY(other.started());
    g_other = &other;

    COutlineList list;
    ScriptedPrompter prompter;
    list.setPrompter(&prompter);
    list.InsertOutline(
        OutlineKey::fromParts(1, 0), QString(), QString(), QString(), RectangleRecord(1), false);
    PageGrid grids[2];
    // Replacing the file the window never read is asked as ever; the other
    // program's file comes the moment the save is done.
    prompter.answers = { OutlinePrompter::IdYes };
    g_asSaveIsDone = [] { QVERIFY(g_other->run(1)); };
    QVERIFY(list.SaveOutlineFiles(path, QString(), 0, false, grids));
    QVERIFY(!g_asSaveIsDone.load());
    QCOMPARE(readAll(path), theirs);

    prompter.answers = { OutlinePrompter::IdCancel };
    QString error;
    list.SaveOutlineFiles(path, QString(), 0, false, grids, &error);
    QCOMPARE(prompter.texts.size(), 2);
    QVERIFY2(
        prompter.texts.at(1).contains(QStringLiteral("在本窗口读入之后已被另一个窗口或程序改写")),
        qPrintable(prompter.texts.at(1)));
    QCOMPARE(readAll(path), theirs);
    g_other = nullptr;
}

QTEST_GUILESS_MAIN(TestOutlinesSeen)
#include "tst_outlinesseen.moc"
