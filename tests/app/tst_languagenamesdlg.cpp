/*
 * Drives the language names dialog through its child widgets and handlers, checking the names it
 * keeps per language, the file it saves and the messages it shows. Widgets are looked up by
 * numeric object names: 1057 is the language list, 1058 and 1059 the long and short name edits,
 * 1062 the list of added rows. Each test gives the dialog its own temporary folder, with a
 * trailing slash, and saved rows end up in names/names.mln below it.
 */
#include "app/widgets/languagenamesdlg.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {
// Replaces the message box with a record of its text and a preset answer, so no test blocks
// waiting for a click.
class Dialog : public CLanguageNamesDlg
{
public:
    using CLanguageNamesDlg::CLanguageNamesDlg;
    QStringList messages;
    QMessageBox::StandardButton answer = QMessageBox::Yes;

protected:
    QMessageBox::StandardButton Message(
        const QString &text, const QString &, QMessageBox::StandardButtons) override
    {
        messages << text;
        return answer;
    }
};
} // namespace

class TestLanguageNamesDlg : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void addSaveAndReload();
    void enterAddsInTheEditsAndSavesElsewhere();
    void deleteAsksFirst();
    void saveFailureKeepsDialogOpen();
    void textsAsTheWindowsProgramShowsThem();
};

void TestLanguageNamesDlg::addSaveAndReload()
{
    QTemporaryDir dir;
    {
        Dialog dialog(dir.path() + u'/');
        dialog.show();
        auto *languages = dialog.findChild<QListWidget *>(QStringLiteral("1057"));
        // Row 0 (英语) is current without any click, so the first OnAdd files its names under that
        // language.
        QCOMPARE(languages->currentRow(), 0);
        dialog.findChild<QLineEdit *>(QStringLiteral("1058"))->setText(QStringLiteral("Book"));
        dialog.findChild<QLineEdit *>(QStringLiteral("1059"))->setText(QStringLiteral("Bk"));
        dialog.OnAdd();
        dialog.OnAdd(); // English again: refused
        // Comparing the whole list also proves that the first, successful add showed no message.
        QCOMPARE(
            dialog.messages, QStringList { QStringLiteral("英语文件名已定义，请先删除后再添加!") });
        // Row 6 (西班牙语) has no names yet, so moving to it empties the edits, and the add that
        // follows is refused for want of a long name.
        languages->setCurrentRow(6);
        QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("1058"))->text(), QString());
        dialog.OnAdd();
        QCOMPARE(dialog.messages.last(), QStringLiteral("全文件名不能为空!"));
        dialog.findChild<QLineEdit *>(QStringLiteral("1058"))->setText(QStringLiteral("Libro"));
        dialog.OnAdd();
        QVERIFY(dialog.OnSave());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    // Each row takes 256 bytes in the file, so two rows make 512. The refused adds left nothing
    // behind.
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("names/names.mln"))).size(), 512);

    Dialog again(dir.path() + u'/');
    again.show();
    const QList<LanguageName> rows = again.Rows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1].language, QStringLiteral("西班牙语"));
    QCOMPARE(rows[1].longName, QStringLiteral("Libro"));
    // Picking a listed language shows its names.
    auto *languages = again.findChild<QListWidget *>(QStringLiteral("1057"));
    // Moves away first because setting a row that is already current emits no change signal, and
    // the edits would not be refilled.
    languages->setCurrentRow(6);
    languages->setCurrentRow(0);
    QCOMPARE(again.findChild<QLineEdit *>(QStringLiteral("1059"))->text(), QStringLiteral("Bk"));
}

void TestLanguageNamesDlg::enterAddsInTheEditsAndSavesElsewhere()
{
    QTemporaryDir dir;
    Dialog dialog(dir.path() + u'/');
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *longName = dialog.findChild<QLineEdit *>(QStringLiteral("1058"));
    longName->setFocus();
    longName->setText(QStringLiteral("Book"));
    // Return in an edit adds the row and leaves the dialog open, whereas Return in the row list
    // below saves and closes it.
    QTest::keyClick(longName, Qt::Key_Return);
    QCOMPARE(dialog.Rows().size(), 1);
    QVERIFY(dialog.isVisible());
    auto *list = dialog.findChild<QTreeWidget *>(QStringLiteral("1062"));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("names/names.mln"))).size(), 256);
}

void TestLanguageNamesDlg::deleteAsksFirst()
{
    QTemporaryDir dir;
    Dialog dialog(dir.path() + u'/');
    dialog.show();
    dialog.AddRow(QStringLiteral("英语"), QStringLiteral("a"), QString());
    dialog.AddRow(QStringLiteral("日语"), QStringLiteral("b"), QString());
    dialog.AddRow(QStringLiteral("韩语"), QStringLiteral("c"), QString());
    auto *list = dialog.findChild<QTreeWidget *>(QStringLiteral("1062"));
    // Rows 0 and 2 are picked with a gap between them: once row 0 goes, the old row 2 becomes row
    // 1, so deleting by outdated positions would miss it.
    list->topLevelItem(0)->setSelected(true);
    list->topLevelItem(2)->setSelected(true);
    dialog.answer = QMessageBox::Cancel;
    dialog.OnDelete();
    QCOMPARE(dialog.Rows().size(), 3);
    dialog.answer = QMessageBox::Yes;
    dialog.OnDelete();
    QCOMPARE(dialog.Rows().size(), 1);
    QCOMPARE(dialog.Rows().first().language, QStringLiteral("日语"));
}

void TestLanguageNamesDlg::saveFailureKeepsDialogOpen()
{
    QTemporaryDir dir;
    // A plain file named "names" occupies the place of the folder, so names/names.mln cannot be
    // created below it.
    QFile blocker(dir.filePath(QStringLiteral("names")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Dialog dialog(dir.path() + u'/');
    dialog.show();
    QVERIFY(!dialog.OnSave());
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.messages.last().startsWith(QStringLiteral("创建语言文件失败!")));
}

void TestLanguageNamesDlg::textsAsTheWindowsProgramShowsThem()
{
    QTemporaryDir dir;
    Dialog dialog(dir.path() + u'/');
    QCOMPARE(dialog.windowTitle(), QStringLiteral("多国语言语种"));
    QStringList labels;
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        labels << label->text();
    // The note keeps the doubled character of the original dialog, and its
    // comma is the full-width one.
    const QString note = QString::fromUtf16(u"说明:如果是GBK编码\uFF0C则只需要指定中英名称称即可");
    QVERIFY2(labels.contains(note), qPrintable(labels.join(u'|')));
}

QTEST_MAIN(TestLanguageNamesDlg)
#include "tst_languagenamesdlg.moc"
