/*
 * Checks the key bindings from the bytes of their file up to the commands a key press runs in the
 * main frame. Bindings go out through SerializeKeyBindings or WriteKeyBindingFile, come back
 * through LoadKeyBindings into the global g_keyBindings, and are compared there with what was
 * written or with the defaults. Separate tables cover the steps a key press takes: Qt key or
 * keycode to virtual key, then the match against a binding and the modifiers held. The last test
 * joins these steps by sending key events to a real frame. The tests share one temporary program
 * folder and the global list, which init() clears before each run.
 */
#include "app/appstate.h"
#include "app/keybindings.h"
#include "app/widgets/mainframe.h"
#include "platform/codec.h"
#include "platform/programfolder.h"
#include "platform/savefile.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <QtEndian>

namespace {

// Builds the state of held keys that KeyBindingMatches and IsTypingKey take. Shift, Ctrl and Alt
// have their own flags; keys is for ordinary keys held down, such as 'A' for a binding of A+B.
HeldModifiers held(bool shift, bool control, bool alt, const QSet<quint16> &keys = {})
{
    HeldModifiers h;
    h.shift = shift;
    h.control = control;
    h.alt = alt;
    h.keys = keys;
    return h;
}

} // namespace

// Qt Test runs initTestCase() once, and init() before each test function and again before each row
// of its table, so a row never sees the bindings loaded by the one before.
class TestKeyBindings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void defaults();
    void fileRoundTrip();
    void windowsFileLayout();
    void missingFileGivesDefaults();
    void damagedFiles_data();
    void damagedFiles();
    void shortFiles_data();
    void shortFiles();
    void keyNames_data();
    void keyNames();
    void virtualKeysToQt_data();
    void virtualKeysToQt();
    void matching();
    void typingKeys_data();
    void typingKeys();
    void writeMakesConfigFolder();
    void configFolderLinkedElsewhereIsWrittenThrough_data();
    void configFolderLinkedElsewhereIsWrittenThrough();
    void keyPressWithoutShiftSymbol_data();
    void keyPressWithoutShiftSymbol();
    void digitRowKeycodes_data();
    void digitRowKeycodes();
    void frameMatchesShiftedDigitsAndHeldKeys();

private:
    void writeKbd(const QByteArray &data);
    // The program folder for the whole run, removed with its contents when the test object goes.
    // What a test leaves under Config/, apart from the key file, is still there for the next one.
    QTemporaryDir m_home;
};

// Points the program folder at m_home, so that KeyBindingFilePath() leads into its Config/ and the
// user's own key file is not touched. The variable has to be set before ResetProgramFolder().
void TestKeyBindings::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("QUORVEL_HOME", m_home.path().toUtf8());
    ResetProgramFolder();
}

// With the file gone and the list empty, whatever a test finds in g_keyBindings was put there by
// its own load. The result of remove() is not looked at, as there is often no file yet.
void TestKeyBindings::init()
{
    QFile::remove(KeyBindingFilePath());
    g_keyBindings.clear();
}

