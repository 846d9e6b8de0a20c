/*
 * Lets the author edit key bindings in a three-column list and saves them to the key binding file.
 * setRows builds m_rows from the given bindings followed by the offered commands that lack one,
 * and FillList shows those rows. On apply, WriteKeyBindings pairs list row i with m_rows[i], reads
 * the key and modifier cells back, writes the file and then replaces g_keyBindings. m_bindingRows
 * marks where the bindings end and the added commands begin.
 */
#include "app/widgets/propkeybindpage.h"

#include "app/appstate.h"
#include "base/runlog.h"
#include "ui/widgets/editlistctrl.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

CPropKeyBind::CPropKeyBind(const QList<BindableCommand> &offered, QWidget *parent)
    : CPropertyPage(QStringLiteral("快捷键"), parent)
    , m_offered(offered)
{
    setObjectName(QStringLiteral("CPropKeyBind"));
    auto *title = new QLabel(QStringLiteral("绑定快捷键"), this);
    m_restore = new QPushButton(QStringLiteral("恢复到默认按键"), this);
    m_restore->setObjectName(QStringLiteral("button1191"));
    m_list = new CEditListCtrl(1187, this);
    m_list->setObjectName(QStringLiteral("list1187"));
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setShowGrid(true);
    connect(m_restore, &QPushButton::clicked, this, &CPropKeyBind::OnRestoreDefaults);

    auto *band = new QHBoxLayout;
    band->addWidget(title);
    band->addStretch(1);
    band->addWidget(m_restore);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(band);
    layout->addWidget(m_list, 1);
}

QString CPropKeyBind::GetKeyName(quint16 vk)
{
    // The leading :: picks the global function; without it this method would call itself forever.
    return ::GetKeyName(vk);
}

// Column 1 offers 47 keys: A to Z, 1 to 9 and F1 to F12. Column 2 offers the modifiers, with "无"
// for none, and column 0 gets no choices because it is read-only. WriteKeyBindings passes the
// chosen text to ParseKeyName, so a new choice must be one that function can read.
void CPropKeyBind::GetComboItems(int column, QStringList &choices)
{
    if (column == 1) {
        for (char c = 'A'; c <= 'Z'; ++c)
            choices << QString(QChar(c));
        for (char c = '1'; c <= '9'; ++c)
            choices << QString(QChar(c));
        for (int f = 1; f <= 12; ++f)
            choices << QStringLiteral("F%1").arg(f);
    } else if (column == 2) {
        choices << QStringLiteral("无") << QStringLiteral("Shift") << QStringLiteral("Ctrl")
                << QStringLiteral("Alt");
    }
}

void CPropKeyBind::OnInitDialog()
{
    // The column order must match the texts in FillList and the cell numbers 1 and 2 in
    // WriteKeyBindings. The command name in column 0 is never read back.
    m_list->SetColumns(
        { QStringLiteral("命令"), QStringLiteral("快捷键"), QStringLiteral("辅助键") },
        { 200, 100, 100 });
    m_list->SetReadOnlyColumn(0, true);
    m_list->SetComboColumn(1, true);
    m_list->SetComboColumn(2, true);
    m_list->SetComboItemsProvider(&CPropKeyBind::GetComboItems);
    setRows(g_keyBindings);
    FillList();
}

void CPropKeyBind::setRows(const QList<KeyBinding> &bindings)
{
    m_rows = bindings;
    m_bindingRows = int(bindings.size());
    for (const BindableCommand &command : std::as_const(m_offered)) {
        // Only a binding with wParam 0 counts as the offered command's own. If the same command is
        // bound with another wParam, it still gets a separate row without a key.
        const bool bound = std::any_of(bindings.cbegin(), bindings.cend(),
            [&](const KeyBinding &b) { return b.wParam == 0 && b.nCommand == command.id; });
        if (!bound)
            m_rows.append(KeyBinding { 0, 0, command.id, 0, command.name });
    }
}

int CPropKeyBind::FillList()
{
    QStandardItemModel *model = m_list->ItemModel();
    // Removes the old rows but keeps the columns and their headers, which clearing the whole model
    // would drop.
    model->setRowCount(0);
    for (const KeyBinding &b : std::as_const(m_rows)) {
        QList<QStandardItem *> row;
        for (const QString &text : { b.szName, GetKeyName(b.wKey), GetKeyName(b.wModifier) })
            row << new QStandardItem(text);
        model->appendRow(row);
    }
    return int(m_rows.size());
}

// Returns the number of bindings written, or 0 after a failed write, which OnApply reports as a
// refusal. g_keyBindings and the modified mark change only after the write succeeds, so a failure
// leaves the old bindings in force and the next apply tries again.
int CPropKeyBind::WriteKeyBindings()
{
    QList<KeyBinding> bindings;
    for (int i = 0; i < m_rows.size() && i < m_list->GetItemCount(); ++i) {
        // The copy keeps the command and its parameter from the row; only the key, the modifier
        // and the bounded name are replaced. With 30 existing bindings, row 29 is kept even
        // without a key, while row 30 is an offered command and is skipped unless it has one.
        KeyBinding b = m_rows.at(i);
        b.wModifier = ParseKeyName(m_list->GetItemText(i, 2));
        b.wKey = ParseKeyName(m_list->GetItemText(i, 1));
        // An offered command joins the bindings only with a key.
        if (i >= m_bindingRows && b.wKey == 0)
            continue;
        // Memory keeps the name the file keeps.
        b.szName = BoundedKeyBindingName(b.szName);
        bindings.append(b);
    }
    QString error;
    const int written = WriteKeyBindingFile(KeyBindingFilePath(), bindings, &error);
    if (written != bindings.size() || !error.isEmpty()) {
        // The reason goes to the run log; the box says what the author
        // needs to know.
        WriteMonthlyLog(QStringLiteral("写入文件失败: %1").arg(error));
        ShowMessage(QStringLiteral("写入文件失败"));
        return 0;
    }
    g_keyBindings = bindings;
    setRows(bindings);
    m_list->SetModified(false);
    return written;
}

void CPropKeyBind::OnRestoreDefaults()
{
    // The defaults act at once, whatever closes the sheet; the file is
    // written only when a cell is edited and the sheet applies, so without
    // an edit the next start loads the file as it was.
    g_keyBindings.clear();
    LoadDefaultKeyBindings();
    // Rebuilds m_rows before FillList, which draws from it, so offered commands without a default
    // key also appear again.
    setRows(g_keyBindings);
    FillList();
}

void CPropKeyBind::keyPressEvent(QKeyEvent *event)
{
    // Enter confirms the key chosen in a cell; it must not go on to close
    // the sheet.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting the event and not calling the base class keeps Qt from passing the key on to
        // the parent widget.
        event->accept();
        return;
    }
    CPropertyPage::keyPressEvent(event);
}

bool CPropKeyBind::OnApply()
{
    // An unedited list succeeds without touching the file.
    if (!IsInitialised() || !m_list->IsModified())
        return true;
    return WriteKeyBindings() != 0;
}
