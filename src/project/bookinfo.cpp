/*
 * Turns the two fixed-size book records into stored bytes and back, and builds a new record out of
 * an old one. One visitor function per record lists its fields in stored order; toBytes runs a
 * Writer over that list and fromBytes a Reader, after checking the length. Text goes through cp936
 * at the accessors, and a setter asks WhyNotStored before it touches its field. A refusal reaches
 * the caller as false, and its reason goes to the innermost BookFieldCheck of the thread through a
 * thread-local pointer. ConvertOldBookInfo copies numbers and raw text blocks directly, and only
 * the script name is decoded and encoded again.
 */
#include "project/bookinfo.h"

#include "base/helpers.h"
#include "base/inifile.h"
#include "platform/codec.h"

#include <QtEndian>

#include <algorithm>
#include <type_traits>

namespace {

// Walks a record's fields in stored order; reading and writing share the one
// list, so they can never disagree about the layout.
template <typename Record, typename Visitor> void visitBookInfo(Record &r, Visitor &&v)
{
    // The order of these calls is the file format. Two fields of equal size swapped here would
    // still add up to 3076 bytes and pass the size assertions, yet every stored project would be
    // read wrongly.
    v(r.nState);
    v(r.nCreateStamp);
    v(r.szProjectName);
    v(r.szTitle);
    v(r.szScriptPath);
    v(r.szPublisher);
    v(r.nEdition);
    v(r.nPrintRun);
    v(r.szIsbn);
    v(r.nTotalPages);
    v(r.nBodyStartPage);
    // Gaps are visited as well: these two bytes at 1214 put bFirstPageLeft at 1216, and whatever
    // they held is written back.
    v(r.reserved1214);
    v(r.bFirstPageLeft);
    v(r.nPagesBeforeZero);
    v(r.nLanguage1);
    v(r.nLanguage2);
    v(r.nGrade);
    v(r.nCourse);
    v(r.nShowText);
    v(r.nDataVersion);
    v(r.nTextEncoding);
    v(r.nFontVersion);
    v(r.szCompany);
    v(r.nBinding);
    v(r.nLayout);
    v(r.nWidthMm);
    v(r.nHeightMm);
    v(r.nThicknessMm);
    v(r.nGrooveVersion);
    v(r.nGrooveHeight);
    v(r.nGrooveHeight2);
    v(r.szAbout);
    v(r.nBlackEdgeLeft);
    v(r.nBlackEdgeRight);
    v(r.anTrim);
    v(r.nBlankPageCount);
    v(r.wBlankPages);
    v(r.reserved2372);
    v(r.nVolume);
    v(r.reserved2377);
    v(r.szPronunciation);
    v(r.nBookType);
    v(r.nTrainingType);
    v(r.nPublisherIndex);
    v(r.nDevice);
    v(r.reserved2392);
    v(r.nQuizType);
    v(r.nListeningUnit);
    v(r.reserved2401);
    v(r.nCipherCode);
    v(r.szPassword);
    v(r.nPinyinVersion);
    // Starts at 2448 and takes 628 bytes, which ends the record at 3076.
    v(r.reserved2448);
}

// The same scheme for the old layout, whose fields differ in order and width from the new one: 8
// reserved bytes and a 32-byte name put nBodyStartPage at 40.
template <typename Record, typename Visitor> void visitOldBookInfo(Record &r, Visitor &&v)
{
    v(r.reserved0);
    v(r.szProjectName);
    v(r.nBodyStartPage);
    v(r.reserved42);
    v(r.szScriptName);
    v(r.szPublisher);
    v(r.nEdition);
    v(r.reserved598);
    v(r.nTotalPages);
    v(r.nFirstPageFlag);
    v(r.nPagesBeforeZero);
    v(r.nDataVersion);
    v(r.nGrooveHeight);
    v(r.nWidthMm);
    v(r.nThicknessMm);
    v(r.nHeightMm);
    v(r.nBinding);
    v(r.nLayout);
    v(r.reserved634);
    v(r.szAbout);
    v(r.nGrooveVersion);
    v(r.nGrooveHeight2);
    v(r.reserved712);
    v(r.szTitle);
    v(r.nGrade);
    v(r.reserved802);
    v(r.nCourse);
    v(r.reserved806);
    v(r.nShowText);
    v(r.szPronunciation);
    v(r.nQuizType);
    v(r.reserved814);
}

// Appends each visited value to bytes. The record functions keep the Writer as a local and pass it
// by reference, so the result is still there once the visit is over.
class Writer
{
public:
    explicit Writer(qsizetype size) { bytes.reserve(size); }