// Puts raw bytes where LoadKeyBindings looks, past the serializer, so that damaged files can be
// made. The file is closed when f goes out of scope, so the bytes are on disk before the caller
// loads them.
void TestKeyBindings::writeKbd(const QByteArray &data)
{
    QDir().mkpath(m_home.path() + QStringLiteral("/Config"));
    QFile f(KeyBindingFilePath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// The positions matter as well as the contents: other tests pick bindings from this list by index,
// for example 15, 33 and 34. Entries 33 and 34 run the same command, 2033, and differ in the held
// key and the fourth value, 2 against 1.
void TestKeyBindings::defaults()
{
    const QList<KeyBinding> d = DefaultKeyBindings();
    QCOMPARE(d.size(), 37);
    QCOMPARE(d.at(0), (KeyBinding { 0, 0x70, 32816, 0, QStringLiteral("帮助") }));
    QCOMPARE(d.at(4), (KeyBinding { 0, 0x74, 32781, 0, QStringLiteral("生成书本") }));
    QCOMPARE(d.at(9), (KeyBinding { 0, 0x21, 32867, 0, QStringLiteral("向后翻页") }));
    QCOMPARE(d.at(21), (KeyBinding { 0x11, 0x73, 32912, 0, QStringLiteral("查看已生成书本信息") }));
    QCOMPARE(d.at(28), (KeyBinding { 0x11, 'Z', 2031, 1, QStringLiteral("取消插入") }));
    QCOMPARE(d.at(33), (KeyBinding { 0, 'Q', 2033, 2, QStringLiteral("勾勒倾斜-逆时针") }));
    QCOMPARE(d.at(34), (KeyBinding { 0x10, 'Q', 2033, 1, QStringLiteral("勾勒倾斜-顺时针") }));
    QCOMPARE(d.at(36), (KeyBinding { 0, 0x77, 32978, 0, QStringLiteral("挂钩教辅脚本") }));
}

void TestKeyBindings::fileRoundTrip()
{
    QList<KeyBinding> list = DefaultKeyBindings();
    // One changed key (F5 becomes F6) and one added binding make the list differ from the
    // defaults, so a load that fell back to them would fail the comparison below.
    list[4].wKey = 0x75;
    // 261 bytes of name fit the 496-byte name field with room for its NUL, so the name has to come
    // back uncut. With the 37 defaults this makes the 38 records the write reports.
    list.append(KeyBinding { 0x12, 0x2E, 32787, 0, QString(261, u'x') });
    QDir().mkpath(m_home.path() + QStringLiteral("/Config"));
    QCOMPARE(WriteKeyBindingFile(KeyBindingFilePath(), list), 38);
    QString error;
    LoadKeyBindings(&error);
    QVERIFY(error.isEmpty());
    QCOMPARE(g_keyBindings, list);
}

// Fixes the layout byte by byte: a 32-byte header with the record count at offset 4, then records
// of 512 bytes, each four little-endian 32-bit numbers and a 496-byte name in code page 936. A
// round trip alone would not notice a change made to both reader and writer.
void TestKeyBindings::windowsFileLayout()
{
    const QByteArray data
        = SerializeKeyBindings({ KeyBinding { 0x11, 'S', 32779, 0, QStringLiteral("保存勾勒数据") },
            KeyBinding { 0, 'J', 2032, 1, QStringLiteral("复制") } });
    QCOMPARE(data.size(), 32 + 2 * 512);
    QCOMPARE(qFromLittleEndian<qint32>(data.constData()), 0);
    QCOMPARE(qFromLittleEndian<qint32>(data.constData() + 4), 2);
    QCOMPARE(data.mid(8, 24), QByteArray(24, '\0'));
    const char *r0 = data.constData() + 32;
    QCOMPARE(qFromLittleEndian<qint32>(r0), 0x11);
    QCOMPARE(qFromLittleEndian<qint32>(r0 + 4), int('S'));
    QCOMPARE(qFromLittleEndian<qint32>(r0 + 8), 32779);
    QCOMPARE(qFromLittleEndian<qint32>(r0 + 12), 0);
    // The six characters take two bytes each in code page 936, so the name fills 12 bytes from
    // offset 48 and the other 484 bytes of the field must be zero.
    const QByteArray name = cp936::encode(QStringLiteral("保存勾勒数据"));
    QCOMPARE(data.mid(32 + 16, name.size()), name);
    QCOMPARE(
        data.mid(32 + 16 + name.size(), 496 - name.size()), QByteArray(496 - name.size(), '\0'));
    // The second record starts at 32 + 512 = 544, and its fourth number lies 12 bytes further on.
    QCOMPARE(qFromLittleEndian<qint32>(data.constData() + 32 + 512 + 12), 1);

    // High halves of the words are ignored as the Windows program does.
    QByteArray patched = data;
    // Offset 36 is the key of the first record. It becomes 0x70053, of which only the low word
    // 0x53, 'S', may be read.
    qToLittleEndian<qint32>(0x70000 | 'S', patched.data() + 32 + 4);
    const KeyBindingReadResult r = ParseKeyBindings(patched);
    QVERIFY(r.error.isEmpty());
    QCOMPARE(r.bindings.at(0).wKey, quint16('S'));
}

void TestKeyBindings::missingFileGivesDefaults()
{
    QString error;
    LoadKeyBindings(&error);
    QVERIFY(error.isEmpty());
    QCOMPARE(g_keyBindings, DefaultKeyBindings());
    // A count of zero is no file at all.
    QByteArray empty(32, '\0');
    // The header is whole but its count is 0. That gives the 37 defaults without an error, unlike
    // a header cut short.
    writeKbd(empty);
    LoadKeyBindings(&error);
    QVERIFY(error.isEmpty());
    QCOMPARE(g_keyBindings.size(), 37);
}

// Damage that makes the load report an error, as opposed to the short files further down, which
// are still read.
void TestKeyBindings::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("data");
    const QByteArray good = SerializeKeyBindings(DefaultKeyBindings().mid(0, 3));
    // 20 bytes end inside the 32-byte header, although the count at offset 4 is there to be read.
    QTest::newRow("short header") << good.left(20);
    QByteArray longName = good;
    // Offset 560 is the name field of the second record. The 496 bytes fill it exactly up to the
    // third record at 1056, so only the missing NUL is wrong.
    memset(longName.data() + 32 + 512 + 16, 'A', 496);
    QTest::newRow("name without NUL") << longName;
}

void TestKeyBindings::damagedFiles()
{
    QFETCH(QByteArray, data);
    writeKbd(data);
    QString error;
    LoadKeyBindings(&error);
    QVERIFY(!error.isEmpty());
    // The load gives the whole default list, not the records before the damage: three records were
    // written, and 37 bindings are expected.
    QCOMPARE(g_keyBindings, DefaultKeyBindings());
}

void TestKeyBindings::shortFiles_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("count"); // bindings read
    QTest::addColumn<int>("whole"); // of them, those the file holds whole
    const QByteArray good = SerializeKeyBindings(DefaultKeyBindings().mid(0, 3));
    // The count says five while the file still holds three records, 32 + 3 * 512 = 1568 bytes.
    QByteArray five = good;
    qToLittleEndian<qint32>(5, five.data() + 4);
    QTest::newRow("count larger than the file") << five << 5 << 3;
    // Such a count must be cut down to kKeyBindMaxRecords before it sizes anything; multiplied by
    // 512 it would overflow an int.
    QByteArray huge = good;
    qToLittleEndian<qint32>(0x7FFFFFFF, huge.data() + 4);
    QTest::newRow("count near int max") << huge << int(kKeyBindMaxRecords) << 3;
    QTest::newRow("header alone") << five.left(32) << 5 << 0;
    // The second record ends inside its name field, after the name's NUL.
    QTest::newRow("cut inside a record") << good.left(32 + 512 + 100) << 3 << 2;
}

