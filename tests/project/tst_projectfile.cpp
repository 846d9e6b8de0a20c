/*
 * Checks how a book's record and the values beside it are read from and written to a project file,
 * both in the current form and in the older .myprj form. Fixture files give known contents to
 * read; tests that write work on files in a temporary folder. Several tests follow one pattern:
 * fill the caller's variables or the file with known values, make the operation fail, then check
 * that these values are still there and that the error names the cause. Others move a project or
 * damage its stored paths and check what the reading makes of them.
 */
#include "base/inifile.h"
#include "platform/codec.h"
#include "project/projectfile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TestProjectFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsWindowsProjectFile();
    void writesTheWindowsForm();
    void damagedFilesFailAndNameTheFile_data();
    void damagedFilesFailAndNameTheFile();
    void projectKindOfPath_data();
    void projectKindOfPath();
    void readsOldProjectsInAnyCase();
    void oldProjectWhoseScriptPathDoesNotFitIsRefused();
    void updateRefusesATextTheRecordCannotHold_data();
    void updateRefusesATextTheRecordCannotHold();
    void tutorPathsAreFoundAgain();
    void tutorPathsWithANulAreAbsent();
    void workStateDefaultsAndWrites();

private:
    QString fixture(const QString &name) const
    {
        return QuorvelTest::dataPath(u"/projects/") + name;
    }
};

void TestProjectFile::readsWindowsProjectFile()
{
    BookInfo info;
    QString tutor, source, error;
    // The tutoring paths come back through their own pointers because they are not fields of
    // BookInfo; a caller that does not need them passes nullptr, as the tests below do.
    QVERIFY2(ProjectFile(fixture(QStringLiteral("windows.zuz")))
                 .ReadBookInfo(&info, &tutor, &source, &error),
        qPrintable(error));
    // Values as make_fixtures.py packs them from the field table.
    QCOMPARE(info.nState, 1);
    QCOMPARE(info.nCreateStamp, 0x20120129);
    QCOMPARE(info.projectName(), QStringLiteral("英语同步"));
    QCOMPARE(info.title(), QStringLiteral("英语同步 三年级"));
    // This path is returned just as stored, drive letter and backslashes included. The two
    // tutoring paths are treated differently: they are looked for on disk and come back empty when
    // not found.
    QCOMPARE(info.scriptPath(), QStringLiteral("C:\\Books\\英语同步\\script\\英语.xls"));
    QCOMPARE(info.publisher(), QStringLiteral("人民教育出版社"));
    QCOMPARE(info.nEdition, qint16(3));
    QCOMPARE(info.nPrintRun, qint16(7));
    QCOMPARE(info.isbn(), QStringLiteral("978-7-107-12345-6"));
    QCOMPARE(info.nTotalPages, 96);
    QCOMPARE(info.nBodyStartPage, qint16(5));
    QCOMPARE(info.bFirstPageLeft, 0);
    QCOMPARE(info.nPagesBeforeZero, qint16(4));
    QCOMPARE(info.nLanguage1, qint16(1));
    QCOMPARE(info.nLanguage2, qint16(2));
    QCOMPARE(info.nGrade, qint16(3));
    QCOMPARE(info.nCourse, qint16(1));
    QCOMPARE(info.nShowText, qint16(1));
    QCOMPARE(info.nDataVersion, 131);
    QCOMPARE(info.nTextEncoding, 1);
    QCOMPARE(info.nFontVersion, -1);
    QCOMPARE(info.company(), QStringLiteral("Quorvel Ltd"));
    QCOMPARE(info.nBinding, 1);
    QCOMPARE(info.nLayout, 2);
    QCOMPARE(info.nWidthMm, 185);
    QCOMPARE(info.nHeightMm, 260);
    QCOMPARE(info.nThicknessMm, 12);
    QCOMPARE(info.nGrooveVersion, 2);
    QCOMPARE(info.nGrooveHeight, 10);
    QCOMPARE(info.nGrooveHeight2, 8);
    QCOMPARE(info.about(), QStringLiteral("关于本书：第一行\r\n第二行"));
    QCOMPARE(info.nBlackEdgeLeft, 39);
    // Negative values here and in the trim list show that these fields are read as signed numbers.
    QCOMPARE(info.nBlackEdgeRight, -2);
    const qint16 trim[8] = { 1, 2, 3, 4, 5, 6, 7, -8 };
    for (int i = 0; i < 8; ++i)
        QCOMPARE(info.anTrim[i], trim[i]);
    QCOMPARE(info.nBlankPageCount, 2);
    // An entry packs two numbers into 16 bits, the second in the low six: 5 << 6 | 1 is 321, and
    // 40 << 6 | 2 is 2562. The count is 2, so the entry after them is zero.
    QCOMPARE(info.wBlankPages[0], quint16(5 << 6 | 1));
    QCOMPARE(info.wBlankPages[1], quint16(40 << 6 | 2));
    QCOMPARE(info.wBlankPages[2], quint16(0));
    QCOMPARE(info.nVolume, quint8(2));
    QCOMPARE(info.pronunciation(), QStringLiteral("US"));
    QCOMPARE(info.nBookType, qint16(3));
    QCOMPARE(info.nTrainingType, qint16(1));
    QCOMPARE(info.nPublisherIndex, qint16(4));
    QCOMPARE(info.nDevice, qint16(3));
    QCOMPARE(info.nQuizType, 2);
    QCOMPARE(info.nListeningUnit, quint8(3));
    QCOMPARE(info.nCipherCode, 27);
    QCOMPARE(info.password(), QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789"));
    QCOMPARE(info.nPinyinVersion, 2);
    // The Windows path of the tutoring script exists nowhere here.
    QCOMPARE(tutor, QString());
    QCOMPARE(source, QString());
}

void TestProjectFile::writesTheWindowsForm()
{
    // A record written here must be stored exactly as the Windows program
    // stores it: same hex text, same checksum.
    BookInfo info;
    QString error;
    QVERIFY(ProjectFile(fixture(QStringLiteral("windows.zuz")))
                .ReadBookInfo(&info, nullptr, nullptr, &error));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("copy.zuz"));
    QVERIFY(ProjectFile(path).WriteBookInfo(info));
    const QString section = QStringLiteral("设置"), key = QStringLiteral("书本信息");
    const QString written = CIniFile(path).GetString(section, key);
    // The record has 3076 bytes and one checksum byte follows it. At two hex digits a byte that
    // makes 3077 * 2 = 6154 characters.
    QCOMPARE(written.size(), (3076 + 1) * 2);
    // The stored texts are compared, not the decoded records, so even hex digits in the other case
    // would fail.
    QCOMPARE(written, CIniFile(fixture(QStringLiteral("windows.zuz"))).GetString(section, key));

    BookInfo back;
    QVERIFY(ProjectFile(path).ReadNewBookInfo(&back, &error));
    QCOMPARE(back.toBytes(), info.toBytes());
}

