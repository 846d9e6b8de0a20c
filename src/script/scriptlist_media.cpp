// Voice, picture and video counts of the script: the record indices and
// offsets of the book's voice, picture and video tables.

#include "script/scriptlist.h"

#include "base/helpers.h"
#include "platform/codec.h"
#include "platform/regularfile.h"
#include "script/cutoutini.h"
#include "script/scripttext.h"

#include <QFile>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>

#include <zlib.h>

using namespace scripttext;

namespace {

// Turns the voice, picture and video cells of script rows into item counts, record offsets and
// file paths. Voice and picture cells go through one walk, so their items, groups and counts
// agree, while running totals over earlier rows come from prefixCount. Most table positions are
// built from such a total times a record size of 32 bytes, so counting and listing have to split a
// cell alike. File names pass through ResolveScriptName, and clip details combine a cut-out ini
// with the frame size in an SWF header. Video cells are split here, at commas and semicolons.
QStringList listItems(const QString &cell)
{
    return splitItems(cell, { u',', u';' });
}

// Notes run from 1 to 7; the digits 0, 8 and 9 are ordinary characters in a note string and end no
// token.
bool isNoteDigit(QChar c)
{
    return c >= u'1' && c <= u'7';
}

// Tokens of a note string without ",": a digit ends a token; "@" and "*"
// carry the octave to the next digit; trailing characters without a digit
// give nothing.
QStringList noteTokens(const QString &notes)
{
    // Every note digit ends exactly one token, so the list is as long as CountNoteDigits says for
    // the same text. "1@23" gives "1", "@2" and "3": the "@" reaches only the next digit, and the
    // 3 after it starts a token of its own.
    const QString s = removeSpaces(notes);
    QStringList tokens;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s.at(i);
        if (isNoteDigit(c)) {
            tokens.append(s.mid(start, i - start + 1));
            start = ++i;
        } else if (c == u'@' || c == u'*') {
            qsizetype j = i + 1;
            while (j < s.size() && !isNoteDigit(s.at(j)))
                ++j;
            // No digit follows the octave mark, so the rest of the string holds no note and is
            // dropped.
            if (j >= s.size())
                break;
            tokens.append(s.mid(start, j - start + 1));
            start = i = j + 1;
        } else {
            ++i;
        }
    }
    return tokens;
}

} // namespace

// Counts without building tokens, which lets walkVoiceCell size a note string cheaply; it must
// accept the same digits as noteTokens.
int CountNoteDigits(const QString &text)
{
    int count = 0;
    for (QChar c : text) {
        if (isNoteDigit(c))
            ++count;
    }
    return count;
}

namespace {

// The one walk of a voice cell behind every reading of it; the items, the
// groups and the note-digit flag are filled when asked for.
int walkVoiceCell(
    const QString &voice, bool noteRow, QStringList *items, QList<VoiceGroup> *groups, bool *digits)
{
    // An empty cell leaves all the outputs untouched, so callers pass in empty lists and a cleared
    // flag.
    if (voice.isEmpty())
        return 0;
    // A folder row's cell without any list separator is one string of notes, counted by digit.
    // With a separator the same row is read as an ordinary list.
    if (noteRow && std::none_of(voice.begin(), voice.end(), isListSeparator)) {
        const int notes = CountNoteDigits(voice);
        // Each note gets a copy of the whole cell, which keeps the item count right but not the
        // single notes: "1@23" gives three copies of "1@23". GetVoiceFiles splits the cell with
        // noteTokens for that reason.
        if (items)
            *items = QStringList(notes, voice);
        // A note string forms one group from item 0. Its count is 0 when the cell has no digit
        // from 1 to 7, so a group can exist without items.
        if (groups)
            groups->append({ 0, notes });
        if (digits)
            *digits = true;
        return notes;
    }
    return walkListCell(
        voice,
        [&](qsizetype start, qsizetype length) {
            if (items)
                items->append(voice.mid(start, length));
        },
        [&](int first, int count) {
            if (groups)
                groups->append({ first, count });
        });
}

} // namespace

