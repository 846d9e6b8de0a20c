#include "pageview/pagepictures.h"

#include "pageview/outlineprompter.h"

#include <QFileInfo>
#include <QImageReader>

namespace {

QString Tr(const char *text)
{
    return QString::fromUtf8(text);
}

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
    const QString path = projectFolder
        + (large ? QStringLiteral("picture/") : QStringLiteral("smallPic/"))
        + PagePictureFileName(page);
    return QFileInfo(path).isFile() ? path : QString();
}

QImage DecodePictureFile(const QString &path, QString *error)
{
    // By content first (a PNG saved as .jpg still opens), then by the
    // extension for formats without a signature, such as TGA.
    QImage image;
    QString message;
    for (bool byContent : { true, false }) {
        QImageReader reader(path);
        reader.setDecideFormatFromContent(byContent);
        // Outline coordinates refer to the stored pixels, so an orientation
        // tag must not turn the picture.
        reader.setAutoTransform(false);
        image = reader.read();
        if (!image.isNull())
            break;
        if (message.isEmpty())
            message = reader.errorString();
    }
    if (image.isNull()) {
        if (error)
            *error = message;
        return image;
    }
    const QImage::Format fast
        = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != fast)
        image.convertTo(fast);
    return image;
}

// --- CPictureLoader ------------------------------------------------------

CPictureLoader::CPictureLoader(int keptPictures)
    : m_capacity(std::max(keptPictures, 2))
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
    while (m_kept.size() > m_capacity) {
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
    // nothing, as the author sees in the ready pane's "(0,0)".
    m_image[i] = m_loader ? m_loader->Load(path) : DecodePictureFile(path);
    m_path[i] = path;
    m_open[i] = true;
    shown = true;
    return 1;
}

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