void TestProjectFile::damagedFilesFailAndNameTheFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("checksum") << "bad_checksum.zuz"
                              << "校验和";
    QTest::newRow("truncated") << "truncated.zuz"
                               << "长度不符";
    // The message has to give the size found, 3092 bytes, which is 16 more than the 3076 written
    // here. A longer record is thus told apart from a truncated one.
    QTest::newRow("newer version") << "newer.zuz"
                                   << "3092字节";
    QTest::newRow("no record") << "no_record.zuz"
                               << "没有书本信息";
    QTest::newRow("missing file") << "nothing_here.zuz"
                                  << "不存在";
}

void TestProjectFile::damagedFilesFailAndNameTheFile()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);
    BookInfo info;
    // A value no failed reading would put there by chance: finding 77 again at the end shows that
    // the caller's record is left alone on failure.
    info.nTotalPages = 77;
    QString error;
    QVERIFY(!ProjectFile(fixture(file)).ReadBookInfo(&info, nullptr, nullptr, &error));
    QVERIFY2(error.startsWith(QStringLiteral("打开书本工程失败!")), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY2(error.contains(fixture(file)), qPrintable(error));
    QCOMPARE(info.nTotalPages, 77);
}

void TestProjectFile::projectKindOfPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("old");
    // Only .uvprj gives kind 2, in whatever case it is written; the other extensions here, and
    // none at all, give 3.
    QTest::newRow("uvprj") << "/a/b.uvprj" << 2 << false;
    QTest::newRow("UVPRJ") << "/a/b.UvPrJ" << 2 << false;
    QTest::newRow("zuz") << "/a/b.zuz" << 3 << false;
    QTest::newRow("other") << "/a/b.ini" << 3 << false;
    QTest::newRow("none") << "/a/b" << 3 << false;
    QTest::newRow("myprj") << "/a/b.MYPRJ" << 3 << true;
    QTest::newRow("myp") << "/a/b.myp" << 3 << true;
    // Only the last extension counts, so a name with .myprj in the middle is not an old project.
    QTest::newRow("dotted name") << "/a/b.myprj.zuz" << 3 << false;
}

void TestProjectFile::projectKindOfPath()
{
    QFETCH(QString, path);
    QTEST(ProjectFile::ProjectKindOfPath(path), "kind");
    QTEST(ProjectFile::IsOldProjectPath(path), "old");
}