// One walk fills all three outputs, so items, groups and flag describe the same reading of the
// cell.
VoiceCell ParseVoiceCell(const QString &voice, bool noteRow)
{
    VoiceCell cell;
    walkVoiceCell(voice, noteRow, &cell.items, &cell.groups, &cell.noteDigits);
    return cell;
}

int CountVoiceItems(const QString &voice, bool noteRow)
{
    return walkVoiceCell(voice, noteRow, nullptr, nullptr, nullptr);
}

QList<VoiceGroup> CountVoiceGroupItems(const QString &voice, bool noteRow)
{
    QList<VoiceGroup> groups;
    walkVoiceCell(voice, noteRow, nullptr, &groups, nullptr);
    return groups;
}

// Pictures share the voice walk with noteRow off, so digits in a picture name are never taken for
// notes.
VoiceCell ParsePictureCell(const QString &picture)
{
    return ParseVoiceCell(picture, false);
}

int CScriptList::CountItemsBefore(int column, int n) const
{
    // The value -1 stands for the whole script and bypasses the cache, which is keyed by real row
    // numbers.
    if (n == -1) {
        n = GetItemCount();
    } else if (bCountCache) {
        const std::map<int, int> *cache = column == SCRIPT_COL_TEXT ? &mapTextCount
            : column == SCRIPT_COL_VOICE                            ? &mapVoiceCount
            : column == SCRIPT_COL_PICTURE                          ? &mapPictureCount
                                                                    : nullptr;
        // A miss falls through to the running totals. A hit is returned as it stands, so a cached
        // voice count has to include the extra record 0 already.
        if (cache) {
            const auto hit = cache->find(n);
            if (hit != cache->end())
                return hit->second;
        }
    }
    switch (column) {
    case SCRIPT_COL_TEXT:
        return prefixCount(Prefix::Texts, n);
    case SCRIPT_COL_VOICE:
        // Voice record 0 is the system voice and belongs to no row.
        return prefixCount(Prefix::Voices, n) + 1;
    case SCRIPT_COL_PICTURE:
        return prefixCount(Prefix::Pictures, n);
    default:
        break;
    }
    // Other columns have no running total and are summed row by row, leaving out section rows. The
    // clamp makes a negative n give 0 and stops a large one at the last row.
    int count = 0;
    const int end = std::clamp(n, 0, GetItemCount());
    for (int row = 0; row < end; ++row) {
        if (!IsSectionRow(row))
            count += countListItems(cell(row, column));
    }
    return count;
}

// The offset is in bytes: with CountVoicesBefore at 3 it is 3 * 32 + 20 = 116. A row without a
// voice cell returns false and leaves both outputs as they were.
bool CScriptList::GetVoiceTableEntry(int row, int *offset, int *count) const
{
    const QString &voice = cell(row, SCRIPT_COL_VOICE);
    if (voice.isEmpty())
        return false;
    *offset = CountVoicesBefore(row) * 32 + 20;
    *count = CountVoiceItems(voice, IsFolderRow(row));
    return true;
}

bool CScriptList::GetBlockVoiceRange(int row, int *offset, int *count) const
{
    *count = 0;
    if (!validRow(row))
        return false;
    // A row with text but no voice still takes one record, in step with the "null" entry
    // GetVoiceFiles gives it. The folder test is made for each row, since one block can mix note
    // rows and plain ones.
    for (int r = row, end = blockEnd(row); r < end; ++r) {
        const QString &voice = cell(r, SCRIPT_COL_VOICE);
        if (!voice.isEmpty())
            *count += CountVoiceItems(voice, IsFolderRow(r));
        else if (!cell(r, SCRIPT_COL_TEXT).isEmpty())
            *count += 1;
    }
    // Here the count has already been set to 0, but the offset is left alone; callers may use it
    // only after true.
    if (*count == 0)
        return false;
    *offset = CountVoicesBefore(row) * 32 + 20;
    return true;
}

