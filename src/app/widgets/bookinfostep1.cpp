/*
 * Builds the wizard page on which the author describes a book, and moves the values between its
 * controls and the record in the shared wizard buffer. Most edits lead to a fresh check of the
 * page, which shows the first problem found and tells the wizard whether it may go on. The record
 * is filled from the controls only when the page is left with valid input, except that ticking the
 * no-publisher box and opening an existing project change it at once. Opening a project replaces
 * the record and then shows it again. List positions are themselves the stored values for many
 * fields, so the order of the list entries is part of the record's meaning.
 */
#include "app/widgets/bookinfostep1.h"

#include "app/widgets/booksheet.h"
#include "platform/programfolder.h"
#include "project/projectcreator.h"
#include "project/projectfile.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
constexpr int kMaxAboutChars = 1011;
// What "不用设置" stores in place of a publisher and an ISBN.
const QString kNoPublisherText = QStringLiteral("没有出版社信息");
// ShowRecord recognises a book without publication data by comparing both texts exactly, so
// rewording either one would leave the box unticked for records stored earlier.
const QString kNoIsbnText = QStringLiteral("无ISBN");
} // namespace

using namespace BookWizardControls;

// The buffer is only borrowed: it is used without a null test from here on and has to outlive the
// page. The controls are created first, then laid out and connected, and filled last.
CBookInfoStep1::CBookInfoStep1(BookWizardBuffer *buffer, QWidget *parent)
    : QWizardPage(parent)
    , m_buffer(buffer)
{
    setTitle(QStringLiteral("设置书本信息(1)"));
    // Must be settled before OnInitDialog, which looks for the book options in this folder.
    if (m_buffer->programFolder.isEmpty())
        m_buffer->programFolder = GetProgramFolder();

    m_editName = new QLineEdit(this);
    m_editName->setObjectName(QStringLiteral("1063"));
    m_editTitle = new QLineEdit(this);
    m_editTitle->setObjectName(QStringLiteral("1064"));
    m_editTitle->setMaxLength(127);
    auto *buttonDefault = new QPushButton(QStringLiteral("默认"), this);
    buttonDefault->setObjectName(QStringLiteral("1081"));
    m_editPublisher = new QLineEdit(this);
    m_editPublisher->setObjectName(QStringLiteral("1065"));
    m_editPublisher->setMaxLength(255);
    m_comboEdition = List(this, 1066);
    m_comboEdition->setEditable(true);
    m_editPrintRun = NumberEdit(this, 1067);
    m_editIsbn = new QLineEdit(this);
    m_editIsbn->setObjectName(QStringLiteral("1068"));
    m_editIsbn->setMaxLength(31);
    m_checkNoPublisher = new QCheckBox(QStringLiteral("不用设置"), this);
    m_checkNoPublisher->setObjectName(QStringLiteral("1084"));
    m_editAbout = new QPlainTextEdit(this);
    m_editAbout->setObjectName(QStringLiteral("1080"));
    m_editTotalPages = NumberEdit(this, 1069);
    m_editBodyStart = NumberEdit(this, 1070);
    m_editPagesBeforeZero = NumberEdit(this, 1071);
    m_radioLeft = new QRadioButton(QStringLiteral("在左边"), this);
    m_radioLeft->setObjectName(QStringLiteral("1072"));
    m_radioRight = new QRadioButton(QStringLiteral("在右边"), this);
    m_radioRight->setObjectName(QStringLiteral("1074"));
    auto *sides = new QButtonGroup(this);
    sides->addButton(m_radioLeft);
    sides->addButton(m_radioRight);
    m_editScript = new QLineEdit(this);
    m_editScript->setObjectName(QStringLiteral("1028"));
    m_editScript->setReadOnly(true);
    auto *buttonScript = new QPushButton(QStringLiteral("指定"), this);
    buttonScript->setObjectName(QStringLiteral("1073"));

    m_comboLanguage1 = List(this, 1075, { QStringLiteral("英语(\"_e\")") });
    m_comboLanguage2 = List(this, 1076, { QStringLiteral("中文(\"_c\")") });
    // The order is tied to the UK, US, CH tables in ShowRecord and WriteRecord, where position 0
    // stands for no pronunciation. A new entry has to be added in all three places.
    m_comboPronunciation = List(this, 1086,
        { QStringLiteral("无"), QStringLiteral("英式(uk)"), QStringLiteral("美式(us)"),
            QStringLiteral("中文(ch)") });
    m_comboVolume = List(this, 1085,
        { QStringLiteral("未分册"), QStringLiteral("上册"), QStringLiteral("下册"),
            QStringLiteral("全册") });
    m_comboGrade = List(this, 1077);
    m_comboCourse = List(this, 1078);
    m_comboShowText = List(this, 1079, { QStringLiteral("是"), QStringLiteral("否") });
    m_comboBookType = List(this, 1087);
    m_comboTrainingType = List(this, 1088);
    m_comboPublisher = List(this, 1089);
    // ProjectKind reads position 1 as the learning computer and anything else as the point-read
    // machine, so these two entries must not change places.
    m_comboDevice
        = List(this, 1017, { QStringLiteral("点读机(v5.0)"), QStringLiteral("学习电脑(v4.0)") });
    m_comboOpened = List(this, 1082);
    auto *buttonOpen = new QPushButton(QStringLiteral("打开"), this);
    buttonOpen->setObjectName(QStringLiteral("1083"));
    m_labelProblem = new QLabel(this);
    m_labelProblem->setObjectName(QStringLiteral("problem"));
    m_labelProblem->setStyleSheet(QStringLiteral("color: red"));

    // Layout: names, publisher, pages and script on the left; options and
    // the about text on the right.
    auto *names = new QGridLayout;
    int row = 0;
    names->addWidget(new QLabel(QStringLiteral("输入要创建的工程名(书名): "), this), row, 0);
    names->addWidget(m_editName, row++, 1, 1, 2);
    names->addWidget(new QLabel(QStringLiteral("书名(保存到生成的数据中):"), this), row, 0);
    names->addWidget(m_editTitle, row, 1);
    names->addWidget(buttonDefault, row++, 2);

    auto *publisherBox = new QGroupBox(QStringLiteral("出版信息"), this);
    auto *publisher = new QGridLayout(publisherBox);
    publisher->addWidget(new QLabel(QStringLiteral("出版社名:"), this), 0, 0);
    publisher->addWidget(m_editPublisher, 0, 1, 1, 3);
    publisher->addWidget(new QLabel(QStringLiteral("版本：第"), this), 1, 0);
    publisher->addWidget(m_comboEdition, 1, 1);
    publisher->addWidget(new QLabel(QStringLiteral("印刷次数:"), this), 1, 2);
    publisher->addWidget(m_editPrintRun, 1, 3);
    publisher->addWidget(new QLabel(QStringLiteral("ISBN:"), this), 2, 0);
    publisher->addWidget(m_editIsbn, 2, 1, 1, 2);
    publisher->addWidget(m_checkNoPublisher, 2, 3);

    auto *pagesBox = new QGroupBox(QStringLiteral("页码"), this);
    auto *pages = new QGridLayout(pagesBox);
    pages->addWidget(new QLabel(QStringLiteral("书本总页数："), this), 0, 0);
    pages->addWidget(m_editTotalPages, 0, 1);
    pages->addWidget(new QLabel(QStringLiteral("正文开始页："), this), 0, 2);
    pages->addWidget(m_editBodyStart, 0, 3);
    pages->addWidget(new QLabel(QStringLiteral("0页之前共"), this), 1, 0);
    pages->addWidget(m_editPagesBeforeZero, 1, 1);
    pages->addWidget(new QLabel(QStringLiteral("脚本创意开始页:"), this), 1, 2);
    auto *sideRow = new QHBoxLayout;
    sideRow->addWidget(m_radioLeft);
    sideRow->addWidget(m_radioRight);
    pages->addLayout(sideRow, 1, 3);
    pages->addWidget(new QLabel(QStringLiteral("解析脚本:"), this), 2, 0);
    pages->addWidget(m_editScript, 2, 1, 1, 2);
    pages->addWidget(buttonScript, 2, 3);

    auto *optionsBox = new QGroupBox(QStringLiteral("书本选项"), this);
    auto *options = new QGridLayout(optionsBox);
    const QList<QPair<QString, QComboBox *>> optionRows {
        { QStringLiteral("第一语言："), m_comboLanguage1 },
        { QStringLiteral("第二语言："), m_comboLanguage2 },
        { QStringLiteral("书本发音:"), m_comboPronunciation },
        { QStringLiteral("学期:"), m_comboVolume },
        { QStringLiteral("年级："), m_comboGrade },
        { QStringLiteral("课程："), m_comboCourse },
        { QStringLiteral("是否显示文本："), m_comboShowText },
        { QStringLiteral("书本类型:"), m_comboBookType },
        { QStringLiteral("培训类别:"), m_comboTrainingType },
        { QStringLiteral("出版社:"), m_comboPublisher },
        { QStringLiteral("适用于:"), m_comboDevice },
    };
    // The position in the list above is also the grid row, so options are reordered there.
    for (int i = 0; i < optionRows.size(); ++i) {
        options->addWidget(new QLabel(optionRows[i].first, this), i, 0);
        options->addWidget(optionRows[i].second, i, 1);
    }

    auto *aboutBox = new QGroupBox(QStringLiteral("关于书本"), this);
    auto *about = new QVBoxLayout(aboutBox);
    about->addWidget(m_editAbout);

    auto *openBox = new QGroupBox(QStringLiteral("打开旧的书本工程"), this);
    auto *open = new QHBoxLayout(openBox);
    open->addWidget(m_comboOpened, 1);
    open->addWidget(buttonOpen);

    auto *left = new QVBoxLayout;
    left->addLayout(names);
    left->addWidget(publisherBox);
    left->addWidget(pagesBox);
    left->addWidget(openBox);
    auto *right = new QVBoxLayout;
    right->addWidget(optionsBox);
    right->addWidget(aboutBox, 1);
    auto *columns = new QHBoxLayout;
    columns->addLayout(left, 3);
    columns->addLayout(right, 2);
    auto *page = new QVBoxLayout(this);
    page->addLayout(columns);
    page->addWidget(m_labelProblem);

    // The link runs one way: typing a name overwrites the title, even one entered by hand, while
    // editing the title leaves the name alone.
    connect(m_editName, &QLineEdit::textChanged, m_editTitle, &QLineEdit::setText);
    // The body start page is absent because Validate does not look at it, and the script path
    // because SetScriptPath checks again by itself.
    for (QLineEdit *edit : { m_editName, m_editTitle, m_editPublisher, m_editPrintRun, m_editIsbn,
             m_editTotalPages, m_editPagesBeforeZero })
        connect(edit, &QLineEdit::textChanged, this, &CBookInfoStep1::Revalidate);
    connect(m_editAbout, &QPlainTextEdit::textChanged, this, [this] {
        // The record holds at most 1011 characters of it.
        const QString text = m_editAbout->toPlainText();
        if (text.size() > kMaxAboutChars) {
            // Setting the text emits textChanged again and re-enters this handler. The nested call
            // finds exactly 1011 characters, which is not over the limit, so the recursion ends
            // after one level.
            m_editAbout->setPlainText(text.left(kMaxAboutChars));
            // Replacing the whole text puts the cursor at the start; moving it to the end lets the
            // author go on typing there.
            m_editAbout->moveCursor(QTextCursor::End);
        }
        Revalidate();
    });
    connect(m_comboEdition, &QComboBox::currentTextChanged, this, &CBookInfoStep1::Revalidate);
    // The device list belongs here because the kind of project takes part in the test for an
    // existing book.
    for (QComboBox *combo : { m_comboLanguage1, m_comboLanguage2, m_comboGrade, m_comboCourse,
             m_comboShowText, m_comboDevice })
        connect(combo, &QComboBox::currentIndexChanged, this, &CBookInfoStep1::Revalidate);
    connect(
        m_comboBookType, &QComboBox::currentIndexChanged, this, &CBookInfoStep1::OnBookTypeChanged);
    // The toggled signal comes only when the state really changes, so setting the box to the state
    // it already has does not run OnNoPublisher.
    connect(m_checkNoPublisher, &QCheckBox::toggled, this, &CBookInfoStep1::OnNoPublisher);
    connect(buttonDefault, &QPushButton::clicked, this,
        [this] { m_editTitle->setText(QStringLiteral("Pictavo2013生成的书本")); });
    connect(buttonScript, &QPushButton::clicked, this, &CBookInfoStep1::OnChooseScript);
    connect(buttonOpen, &QPushButton::clicked, this, &CBookInfoStep1::OnOpen);

    // Runs after the connections on purpose: the default name set in there reaches the title field
    // through the textChanged link.
    OnInitDialog();
}