void TestProjectFile::readsOldProjectsInAnyCase()
{
    QTemporaryDir dir;
    // The copy gets an upper-case extension, which must still select the old format.
    const QString path = dir.filePath(QStringLiteral("Old.MYPRJ"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("old/Old.myprj")), path));
    BookInfo info;
    QString error;
    QVERIFY2(ProjectFile(path).ReadBookInfo(&info, nullptr, nullptr, &error), qPrintable(error));
    QCOMPARE(info.nState, 1);
    QCOMPARE(info.nDevice, qint16(3));
    QCOMPARE(info.projectName(), QStringLiteral("旧书"));
    QCOMPARE(info.title(), QStringLiteral("旧书名"));
    // The script path is built from the folder the project file is in now, so it follows the copy
    // into the temporary folder.
    QCOMPARE(info.scriptPath(), dir.path() + QStringLiteral("/script/旧脚本.xls"));
    // A stored 1 is read as 0 here and a stored 0 as 1 on the next line, so copying the old values
    // straight across would be wrong.
    QCOMPARE(info.bFirstPageLeft, 0); // stored flag 1
    QCOMPARE(info.nShowText, qint16(1)); // stored byte 0
    QCOMPARE(info.pronunciation(), QStringLiteral("UK"));
    QCOMPARE(info.nQuizType, 1);
    // The stamp stays 0 for an old project, unlike the current form's record read above.
    QCOMPARE(info.nCreateStamp, 0);
}

void TestProjectFile::tutorPathsAreFoundAgain()
{
    // The project moved from /old/place/Book to <tmp>/Book; its tutoring
    // script is found again under the new folder, a lost source becomes "".
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Book"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/script")));
    QFile script(folder + QStringLiteral("/script/教辅.script"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.close();
    const QString path = folder + QStringLiteral("/Book.zuz");
    ProjectFile project(path);
    // The record has to be written first: ReadBookInfo fails on a file without one, and the
    // tutoring paths could not be checked.
    QVERIFY(project.WriteBookInfo(BookInfo()));
    // One path uses backslashes and a drive, the other slashes, and neither leads anywhere here.
    // The first shares its tail, Book/script/教辅.script, with a file in the new place; nothing
    // there is called gone.xls.
    QVERIFY(project.WriteTutorPaths(QStringLiteral("D:\\old\\place\\Book\\script\\教辅.script"),
        QStringLiteral("/old/place/Book/gone.xls")));
    QString tutor, source, error;
    BookInfo info;
    QVERIFY(project.ReadBookInfo(&info, &tutor, &source, &error));
    QCOMPARE(tutor, folder + QStringLiteral("/script/教辅.script"));
    QCOMPARE(source, QString());
}

void TestProjectFile::tutorPathsWithANulAreAbsent()
{
    // A damaged file whose tutoring paths hold a NUL: no such file can be,
    // the paths read as absent, the record still reads, and nothing asks
    // the file system about a broken name.
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Book"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/script")));
    QFile script(folder + QStringLiteral("/script/教辅.script"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.close();
    const QString path = folder + QStringLiteral("/Book.zuz");
    ProjectFile project(path);
    QVERIFY(project.WriteBookInfo(BookInfo()));
    QFile file(path);
    // The damaged lines are appended as raw bytes behind the good record, which must stay
    // readable.
    QVERIFY(file.open(QIODevice::Append));
    const QByteArray existing = QFile::encodeName(script.fileName());
    // What stands before the first NUL is the name, as file system bytes, of a script that exists;
    // the whole value must still read as absent. The lengths given to QByteArray are needed, since
    // without them it would stop at the NUL and leave it out.
    file.write(cp936::encode(QStringLiteral("[书本]\r\n教辅脚本=")) + existing
        + QByteArray("\0x", 2) + cp936::encode(QStringLiteral("\r\n[教辅]\r\n路径="))
        + QByteArray("a\0", 2) + cp936::encode(QStringLiteral("/b/c/d.xls\r\n")));
    file.close();
    // Qt warns when a file function is handed a name with a NUL in it. From here on a warning with
    // any text fails the test, so such a name must be dropped before the file system is asked.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    // Both start with a text, so that empty results show they were cleared and not merely left
    // untouched.
    QString tutor = QStringLiteral("old"), source = QStringLiteral("old"), error;
    BookInfo info;
    QVERIFY2(project.ReadBookInfo(&info, &tutor, &source, &error), qPrintable(error));
    QCOMPARE(tutor, QString());
    QCOMPARE(source, QString());
}

void TestProjectFile::workStateDefaultsAndWrites()
{
    QTemporaryDir dir;
    // The file does not exist yet: reading it gives zeros instead of an error, and the first write
    // creates it. The values live in the file and not in the object, which is why a const
    // ProjectFile can write them.
    const ProjectFile project(dir.filePath(QStringLiteral("a.zuz")));
    ProjectWorkState state = project.ReadWorkState();
    QCOMPARE(state.lastPage, 0);
    QCOMPARE(state.workMode, 0);
    QCOMPARE(state.shape, 0);
    QVERIFY(project.WriteLastPage(-3));
    QVERIFY(project.WriteWorkMode(2));
    state = project.ReadWorkState();
    QCOMPARE(state.lastPage, -3);
    QCOMPARE(state.workMode, 2);

    state = ProjectFile(fixture(QStringLiteral("windows.zuz"))).ReadWorkState();
    QCOMPARE(state.lastPage, 12);
    QCOMPARE(state.workMode, 1);
    QCOMPARE(state.shape, 2);
}

// An old project in a folder whose name the new record cannot hold gives a
// script path it cannot hold: the reading fails and says why, naming the
// project file and the path, where it gave a record naming another file.
void TestProjectFile::oldProjectWhoseScriptPathDoesNotFitIsRefused()
{
    QTemporaryDir dir;
    // The fixture itself reads well. It is the ö in this folder's name that gets into the script
    // path, as that path is built from where the project file lies.
    const QString folder = dir.filePath(QStringLiteral("böoks"));
    const QString path = folder + QStringLiteral("/Old.myprj");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(fixture(QStringLiteral("old/Old.myprj")), path));
    BookInfo info;
    // A title is set so that the record differs from an empty one; comparing all its bytes
    // afterwards shows whether the failed reading changed or reset it.
    QVERIFY(info.setTitle(QStringLiteral("before")));
    const QByteArray before = info.toBytes();
    QString error;
    QVERIFY(!ProjectFile(path).ReadBookInfo(&info, nullptr, nullptr, &error));
    QVERIFY(info.toBytes() == before);
    QVERIFY2(error.contains(QStringLiteral("脚本路径含有工程文件无法保存的字符\"ö\""))
            && error.contains(folder + QStringLiteral("/script/旧脚本.xls"))
            && error.endsWith(path),
        qPrintable(error));
}