// Offsets here are relative to the row's own first record, with no table base added: a group whose
// first item is 2 starts at 64. An offset of -1 marks a missing group, because 0 is a real
// position.
bool CScriptList::GetGroupItemRanges(int row, ItemRange *range, int group) const
{
    const QString &voice = cell(row, SCRIPT_COL_VOICE);
    const QString &picture = cell(row, SCRIPT_COL_PICTURE);
    if (voice.isEmpty() && picture.isEmpty())
        return false;
    const QList<VoiceGroup> voiceGroups = CountVoiceGroupItems(voice, IsFolderRow(row));
    if (group >= 0 && group < voiceGroups.size() && voiceGroups.at(group).count > 0) {
        range->nVoiceCount = voiceGroups.at(group).count;
        range->nVoiceOffset = voiceGroups.at(group).first * 32;
    } else {
        range->nVoiceCount = 0;
        range->nVoiceOffset = -1;
    }
    // The picture cell's first group belongs to the row itself.
    const QList<VoiceGroup> pictureGroups = ParsePictureCell(picture).groups;
    // Voice group 0 pairs with picture group 1, so a picture cell with three groups answers for
    // group 0 and 1 only. size() is signed, so an empty list gives -1 here and no group passes.
    if (group >= 0 && group < pictureGroups.size() - 1) {
        range->nPictureCount = pictureGroups.at(group + 1).count;
        range->nPictureOffset = pictureGroups.at(group + 1).first * 32;
    } else {
        range->nPictureCount = 0;
        range->nPictureOffset = -1;
    }
    return true;
}

// Uses the same running total as the text column of CountItemsBefore, but does not consult the
// count cache.
int CScriptList::CountContentRows(int n) const
{
    return prefixCount(Prefix::Texts, n == -1 ? GetItemCount() : n);
}

// A substring test in any ASCII letter case. The answer decides whether a voice cell without
// separators is read as notes, so counting and listing must both ask it for the same row.
bool CScriptList::IsFolderRow(int row) const
{
    return lowerAscii(cell(row, SCRIPT_COL_SPECIAL)).contains(u"folder");
}

// Replaces the contents of files and returns their number. Plain rows give the items as written in
// the cell, while folder rows give resolved paths, so the two kinds of result can't be treated
// alike.
int CScriptList::GetVoiceFiles(int row, QStringList &files) const
{
    files.clear();
    const QString &voice = cell(row, SCRIPT_COL_VOICE);
    if (voice.isEmpty()) {
        if (cell(row, SCRIPT_COL_TEXT).isEmpty())
            return 0;
        // Text without a voice gets a placeholder, which keeps one entry for the row.
        files.append(QStringLiteral("null"));
        return 1;
    }
    const bool noteRow = IsFolderRow(row);
    const VoiceCell parsed = ParseVoiceCell(voice, noteRow);
    if (!noteRow) {
        files = parsed.items;
        return int(files.size());
    }

    QStringList tokens;
    // The items of a note string are copies of the whole cell, so the notes are cut from the cell
    // itself; in a separated cell each item is already one note.
    if (parsed.noteDigits) {
        tokens = noteTokens(lowerAscii(voice));
    } else {
        for (const QString &item : parsed.items)
            tokens.append(lowerAscii(item));
    }
    SpecialData special;
    ParseSpecialData(cell(row, SCRIPT_COL_SPECIAL), &special);
    for (const QString &token : tokens) {
        // The octave mark chooses a subfolder and is then cut off: with folder "piano", "@3"
        // becomes "piano/高音/3.wav", "*3" uses 低音 and a bare "3" uses 中音.
        QString octave = QStringLiteral("中音/");
        QString note = token;
        if (token.startsWith(u'@')) {
            octave = QStringLiteral("高音/");
            note = token.mid(1);
        } else if (token.startsWith(u'*')) {
            octave = QStringLiteral("低音/");
            note = token.mid(1);
        }
        QString folder = special.strFolder;
        folder.replace(u'\\', u'/');
        if (!folder.isEmpty() && !folder.endsWith(u'/'))
            folder += u'/';
        // ResolveScriptName returns an empty string for a name it refuses, such as one containing
        // "..". That string is appended too, so the list keeps one entry per token.
        files.append(
            ResolveScriptName(m_projectFolder, folder + octave + note + QStringLiteral(".wav")));
    }
    return int(files.size());
}

// Unlike CountVoiceItems, this counts the "null" placeholder as one. On folder rows it also
// resolves each file name, so it costs disk lookups.
int CScriptList::CountRowVoices(int row) const
{
    QStringList files;
    return GetVoiceFiles(row, files);
}