// Fills the lists and defaults, then either shows the record the buffer brings along or selects
// the first entries. The lists must be filled before ShowRecord can select positions in them.
void CBookInfoStep1::OnInitDialog()
{
    m_editName->setText(QStringLiteral("NewBook"));
    // Entry 0 is edition 1, so a list position is always the edition minus one; ShowRecord relies
    // on this.
    for (int edition = 1; edition <= 99; ++edition)
        m_comboEdition->addItem(QString::number(edition));
    m_editBodyStart->setText(QStringLiteral("1"));
    m_editPrintRun->setText(QStringLiteral("1"));
    m_editPagesBeforeZero->setText(QStringLiteral("0"));
    m_buffer->info.nState = 0;

    m_options = BookOptions::Load(BookOptions::PathIn(m_buffer->programFolder));
    m_comboGrade->addItems(m_options.grades);
    m_comboCourse->addItems(m_options.courses);
    m_comboBookType->addItems(m_options.bookTypes);
    m_comboTrainingType->addItems(m_options.trainingTypes);
    m_comboPublisher->addItems(m_options.publishers);
    // Only the initial state: any later change of the book type decides it anew in
    // OnBookTypeChanged.
    m_comboPublisher->setEnabled(!m_options.fromFile);

    if (m_buffer->nWizardFlags & BookWizardBuffer::kLoadRecord) {
        ShowRecord(true, false);
    } else {
        m_radioLeft->setChecked(true);
        // The publisher list is not among those reset here.
        for (QComboBox *combo : { m_comboEdition, m_comboLanguage1, m_comboLanguage2, m_comboCourse,
                 m_comboGrade, m_comboShowText, m_comboVolume, m_comboTrainingType, m_comboBookType,
                 m_comboDevice, m_comboPronunciation })
            Select(combo, 0);
    }
    Revalidate();
}