// A change giving a field a text it cannot hold whole writes nothing, not
// even the fields the change gave before it; the error names the field and
// the text. A change that fits is written.
void TestProjectFile::updateRefusesATextTheRecordCannotHold_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("why"); // "" when written
    const QString folder = QStringLiteral("/books/");
    // "/books/" is 7 bytes, so 512 letters make 519, the most the field holds, and the next row's
    // 513 make 520, one too many.
    QTest::newRow("fits") << folder + QString(512, u'o') << QString();
    QTest::newRow("too long") << folder + QString(513, u'o')
                              << QStringLiteral(
                                     "脚本路径太长(520字节)，工程文件中最多只能保存519字节");
    QTest::newRow("ö") << folder + QStringLiteral("otherö.script")
                       << QStringLiteral("脚本路径含有工程文件无法保存的字符\"ö\"");
}

void TestProjectFile::updateRefusesATextTheRecordCannotHold()
{
    QFETCH(QString, script);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("copy.zuz"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("windows.zuz")), path));
    // QFile::copy takes over the permissions too. A read-only fixture would give a read-only copy,
    // and the update would then fail for a reason not meant here.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    BookInfo opened;
    QString error;
    const bool written = ProjectFile(path).UpdateBookInfo(
        opened,
        [&script](BookInfo &record) {
            // The title fits and is set before the script path, so a refused path must take the
            // title down with it. The function returns nothing, so UpdateBookInfo has to notice by
            // itself that a text did not fit.
            record.setTitle(QStringLiteral("Changed"));
            record.setScriptPath(script);
        },
        &error);
    QCOMPARE(written, why.isEmpty());
    BookInfo stored;
    QVERIFY(ProjectFile(path).ReadNewBookInfo(&stored, nullptr));
    if (written) {
        QCOMPARE(stored.title(), QStringLiteral("Changed"));
        QCOMPARE(stored.scriptPath(), script);
        return;
    }
    // The reason comes first and the whole refused path last, on a line of its own.
    QVERIFY2(error.startsWith(why) && error.endsWith(u'\n' + script), qPrintable(error));
    // The whole file is compared and not just the record, so the other sections have to be
    // unchanged as well.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == before);
}

QTEST_GUILESS_MAIN(TestProjectFile)
#include "tst_projectfile.moc"