    // An array is taken element by element, by recursion, so that each number in it gets its own
    // byte order conversion; a char array comes out unchanged.
    template <typename T> void operator()(const T &value)
    {
        if constexpr (std::is_array_v<T>) {
            for (const auto &element : value)
                (*this)(element);
        } else {
            // The low byte goes first on any machine: 0x20120129 is stored as 29 01 12 20.
            char buffer[sizeof(T)];
            qToLittleEndian(value, buffer);
            bytes.append(buffer, sizeof(T));
        }
    }

    QByteArray bytes;
};

// The counterpart of Writer, with pos as the offset of the next value. It checks no bounds, so the
// caller compares the length first, and it keeps only a pointer, so the byte array must outlive
// it.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes)
        : data(bytes.constData())
    { }

    template <typename T> void operator()(T &value)
    {
        if constexpr (std::is_array_v<T>) {
            for (auto &element : value)
                (*this)(element);
        } else {
            value = qFromLittleEndian<T>(data + pos);
            pos += qsizetype(sizeof(T));
        }
    }

    const char *data;
    qsizetype pos = 0;
};

// N is deduced from the member, so the decoder is given the field's true size.
template <qsizetype N> QString fieldText(const char (&field)[N])
{
    return cp936::decodeField(field, N);
}

// The innermost BookFieldCheck alive on this thread, null when there is none. Being per thread, it
// keeps refusals on one thread out of another's check.
thread_local BookFieldCheck *t_fieldCheck = nullptr;

// Stores text whole or not at all.
template <qsizetype N>
bool setFieldText(char (&field)[N], BookInfo::Field which, const QString &text)
{
    // Asked before anything is written, so a refused text leaves the old contents in place.
    const QString why = BookInfo::WhyNotStored(which, text);
    if (!why.isEmpty()) {
        BookFieldCheck::Tell(why);
        return false;
    }
    cp936::encodeField(text, field, N);
    return true;
}

// The field's name as the author reads it in a refusal.
QString fieldName(BookInfo::Field field)
{
    switch (field) {
    case BookInfo::Field::ProjectName:
        return QStringLiteral("工程名");
    case BookInfo::Field::Title:
        return QStringLiteral("书名");
    case BookInfo::Field::ScriptPath:
        return QStringLiteral("脚本路径");
    case BookInfo::Field::Publisher:
        return QStringLiteral("出版社名");
    case BookInfo::Field::Isbn:
        return QStringLiteral("ISBN");
    case BookInfo::Field::Company:
        return QStringLiteral("公司名");
    case BookInfo::Field::About:
        return QStringLiteral("关于书本");
    case BookInfo::Field::Pronunciation:
        return QStringLiteral("书本发音");
    case BookInfo::Field::Password:
        return QStringLiteral("密码");
    }
    return QString();
}

// Copies a fixed-size text block of the old record into the start of a larger
// zero-filled field; the zero fill after it keeps the text terminated.
template <qsizetype From, qsizetype To> void copyBlock(const char (&from)[From], char (&to)[To])
{
    // Strictly smaller, since at equal sizes a full block would have no zero after it. A 32-byte
    // old title leaves 96 zero bytes in the new 128-byte field.
    static_assert(From < To);
    std::copy(from, from + From, to);
}

} // namespace

QByteArray BookInfo::toBytes() const
{
    Writer writer(kSize);
    visitBookInfo(*this, writer);
    // Together with the static_assert on sizeof, this shows that the list skips no field and the
    // struct has no padding. Release builds drop the check.
    Q_ASSERT(writer.bytes.size() == kSize);
    return writer.bytes;
}

bool BookInfo::fromBytes(const QByteArray &bytes)
{
    // Must come before the Reader, which would run past the end of a shorter array.
    if (bytes.size() != kSize)
        return false;
    Reader reader(bytes);
    visitBookInfo(*this, reader);
    Q_ASSERT(reader.pos == kSize);
    return true;
}