// Records the file lacks read as zeros: bindings without a key, which never
// act; the records before them act as written.
void TestKeyBindings::shortFiles()
{
    QFETCH(QByteArray, data);
    QFETCH(int, count);
    QFETCH(int, whole);
    writeKbd(data);
    QString error;
    LoadKeyBindings(&error);
    QVERIFY(error.isEmpty());
    QCOMPARE(g_keyBindings.size(), count);
    const QList<KeyBinding> d = DefaultKeyBindings();
    // The file cut inside a record keeps 100 bytes of its second one: 16 of numbers and 84 of
    // name, enough to hold the name and its NUL. The zeros read for the rest change nothing, so
    // that record counts as whole.
    QCOMPARE(g_keyBindings.mid(0, whole), d.mid(0, whole));
    for (qsizetype i = whole; i < g_keyBindings.size(); ++i) {
        QCOMPARE(g_keyBindings.at(i), KeyBinding());
        // Key 0 equals the wKey of an empty binding, so a plain comparison of the two would match
        // here.
        QVERIFY(!KeyBindingMatches(g_keyBindings.at(i), 0, {}));
    }
}

// Names are read in any case, but not with a space after them. A result of 0 means no key, which
// is what "0" gives although "9" gives its digit.
void TestKeyBindings::keyNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("vk");
    QTest::newRow("f5") << "f5" << 0x74;
    QTest::newRow("F5") << "F5" << 0x74;
    QTest::newRow("f5 space") << "f5 " << 0;
    QTest::newRow("F13 not read") << "F13" << 0;
    QTest::newRow("ctrl") << "ctrl" << 0x11;
    QTest::newRow("PgUp") << "PgUp" << 0x21;
    QTest::newRow("left arrow") << "左" << 0x25;
    QTest::newRow("none") << "无" << 0;
    QTest::newRow("q") << "q" << int('Q');
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("9") << "9" << int('9');
}