// Returns the first voice only if the row has more than minimum of them; the "null" placeholder
// ignores that limit. The minimum must not be negative, because a note cell without digits gives
// an empty list and first() needs an entry.
QString CScriptList::GetFirstVoice(int row, int minimum) const
{
    if (cell(row, SCRIPT_COL_VOICE).isEmpty())
        return cell(row, SCRIPT_COL_TEXT).isEmpty() ? QString() : QStringLiteral("null");
    QStringList files;
    if (GetVoiceFiles(row, files) > minimum)
        return files.first();
    return QString();
}

int CScriptList::GetOutlineVoiceIndex(int start, int mainNumber) const
{
    start = std::min(start, GetItemCount());
    int row = start;
    // With a main number, the count runs up to the first row from start that carries it. If no row
    // does, row stays at the end and every voice in the script is counted. Zero or less counts up
    // to start itself.
    if (mainNumber > 0) {
        row = GetItemCount();
        for (int r = std::max(start, 0); r < GetItemCount(); ++r) {
            const QString &number = cell(r, SCRIPT_COL_NUMBER);
            if (!number.isEmpty() && int(std::uint16_t(atoiText(number))) == mainNumber) {
                row = r;
                break;
            }
        }
    }
    return CountVoicesBefore(row);
}

QString CScriptList::GetVoiceFilePath(const QString &voiceId) const
{
    if (voiceId.isEmpty())
        return QString();
    // An id with an extension is a file name under data/, and its path comes back even if no such
    // file exists. An id without one is looked for on disk and gives an empty string when nothing
    // is found.
    if (!GetFileExtension(voiceId, false).isEmpty())
        return ResolveScriptName(m_projectFolder + QStringLiteral("data/"), voiceId);
    const QString folder = m_projectFolder
        + (voiceId.endsWith(QStringLiteral("_c"), Qt::CaseInsensitive) ? QStringLiteral("chn/")
                                                                       : QStringLiteral("eng/"));
    // The order matters: when both files exist, the mp3 is taken.
    for (const char16_t *extension : { u".mp3", u".wav" }) {
        bool exists = false;
        const QString path
            = ResolveScriptName(folder, voiceId + QString::fromUtf16(extension), &exists);
        // ResolveScriptName sets exists only for a name found exactly as written. A match in
        // another letter case leaves it false, so the returned path is checked once more.
        if (!path.isEmpty() && (exists || FileExists(path)))
            return path;
    }
    return QString();
}

// Here -1 as a result means that row n has no picture, which is distinct from 0, the answer for a
// first picture. With bNoCheck the total is given for any row. It reads AllPictures, a different
// total from the one in CountItemsBefore.
int CScriptList::CountPicturesBefore(int n, bool bNoCheck) const
{
    if (n == -1)
        return prefixCount(Prefix::AllPictures, GetItemCount());
    if (!bNoCheck && cell(n, SCRIPT_COL_PICTURE).isEmpty())
        return -1;
    return prefixCount(Prefix::AllPictures, n);
}

bool CScriptList::GetPictureTableEntry(int row, int *offset, int *count) const
{
    const int before = CountPicturesBefore(row, false);
    if (before < 0)
        return false;
    *offset = before * 32 + 20;
    *count = countListItems(cell(row, SCRIPT_COL_PICTURE));
    return true;
}

bool CScriptList::GetRowPictureTable(
    int row, int *leftOffset, int *leftCount, int *rightOffset, int *rightCount) const
{
    const int before = CountPicturesBefore(row, false);
    if (before < 0)
        return false;
    const QStringList items = ParsePictureCell(cell(row, SCRIPT_COL_PICTURE)).items;
    // Starting at the end means that a row without a "right" item is all left, with a right count
    // of 0.
    int split = int(items.size());
    for (int i = 0; i < items.size(); ++i) {
        // The first item containing "right" starts the right side, and all items after it belong
        // there whatever their names. With 4 pictures before the row and "right" in the second of
        // three items, left is 1 record at 148 and right is 2 records at 180.
        if (items.at(i).contains(u"right")) {
            split = i;
            break;
        }
    }
    // Stored in this order so that a caller passing one variable for both
    // counts keeps the left count.
    *rightCount = int(items.size()) - split;
    *leftOffset = before * 32 + 20;
    *leftCount = split;
    *rightOffset = *leftOffset + split * 32;
    return true;
}