QString BookInfo::projectName() const
{
    return fieldText(szProjectName);
}
// In each setter the member and the Field value must name the same field: the length limit comes
// from the Field value, not from the array passed beside it.
bool BookInfo::setProjectName(const QString &text)
{
    return setFieldText(szProjectName, Field::ProjectName, text);
}
QString BookInfo::title() const
{
    return fieldText(szTitle);
}
bool BookInfo::setTitle(const QString &text)
{
    return setFieldText(szTitle, Field::Title, text);
}
QString BookInfo::scriptPath() const
{
    return fieldText(szScriptPath);
}
bool BookInfo::setScriptPath(const QString &text)
{
    return setFieldText(szScriptPath, Field::ScriptPath, text);
}
QString BookInfo::publisher() const
{
    return fieldText(szPublisher);
}
bool BookInfo::setPublisher(const QString &text)
{
    return setFieldText(szPublisher, Field::Publisher, text);
}
QString BookInfo::isbn() const
{
    return fieldText(szIsbn);
}
bool BookInfo::setIsbn(const QString &text)
{
    return setFieldText(szIsbn, Field::Isbn, text);
}
QString BookInfo::company() const
{
    return fieldText(szCompany);
}
bool BookInfo::setCompany(const QString &text)
{
    return setFieldText(szCompany, Field::Company, text);
}
QString BookInfo::about() const
{
    return fieldText(szAbout);
}
bool BookInfo::setAbout(const QString &text)
{
    return setFieldText(szAbout, Field::About, text);
}
QString BookInfo::pronunciation() const
{
    return fieldText(szPronunciation);
}
// The field has four bytes, so the text may take three, for example one double-byte character and
// one ASCII letter.
bool BookInfo::setPronunciation(const QString &text)
{
    return setFieldText(szPronunciation, Field::Pronunciation, text);
}

QString BookInfo::password() const
{
    return fieldText(szPassword);
}

// Does not go through setFieldText: the bytes are copied without a terminator, so that a password
// of 36 bytes can use the whole field.
bool BookInfo::setPassword(const QString &text)
{
    const QString why = WhyNotStored(Field::Password, text);
    if (!why.isEmpty()) {
        BookFieldCheck::Tell(why);
        return false;
    }
    // Clears the tail of a longer earlier password; without it "xy" set over "abcdef" would read
    // back as "xycdef".
    std::fill(std::begin(szPassword), std::end(szPassword), '\0');
    const QByteArray bytes = cp936::encode(text);
    // Nothing bounds this copy but the WhyNotStored check above, whose limit for this field is the
    // full 36 bytes.
    std::copy(bytes.cbegin(), bytes.cend(), szPassword);
    return true;
}

// Counts code page bytes, not characters, and leaves one for the terminating zero: ProjectName
// holds 259 of its 260.
qsizetype BookInfo::FieldCapacity(Field field)
{
    switch (field) {
    case Field::ProjectName:
        return qsizetype(sizeof(szProjectName)) - 1;
    case Field::Title:
        return qsizetype(sizeof(szTitle)) - 1;
    case Field::ScriptPath:
        return qsizetype(sizeof(szScriptPath)) - 1;
    case Field::Publisher:
        return qsizetype(sizeof(szPublisher)) - 1;
    case Field::Isbn:
        return qsizetype(sizeof(szIsbn)) - 1;
    case Field::Company:
        return qsizetype(sizeof(szCompany)) - 1;
    case Field::About:
        return qsizetype(sizeof(szAbout)) - 1;
    case Field::Pronunciation:
        return qsizetype(sizeof(szPronunciation)) - 1;
    // No byte is set aside here, as the password needs no terminator when it fills the field.
    case Field::Password:
        return qsizetype(sizeof(szPassword));
    }
    return 0;
}

QString BookInfo::WhyNotStored(Field field, const QString &text)
{
    // A password is never shown; an about text is too long to repeat.
    const bool shown = field != Field::Password && field != Field::About;
    return WhyTextNotStored(fieldName(field), text, FieldCapacity(field),
        QStringLiteral("工程文件"), TextHolder::Field, shown);
}

// Checks form a stack through m_outer, so they must end in the reverse order of their making and
// on the thread that made them, as local variables do.
BookFieldCheck::BookFieldCheck()
    : m_outer(t_fieldCheck)
{
    t_fieldCheck = this;
}