void TestKeyBindings::keyNames()
{
    QFETCH(QString, text);
    QFETCH(int, vk);
    QCOMPARE(int(ParseKeyName(text)), vk);
    QCOMPARE(GetKeyName(0x74), QStringLiteral("F5"));
    // F1 is 0x70, so 0x80 is F17. Naming goes further than reading: ParseKeyName does not take
    // F13, as the table above shows.
    QCOMPARE(GetKeyName(0x80), QStringLiteral("F17"));
    QCOMPARE(GetKeyName('0'), QString());
    QCOMPARE(GetKeyName(0x11), QStringLiteral("CTRL"));
    QCOMPARE(GetKeyName(0), QStringLiteral("无"));
}

void TestKeyBindings::virtualKeysToQt_data()
{
    QTest::addColumn<int>("vk");
    QTest::addColumn<int>("qt");
    QTest::newRow("A") << int('A') << int(Qt::Key_A);
    QTest::newRow("1") << int('1') << int(Qt::Key_1);
    QTest::newRow("F1") << 0x70 << int(Qt::Key_F1);
    QTest::newRow("F12") << 0x7B << int(Qt::Key_F12);
    QTest::newRow("PageUp") << 0x21 << int(Qt::Key_PageUp);
    QTest::newRow("PageDown") << 0x22 << int(Qt::Key_PageDown);
    QTest::newRow("Delete") << 0x2E << int(Qt::Key_Delete);
    QTest::newRow("Left") << 0x25 << int(Qt::Key_Left);
    QTest::newRow("Ctrl") << 0x11 << int(Qt::Key_Control);
    QTest::newRow("Escape") << 0x1B << int(Qt::Key_Escape);
}

// Each row is checked in both directions, so a key added to one mapping and not to the other shows
// up here. A code without a Qt key gives Key_unknown, not 0.
void TestKeyBindings::virtualKeysToQt()
{
    QFETCH(int, vk);
    QFETCH(int, qt);
    QCOMPARE(QtKeyFromVirtualKey(quint16(vk)), qt);
    QCOMPARE(int(VirtualKeyFromQtKey(qt)), vk);
    QCOMPARE(QtKeyFromVirtualKey(0xFF), int(Qt::Key_unknown));
}