// Copies the record into the controls. With wholeRecord false it stops before volume,
// pronunciation, book type, training type, publisher list and device, which keep what the page
// shows. With oldRecord true the first-page flag is read by the stricter rule of converted
// projects.
void CBookInfoStep1::ShowRecord(bool wholeRecord, bool oldRecord)
{
    const BookInfo &info = m_buffer->info;
    // Untick first: the fields then show the record's own values.
    m_checkNoPublisher->setChecked(false);
    // The name has to be set before the title, because a change of name copies itself into the
    // title field and would overwrite the record's own title.
    m_editName->setText(info.projectName());
    m_editTitle->setText(info.title());
    m_editPublisher->setText(info.publisher());
    // The list ends at 99, so edition 5 selects position 4, while edition 120 is written into the
    // editable field as text.
    if (info.nEdition > 99)
        m_comboEdition->setEditText(QString::number(info.nEdition));
    else
        Select(m_comboEdition, info.nEdition - 1);
    // A book without publication data keeps -1 as its print run; the author
    // sees an empty field rather than the number.
    m_editPrintRun->setText(info.nPrintRun < 0 ? QString() : QString::number(info.nPrintRun));
    m_editIsbn->setText(info.isbn());
    m_editTotalPages->setText(QString::number(info.nTotalPages));
    m_editBodyStart->setText(QString::number(info.nBodyStartPage));
    m_editPagesBeforeZero->setText(QString::number(info.nPagesBeforeZero));
    // For an old record only the value 1 means left; otherwise any value but 0 does. A stored 2
    // thus selects the right side for an old record and the left side for a new one.
    const bool left = oldRecord ? info.bFirstPageLeft == 1 : info.bFirstPageLeft != 0;
    (left ? m_radioLeft : m_radioRight)->setChecked(true);
    m_editScript->setText(info.scriptPath());
    Select(m_comboLanguage1, info.nLanguage1);
    Select(m_comboLanguage2, info.nLanguage2);
    Select(m_comboCourse, info.nCourse);
    Select(m_comboGrade, info.nGrade);
    Select(m_comboShowText, info.nShowText);
    m_editAbout->setPlainText(info.about());
    // The record's mark of "不用设置" ticks the box, which empties and
    // disables the four fields.
    m_checkNoPublisher->setChecked(
        info.publisher() == kNoPublisherText && info.isbn() == kNoIsbnText);
    if (!wholeRecord)
        return;
    Select(m_comboVolume, info.nVolume);
    const QString pronunciation = info.pronunciation().toUpper();
    const int spoken
        = QStringList { QStringLiteral("UK"), QStringLiteral("US"), QStringLiteral("CH") }.indexOf(
            pronunciation);
    // A code that is not found gives -1 and so position 0, the entry for none; "us" is raised to
    // "US", found at 1, and selects position 2.
    m_comboPronunciation->setCurrentIndex(spoken + 1);
    Select(m_comboBookType, info.nBookType);
    Select(m_comboTrainingType, info.nTrainingType);
    Select(m_comboPublisher, info.nPublisherIndex);
    // Set directly because no change signal comes when the book type was already at the wanted
    // position, and OnBookTypeChanged would then not run.
    m_comboPublisher->setEnabled(m_comboBookType->currentIndex() == 3);
    // The reverse of ProjectKind, except that every device other than the point-read machine shows
    // as the learning computer.
    m_comboDevice->setCurrentIndex(info.nDevice != kProjectPointReadMachine ? 1 : 0);
}

