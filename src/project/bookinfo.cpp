#include "project/bookinfo.h"

#include "base/helpers.h"
#include "platform/codec.h"

#include <QtEndian>

#include <algorithm>
#include <type_traits>

namespace {

// Walks a record's fields in stored order; reading and writing share the one
// list, so they can never disagree about the layout.
template <typename Record, typename Visitor> void visitBookInfo(Record &r, Visitor &&v)
{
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
    v(r.reserved2448);
}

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

class Writer
{
public:
    explicit Writer(qsizetype size) { bytes.reserve(size); }

    template <typename T> void operator()(const T &value)
    {
        if constexpr (std::is_array_v<T>) {
            for (const auto &element : value)
                (*this)(element);
        } else {
            char buffer[sizeof(T)];
            qToLittleEndian(value, buffer);
            bytes.append(buffer, sizeof(T));
        }
    }

    QByteArray bytes;
};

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

template <qsizetype N> QString fieldText(const char (&field)[N])
{
    return cp936::decodeField(field, N);
}

template <qsizetype N> void setFieldText(char (&field)[N], const QString &text)
{
    cp936::encodeField(text, field, N);
}

// Copies a fixed-size text block of the old record into the start of a larger
// zero-filled field; the zero fill after it keeps the text terminated.
template <qsizetype From, qsizetype To> void copyBlock(const char (&from)[From], char (&to)[To])
{
    static_assert(From < To);
    std::copy(from, from + From, to);
}

} // namespace

QByteArray BookInfo::toBytes() const
{
    Writer writer(kSize);
    visitBookInfo(*this, writer);
    Q_ASSERT(writer.bytes.size() == kSize);
    return writer.bytes;
}

bool BookInfo::fromBytes(const QByteArray &bytes)
{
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
void BookInfo::setProjectName(const QString &text)
{
    setFieldText(szProjectName, text);
}
QString BookInfo::title() const
{
    return fieldText(szTitle);
}
void BookInfo::setTitle(const QString &text)
{
    setFieldText(szTitle, text);
}
QString BookInfo::scriptPath() const
{
    return fieldText(szScriptPath);
}
void BookInfo::setScriptPath(const QString &text)
{
    setFieldText(szScriptPath, text);
}
QString BookInfo::publisher() const
{
    return fieldText(szPublisher);
}
void BookInfo::setPublisher(const QString &text)
{
    setFieldText(szPublisher, text);
}
QString BookInfo::isbn() const
{
    return fieldText(szIsbn);
}
void BookInfo::setIsbn(const QString &text)
{
    setFieldText(szIsbn, text);
}
QString BookInfo::company() const
{
    return fieldText(szCompany);
}
void BookInfo::setCompany(const QString &text)
{
    setFieldText(szCompany, text);
}
QString BookInfo::about() const
{
    return fieldText(szAbout);
}
void BookInfo::setAbout(const QString &text)
{
    setFieldText(szAbout, text);
}
QString BookInfo::pronunciation() const
{
    return fieldText(szPronunciation);
}
void BookInfo::setPronunciation(const QString &text)
{
    setFieldText(szPronunciation, text);
}

QString BookInfo::password() const
{
    return fieldText(szPassword);
}

void BookInfo::setPassword(const QString &text)
{
    std::fill(std::begin(szPassword), std::end(szPassword), '\0');
    const QByteArray bytes = cp936::truncateBytes(cp936::encode(text), sizeof(szPassword));
    std::copy(bytes.cbegin(), bytes.cend(), szPassword);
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
    if (bytes.size() != kSize)
        return false;
    Reader reader(bytes);
    visitOldBookInfo(*this, reader);
    return true;
}

void ConvertOldBookInfo(
    const OldBookInfo &old, BookInfo *info, const QString &scriptFolder, OldBookConversion mode)
{
    const bool wizard = mode == OldBookConversion::Wizard;
    *info = BookInfo();
    info->nState = wizard ? 0 : 1;
    copyBlock(old.szProjectName, info->szProjectName);
    info->nBodyStartPage = old.nBodyStartPage;
    copyBlock(old.szPublisher, info->szPublisher);
    info->nEdition = old.nEdition;
    info->nTotalPages = old.nTotalPages;
    if (wizard)
        info->bFirstPageLeft = old.nFirstPageFlag;
    else
        info->bFirstPageLeft = old.nFirstPageFlag != 1 ? 1 : 0;
    info->nPagesBeforeZero = qint16(old.nPagesBeforeZero);
    info->nDataVersion = old.nDataVersion;
    info->nGrooveHeight = old.nGrooveHeight;
    info->nWidthMm = old.nWidthMm;
    info->nThicknessMm = old.nThicknessMm;
    info->nHeightMm = old.nHeightMm;
    info->nBinding = old.nBinding;
    info->nLayout = old.nLayout;
    copyBlock(old.szAbout, info->szAbout);
    info->nGrooveVersion = old.nGrooveVersion;
    info->nGrooveHeight2 = old.nGrooveHeight2;
    copyBlock(old.szTitle, info->szTitle);
    info->nGrade = old.nGrade;
    info->nCourse = old.nCourse;
    info->nShowText = old.nShowText == 0 ? 1 : 0;
    if (!wizard) {
        std::copy(
            std::begin(old.szPronunciation), std::end(old.szPronunciation), info->szPronunciation);
        info->nQuizType = old.nQuizType;
    }

    // The old record holds a bare file name; anything else would put the
    // script outside the project's script folder.
    const QString name
        = GetFileNameOfPath(cp936::decodeField(old.szScriptName, sizeof(old.szScriptName)), true);
    if (name.isEmpty() || name == u"." || name == u"..") {
        info->setScriptPath(QString());
        return;
    }
    info->setScriptPath(JoinPath(scriptFolder, QStringLiteral("script/") + name));
}