int CScriptList::CountBlockPictures(int row) const
{
    if (!validRow(row))
        return 0;
    int count = 0;
    for (int r = row, end = blockEnd(row); r < end; ++r)
        count += countListItems(cell(r, SCRIPT_COL_PICTURE));
    return count;
}

bool CScriptList::IsLinkPictureRow(int row) const
{
    // The item must equal "link" as a whole; a longer word containing it doesn't count.
    for (const QString &item : splitItems(cell(row, SCRIPT_COL_ATTR), { u',' })) {
        if (equalsNoCase(item, u"link"))
            return !cell(row, SCRIPT_COL_PICTURE).isEmpty();
    }
    return false;
}

// False means an extension outside the list and leaves the outputs unset. A listed extension gives
// true even if the file can't be read, with a size of 0 by 0.
bool GetPictureSize(const QString &path, short *width, short *height)
{
    const QString suffix = lowerAscii(GetFileExtension(path, false));
    static const char16_t *const supported[] = { u"bmp", u"jpg", u"png", u"ras", u"ico" };
    if (std::none_of(std::begin(supported), std::end(supported),
            [&](const char16_t *s) { return suffix == QStringView(s); }))
        return false;
    RegularFile file(path);
    // QImageReader opens the device itself, and size() can usually answer from the image header
    // without decoding the picture.
    QImageReader reader(&file);
    const QSize size = reader.size().isValid() ? reader.size() : QSize(0, 0);
    *width = short(size.width());
    *height = short(size.height());
    return true;
}

// --- videos ----------------------------------------------------------------

QStringList CScriptList::SplitVideoCell(const QString &cell)
{
    return listItems(cell);
}

int CScriptList::CountVideosBefore(int n) const
{
    return prefixCount(Prefix::Videos, n == -1 ? GetItemCount() : n);
}

int CScriptList::CountVideoItems(int n) const
{
    // Record numbering and table size must agree, so both count alike.
    return CountVideosBefore(n);
}

int CScriptList::GetVideoTableSize(int n) const
{
    // One record more than the videos counted: 3 videos give 4 * 32 = 128 bytes.
    return (CountVideoItems(n) + 1) * 32;
}

int CScriptList::CountBlockVideos(int row) const
{
    if (!validRow(row))
        return 0;
    int count = 0;
    for (int r = row, end = blockEnd(row); r < end; ++r)
        count += int(SplitVideoCell(cell(r, SCRIPT_COL_VIDEO)).size());
    return count;
}

// Compares the whole text, so the caller cuts the ending off the name first.
bool IsVideoKindSuffix(const QString &text)
{
    static const char16_t *const suffixes[] = { u"hl", u"lt", u"wd", u"sn", u"sg", u"wdo", u"snn" };
    const QString lower = lowerAscii(text);
    return std::any_of(std::begin(suffixes), std::end(suffixes),
        [&](const char16_t *s) { return lower == QStringView(s); });
}

QString CScriptList::GetVideoFilePath(const QString &name) const
{
    QString trimmed = name.trimmed();
    // A name ending in a two-letter kind has no extension yet: "intro_hl" becomes "intro_hl.swf",
    // while "intro.swf" ends in "wf" and stays as it is.
    if (trimmed.size() >= 2 && IsVideoKindSuffix(trimmed.right(2)))
        trimmed += QStringLiteral(".swf");
    return ResolveScriptName(m_projectFolder + QStringLiteral("video/"), trimmed);
}