// A list without a selection (-1) also counts as the point-read machine.
int CBookInfoStep1::ProjectKind() const
{
    return m_comboDevice->currentIndex() == 1 ? kProjectLearningComputer : kProjectPointReadMachine;
}

// Reports the first problem in a fixed order, from missing input through unusable names to texts
// the record can't hold. The search for an existing project comes last and only for a new one, so
// it runs with a name that has passed the file name check. It changes neither the controls nor the
// buffer and may be called at will. An empty or non-numeric page count converts to 0 and is
// refused like a typed 0.
bool CBookInfoStep1::Validate(QString *reason) const
{
    QString problem;
    const QString name = m_editName->text();
    const QString title = m_editTitle->text();
    QString nameProblem;
    if (title.isEmpty())
        problem = QStringLiteral("请输入书名");
    else if (m_editPublisher->text().isEmpty() && !m_checkNoPublisher->isChecked())
        problem = QStringLiteral("请输入出版社名，或者选中\"不用设置\"");
    else if (m_editTotalPages->text().toInt() <= 0)
        // A book of no pages has no page to touch: generating it would make
        // a book without any of the outlines drawn.
        problem = QStringLiteral("请输入书本总页数(大于0)");
    else if (m_comboLanguage1->currentIndex() < 0 || m_comboLanguage2->currentIndex() < 0
        || m_comboGrade->currentIndex() < 0 || m_comboCourse->currentIndex() < 0
        || m_comboShowText->currentIndex() < 0)
        problem = QStringLiteral("请选择语言、年级、课程和是否显示文本");
    else if (!ProjectCreator::CheckFileName(name, &nameProblem))
        problem = QStringLiteral("工程名不可用:%1").arg(nameProblem);
    else if (!ProjectCreator::CheckFileName(title, &nameProblem))
        problem = QStringLiteral("书名不可用:%1").arg(nameProblem);
    else if (const QString field = FieldProblem(); !field.isEmpty())
        problem = field;
    else if ((m_buffer->nWizardFlags & BookWizardBuffer::kNewProject)
        && ProjectCreator::ProjectExists(m_buffer->programFolder, name, ProjectKind()))
        problem = QStringLiteral("书本已存在，请另起一个名字");
    // Written on success too, as an empty string, which is how Revalidate clears the message
    // label.
    if (reason)
        *reason = problem;
    return problem.isEmpty();
}

