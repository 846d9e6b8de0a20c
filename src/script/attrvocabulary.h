#pragma once

// The keyword vocabulary of script cells: attribute cell (column 3), voice
// attribute cell (column 1) and special-data cell (column 7). Every table is
// walked from its first entry; each lookup states its own comparison rule.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <span>

struct AttrEntry
{
    const char16_t *szKeyword;
    std::uint32_t dwMask;
    int nValue;
    const char16_t *szDescription;

    QString keyword() const { return QString::fromUtf16(szKeyword); }
    QString description() const { return QString::fromUtf16(szDescription); }
};

// A keyword with one flag, for the click-mode list.
struct KeywordFlag
{
    const char16_t *szKeyword;
    std::uint32_t dwFlag;
};

// A keyword with one value, for the dictionary word and text kinds.
struct KeywordValue
{
    int nValue;
    const char16_t *szKeyword;
};

extern const std::span<const AttrEntry> g_textAttrTable; // 39, attribute cell
extern const std::span<const AttrEntry> g_voiceAttrTable; // 27, voice attribute cell
extern const std::span<const AttrEntry> g_pictureAttrTable; // 6, attribute cell
extern const std::span<const AttrEntry> g_specialAttrTable; // 17, special data "attr"
extern const std::span<const AttrEntry> g_songKindTable; // 7, kind in the mask column
extern const std::span<const AttrEntry> g_quizScreenKinds; // 9, mask = kind, value = sub kind
extern const std::span<const AttrEntry> g_quizTagTable; // 4
extern const std::span<const AttrEntry> g_textKindTable; // 60, outline attributes
extern const std::span<const KeywordFlag> g_clickModeTable; // 9
extern const std::span<const KeywordValue> g_dictWordKindTable; // 4
extern const std::span<const KeywordValue> g_dictTextKindTable; // 4
extern const std::span<const char16_t *const> g_dictSubRowKeywords; // 6

// Special-data attribute bits the queries test by name.
enum SpecialAttrBits : std::uint32_t {
    SPECIAL_KOK = 0x1,
    SPECIAL_ART = 0x4,
    SPECIAL_RHYTHM = 0x8,
    SPECIAL_COLOR = 0x10,
    SPECIAL_LINE = 0x20,
    SPECIAL_EGG = 0x40,
    SPECIAL_WREG = 0x80,
    SPECIAL_SREG = 0x100,
    SPECIAL_CREG = 0x200,
    SPECIAL_PREG = 0x400,
    SPECIAL_KREG = 0x800,
    SPECIAL_TUTOR = 0x1000,
    SPECIAL_HREG = 0x2000,
    SPECIAL_CED = 0x20000,
};

// Text attribute bits the queries test by name.
enum TextAttrBits : std::uint32_t {
    TEXT_ATTR_IG = 0x1000,
    TEXT_ATTR_XML = 0x20000,
};

// Exact, case-sensitive comparison of a whole item with a keyword. The
// tables are walked for every item of every row a book reads, so the
// keyword's length is not measured first.
inline bool keywordEquals(QStringView item, const char16_t *keyword)
{
    qsizetype i = 0;
    for (; i < item.size(); ++i) {
        if (keyword[i] == u'\0' || item[i] != QChar(keyword[i]))
            return false;
    }
    return keyword[i] == u'\0';
}
