#pragma once

// The book record of a project, stored whole as the struct value
// "设置" / "书本信息" of the project file, and the older record of ".myprj" /
// ".myp" projects. Both are read and written field by field in little-endian
// order, so the layout on disk never depends on the compiler. Text fields hold
// code page 936 bytes exactly as stored; the accessors convert at the boundary.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>

// Project kinds (BookInfo::nDevice and the project file's extension).
inline constexpr int kProjectLearningComputer = 2; // ".uvprj"
inline constexpr int kProjectPointReadMachine = 3; // ".zuz"

struct BookInfo
{
    static constexpr qsizetype kSize = 3076;
    static constexpr qint32 kCreateStamp = 0x20120129;

    qint32 nState = 0;
    qint32 nCreateStamp = 0;
    char szProjectName[260] = {};
    char szTitle[128] = {};
    char szScriptPath[520] = {};
    char szPublisher[256] = {};
    qint16 nEdition = 0;
    qint16 nPrintRun = 0;
    char szIsbn[32] = {};
    qint32 nTotalPages = 0;
    qint16 nBodyStartPage = 0;
    quint8 reserved1214[2] = {};
    qint32 bFirstPageLeft = 0;
    qint16 nPagesBeforeZero = 0;
    qint16 nLanguage1 = 0;
    qint16 nLanguage2 = 0;
    qint16 nGrade = 0;
    qint16 nCourse = 0;
    qint16 nShowText = 0;
    qint32 nDataVersion = 0;
    qint32 nTextEncoding = 0;
    qint32 nFontVersion = 0;
    char szCompany[16] = {};
    qint32 nBinding = 0;
    qint32 nLayout = 0;
    qint32 nWidthMm = 0;
    qint32 nHeightMm = 0;
    qint32 nThicknessMm = 0;
    qint32 nGrooveVersion = 0;
    qint32 nGrooveHeight = 0;
    qint32 nGrooveHeight2 = 0;
    char szAbout[1012] = {};
    qint32 nBlackEdgeLeft = 0;
    qint32 nBlackEdgeRight = 0;
    qint16 anTrim[8] = {};
    qint32 nBlankPageCount = 0;
    quint16 wBlankPages[20] = {};
    quint8 reserved2372[4] = {};
    quint8 nVolume = 0;
    quint8 reserved2377[3] = {};
    char szPronunciation[4] = {};
    qint16 nBookType = 0;
    qint16 nTrainingType = 0;
    qint16 nPublisherIndex = 0;
    qint16 nDevice = 0;
    quint8 reserved2392[4] = {};
    qint32 nQuizType = 0;
    quint8 nListeningUnit = 0;
    quint8 reserved2401[3] = {};
    qint32 nCipherCode = 0;
    char szPassword[36] = {};
    qint32 nPinyinVersion = 0;
    // Unused today; kept byte for byte so that a record written by a later
    // version survives being read and written back here.
    quint8 reserved2448[628] = {};

    // The 3076 stored bytes.
    QByteArray toBytes() const;
    // Fails, leaving the record unchanged, unless bytes holds exactly 3076 bytes.
    bool fromBytes(const QByteArray &bytes);

    // Text fields as QString. A setter stores the text whole or not at all:
    // a text of more bytes than the field holds (all but the terminating
    // zero) or with a character the record cannot hold (one code page 936
    // lacks, or a NUL) leaves the field as it was and returns false, and a
    // BookFieldCheck living on this thread keeps why.
    QString projectName() const;
    bool setProjectName(const QString &text);
    QString title() const;
    bool setTitle(const QString &text);
    QString scriptPath() const;
    bool setScriptPath(const QString &text);
    QString publisher() const;
    bool setPublisher(const QString &text);
    QString isbn() const;
    bool setIsbn(const QString &text);
    QString company() const;
    bool setCompany(const QString &text);
    QString about() const;
    bool setAbout(const QString &text);
    QString pronunciation() const;
    bool setPronunciation(const QString &text);
    // The password fills all 36 bytes when it is that long (no terminator);
    // it is never logged or shown anywhere but in its own masked edit.
    QString password() const;
    bool setPassword(const QString &text);

    // The text fields, for the question whether a text fits one.
    enum class Field {
        ProjectName,
        Title,
        ScriptPath,
        Publisher,
        Isbn,
        Company,
        About,
        Pronunciation,
        Password
    };
    // Bytes of text the field holds.
    static qsizetype FieldCapacity(Field field);
    // Why the text cannot be stored whole in the field, in the author's
    // words, naming the field and the text (the password and the about text
    // are not repeated); "" when it can.
    static QString WhyNotStored(Field field, const QString &text);
};

static_assert(sizeof(BookInfo) == BookInfo::kSize);

// While one lives, the text setters of records on this thread tell it why
// they refused a text; it keeps the first reason. One may live inside
// another: the inner one hears the refusals made while it lives.
class BookFieldCheck
{
public:
    BookFieldCheck();
    ~BookFieldCheck();
    BookFieldCheck(const BookFieldCheck &) = delete;
    BookFieldCheck &operator=(const BookFieldCheck &) = delete;