// A binding that names no held key acts only without modifiers, which is what keeps Q and Shift+Q
// apart. One that names a held key asks for that key and lets others be held too.
void TestKeyBindings::matching()
{
    const QList<KeyBinding> d = DefaultKeyBindings();
    const KeyBinding &plainQ = d.at(33);
    const KeyBinding &shiftQ = d.at(34);
    const KeyBinding &one = d.at(23);
    QVERIFY(KeyBindingMatches(plainQ, 'Q', {}));
    QVERIFY(!KeyBindingMatches(shiftQ, 'Q', {}));
    QVERIFY(KeyBindingMatches(shiftQ, 'Q', held(true, false, false)));
    QVERIFY(!KeyBindingMatches(plainQ, 'Q', held(true, false, false)));
    QVERIFY(!KeyBindingMatches(one, '1', held(false, true, false)));
    QVERIFY(KeyBindingMatches(d.at(15), 'S', held(false, true, false)));
    // A held modifier beyond the one asked for still matches.
    QVERIFY(KeyBindingMatches(d.at(15), 'S', held(true, true, false)));
    KeyBinding empty;
    QVERIFY(!KeyBindingMatches(empty, 0, {}));
    // Any key may be the one to hold.
    const KeyBinding aThenB { 'A', 'B', 32812, 0, QStringLiteral("A+B") };
    QVERIFY(!KeyBindingMatches(aThenB, 'B', {}));
    QVERIFY(KeyBindingMatches(aThenB, 'B', held(false, false, false, { 'A' })));
    QVERIFY(!KeyBindingMatches(aThenB, 'B', held(false, false, false, { 'C' })));
}

// Shift leaves a key a typing key, as Shift+Q still types a letter. Ctrl or Alt takes that away,
// and function, paging and delete keys are not typing keys even alone.
void TestKeyBindings::typingKeys_data()
{
    QTest::addColumn<int>("vk");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("control");
    QTest::addColumn<bool>("alt");
    QTest::addColumn<bool>("typing");
    QTest::newRow("J") << int('J') << false << false << false << true;
    QTest::newRow("Shift+Q") << int('Q') << true << false << false << true;
    QTest::newRow("digit 1") << int('1') << false << false << false << true;
    QTest::newRow("space") << 0x20 << false << false << false << true;
    QTest::newRow("comma") << 0xBC << false << false << false << true;
    QTest::newRow("pad 5") << 0x65 << false << false << false << true;
    QTest::newRow("Ctrl+Z") << int('Z') << false << true << false << false;
    QTest::newRow("Alt+1") << int('1') << false << false << true << false;
    QTest::newRow("F5") << 0x74 << false << false << false << false;
    QTest::newRow("PageUp") << 0x21 << false << false << false << false;
    QTest::newRow("Delete") << 0x2E << false << false << false << false;
}

void TestKeyBindings::typingKeys()
{
    QFETCH(int, vk);
    QFETCH(bool, shift);
    QFETCH(bool, control);
    QFETCH(bool, alt);
    QFETCH(bool, typing);
    QCOMPARE(IsTypingKey(quint16(vk), held(shift, control, alt)), typing);
}

