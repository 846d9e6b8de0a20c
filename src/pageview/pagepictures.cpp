#include "pageview/pagepictures.h"

#include "base/trtext.h"
#include "pageview/outlineprompter.h"
#include "platform/regularfile.h"
#include "script/scriptlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <mutex>

#include <unistd.h>

namespace {

constexpr int kNoPage = int(0xCCCCCCCC);

int slotIndex(int slot)
{
    return slot == CPagePictures::RightSlot ? 1 : 0;
}

} // namespace

int GetImageTypeFromExtension(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return -1;
    const QString ext = name.mid(dot + 1).toLower();
    static const QHash<QString, int> types = {
        { QStringLiteral("bmp"), 1 },
        { QStringLiteral("gif"), 2 },
        { QStringLiteral("jpg"), 3 },
        { QStringLiteral("jpeg"), 3 },
        { QStringLiteral("png"), 4 },
        { QStringLiteral("ico"), 5 },
        { QStringLiteral("tif"), 6 },
        { QStringLiteral("tiff"), 6 },
        { QStringLiteral("tga"), 7 },
        { QStringLiteral("pcx"), 8 },
        { QStringLiteral("wbmp"), 9 },
        { QStringLiteral("wmf"), 10 },
        { QStringLiteral("emf"), 10 },
        { QStringLiteral("j2k"), 11 },
        { QStringLiteral("jp2"), 11 },
        { QStringLiteral("j2c"), 12 },
        { QStringLiteral("jpc"), 12 },
        { QStringLiteral("pgx"), 13 },
        { QStringLiteral("pnm"), 14 },
        { QStringLiteral("pgm"), 14 },
        { QStringLiteral("ppm"), 14 },
        { QStringLiteral("ras"), 15 },
        { QStringLiteral("mng"), 17 },
        { QStringLiteral("jng"), 17 },
    };
    return types.value(ext, 0);
}

QString PagePictureFileName(int page)
{
    if (page < 0)
        return QStringLiteral("f%1.jpg").arg(qAbs(qint64(page)), 2, 10, QLatin1Char('0'));
    return QStringLiteral("p%1.jpg").arg(page, 3, 10, QLatin1Char('0'));
}

QString GetPagePicturePath(const QString &projectFolder, int page, bool large)
{
    // Windows projects hold "P001.JPG" or "Picture/" as readily as the names
    // the program makes; Windows finds them in any case, and so must we.
    const QString path = ResolveScriptName(projectFolder,
        (large ? QStringLiteral("picture/") : QStringLiteral("smallPic/"))
            + PagePictureFileName(page));
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

namespace {

qint64 PhysicalMemoryBytes()
{
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGE_SIZE)
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0)
        return qint64(pages) * pageSize;
#endif
    return 0;
}

// libjpeg decodes a file cut short without an error and greys out what is
// missing, so the author would outline half a page. A whole file has its end
// marker behind the start of the first scan; the segments in front of the
// scan are stepped over by their lengths, as a thumbnail in them has an end
// marker of its own.
bool IsTruncatedJpeg(const QString &path)
{
    RegularFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    const auto at = [&](qsizetype i) { return quint8(bytes.at(i)); };
    if (bytes.size() < 4 || at(0) != 0xFF || at(1) != 0xD8)
        return false;
    qsizetype pos = 2;
    for (;;) {
        if (pos + 1 >= bytes.size())
            return true; // the file ends before its first scan
        if (at(pos) != 0xFF)
            return false; // not a layout this check knows; the decoder decides
        const quint8 marker = at(pos + 1);
        if (marker == 0xFF) {
            ++pos; // fill byte
            continue;
        }
        if (marker == 0xDA)
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (pos + 3 >= bytes.size())
            return true;
        pos += 2 + ((at(pos + 2) << 8) | at(pos + 3));
    }
    return bytes.indexOf(QByteArrayLiteral("\xFF\xD9"), pos + 2) < 0;
}

} // namespace

int PictureAllocationLimitMb()
{
    // A page pair must fit, with room left for the pictures kept around it
    // and everything else: a picture may take an eighth of the memory, and
    // never less than the 139 MB of a 600 dpi A4 colour scan needs.
    const qint64 physical = PhysicalMemoryBytes();
    const qint64 megabytes = physical > 0 ? physical / 8 / (1024 * 1024) : 1024;
    return int(std::clamp<qint64>(megabytes, 256, 1 << 16));
}

void RaisePictureAllocationLimit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const int current = QImageReader::allocationLimit();
        const int wanted = PictureAllocationLimitMb();
        // 0 means no limit; a limit set higher by the user stays.
        if (current != 0 && current < wanted)
            QImageReader::setAllocationLimit(wanted);
    });
}