// Asks the record class about each text and returns the first objection, or an empty string.
// WriteRecord depends on this, since it stores the texts without testing them again.
QString CBookInfoStep1::FieldProblem() const
{
    using Field = BookInfo::Field;
    QList<QPair<Field, QString>> texts {
        { Field::ProjectName, m_editName->text() },
        { Field::Title, m_editTitle->text() },
        { Field::ScriptPath, m_editScript->text() },
        { Field::About, m_editAbout->toPlainText() },
    };
    // With the box ticked the two fields are empty and WriteRecord does not read them, so there is
    // nothing to test.
    if (!m_checkNoPublisher->isChecked())
        texts += { { Field::Publisher, m_editPublisher->text() },
            { Field::Isbn, m_editIsbn->text() } };
    for (const auto &[field, text] : texts) {
        const QString why = BookInfo::WhyNotStored(field, text);
        if (!why.isEmpty())
            return why;
    }
    return QString();
}

// The wizard asks this to decide whether its Next or Finish button is enabled; the reason is not
// needed here.
bool CBookInfoStep1::isComplete() const
{
    return Validate();
}

// Validates once for the label, and the signal then makes the wizard ask isComplete, which
// validates again. Work added to Validate is therefore paid for about twice on each keystroke.
void CBookInfoStep1::Revalidate()
{
    QString reason;
    Validate(&reason);
    m_labelProblem->setText(reason);
    emit completeChanged();
}

