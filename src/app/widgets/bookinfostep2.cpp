/*
 * Builds the second page of the book wizard and carries its values between the controls and the
 * shared BookWizardBuffer record. The constructor creates the controls with default texts, and
 * initializePage later either overwrites many of them from the record or picks default list
 * entries, depending on kLoadRecord. While the author types, changes to the required number fields
 * make the wizard ask isComplete again. The record is written only in validatePage, after its
 * checks have passed, so until then the entries live in the controls alone.
 */
#include "app/widgets/bookinfostep2.h"

#include "app/widgets/booksheet.h"
#include "base/helpers.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

namespace {
// toInt gives 0 for empty or unfinished text such as "-". An empty height therefore fails the test
// against 0 in Validate, while an empty data version counts as version 0 and passes.
int number(const QLineEdit *edit)
{
    return edit->text().toInt();
}

// First code of each algorithm's range of ten; 默认 is 0.
constexpr int kAlgorithmBase[] = { 0, 2, 12, 22 };
} // namespace

using namespace BookWizardControls;

// The texts given to the number fields here are the defaults of a new record, because
// initializePage sets no number field unless kLoadRecord is set. The pinyin list is left empty
// here and filled there.
CBookInfoStep2::CBookInfoStep2(BookWizardBuffer *buffer, QWidget *parent)
    : QWizardPage(parent)
    , m_buffer(buffer)
{
    setTitle(QStringLiteral("设置书本信息(2)"));

    m_editDataVersion = NumberEdit(this, 1090, QStringLiteral("130"));
    m_comboEncoding = List(this, 1091, { QStringLiteral("0:GBK"), QStringLiteral("0xFF:Unicode") });
    m_editCompany = new QLineEdit(QStringLiteral("Ltd"), this);
    m_editCompany->setObjectName(QStringLiteral("1092"));
    m_editCompany->setMaxLength(15);
    m_comboFontVersion = List(this, 1093, {});
    auto *bindings = new QButtonGroup(this);
    const QString bindingNames[]
        = { QStringLiteral("线装"), QStringLiteral("胶装"), QStringLiteral("无补偿") };
    // The loop index is also the value stored in nBinding, so the order of the names must not
    // change. The button group lets only one of the three be checked.
    for (int i = 0; i < 3; ++i) {
        m_radioBinding[i] = new QRadioButton(bindingNames[i], this);
        m_radioBinding[i]->setObjectName(QString::number(1094 + i));
        bindings->addButton(m_radioBinding[i]);
    }
    // The record stores the position in this list, not the text, and the same holds for the quiz
    // and listening lists below. Reordering entries would change the meaning of records already
    // saved; new ones belong at the end.
    m_comboLayout = List(this, 1116,
        { QStringLiteral("横板"), QStringLiteral("竖版"), QStringLiteral("横板转竖版"),
            QStringLiteral("试卷") });
    // validatePage tests for index 1 to recognise millimetres, so the order of these two entries
    // matters.
    m_comboEdgeUnit = List(this, 1114, { QStringLiteral("像素"), QStringLiteral("毫米") });
    m_editEdgeLeft = NumberEdit(this, 1113, QStringLiteral("0"));
    m_editEdgeRight = NumberEdit(this, 1115, QStringLiteral("0"));
    m_editHeight = NumberEdit(this, 1099, QStringLiteral("260"));
    m_editWidth = NumberEdit(this, 1100, QStringLiteral("180"));
    m_editThickness = NumberEdit(this, 1101, QStringLiteral("10"));
    m_editGrooveHeight = NumberEdit(this, 1102, QStringLiteral("10"));
    m_editGrooveVersion = NumberEdit(this, 1103, QStringLiteral("0"));
    m_editGrooveHeight2 = NumberEdit(this, 1104, QStringLiteral("0"));
    // Fields 0 to 3 belong to the left page and 4 to 7 to the right page, each in the order
    // top-left X, Y, bottom-right X, Y. anTrim uses the same order.
    for (int i = 0; i < 8; ++i)
        m_editTrim[i] = NumberEdit(this, 1105 + i, QStringLiteral("0"));
    m_comboQuizType = List(this, 1188,
        { QStringLiteral("未指定"), QStringLiteral("点击书本"), QStringLiteral("屏幕选择") });
    m_comboListeningUnit = List(this, 1209,
        { QStringLiteral("0:默认由软件控制"), QStringLiteral("1:按\"模块\"进行"),
            QStringLiteral("2:按\"单元\"进行"), QStringLiteral("3:按\"课时\"进行") });
    m_comboAlgorithm = List(this, 1210,
        { QStringLiteral("默认"), QStringLiteral("DES"), QStringLiteral("AES"),
            QStringLiteral("IDEA") });
    m_editPassword = new QLineEdit(this);
    m_editPassword->setObjectName(QStringLiteral("1211"));
    m_editPassword->setMaxLength(36);
    // The password is shown nowhere in the clear, not even here.
    m_editPassword->setEchoMode(QLineEdit::Password);
    m_comboPinyin = List(this, 1217, {});

    auto *dataBox = new QGroupBox(QStringLiteral("数据"), this);
    auto *data = new QGridLayout(dataBox);
    data->addWidget(new QLabel(QStringLiteral("数据版本:"), this), 0, 0);
    data->addWidget(m_editDataVersion, 0, 1);
    data->addWidget(new QLabel(QStringLiteral("数据编码类型："), this), 0, 2);
    data->addWidget(m_comboEncoding, 0, 3);
    data->addWidget(new QLabel(QStringLiteral("公司名："), this), 1, 0);
    data->addWidget(m_editCompany, 1, 1);
    data->addWidget(new QLabel(QStringLiteral("字库版本："), this), 1, 2);
    data->addWidget(m_comboFontVersion, 1, 3);

    auto *bookBox = new QGroupBox(QStringLiteral("书本"), this);
    auto *book = new QGridLayout(bookBox);
    auto *bindingRow = new QHBoxLayout;
    for (QRadioButton *radio : m_radioBinding)
        bindingRow->addWidget(radio);
    book->addLayout(bindingRow, 0, 0, 1, 2);
    book->addWidget(new QLabel(QStringLiteral("书本排版类型:"), this), 0, 2);
    book->addWidget(m_comboLayout, 0, 3);
    book->addWidget(new QLabel(QStringLiteral("书高(mm)："), this), 1, 0);
    book->addWidget(m_editHeight, 1, 1);
    book->addWidget(new QLabel(QStringLiteral("书宽(mm):"), this), 1, 2);
    book->addWidget(m_editWidth, 1, 3);
    book->addWidget(new QLabel(QStringLiteral("书厚(mm):"), this), 2, 0);
    book->addWidget(m_editThickness, 2, 1);
    book->addWidget(new QLabel(QStringLiteral("凹槽高度(mm:版本号为0):"), this), 3, 0);
    book->addWidget(m_editGrooveHeight, 3, 1);
    book->addWidget(new QLabel(QStringLiteral("凹槽补偿方式版本号:"), this), 3, 2);
    book->addWidget(m_editGrooveVersion, 3, 3);
    book->addWidget(new QLabel(QStringLiteral("相应版本的凹槽高度(mm):"), this), 4, 0);
    book->addWidget(m_editGrooveHeight2, 4, 1);

    auto *trimBox = new QGroupBox(QStringLiteral("裁边"), this);
    auto *trim = new QGridLayout(trimBox);
    const QString corners[] = { QStringLiteral("左上X"), QStringLiteral("左上Y"),
        QStringLiteral("右下X"), QStringLiteral("右下Y") };
    trim->addWidget(new QLabel(QStringLiteral("左页:"), this), 0, 0);
    trim->addWidget(new QLabel(QStringLiteral("右页:"), this), 1, 0);
    // Each page takes one grid row, with label and field side by side. For i = 6 that is row 1,
    // label "右下X" in column 5 and its field in column 6.
    for (int i = 0; i < 8; ++i) {
        trim->addWidget(new QLabel(corners[i % 4], this), i / 4, 1 + 2 * (i % 4));
        trim->addWidget(m_editTrim[i], i / 4, 2 + 2 * (i % 4));
    }
    trim->addWidget(new QLabel(QStringLiteral("黑边单位:"), this), 2, 0);
    trim->addWidget(m_comboEdgeUnit, 2, 1, 1, 2);
    trim->addWidget(new QLabel(QStringLiteral("左页左边(右页右边):"), this), 3, 0, 1, 2);
    trim->addWidget(m_editEdgeLeft, 3, 2);
    trim->addWidget(new QLabel(QStringLiteral("右页左边(左页右边):"), this), 3, 3, 1, 3);
    trim->addWidget(m_editEdgeRight, 3, 6);

    auto *otherBox = new QGroupBox(QStringLiteral("测验与加密"), this);
    auto *other = new QGridLayout(otherBox);
    const QList<QPair<QString, QWidget *>> rows {
        { QStringLiteral("测验类型(兼容点读机测验题型):"), m_comboQuizType },
        { QStringLiteral("听力测验最小单位:"), m_comboListeningUnit },
        { QStringLiteral("选择书本数据加密算法："), m_comboAlgorithm },
        { QStringLiteral("设置密码(最长36)："), m_editPassword },
        { QStringLiteral("拼音描红版本 a版本："), m_comboPinyin },
    };
    for (int i = 0; i < rows.size(); ++i) {
        other->addWidget(new QLabel(rows[i].first, this), i, 0);
        other->addWidget(rows[i].second, i, 1);
    }

    auto *page = new QVBoxLayout(this);
    page->addWidget(dataBox);
    page->addWidget(bookBox);
    page->addWidget(trimBox);
    page->addWidget(otherBox);

    // These are exactly the four fields that Validate reads. If Validate comes to depend on
    // another field, connect it here too, or the Finish button will not follow its changes.
    for (QLineEdit *edit : { m_editDataVersion, m_editHeight, m_editWidth, m_editThickness })
        connect(edit, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
    connect(m_comboAlgorithm, &QComboBox::currentIndexChanged, this,
        &CBookInfoStep2::OnAlgorithmChanged);
}

// The flag and the record are read when the page is shown, not when it is built, so changes made
// to the buffer before that still count. CBookSheet sets IndependentPages; without it, returning
// to this page would run this again and overwrite the author's entries.
void CBookInfoStep2::initializePage()
{
    // Clearing first keeps the entries from doubling if this runs more than once.
    m_comboPinyin->clear();
    m_comboPinyin->addItems(
        { QStringLiteral("未指定"), QStringLiteral("版本一（a）"), QStringLiteral("版本二") });
    const BookInfo &info = m_buffer->info;
    if (m_buffer->nWizardFlags & BookWizardBuffer::kLoadRecord) {
        Select(m_comboPinyin, info.nPinyinVersion);
        m_editDataVersion->setText(QString::number(info.nDataVersion));
        // The record holds 0 or 1 here, not the 0xFF seen in the label. A value other than 1 shows
        // as GBK.
        m_comboEncoding->setCurrentIndex(info.nTextEncoding == 1 ? 1 : 0);
        m_editCompany->setText(info.company());
        // Clamping keeps a stray value inside the three-button array: 7 checks the last button, -1
        // the first.
        m_radioBinding[qBound(0, info.nBinding, 2)]->setChecked(true);
        Select(m_comboLayout, info.nLayout);
        m_editHeight->setText(QString::number(info.nHeightMm));
        m_editWidth->setText(QString::number(info.nWidthMm));
        m_editThickness->setText(QString::number(info.nThicknessMm));
        m_editGrooveHeight->setText(QString::number(info.nGrooveHeight));
        m_editGrooveVersion->setText(QString::number(info.nGrooveVersion));
        m_editGrooveHeight2->setText(QString::number(info.nGrooveHeight2));
        for (int i = 0; i < 8; ++i)
            m_editTrim[i]->setText(QString::number(info.anTrim[i]));
        Select(m_comboQuizType, info.nQuizType);
        Select(m_comboListeningUnit, info.nListeningUnit);
        // The black edges of the record are not put into their fields, which stay at 0;
        // validatePage then leaves the stored pixel values alone.
        m_comboEdgeUnit->setCurrentIndex(0);
        int algorithm = 0;
        // Finds the range of ten that holds the stored code. Code 15 lies in 12 to 21 and selects
        // entry 2; codes outside 2 to 31 fall back to entry 0.
        for (int i = 1; i < 4; ++i) {
            if (info.nCipherCode >= kAlgorithmBase[i] && info.nCipherCode < kAlgorithmBase[i] + 10)
                algorithm = i;
        }
        m_comboAlgorithm->setCurrentIndex(algorithm);
        m_editPassword->setText(info.password());
    } else {
        m_radioBinding[0]->setChecked(true);
        m_comboLayout->setCurrentIndex(1);
        for (QComboBox *combo : { m_comboEncoding, m_comboFontVersion, m_comboEdgeUnit,
                 m_comboQuizType, m_comboListeningUnit, m_comboAlgorithm, m_comboPinyin })
            Select(combo, 0);
    }
    // Called directly because currentIndexChanged fires only on a real change. If the list already
    // stood at 0, the password field would otherwise stay enabled.
    OnAlgorithmChanged(m_comboAlgorithm->currentIndex());
}

bool CBookInfoStep2::Validate() const
{
    return number(m_editDataVersion) >= 0 && number(m_editHeight) != 0
        && number(m_editThickness) != 0 && number(m_editWidth) != 0;
}

bool CBookInfoStep2::isComplete() const
{
    return Validate();
}

// Disabling the field does not clear it: the text returns when an algorithm is chosen again, and
// validatePage stores it in either case.
void CBookInfoStep2::OnAlgorithmChanged(int index)
{
    m_editPassword->setEnabled(index > 0);
}

// Returning false keeps the wizard on this page. Every refusal comes before the first write, so a
// refused Finish leaves the record as it was; a new check belongs above the writes too.
bool CBookInfoStep2::validatePage()
{
    if (!Validate()) {
        QMessageBox::information(this, QStringLiteral("提示"),
            QStringLiteral("数据版本不能小于0，书高、书宽和书厚不能为0"));
        return false;
    }
    // A company name or password the record cannot hold whole is refused
    // before anything of the page is taken.
    for (const auto &[field, text] :
        { std::pair { BookInfo::Field::Company, m_editCompany->text() },
            std::pair { BookInfo::Field::Password, m_editPassword->text() } }) {
        const QString why = BookInfo::WhyNotStored(field, text);
        if (!why.isEmpty()) {
            QMessageBox::information(this, QStringLiteral("提示"), why);
            return false;
        }
    }
    BookInfo &info = m_buffer->info;
    info.nPinyinVersion = m_comboPinyin->currentIndex();
    // A non-zero nState tells the caller that the wizard was completed. No step from here on can
    // refuse, so the mark is not left on a half-written record.
    info.nState = 1;
    info.nDataVersion = number(m_editDataVersion);
    info.nTextEncoding = m_comboEncoding->currentIndex();
    info.setCompany(m_editCompany->text());
    info.nFontVersion = m_comboFontVersion->currentIndex();
    for (int i = 0; i < 3; ++i) {
        if (m_radioBinding[i]->isChecked())
            info.nBinding = i;
    }
    info.nLayout = m_comboLayout->currentIndex();
    info.nHeightMm = number(m_editHeight);
    info.nWidthMm = number(m_editWidth);
    info.nThicknessMm = number(m_editThickness);
    info.nGrooveHeight2 = number(m_editGrooveHeight2);
    info.nGrooveVersion = number(m_editGrooveVersion);
    // The first groove height applies to version 0 only. With another version the record keeps its
    // earlier nGrooveHeight, and nGrooveHeight2 carries the height.
    if (info.nGrooveVersion == 0)
        info.nGrooveHeight = number(m_editGrooveHeight);
    for (int i = 0; i < 8; ++i)
        info.anTrim[i] = qint16(number(m_editTrim[i]));

    const int edgeLeft = number(m_editEdgeLeft);
    const int edgeRight = number(m_editEdgeRight);
    // With both fields at 0 the stored edges are kept. Otherwise both are written, in pixels
    // whatever unit was chosen; at 100 dpi, 254 mm corresponds to 1000 pixels.
    if (edgeLeft > 0 || edgeRight != 0) {
        const bool millimetres = m_comboEdgeUnit->currentIndex() == 1;
        // Millimetres become pixels of a 100 dpi scan.
        info.nBlackEdgeLeft = millimetres ? int(MillimetresToDots(edgeLeft, 100)) : edgeLeft;
        info.nBlackEdgeRight = millimetres ? int(MillimetresToDots(edgeRight, 100)) : edgeRight;
    }
    info.nQuizType = m_comboQuizType->currentIndex();
    // Select leaves the index at -1 when the record's value is not in the list. Without qMax the
    // cast to quint8 would turn that into 255.
    info.nListeningUnit = quint8(qMax(0, m_comboListeningUnit->currentIndex()));
    const int algorithm = qMax(0, m_comboAlgorithm->currentIndex());
    // The code is drawn at random within the algorithm's range, so entry 3 gives 22 to 31. Saving
    // again may change the code, but initializePage maps each code of a range back to the same
    // entry.
    info.nCipherCode
        = algorithm == 0 ? 0 : kAlgorithmBase[algorithm] + QRandomGenerator::global()->bounded(10);
    info.setPassword(m_editPassword->text());
    return true;
}
