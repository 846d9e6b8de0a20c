#pragma once

// Page 1 of the book wizard: names, publisher, page numbering, script and the
// book options. It can also load the record of an existing project file.

#include "project/bookoptions.h"

#include <QWizardPage>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
struct BookWizardBuffer;

class CBookInfoStep1 : public QWizardPage
{
    Q_OBJECT
public:
    CBookInfoStep1(BookWizardBuffer *buffer, QWidget *parent = nullptr);

    // Whether the page may go on; *reason says why not.
    bool Validate(QString *reason = nullptr) const;
    bool isComplete() const override;
    bool validatePage() override; // Next: checks, then writes the record

    // "打开": loads a ".myprj" or ".uvprj" file into the record and the page.
    bool LoadProjectFile(const QString &path);
    // "指定": the chosen script. A path the record cannot hold is refused
    // with a box, and the page keeps the script it showed.
    bool SetScriptPath(const QString &path);

private:
    void OnInitDialog();
    void OnNoPublisher(bool ticked);
    void OnBookTypeChanged(int index);
    void OnOpen();
    void OnChooseScript();
    void ShowRecord(bool wholeRecord, bool oldRecord);
    void WriteRecord();
    void Revalidate();
    int ProjectKind() const;
    // Why a text typed or chosen cannot go into the record whole; "" when
    // every one can.
    QString FieldProblem() const;

    BookWizardBuffer *m_buffer;
    BookOptions m_options;

    QLineEdit *m_editName; // 1063
    QLineEdit *m_editTitle; // 1064
    QLineEdit *m_editPublisher; // 1065
    QComboBox *m_comboEdition; // 1066
    QLineEdit *m_editPrintRun; // 1067
    QLineEdit *m_editIsbn; // 1068
    QCheckBox *m_checkNoPublisher; // 1084
    QPlainTextEdit *m_editAbout; // 1080
    QLineEdit *m_editTotalPages; // 1069
    QLineEdit *m_editBodyStart; // 1070
    QLineEdit *m_editPagesBeforeZero; // 1071
    QRadioButton *m_radioLeft; // 1072
    QRadioButton *m_radioRight; // 1074
    QLineEdit *m_editScript; // 1028
    QComboBox *m_comboLanguage1; // 1075
    QComboBox *m_comboLanguage2; // 1076
    QComboBox *m_comboPronunciation; // 1086
    QComboBox *m_comboVolume; // 1085
    QComboBox *m_comboGrade; // 1077
    QComboBox *m_comboCourse; // 1078
    QComboBox *m_comboShowText; // 1079
    QComboBox *m_comboBookType; // 1087
    QComboBox *m_comboTrainingType; // 1088
    QComboBox *m_comboPublisher; // 1089
    QComboBox *m_comboDevice; // 1017
    QComboBox *m_comboOpened; // 1082
    QLabel *m_labelProblem;
};