// Checks once more because a project of the same name may have appeared on disk since the last
// edit. Returning false keeps the wizard on this page, with the record not yet written.
bool CBookInfoStep1::validatePage()
{
    QString reason;
    if (!Validate(&reason)) {
        QMessageBox::information(this, QStringLiteral("提示"), reason);
        return false;
    }
    WriteRecord();
    return true;
}

// Moves the controls into the record and must run only after Validate has passed, as validatePage
// ensures. Fields the page does not show keep their values.
void CBookInfoStep1::WriteRecord()
{
    BookInfo &info = m_buffer->info;
    // Validate has made sure that every text fits its field whole.
    info.setTitle(m_editTitle->text());
    info.setProjectName(m_editName->text());
    info.setScriptPath(m_editScript->text());
    // With the box ticked, OnNoPublisher has already put its marks and the two -1 values into the
    // record, and reading the emptied fields here would wipe them out.
    if (!m_checkNoPublisher->isChecked()) {
        info.setPublisher(m_editPublisher->text());
        info.setIsbn(m_editIsbn->text());
        info.nEdition = qint16(m_comboEdition->currentText().toInt());
        // An empty field (a print run of -1 shown) keeps what is stored.
        if (!m_editPrintRun->text().isEmpty())
            info.nPrintRun = qint16(m_editPrintRun->text().toInt());
    }
    info.nTotalPages = m_editTotalPages->text().toInt();
    info.nBodyStartPage = qint16(m_editBodyStart->text().toInt());
    info.nPagesBeforeZero = qint16(m_editPagesBeforeZero->text().toInt());
    info.bFirstPageLeft = m_radioLeft->isChecked() ? 1 : 0;
    info.nLanguage1 = qint16(m_comboLanguage1->currentIndex());
    info.nLanguage2 = qint16(m_comboLanguage2->currentIndex());
    info.nGrade = qint16(m_comboGrade->currentIndex());
    info.nCourse = qint16(m_comboCourse->currentIndex());
    info.nShowText = qint16(m_comboShowText->currentIndex());
    // The target is unsigned: without the lower bound, a list with no selection (-1) would be
    // stored as 255. The signed fields around it keep the -1.
    info.nVolume = quint8(qMax(0, m_comboVolume->currentIndex()));
    info.nBookType = qint16(m_comboBookType->currentIndex());
    info.nTrainingType = qint16(m_comboTrainingType->currentIndex());
    info.nPublisherIndex = qint16(m_comboPublisher->currentIndex());
    info.setAbout(m_editAbout->toPlainText());
    static const char *const spoken[] = { nullptr, "UK", "US", "CH" };
    const int pronunciation = m_comboPronunciation->currentIndex();
    // The range matches the table, so position 2 gives "US", and the null entry at 0 is never
    // turned into a string.
    if (pronunciation >= 1 && pronunciation <= 3)
        info.setPronunciation(QString::fromLatin1(spoken[pronunciation]));
    info.nDevice = qint16(ProjectKind());
}

