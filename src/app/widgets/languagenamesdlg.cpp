/*
 * Edits a table of languages, each with a long and a short file name, read from and written to one
 * file under the project folder. The file is read at the first show. From then on the table widget
 * itself is the working copy: adding, deleting and looking up a language all work on its rows, and
 * the two edit fields only feed it or mirror a row. Nothing reaches the file until saving collects
 * the rows and writes them; cancelling drops the changes.
 */
#include "app/widgets/languagenamesdlg.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

CLanguageNamesDlg::CLanguageNamesDlg(const QString &projectFolder, QWidget *parent)
    : QDialog(parent)
    , m_path(LanguageNames::FilePath(projectFolder))
{
    setWindowTitle(QStringLiteral("多国语言语种"));

    m_listLanguages = new QListWidget(this);
    m_listLanguages->setObjectName(QStringLiteral("1057"));
    m_listLanguages->addItems(LanguageNames::Languages());
    m_listNames = new QTreeWidget(this);
    m_listNames->setObjectName(QStringLiteral("1062"));
    m_listNames->setRootIsDecorated(false);
    m_listNames->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listNames->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listNames->setHeaderLabels({ QStringLiteral("语种"), QStringLiteral("长文件名(全称)"),
        QStringLiteral("短文件名(简称)") });
    m_listNames->setColumnWidth(0, 50);
    m_listNames->setColumnWidth(1, 150);
    m_listNames->setColumnWidth(2, 150);
    m_editLong = new QLineEdit(this);
    m_editLong->setObjectName(QStringLiteral("1058"));
    // The limit also applies to setText: a longer name read from the file is cut in the field but
    // stays whole in its table row.
    m_editLong->setMaxLength(127);
    m_editShort = new QLineEdit(this);
    m_editShort->setObjectName(QStringLiteral("1059"));
    m_editShort->setMaxLength(123);

    auto *buttonAdd = new QPushButton(QStringLiteral("添加"), this);
    buttonAdd->setObjectName(QStringLiteral("1060"));
    auto *buttonDelete = new QPushButton(QStringLiteral("删除"), this);
    buttonDelete->setObjectName(QStringLiteral("1061"));
    auto *buttonOk = new QPushButton(QStringLiteral("确定"), this);
    buttonOk->setObjectName(QStringLiteral("1056"));
    auto *buttonCancel = new QPushButton(QStringLiteral("取消"), this);
    buttonCancel->setObjectName(QStringLiteral("2"));
    // Enter is handled by keyPressEvent, not by a default button.
    for (QPushButton *button : { buttonAdd, buttonDelete, buttonOk, buttonCancel })
        button->setAutoDefault(false);

    auto *entry = new QGridLayout;
    entry->addWidget(new QLabel(QStringLiteral("语种:"), this), 0, 0);
    entry->addWidget(m_listLanguages, 1, 0, 3, 1);
    entry->addWidget(new QLabel(QStringLiteral("全名:"), this), 1, 1);
    entry->addWidget(m_editLong, 1, 2);
    entry->addWidget(new QLabel(QStringLiteral("简称:"), this), 2, 1);
    entry->addWidget(m_editShort, 2, 2);
    auto *entryButtons = new QHBoxLayout;
    entryButtons->addWidget(buttonAdd);
    entryButtons->addWidget(buttonDelete);
    entry->addLayout(entryButtons, 3, 2);
    auto *closeButtons = new QHBoxLayout;
    closeButtons->addStretch();
    closeButtons->addWidget(buttonOk);
    closeButtons->addWidget(buttonCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(entry);
    layout->addWidget(m_listNames);
    layout->addWidget(
        new QLabel(QStringLiteral("说明:如果是GBK编码，则只需要指定中英名称称即可"), this));
    layout->addLayout(closeButtons);

    connect(buttonAdd, &QPushButton::clicked, this, &CLanguageNamesDlg::OnAdd);
    connect(buttonDelete, &QPushButton::clicked, this, &CLanguageNamesDlg::OnDelete);
    connect(buttonOk, &QPushButton::clicked, this, &CLanguageNamesDlg::OnSave);
    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_listLanguages, &QListWidget::currentRowChanged, this,
        &CLanguageNamesDlg::OnLanguageChanged);
    // Selected after the connections, so OnLanguageChanged runs at once. The table is still empty
    // then and the fields stay blank; OnInitDialog calls it again once the rows are in.
    m_listLanguages->setCurrentRow(0);
}

void CLanguageNamesDlg::showEvent(QShowEvent *event)
{
    // A dialog hidden and shown again keeps its edited rows instead of reading the file over them.
    if (!m_loaded)
        OnInitDialog();
    QDialog::showEvent(event);
}