    // Why the first refused text was refused; "" when none was.
    QString Refusal() const { return m_refusal; }
    // Tells the check living on this thread, if any.
    static void Tell(const QString &why);

private:
    BookFieldCheck *m_outer;
    QString m_refusal;
};
static_assert(offsetof(BookInfo, szProjectName) == 8);
static_assert(offsetof(BookInfo, szTitle) == 268);
static_assert(offsetof(BookInfo, szScriptPath) == 396);
static_assert(offsetof(BookInfo, szPublisher) == 916);
static_assert(offsetof(BookInfo, nEdition) == 1172);
static_assert(offsetof(BookInfo, szIsbn) == 1176);
static_assert(offsetof(BookInfo, nTotalPages) == 1208);
static_assert(offsetof(BookInfo, bFirstPageLeft) == 1216);
static_assert(offsetof(BookInfo, nPagesBeforeZero) == 1220);
static_assert(offsetof(BookInfo, nShowText) == 1230);
static_assert(offsetof(BookInfo, nDataVersion) == 1232);
static_assert(offsetof(BookInfo, szCompany) == 1244);
static_assert(offsetof(BookInfo, nBinding) == 1260);
static_assert(offsetof(BookInfo, nGrooveHeight2) == 1288);
static_assert(offsetof(BookInfo, szAbout) == 1292);
static_assert(offsetof(BookInfo, nBlackEdgeLeft) == 2304);
static_assert(offsetof(BookInfo, anTrim) == 2312);
static_assert(offsetof(BookInfo, nBlankPageCount) == 2328);
static_assert(offsetof(BookInfo, wBlankPages) == 2332);
static_assert(offsetof(BookInfo, nVolume) == 2376);
static_assert(offsetof(BookInfo, szPronunciation) == 2380);
static_assert(offsetof(BookInfo, nBookType) == 2384);
static_assert(offsetof(BookInfo, nDevice) == 2390);
static_assert(offsetof(BookInfo, nQuizType) == 2396);
static_assert(offsetof(BookInfo, nListeningUnit) == 2400);
static_assert(offsetof(BookInfo, nCipherCode) == 2404);
static_assert(offsetof(BookInfo, szPassword) == 2408);
static_assert(offsetof(BookInfo, nPinyinVersion) == 2444);
static_assert(offsetof(BookInfo, reserved2448) == 2448);

// The record of old ".myprj" / ".myp" projects; only the fields that the
// conversion takes are named, the rest is kept as stored.
struct OldBookInfo
{
    static constexpr qsizetype kSize = 1832;

    quint8 reserved0[8] = {};
    char szProjectName[32] = {};
    qint16 nBodyStartPage = 0;
    quint8 reserved42[2] = {};
    char szScriptName[520] = {};
    char szPublisher[32] = {};
    qint16 nEdition = 0;
    quint8 reserved598[2] = {};
    qint32 nTotalPages = 0;
    qint32 nFirstPageFlag = 0;
    qint32 nPagesBeforeZero = 0;
    qint32 nDataVersion = 0;
    qint32 nGrooveHeight = 0;
    qint32 nWidthMm = 0;
    qint32 nThicknessMm = 0;
    qint32 nHeightMm = 0;
    quint8 nBinding = 0;
    quint8 nLayout = 0;
    quint8 reserved634[6] = {};
    char szAbout[64] = {};
    qint32 nGrooveVersion = 0;
    qint32 nGrooveHeight2 = 0;
    quint8 reserved712[56] = {};
    char szTitle[32] = {};
    qint16 nGrade = 0;
    quint8 reserved802[2] = {};
    qint16 nCourse = 0;
    quint8 reserved806[2] = {};
    quint8 nShowText = 0;
    char szPronunciation[4] = {};
    quint8 nQuizType = 0;
    quint8 reserved814[1018] = {};

    QByteArray toBytes() const;
    bool fromBytes(const QByteArray &bytes);
};

static_assert(sizeof(OldBookInfo) == OldBookInfo::kSize);
static_assert(offsetof(OldBookInfo, szProjectName) == 8);
static_assert(offsetof(OldBookInfo, nBodyStartPage) == 40);
static_assert(offsetof(OldBookInfo, szScriptName) == 44);
static_assert(offsetof(OldBookInfo, szPublisher) == 564);
static_assert(offsetof(OldBookInfo, nEdition) == 596);
static_assert(offsetof(OldBookInfo, nTotalPages) == 600);
static_assert(offsetof(OldBookInfo, nBinding) == 632);
static_assert(offsetof(OldBookInfo, szAbout) == 640);
static_assert(offsetof(OldBookInfo, nGrooveVersion) == 704);
static_assert(offsetof(OldBookInfo, szTitle) == 768);
static_assert(offsetof(OldBookInfo, nGrade) == 800);
static_assert(offsetof(OldBookInfo, nCourse) == 804);
static_assert(offsetof(OldBookInfo, nShowText) == 808);
static_assert(offsetof(OldBookInfo, szPronunciation) == 809);
static_assert(offsetof(OldBookInfo, nQuizType) == 813);

// How an old record is taken over.
enum class OldBookConversion {
    // Opening an old project: the record counts as completed, the first-page
    // flag is inverted, pronunciation and quiz type are taken.
    Project,
    // Loading an old project into the book wizard: the record stays
    // uncompleted, the first-page flag is copied as stored, pronunciation and
    // quiz type are left out.
    Wizard,
};

// Builds a new record from an old one. The old record names its script by
// file name only; the new record gets scriptFolder + "script/" + that name
// (a name that is a path is reduced to its last part; "." and ".." give no
// script). nDevice stays 0: callers set it. A script path the new record
// cannot hold is refused: false, *error says why, naming the path, and
// *info gets the rest of the record with no script, never a path cut short
// or with a character replaced.
bool ConvertOldBookInfo(const OldBookInfo &old, BookInfo *info, const QString &scriptFolder,
    OldBookConversion mode = OldBookConversion::Project, QString *error = nullptr);