// Expects a name without extension, since only the last three characters are looked at. Each kind
// is a separate bit, and 0 means none matched.
std::uint32_t CScriptList::GetVideoKind(const QString &name)
{
    const qsizetype slash = std::max(name.lastIndexOf(u'\\'), name.lastIndexOf(u'/'));
    QString title = name.mid(slash + 1);
    while (!title.isEmpty() && title.back().isSpace())
        title.chop(1);
    // Three characters cover the longest endings; a two-letter one brings its underscore along.
    // "intro_hl" gives "_hl", then "hl" and kind 1, but "introhl" gives "ohl" and 0.
    QString ending = title.right(3);
    while (ending.startsWith(u'_'))
        ending.remove(0, 1);
    ending = lowerAscii(ending);
    static const struct
    {
        const char16_t *ending;
        std::uint32_t kind;
    } kinds[] = { { u"hl", 1 }, { u"wd", 2 }, { u"lt", 4 }, { u"sn", 8 }, { u"sg", 16 },
        { u"wdo", 32 }, { u"snn", 64 } };
    for (const auto &k : kinds) {
        if (ending == QStringView(k.ending))
            return k.kind;
    }
    return 0;
}

void CScriptList::GetVideoClipInfo(VideoClipInfo *info, const QString &name) const
{
    const QString path = GetVideoFilePath(name);
    // The ini supplies position and size first; for an SWF the size is replaced below, while the
    // position stays.
    const CutoutPlacement placement = ReadCutoutIni(path);
    info->x = std::int16_t(placement.left);
    info->y = std::int16_t(placement.top);
    info->nWidth = std::int16_t(placement.width);
    info->nHeight = std::int16_t(placement.height);

    const QString suffix = GetFileExtension(path, false);
    const QByteArray extension = cp936::truncateBytes(cp936::encode(suffix), 4);
    // The field is cleared before copying, so a short extension leaves no old bytes behind. At
    // most four encoded bytes follow, and szExt must have room for them.
    std::fill(std::begin(info->szExt), std::end(info->szExt), '\0');
    std::copy(extension.cbegin(), extension.cend(), info->szExt);

    int rect[4] = {};
    if (equalsNoCase(suffix, u"swf") && ReadSwfFrameSize(path, rect)) {
        info->nWidth = std::int16_t(rect[2] - rect[0]);
        info->nHeight = std::int16_t(rect[3] - rect[1]);
    }
    info->dwKind = GetVideoKind(GetFileNameOfPath(path, false));
}

// Reads bits from the highest down, across byte borders. For the byte 0xB4 (10110100) with 3 bits
// and lead 5, reading starts at the fourth bit and gives 101, which is 5. The caller must supply
// enough bytes, and more than 32 bits would push the first ones out.
std::uint32_t ReadBits(const unsigned char *bytes, int bitCount, int lead)
{
    // lead: how many low bits of the first byte are still to be read.
    lead = std::clamp(lead, 1, 8);
    std::uint32_t value = 0;
    int bitPos = 8 - lead;
    for (int i = 0; i < bitCount; ++i, ++bitPos) {
        const unsigned char byte = bytes[bitPos / 8];
        value = (value << 1) | ((byte >> (7 - bitPos % 8)) & 1u);
    }
    return value;
}

namespace {
// Inflates a zlib stream from the file until `wanted` bytes come out or the
// stream ends; a damaged stream gives what was inflated before the damage.
QByteArray InflatePrefix(QFile &file, qsizetype wanted)
{
    QByteArray out(wanted, '\0');
    // Zeroed fields make zlib use its own allocator and tell inflateInit that no input is there
    // yet.
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return QByteArray();
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(wanted);
    char chunk[4096];
    int status = Z_OK;
    while (status == Z_OK && stream.avail_out > 0) {
        const qint64 got = file.read(chunk, sizeof chunk);
        if (got <= 0)
            break;
        stream.next_in = reinterpret_cast<Bytef *>(chunk);
        stream.avail_in = uInt(got);
        // One chunk may need several calls. The loop also ends when the output is full or the
        // status is no longer Z_OK, which covers both the stream's end and damage.
        while (stream.avail_in > 0 && stream.avail_out > 0 && status == Z_OK)
            status = inflate(&stream, Z_NO_FLUSH);
    }
    // avail_out is the part never written, so this keeps just the bytes that were inflated.
    out.truncate(wanted - qsizetype(stream.avail_out));
    inflateEnd(&stream);
    return out;
}
} // namespace