QImage DecodePictureFile(const QString &path, QString *error)
{
    RaisePictureAllocationLimit();
    // By content first (a PNG saved as .jpg still opens), then by the
    // extension for formats without a signature, such as TGA.
    QImage image;
    QString message;
    QSize declared;
    QByteArray format;
    for (bool byContent : { true, false }) {
        RegularFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            message = file.errorString();
            break;
        }
        QImageReader reader(&file);
        reader.setDecideFormatFromContent(byContent);
        // Outline coordinates refer to the stored pixels, so an orientation
        // tag must not turn the picture.
        reader.setAutoTransform(false);
        if (!declared.isValid())
            declared = reader.size();
        // Asked before reading: the reader forgets it once it has read.
        format = reader.format();
        image = reader.read();
        if (!image.isNull())
            break;
        if (message.isEmpty())
            message = reader.errorString();
    }
    if (image.isNull()) {
        // Qt says only that it could not read the data when a picture is too
        // large for its limit; the author is told the size.
        const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
        if (declared.isValid() && limit > 0
            && qint64(declared.width()) * declared.height() * 4 > limit)
            message = Tr("图片有%1×%2像素，超出了本机可为一幅图片分配的内存(%3 MB) (%4)")
                          .arg(declared.width())
                          .arg(declared.height())
                          .arg(QImageReader::allocationLimit())
                          .arg(message);
        if (error)
            *error = message;
        return image;
    }
    if (format == "jpeg" && IsTruncatedJpeg(path)) {
        if (error)
            *error = Tr("文件不完整，结尾部分缺失，只显示了能解码的部分");
    } else if (error) {
        error->clear();
    }
    const QImage::Format fast
        = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != fast)
        image.convertTo(fast);
    return image;
}

// --- CPictureLoader ------------------------------------------------------

CPictureLoader::CPictureLoader(int keptPictures, qint64 keptBytes)
    : m_capacity(std::max(keptPictures, 2))
    , m_byteBudget(keptBytes > 0 ? keptBytes : 2 * qint64(PictureAllocationLimitMb()) * 1024 * 1024)
{
    m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 2, 4));
}

CPictureLoader::~CPictureLoader()
{
    m_pool.waitForDone();
}

qint64 CPictureLoader::fileStamp(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return -1;
    return info.lastModified().toMSecsSinceEpoch() * 31 + info.size();
}

bool CPictureLoader::takeKept(const QString &path, QImage *image, QString *error)
{
    auto it = m_kept.find(path);
    if (it == m_kept.end())
        return false;
    if (it->fileStamp != fileStamp(path)) {
        m_kept.erase(it);
        return false;
    }
    it->lastUse = ++m_useCounter;
    *image = it->image;
    if (error)
        *error = it->error;
    return true;
}

void CPictureLoader::store(
    const QString &path, qint64 stamp, const QImage &image, const QString &error)
{
    Entry entry { image, error, stamp, ++m_useCounter };
    m_kept.insert(path, entry);
    const auto keptBytes = [this] {
        qint64 bytes = 0;
        for (const Entry &kept : std::as_const(m_kept))
            bytes += kept.image.sizeInBytes();
        return bytes;
    };
    // The two pictures used last are the shown pair: they stay whatever
    // they take.
    while (m_kept.size() > m_capacity || (m_kept.size() > 2 && keptBytes() > m_byteBudget)) {
        auto oldest = m_kept.begin();
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
            if (it->lastUse < oldest->lastUse)
                oldest = it;
        }
        m_kept.erase(oldest);
    }
}

QImage CPictureLoader::Load(const QString &path, QString *error)
{
    QMutexLocker lock(&m_mutex);
    for (;;) {
        QImage image;
        if (takeKept(path, &image, error))
            return image;
        if (!m_pending.contains(path))
            break;
        m_decoded.wait(&m_mutex);
    }
    m_pending.insert(path);
    lock.unlock();

    const qint64 stamp = fileStamp(path);
    QString message;
    QImage image = DecodePictureFile(path, &message);

    lock.relock();
    store(path, stamp, image, message);
    m_pending.remove(path);
    m_decoded.wakeAll();
    if (error)
        *error = message;
    return image;
}

void CPictureLoader::LoadPair(
    const QString &first, const QString &second, QImage *firstImage, QImage *secondImage)
{
    if (!second.isEmpty())
        Prefetch({ second });
    if (firstImage)
        *firstImage = first.isEmpty() ? QImage() : Load(first);
    if (secondImage)
        *secondImage = second.isEmpty() ? QImage() : Load(second);
}