void TestKeyBindings::writeMakesConfigFolder()
{
    // The write below has to make Config/ itself; the number it returns is that of the bindings
    // written.
    QDir(m_home.path() + QStringLiteral("/Config")).removeRecursively();
    QCOMPARE(
        WriteKeyBindingFile(KeyBindingFilePath(), DefaultKeyBindings()), kDefaultKeyBindingCount);
    LoadKeyBindings();
    QCOMPARE(g_keyBindings, DefaultKeyBindings());

    // A file where the folder should be: refused with a reason.
    QDir(m_home.path() + QStringLiteral("/Config")).removeRecursively();
    QFile blocker(m_home.path() + QStringLiteral("/Config"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    QCOMPARE(WriteKeyBindingFile(KeyBindingFilePath(), DefaultKeyBindings(), &error), 0);
    QVERIFY(!error.isEmpty());
    // Has to go before the next test: a plain file named Config would keep the folder from being
    // made, and init() removes only the key file.
    QVERIFY(blocker.remove());
}

void TestKeyBindings::configFolderLinkedElsewhereIsWrittenThrough_data()
{
    QTest::addColumn<bool>("projectOpen");
    QTest::newRow("no project open") << false;
    QTest::newRow("a project open under Prj/") << true;
}

// The program folder is the author's: a Config/ kept with the author's other
// settings through a link is the program's Config/.
void TestKeyBindings::configFolderLinkedElsewhereIsWrittenThrough()
{
    QFETCH(bool, projectOpen);
    QTemporaryDir dotfiles;
    const QString config = m_home.path() + QStringLiteral("/Config");
    QDir(config).removeRecursively();
    QVERIFY(QFile::link(dotfiles.path(), config));
    const QString project = m_home.path() + QStringLiteral("/Prj/demo");
    QVERIFY(QDir().mkpath(project));
    // With a project open the write root is the project's folder, while Config/ lies outside it
    // and leads to yet another folder. Both the key file and the seeding must get through all the
    // same.
    if (projectOpen)
        SetWriteRoot(project);
    QString error;
    const int written = WriteKeyBindingFile(KeyBindingFilePath(), DefaultKeyBindings(), &error);
    const bool seeded = SeedProgramFolder(m_home.path());
    // The write root and the link are put back before the results are compared, since a failed
    // comparison leaves the function at once. The link would otherwise point to a folder that goes
    // with dotfiles, and later tests would find it.
    SetWriteRoot(QString());
    QVERIFY(QFile::remove(config));
    QCOMPARE(written, kDefaultKeyBindingCount);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(seeded);
    // Looked up in the target folder itself, as the link is gone by now. Finding the files there
    // shows that the link was followed and not replaced by a new folder.
    QVERIFY(QFile::exists(dotfiles.filePath(QStringLiteral("keybind.kbd"))));
    QVERIFY(QFile::exists(dotfiles.filePath(QStringLiteral("README.txt"))));
}

// Qt reports a shifted digit as the symbol it types, while bindings are kept by the digit's
// virtual key. Rows with Shift expect the digit back; the symbols are those of the US layout.
void TestKeyBindings::keyPressWithoutShiftSymbol_data()
{
    QTest::addColumn<int>("qtKey");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("vk");
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    QTest::newRow("1") << int(Qt::Key_1) << none << int('1');
    QTest::newRow("shift+1 is !") << int(Qt::Key_Exclam) << shift << int('1');
    QTest::newRow("shift+2 is @") << int(Qt::Key_At) << shift << int('2');
    QTest::newRow("shift+6 is ^") << int(Qt::Key_AsciiCircum) << shift << int('6');
    QTest::newRow("shift+8 is *") << int(Qt::Key_Asterisk) << shift << int('8');
    QTest::newRow("shift+9 is (") << int(Qt::Key_ParenLeft) << shift << int('9');
    QTest::newRow("shift+0 is )") << int(Qt::Key_ParenRight) << shift << int('0');
    QTest::newRow("ctrl+shift+3 is #")
        << int(Qt::Key_NumberSign) << (shift | Qt::ControlModifier) << int('3');
    // The keypad's own '*' stays the keypad key, with or without Shift.
    QTest::newRow("keypad *") << int(Qt::Key_Asterisk) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                              << 0x6A;
    QTest::newRow("shift+keypad *")
        << int(Qt::Key_Asterisk) << (shift | Qt::KeypadModifier) << 0x6A;
    // Without Shift a symbol is its own key (another layout's plain key).
    QTest::newRow("! without shift") << int(Qt::Key_Exclam) << none << 0;
    // Letters and function keys keep their Qt key under Shift, so they pass through unchanged.
    QTest::newRow("shift+Q") << int(Qt::Key_Q) << shift << int('Q');
    QTest::newRow("shift+F5") << int(Qt::Key_F5) << shift << 0x74;
}

void TestKeyBindings::keyPressWithoutShiftSymbol()
{
    QFETCH(int, qtKey);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, vk);
    QCOMPARE(int(VirtualKeyFromKeyPress(qtKey, modifiers)), vk);
}

// Keycodes name a place on the keyboard, whatever symbol the layout puts there. 10 to 18 are the
// digits 1 to 9 and 19 is 0; Escape at 9 and minus at 20 are the neighbours just outside that
// range and give 0.
void TestKeyBindings::digitRowKeycodes_data()
{
    QTest::addColumn<int>("keycode");
    QTest::addColumn<int>("vk");
    QTest::newRow("1") << 10 << int('1');
    QTest::newRow("9") << 18 << int('9');
    QTest::newRow("0") << 19 << int('0');
    QTest::newRow("Escape") << 9 << 0;
    QTest::newRow("minus") << 20 << 0;
    QTest::newRow("none") << 0 << 0;
}

void TestKeyBindings::digitRowKeycodes()
{
    QFETCH(int, keycode);
    QFETCH(int, vk);
    QCOMPARE(int(DigitRowVirtualKey(quint32(keycode))), vk);
}

void TestKeyBindings::frameMatchesShiftedDigitsAndHeldKeys()
{
    QTemporaryDir profile;
    // Set before the frame is made, because QSettings takes the path when an object is
    // constructed. Settings opened for the user then land in the temporary profile.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, profile.path());
    QDir().mkpath(m_home.path() + QStringLiteral("/Config"));
    // '1' is bound both alone and with Shift, so running the wrong one of the pair shows. The last
    // binding is held together by an ordinary key, which no modifier flag of a Qt event reports.
    const QList<KeyBinding> bindings {
        { VK::Shift, '1', 32817, 0, QStringLiteral("三角形") },
        { 0, '1', 32811, 0, QStringLiteral("矩形勾勒") },
        { VK::Shift, '8', 32813, 0, QStringLiteral("4边形勾勒") },
        { 'A', 'B', 32812, 0, QStringLiteral("椭圆勾勒") },
    };
    // Written before the frame exists: init() emptied g_keyBindings, so the comparison after
    // OnCreate() holds only if the frame loaded this file.
    QCOMPARE(WriteKeyBindingFile(KeyBindingFilePath(), bindings), 4);

    CMainFrame frame;
    QVERIFY(frame.OnCreate());
    frame.resize(800, 600);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QCOMPARE(g_keyBindings, bindings);
    QList<int> ran;
    g_projectOpen = true; // outlining commands need an open project
    // Each handler notes its own id, so ran lists the commands in the order the keys set them off.
    for (int id : { 32811, 32812, 32813, 32817 })
        frame.SetCommandHandler(id, [&ran, id] { ran << id; });
    // Keys go to the native window, not to a widget, so they take the way real input takes. The
    // handle is there only once the frame has been shown.
    QWindow *window = frame.windowHandle();

    // Shift+1 arrives as '!' with Shift held: the key is still 1.
    QTest::keyClick(window, Qt::Key_Exclam, Qt::ShiftModifier);
    QCOMPARE(ran, QList<int> { 32817 });
    QTest::keyClick(window, Qt::Key_1);
    QCOMPARE(ran, (QList<int> { 32817, 32811 }));
    QTest::keyClick(window, Qt::Key_Asterisk, Qt::ShiftModifier | Qt::KeypadModifier);
    QCOMPARE(ran.size(), 2); // the keypad's '*' is no digit key
    // The same symbol without the keypad flag is the digit 8 with Shift, and runs 32813.
    QTest::keyClick(window, Qt::Key_Asterisk, Qt::ShiftModifier);
    QCOMPARE(ran.last(), 32813);

    // B acts only while A is held down.
    ran.clear();
    QTest::keyClick(window, Qt::Key_B);
    QVERIFY(ran.isEmpty());
    // A press without a release leaves A held while B is clicked. After the release below, B alone
    // must run nothing, so the list stays at one entry.
    QTest::keyPress(window, Qt::Key_A);
    QTest::keyClick(window, Qt::Key_B);
    QCOMPARE(ran, QList<int> { 32812 });
    QTest::keyRelease(window, Qt::Key_A);
    QTest::keyClick(window, Qt::Key_B);
    QCOMPARE(ran, QList<int> { 32812 });
    frame.close();
}

QTEST_MAIN(TestKeyBindings)
#include "tst_keybindings.moc"
