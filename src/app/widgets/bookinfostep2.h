#pragma once

// Page 2 of the book wizard: data version, encoding, binding, layout, book
// size, groove compensation, trim and black edges, quiz and listening
// options, the encryption choice and password, and the pinyin version.

#include <QWizardPage>

class QComboBox;
class QLineEdit;
class QRadioButton;
struct BookWizardBuffer;

class CBookInfoStep2 : public QWizardPage
{
    Q_OBJECT
public:
    CBookInfoStep2(BookWizardBuffer *buffer, QWidget *parent = nullptr);

    bool Validate() const;
    bool isComplete() const override;
    void initializePage() override; // first shown: takes the record or defaults
    bool validatePage() override; // Finish: writes the record and completes it

private:
    void OnAlgorithmChanged(int index);

    BookWizardBuffer *m_buffer;

    QComboBox *m_comboPinyin; // 1217
    QComboBox *m_comboAlgorithm; // 1210
    QComboBox *m_comboListeningUnit; // 1209
    QComboBox *m_comboQuizType; // 1188
    QComboBox *m_comboLayout; // 1116
    QComboBox *m_comboEdgeUnit; // 1114
    QComboBox *m_comboFontVersion; // 1093
    QComboBox *m_comboEncoding; // 1091
    QLineEdit *m_editPassword; // 1211
    QLineEdit *m_editDataVersion; // 1090
    QLineEdit *m_editCompany; // 1092
    QRadioButton *m_radioBinding[3]; // 1094 .. 1096
    QLineEdit *m_editEdgeLeft; // 1113
    QLineEdit *m_editEdgeRight; // 1115
    QLineEdit *m_editHeight; // 1099
    QLineEdit *m_editWidth; // 1100
    QLineEdit *m_editThickness; // 1101
    QLineEdit *m_editGrooveHeight; // 1102
    QLineEdit *m_editGrooveVersion; // 1103
    QLineEdit *m_editGrooveHeight2; // 1104
    QLineEdit *m_editTrim[8]; // 1105 .. 1112
};