bool ReadSwfFrameSize(const QString &path, int rect[4])
{
    RegularFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The SWF header is 8 bytes and stays uncompressed even in a CWS file. Reading all of it
    // leaves the file position at the start of the body, where the zlib stream begins.
    const QByteArray head = file.read(8);
    if (head.size() < 3)
        return false;
    const QByteArray signature = head.left(3);
    if (signature != "FWS" && signature != "CWS")
        return false;
    // Only the frame rectangle at the start of the body is needed: read or
    // inflate just that much, whatever the clip's size.
    QByteArray body;
    if (signature == "CWS")
        body = InflatePrefix(file, 32);
    else
        body = file.read(32);
    // A short body leaves zeros at the end, so the bit reads below stay inside the array. They
    // need at most 5 + 4 * 17 = 73 bits, or 10 bytes.
    unsigned char rectBytes[32] = {};
    std::copy_n(body.constData(), std::min<qsizetype>(body.size(), 32),
        reinterpret_cast<char *>(rectBytes));

    rect[0] = rect[1] = 0;
    const unsigned char first = rectBytes[0];
    // The top five bits give the field width, here limited to 10 to 17 bits, and the low three are
    // the first bits of Xmin, which must be 0. Anything else still returns true, with -1 for right
    // and bottom.
    if (first < 0x50 || first > 0x88 || (first & 0x07) != 0) {
        rect[2] = rect[3] = -1;
        return true;
    }
    const int n = first >> 3;
    // Xmin, Xmax, Ymin, Ymax follow the 5-bit size; bits are read from the
    // fourth bit of the first byte on.
    const unsigned char *bits = rectBytes;
    const int start = 5;
    // For a first byte of 0x78 the width n is 15, so Xmax starts at bit 5 + 15 = 20: byte 2, with
    // 4 bits of it left to read.
    auto field = [&](int index) {
        const int bit = start + index * n;
        return ReadBits(bits + bit / 8, n, 8 - bit % 8);
    };
    // SWF measures in twips, 20 to a pixel. Only Xmax and Ymax are read; left and top are reported
    // as 0.
    rect[2] = int(field(1) / 20);
    rect[3] = int(field(3) / 20);
    return true;
}

int CountPageVideos(const CScriptList &list, int page)
{
    const int section = FindPageSectionRow(list, page);
    if (section < 0)
        return 0;
    int count = 0;
    // The section row itself is left out, and the next section row ends the page.
    for (int row = section + 1; row < list.GetItemCount() && !list.IsSectionRow(row); ++row)
        count += int(CScriptList::SplitVideoCell(list.GetItemText(row, SCRIPT_COL_VIDEO)).size());
    return count;
}

int CountPageCutoutFiles(const CScriptList &list, int page, const QString &folder)
{
    const int section = FindPageSectionRow(list, page);
    if (section < 0)
        return 0;
    int count = 0;
    for (int row = section + 1; row < list.GetItemCount() && !list.IsSectionRow(row); ++row) {
        // Files are counted per mention, so a clip named in two rows counts its ini twice.
        for (const QString &item :
            CScriptList::SplitVideoCell(list.GetItemText(row, SCRIPT_COL_VIDEO))) {
            // The companion ini is named after the clip's whole file name, as
            // the cut-out dialog writes it and the clip header reads it.
            const QString ini = ResolveScriptName(folder, item + QStringLiteral(".ini"));
            if (!ini.isEmpty() && FileExists(ini))
                ++count;
        }
    }
    return count;
}

// The first row with the number decides, and later rows carrying it are not searched. An empty
// result can mean that no row has the number or that all the files listed there exist.
QString FindMissingVideoName(
    const CScriptList &list, int start, const QString &number, const QString &folder)
{
    for (int row = std::max(start, 0); row < list.GetItemCount(); ++row) {
        if (!equalsNoCase(list.GetItemText(row, SCRIPT_COL_NUMBER), number))
            continue;
        const QString video = list.GetItemText(row, SCRIPT_COL_VIDEO);
        if (!video.contains(u','))
            return GetFileNameOfPath(video, true);
        for (const QString &item : splitItems(video, { u',' })) {
            const QString path = ResolveScriptName(folder + QStringLiteral("video/"), item);
            if (path.isEmpty() || !FileExists(path))
                return GetFileNameOfPath(item, true);
        }
        return QString();
    }
    return QString();
}