// Fills the table from the file. A failed read is reported and whatever rows it delivered are
// still added, so the dialog stays usable.
void CLanguageNamesDlg::OnInitDialog()
{
    // Set before the first message box: its event loop could deliver another show event, which
    // would otherwise load the rows twice.
    m_loaded = true;
    QList<LanguageName> rows;
    QStringList duplicates;
    QString error;
    if (!LanguageNames::Read(m_path, &rows, &duplicates, &error))
        Message(error, QStringLiteral("提示"), QMessageBox::Ok);
    for (const LanguageName &row : std::as_const(rows))
        AddRow(row.language, row.longName, row.shortName);
    for (const QString &language : std::as_const(duplicates))
        Message(QStringLiteral("%1文件名已定义，请先删除后再添加!").arg(language),
            QStringLiteral("提示"), QMessageBox::Ok);
    OnLanguageChanged();
}

// Keeps one row per language, ignoring case: with "English" in the table, "english" is refused
// with a message and false. An existing row is never overwritten; it has to be deleted first.
bool CLanguageNamesDlg::AddRow(
    const QString &language, const QString &longName, const QString &shortName)
{
    for (int i = 0; i < m_listNames->topLevelItemCount(); ++i) {
        if (m_listNames->topLevelItem(i)->text(0).compare(language, Qt::CaseInsensitive) == 0) {
            Message(QStringLiteral("%1文件名已定义，请先删除后再添加!").arg(language),
                QStringLiteral("提示"), QMessageBox::Ok);
            return false;
        }
    }
    // The constructor appends the item to the tree, which then owns it.
    new QTreeWidgetItem(m_listNames, { language, longName, shortName });
    return true;
}

// Only the long name is required; an empty short name is stored as it is.
void CLanguageNamesDlg::OnAdd()
{
    if (m_editLong->text().isEmpty()) {
        Message(QStringLiteral("全文件名不能为空!"), QStringLiteral("提示"), QMessageBox::Ok);
        return;
    }
    const QListWidgetItem *language = m_listLanguages->currentItem();
    if (language)
        AddRow(language->text(), m_editLong->text(), m_editShort->text());
}

void CLanguageNamesDlg::OnDelete()
{
    if (m_listNames->topLevelItemCount() == 0)
        return;
    if (Message(QStringLiteral("确定删除所选语言文件名定义?"), QStringLiteral("确定"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)
        != QMessageBox::Yes)
        return;
    // Runs from the last row up because taking a row shifts those below it: with rows 1 and 2
    // selected, 2 goes first and 1 keeps its index.
    for (int i = m_listNames->topLevelItemCount() - 1; i >= 0; --i) {
        if (m_listNames->topLevelItem(i)->isSelected())
            delete m_listNames->takeTopLevelItem(i);
    }
}

// Clears the fields first, so a language without a row shows blanks rather than the previous
// language's names.
void CLanguageNamesDlg::OnLanguageChanged()
{
    m_editLong->clear();
    m_editShort->clear();
    const QListWidgetItem *language = m_listLanguages->currentItem();
    if (!language)
        return;
    for (int i = 0; i < m_listNames->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = m_listNames->topLevelItem(i);
        if (row->text(0) == language->text()) {
            m_editLong->setText(row->text(1));
            m_editShort->setText(row->text(2));
            break;
        }
    }
}

QList<LanguageName> CLanguageNamesDlg::Rows() const
{
    QList<LanguageName> rows;
    for (int i = 0; i < m_listNames->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = m_listNames->topLevelItem(i);
        rows.append({ row->text(0), row->text(1), row->text(2) });
    }
    return rows;
}

// A failed write leaves the dialog open with its rows intact, so the author can try again; it
// closes as accepted only once the file is written.
bool CLanguageNamesDlg::OnSave()
{
    QString error;
    if (!LanguageNames::Write(m_path, Rows(), &error)) {
        Message(error, QCoreApplication::applicationName(), QMessageBox::Ok);
        return false;
    }
    accept();
    return true;
}

// Enter in either name field adds a row; reaching the dialog from elsewhere, it saves and closes.
// It is not passed to QDialog, while other keys are, so Escape still cancels.
void CLanguageNamesDlg::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QWidget *focus = focusWidget();
        if (focus == m_editLong || focus == m_editShort)
            OnAdd();
        else
            OnSave();
        return;
    }
    QDialog::keyPressEvent(event);
}

QMessageBox::StandardButton CLanguageNamesDlg::Message(
    const QString &text, const QString &caption, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(QMessageBox::Information, caption, text, buttons, this);
    // Language names and error texts are shown literally; the default format could take
    // markup-like characters in them for rich text.
    box.setTextFormat(Qt::PlainText);
    return QMessageBox::StandardButton(box.exec());
}