void CPictureLoader::startDecode(const QString &path, int priority)
{
    m_pending.insert(path);
    m_pool.start(
        [this, path] {
            const qint64 stamp = fileStamp(path);
            QString message;
            const QImage image = DecodePictureFile(path, &message);
            QMutexLocker lock(&m_mutex);
            store(path, stamp, image, message);
            m_pending.remove(path);
            m_decoded.wakeAll();
        },
        priority);
}

void CPictureLoader::Prefetch(const QStringList &paths)
{
    QMutexLocker lock(&m_mutex);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString &path = paths.at(i);
        if (path.isEmpty() || m_pending.contains(path))
            continue;
        auto it = m_kept.constFind(path);
        if (it != m_kept.constEnd() && it->fileStamp == fileStamp(path))
            continue;
        // Earlier paths are wanted sooner.
        startDecode(path, int(paths.size() - i));
    }
}

int CPictureLoader::KeptPictures()
{
    QMutexLocker lock(&m_mutex);
    return int(m_kept.size());
}

void CPictureLoader::Clear()
{
    QMutexLocker lock(&m_mutex);
    m_kept.clear();
}

void CPictureLoader::WaitForIdle()
{
    m_pool.waitForDone();
}

// --- CPagePictures -------------------------------------------------------

CPagePictures::CPagePictures(CPictureLoader *loader)
    : m_loader(loader)
{ }

int CPagePictures::OpenPagePicture(
    const QString &path, int slot, PagePairState &state, OutlinePrompter *prompter)
{
    const int i = slotIndex(slot);
    bool &shown = i == 0 ? state.showLeft : state.showRight;
    if (path.isEmpty())
        return 0;
    if (!QFileInfo(path).isFile()) {
        // The old picture goes too: a side that is not shown must not keep
        // drawing the previous page.
        m_image[i] = QImage();
        m_path[i].clear();
        m_open[i] = false;
        shown = false;
        return 0;
    }
    if (GetImageTypeFromExtension(path) == 0)
        return 0;
    const int other = 1 - i;
    if (m_open[other] && m_path[other].compare(path, Qt::CaseInsensitive) == 0) {
        if (prompter)
            prompter->showMessage(Tr("左右图片不能为同一文件!"), OutlinePrompter::Ok, Tr("提示"));
        shown = false;
        return 0;
    }
    // A file the decoders cannot read opens as an empty picture, drawn as
    // nothing; the author is told which file and why.
    QString error;
    m_image[i] = m_loader ? m_loader->Load(path, &error) : DecodePictureFile(path, &error);
    if (!error.isEmpty())
        m_failures.append(Tr("无法解码图片%1:%2").arg(QDir::toNativeSeparators(path), error));
    m_path[i] = path;
    m_open[i] = true;
    shown = true;
    if (!m_image[i].isNull())
        m_blank[i] = QSize();
    return 1;
}

namespace {

// The size of the picture of the nearest page before first or after last
// that has one, read from its header; A4 at 100 dots per inch without one.
QSize NearestPictureSize(const QString &projectFolder, int first, int last)
{
    constexpr int kPagesAround = 4;
    for (int distance = 1; distance <= kPagesAround; ++distance) {
        for (int page : { first - distance, last + distance }) {
            const QString path = GetPagePicturePath(projectFolder, page, true);
            RegularFile file(path);
            const QSize size = path.isEmpty() ? QSize() : QImageReader(&file).size();
            if (!size.isEmpty())
                return size;
        }
    }
    return QSize(827, 1169);
}

} // namespace