// Ticking writes the marks for missing publication data straight into the record, without waiting
// for the page to be left, and empties the four fields. Unticking only makes the fields usable
// again; the record gets their contents in WriteRecord.
void CBookInfoStep1::OnNoPublisher(bool ticked)
{
    if (ticked) {
        BookInfo &info = m_buffer->info;
        info.setIsbn(kNoIsbnText);
        info.nEdition = -1;
        info.nPrintRun = -1;
        info.setPublisher(kNoPublisherText);
        // Emptying the publisher starts a check at once. It raises no complaint, because the box
        // is already ticked when this handler runs.
        m_editPublisher->clear();
        m_editIsbn->clear();
        m_comboEdition->setCurrentIndex(-1);
        m_comboEdition->setEditText(QString());
        m_editPrintRun->clear();
    } else if (m_editPrintRun->text().isEmpty()) {
        // Ticking had emptied the field, and WriteRecord skips an empty print run, so without a
        // number here the -1 would stay in the record.
        m_editPrintRun->setText(QStringLiteral("1"));
    }
    // The element type is spelled out because line edits and combo boxes have different pointer
    // types, from which no common list type can be deduced.
    for (QWidget *control : std::initializer_list<QWidget *> {
             m_editPublisher, m_comboEdition, m_editIsbn, m_editPrintRun })
        control->setEnabled(!ticked);
    Revalidate();
}

void CBookInfoStep1::OnBookTypeChanged(int index)
{
    // The publisher list applies to the fourth book type only; ShowRecord repeats the same test.
    m_comboPublisher->setEnabled(index == 3);
}

void CBookInfoStep1::OnChooseScript()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QString(), QString(), QStringLiteral("指定解析脚本(*.script *.xls *.xlsx)"));
    // A cancelled dialog returns an empty path, and the script chosen before stays.
    if (!path.isEmpty())
        SetScriptPath(path);
}

// Tests the path before showing it, so a refused one leaves the field as it was and returns false
// after a message. An accepted path enters the record only when the page is left.
bool CBookInfoStep1::SetScriptPath(const QString &path)
{
    const QString why = BookInfo::WhyNotStored(BookInfo::Field::ScriptPath, path);
    if (!why.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("提示"),
            QStringLiteral("无法指定解析脚本:%1\n书本信息没有改变。").arg(why));
        return false;
    }
    m_editScript->setText(path);
    Revalidate();
    return true;
}

void CBookInfoStep1::OnOpen()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QString(), QString(), QStringLiteral("旧书本工程(*.myprj);;新书本工程(*.uvprj)"));
    if (!path.isEmpty())
        LoadProjectFile(path);
}

// Reads a project file into the buffer and shows it on the page. The suffix selects the reader: an
// old project is converted to the current record, a new one is taken over as it is, and any other
// suffix returns false without a message. A failed read or conversion returns false before the
// page and the wizard flags are touched.
bool CBookInfoStep1::LoadProjectFile(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    const ProjectFile project(path);
    QString error;
    bool oldRecord = false;
    if (suffix == u"myprj") {
        OldBookInfo old;
        if (!project.ReadOldBookInfo(&old, &error)) {
            QMessageBox::information(
                this, QStringLiteral("提示"), QStringLiteral("获取书本信息失败\n%1").arg(path));
            return false;
        }
        // The conversion also receives the folder of the project file, and its own error text is
        // shown below the path when it fails.
        if (!ConvertOldBookInfo(old, &m_buffer->info, QFileInfo(path).absolutePath(),
                OldBookConversion::Wizard, &error)) {
            QMessageBox::information(this, QStringLiteral("提示"),
                QStringLiteral("获取书本信息失败\n%1\n%2").arg(path, error));
            return false;
        }
        // Remembered for ShowRecord, which reads the first-page flag of a converted record
        // differently.
        oldRecord = true;
    } else if (suffix == u"uvprj") {
        // Read into a local record first, so a failed read leaves the one in the buffer untouched.
        BookInfo info;
        if (!project.ReadNewBookInfo(&info, &error)) {
            QMessageBox::information(this, QStringLiteral("提示"),
                QStringLiteral("打开新的书本工程失败\n%1").arg(error));
            return false;
        }
        m_buffer->info = info;
        // Starts from state 0, as OnInitDialog does, whatever the file had stored.
        m_buffer->info.nState = 0;
    } else {
        return false;
    }
    // The list holds only the project opened last; it shows the path and is not a history.
    m_comboOpened->clear();
    m_comboOpened->addItem(path);
    // The record now belongs to an existing project: no name check applies.
    m_buffer->nWizardFlags = BookWizardBuffer::kLoadRecord;
    // The flags are assigned, not combined, so the request for a new project is already gone when
    // the fields change and Validate no longer objects that the book exists.
    ShowRecord(false, oldRecord);
    // Needed even after the fields were set, since a control given the value it already holds
    // sends no signal.
    Revalidate();
    return true;
}