BookFieldCheck::~BookFieldCheck()
{
    t_fieldCheck = m_outer;
}

void BookFieldCheck::Tell(const QString &why)
{
    // Only the innermost check is told; the ones around it do not learn of the refusal, and later
    // reasons are dropped.
    if (t_fieldCheck && t_fieldCheck->m_refusal.isEmpty())
        t_fieldCheck->m_refusal = why;
}

QByteArray OldBookInfo::toBytes() const
{
    Writer writer(kSize);
    visitOldBookInfo(*this, writer);
    Q_ASSERT(writer.bytes.size() == kSize);
    return writer.bytes;
}

bool OldBookInfo::fromBytes(const QByteArray &bytes)
{
    // The only bound on what the Reader takes, and the reason a wrong length leaves the record as
    // it was.
    if (bytes.size() != kSize)
        return false;
    Reader reader(bytes);
    visitOldBookInfo(*this, reader);
    return true;
}

// Fills a local record and copies it to *info at either exit, so info must not be null, while
// error may be. Fields not assigned here, nCreateStamp among them, keep their defaults.
bool ConvertOldBookInfo(const OldBookInfo &old, BookInfo *info, const QString &scriptFolder,
    OldBookConversion mode, QString *error)
{
    const bool wizard = mode == OldBookConversion::Wizard;
    // Starts zero-filled, which copyBlock relies on to end the texts it copies.
    BookInfo made;
    made.nState = wizard ? 0 : 1;
    copyBlock(old.szProjectName, made.szProjectName);
    made.nBodyStartPage = old.nBodyStartPage;
    copyBlock(old.szPublisher, made.szPublisher);
    made.nEdition = old.nEdition;
    made.nTotalPages = old.nTotalPages;
    // A stored 1 stays 1 for the wizard and becomes 0 for a project; for a project any other value
    // becomes 1.
    if (wizard)
        made.bFirstPageLeft = old.nFirstPageFlag;
    else
        made.bFirstPageLeft = old.nFirstPageFlag != 1 ? 1 : 0;
    made.nPagesBeforeZero = qint16(old.nPagesBeforeZero);
    made.nDataVersion = old.nDataVersion;
    made.nGrooveHeight = old.nGrooveHeight;
    made.nWidthMm = old.nWidthMm;
    made.nThicknessMm = old.nThicknessMm;
    made.nHeightMm = old.nHeightMm;
    made.nBinding = old.nBinding;
    made.nLayout = old.nLayout;
    copyBlock(old.szAbout, made.szAbout);
    made.nGrooveVersion = old.nGrooveVersion;
    made.nGrooveHeight2 = old.nGrooveHeight2;
    copyBlock(old.szTitle, made.szTitle);
    made.nGrade = old.nGrade;
    made.nCourse = old.nCourse;
    // Inverted in both modes: 0 becomes 1, anything else 0.
    made.nShowText = old.nShowText == 0 ? 1 : 0;
    if (!wizard) {
        // Both fields are four bytes long, which copyBlock would not compile for, so the bytes are
        // copied as they stand.
        std::copy(
            std::begin(old.szPronunciation), std::end(old.szPronunciation), made.szPronunciation);
        made.nQuizType = old.nQuizType;
    }

    // The old record holds a bare file name; anything else would put the
    // script outside the project's script folder.
    const QString name
        = GetFileNameOfPath(cp936::decodeField(old.szScriptName, sizeof(old.szScriptName)), true);
    // A record without a usable script name is no failure: the script path stays empty and the
    // result is true.
    if (!name.isEmpty() && name != u"." && name != u"..") {
        // The folder is the project's own: deep enough, or named with a
        // character the record lacks, its script path does not fit.
        const QString path = JoinPath(scriptFolder, QStringLiteral("script/") + name);
        // Asked here rather than left to the setter, so that the reason goes into *error and not
        // to a BookFieldCheck. The path may take 519 bytes.
        const QString why = BookInfo::WhyNotStored(BookInfo::Field::ScriptPath, path);
        if (!why.isEmpty()) {
            if (error)
                *error = QStringLiteral("旧工程的书本信息无法转换:%1").arg(why);
            *info = made;
            return false;
        }
        // The result can be ignored, as the setter repeats the check just passed.
        made.setScriptPath(path);
    }
    *info = made;
    return true;
}