int CPagePictures::LoadPages(int leftPage, int rightPage, const PagePairContext &context,
    PagePairState &state, OutlinePrompter *prompter, int *gridSides)
{
    int sides = 0;
    int result = 1;
    // The pair replaces what was shown: a side is shown again only when its
    // picture opens.
    ClosePictures(true, true, state);
    state.showLeft = state.showRight = false;
    const QString leftPath = GetPagePicturePath(context.projectFolder, leftPage, true);
    if (context.bookLayout == 0) {
        const int opened = OpenPagePicture(leftPath, RightSlot, state, prompter);
        state.leftPage = state.rightPage = leftPage;
        result = opened ? 1 : -2;
        sides = 2 | (leftPage != rightPage ? 1 : 0);
    } else if (leftPage != rightPage) {
        // The old pictures are gone, so they take no part in the same-file
        // check: turning from (2, 3) to (3, 4) is no clash.
        const QString rightPath = GetPagePicturePath(context.projectFolder, rightPage, true);
        if (m_loader)
            m_loader->LoadPair(leftPath, rightPath, nullptr, nullptr);
        const bool leftOk = OpenPagePicture(leftPath, LeftSlot, state, prompter) == 1;
        if (leftOk)
            state.leftPage = leftPage;
        const bool rightOk = OpenPagePicture(rightPath, RightSlot, state, prompter) == 1;
        if (rightOk)
            state.rightPage = rightPage;
        result = leftOk ? (rightOk ? 1 : -2) : (rightOk ? -1 : -3);
        sides = 3;
    } else {
        const bool onLeft = context.isLeftPage ? context.isLeftPage(leftPage) : true;
        if (onLeft) {
            const bool ok = OpenPagePicture(leftPath, LeftSlot, state, prompter) == 1;
            if (ok) {
                state.leftPage = state.rightPage = leftPage;
                state.showLeft = true;
            }
            result = ok ? 1 : -1;
            sides = 1;
        } else {
            const bool ok = OpenPagePicture(leftPath, RightSlot, state, prompter) == 1;
            if (ok) {
                state.leftPage = state.rightPage = leftPage;
                state.showRight = true;
            }
            result = ok ? 1 : -2;
            sides = 2;
        }
    }
    // A page whose picture is missing or unreadable is a blank page of the
    // facing picture's size (a book's pages are scanned alike), else of the
    // nearest page's picture, else A4 at the 100 dots per inch the program
    // takes.
    const int pageSlots = context.bookLayout == 0 ? 2 : sides;
    for (int i = 0; i < 2; ++i) {
        if (!(pageSlots & (i + 1)) || !m_image[i].isNull())
            continue;
        const QImage &facing = m_image[1 - i];
        m_blank[i] = !facing.isNull()
            ? facing.size()
            : NearestPictureSize(context.projectFolder, leftPage, std::max(leftPage, rightPage));
    }
    if (gridSides)
        *gridSides = sides;
    return result;
}

int CPagePictures::LoadCompanionPage(
    const PagePairContext &context, PagePairState &state, OutlinePrompter *prompter)
{
    if (state.showLeft && !state.showRight && state.leftPage != kNoPage) {
        const QString path = GetPagePicturePath(context.projectFolder, state.leftPage + 1, true);
        OpenPagePicture(path, RightSlot, state, prompter);
        state.rightPage = kNoPage;
        return 1;
    }
    if (state.showRight && !state.showLeft && state.rightPage != kNoPage) {
        const QString path = GetPagePicturePath(context.projectFolder, state.rightPage - 1, true);
        OpenPagePicture(path, LeftSlot, state, prompter);
        state.leftPage = kNoPage;
        return 1;
    }
    return 0;
}

void CPagePictures::ClosePictures(bool left, bool right, PagePairState &state)
{
    if (left)
        m_blank[0] = QSize();
    if (right)
        m_blank[1] = QSize();
    if (left && m_open[0]) {
        m_image[0] = QImage();
        m_path[0].clear();
        m_open[0] = false;
        state.showLeft = false;
    }
    if (right && m_open[1]) {
        m_image[1] = QImage();
        m_path[1].clear();
        m_open[1] = false;
        state.showRight = false;
    }
}

QStringList CPagePictures::TakeFailures()
{
    return std::exchange(m_failures, {});
}

void CPagePictures::SetImage(int slot, const QImage &image)
{
    const int i = slotIndex(slot);
    if (m_open[i])
        m_image[i] = image;
}

QString CPagePictures::StatusText() const
{
    QStringList parts;
    if (m_open[0])
        parts << QStringLiteral("L(%1,%2)").arg(m_image[0].width()).arg(m_image[0].height());
    if (m_open[1])
        parts << QStringLiteral("R(%1,%2)").arg(m_image[1].width()).arg(m_image[1].height());
    return parts.join(u';');
}

void CPagePictures::PrefetchNeighbours(const PagePairState &state, const QString &projectFolder)
{
    if (!m_loader)
        return;
    QList<int> shown;
    if (state.leftPage != kNoPage)
        shown << state.leftPage;
    if (state.rightPage != kNoPage)
        shown << state.rightPage;
    if (shown.isEmpty())
        return;
    const int low = *std::min_element(shown.cbegin(), shown.cend());
    const int high = *std::max_element(shown.cbegin(), shown.cend());
    QStringList paths;
    for (int page : { high + 1, high + 2, low - 1, low - 2 })
        paths << GetPagePicturePath(projectFolder, page, true);
    m_loader->Prefetch(paths);
}
