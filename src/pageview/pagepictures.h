#pragma once

// The page pictures of a project: where they are (picture/ for the large
// scans, smallPic/ for the small ones, "p%03d.jpg" or "f%02d.jpg"), decoding
// them, and the pair of pictures a page view shows. Decoding a 300 dpi scan
// takes longer than a page turn may, so decoded pictures are kept for a few
// pages and the neighbours of the shown pair are decoded ahead on a thread
// pool.

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QWaitCondition>

#include <functional>

class OutlinePrompter;

// The picture format number of a file by its extension (without regard to
// case): 1 bmp, 2 gif, 3 jpg/jpeg, 4 png, 5 ico, 6 tif/tiff, 7 tga, 8 pcx,
// 9 wbmp, 10 wmf/emf, 11 j2k/jp2, 12 j2c/jpc, 13 pgx, 14 pnm/pgm/ppm, 15 ras,
// 17 mng/jng; -1 without an extension, 0 for any other.
int GetImageTypeFromExtension(const QString &path);

// "p%03d.jpg" for a page of 0 or more, "f%02d.jpg" of the absolute value for
// a front-matter page.
QString PagePictureFileName(int page);

// The picture of a page: projectFolder (ending with '/') + "picture/" when
// large, else + "smallPic/", folder and file found without regard to case;
// "" when that file does not exist in any case.
QString GetPagePicturePath(const QString &projectFolder, int page, bool large);

// The most one decoded picture may take, in megabytes: an eighth of the
// machine's memory, so that a page pair and the pictures kept around it fit,
// and at least 256 (Qt's own 128 refuses a 600 dpi A4 colour scan).
int PictureAllocationLimitMb();
// Raises Qt's image allocation limit to PictureAllocationLimitMb once; a
// higher limit, or none, stays. DecodePictureFile calls it.
void RaisePictureAllocationLimit();

// Decodes a picture by its content (a PNG saved as .jpg still opens) into a
// format that is quick to draw, at full size: outlines, the grid and the
// image analysis all count in picture pixels. A file that cannot be decoded
// gives a null image and the reason in error; a JPEG file cut short decodes
// as far as it goes, with the reason in error too. error is cleared when the
// picture decoded whole.
QImage DecodePictureFile(const QString &path, QString *error = nullptr);

// Decoded pictures by path, kept while the file is unchanged, with decoding
// ahead of need. Safe to call from the user-interface thread while its own
// threads decode.
class CPictureLoader
{
public:
    // Six pictures: the shown pair and the pairs on either side of it, and
    // no more than keptBytes of them beyond the two used last (0: two
    // pictures at the allocation limit).
    explicit CPictureLoader(int keptPictures = 6, qint64 keptBytes = 0);
    ~CPictureLoader();

    CPictureLoader(const CPictureLoader &) = delete;
    CPictureLoader &operator=(const CPictureLoader &) = delete;

    // The decoded picture; waits for a decode of the same file already under
    // way instead of starting a second one.
    QImage Load(const QString &path, QString *error = nullptr);
    // Both pictures, decoded side by side.
    void LoadPair(
        const QString &first, const QString &second, QImage *firstImage, QImage *secondImage);
    // Starts decoding the files that are neither kept nor under way, the
    // first ones first.
    void Prefetch(const QStringList &paths);
    void Clear();
    int KeptPictures();
    // Waits for every decode started by Prefetch.
    void WaitForIdle();

private:
    struct Entry
    {
        QImage image;
        QString error;
        qint64 fileStamp = 0;
        quint64 lastUse = 0;
    };

    static qint64 fileStamp(const QString &path);
    bool takeKept(const QString &path, QImage *image, QString *error);
    void store(const QString &path, qint64 stamp, const QImage &image, const QString &error);
    void startDecode(const QString &path, int priority);

    QThreadPool m_pool;
    QMutex m_mutex;
    QWaitCondition m_decoded;
    QHash<QString, Entry> m_kept;
    QSet<QString> m_pending;
    quint64 m_useCounter = 0;
    int m_capacity;
    qint64 m_byteBudget;
};

// Which pages are shown. The page view copies it to and from the program's
// g_leftPage, g_rightPage, g_showLeftPage and g_showRightPage.
struct PagePairState
{
    int leftPage = int(0xCCCCCCCC);
    int rightPage = int(0xCCCCCCCC);
    bool showLeft = false;
    bool showRight = false;
};

// What loading a page pair needs of the project.
struct PagePairContext
{
    QString projectFolder; // ends with '/'
    int bookLayout = 1; // 0 shows one page, in the right slot
    // For a single page: true when it lies on the left (the main frame's
    // side rule).
    std::function<bool(int page)> isLeftPage;
};

// The two pictures of one page view and the operations that change them.
class CPagePictures
{
public:
    explicit CPagePictures(CPictureLoader *loader);

    enum Slot {
        LeftSlot = 0,
        RightSlot = 1,
    };

    // 1 when the picture was opened into the slot, else 0. A missing file
    // closes the slot's old picture and clears its show flag. The same file
    // as the other slot's picture is refused with "左右图片不能为同一文件!".
    // An extension the program does not know opens nothing; a file that
    // cannot be decoded opens as an empty picture (one cut short as far as
    // it decodes), and TakeFailures then names it and says why.
    int OpenPagePicture(
        const QString &path, int slot, PagePairState &state, OutlinePrompter *prompter);

    // Shows a page pair: 1 on success, -1 the left picture failed, -2 the
    // right one, -3 both. gridSides gets the sides (1 left, 2 right) whose
    // grid the caller must compute.
    int LoadPages(int leftPage, int rightPage, const PagePairContext &context, PagePairState &state,
        OutlinePrompter *prompter, int *gridSides);

    // Shows the facing page of a single shown page (its number is not kept).
    // 1 when one was opened.
    int LoadCompanionPage(
        const PagePairContext &context, PagePairState &state, OutlinePrompter *prompter);

    void ClosePictures(bool left, bool right, PagePairState &state);

    // The size of the blank page shown in a slot whose page's picture is
    // missing or unreadable, so that the page's outlines can still be seen
    // and edited; empty for any other slot.
    QSize BlankPageSize(int slot) const { return m_blank[slot == RightSlot ? 1 : 0]; }

    const QImage &Image(int slot) const { return m_image[slot == RightSlot ? 1 : 0]; }
    bool HasImage(int slot) const { return m_open[slot == RightSlot ? 1 : 0]; }
    QString Path(int slot) const { return m_path[slot == RightSlot ? 1 : 0]; }
    // Replaces an open picture (after a rotation, for instance).
    void SetImage(int slot, const QImage &image);

    // One message per picture that failed to decode since the last call:
    // the file and the decoder's reason.
    QStringList TakeFailures();

    // "L(%d,%d)", "R(%d,%d)" or both joined by ";": the ready pane's text.
    QString StatusText() const;

    // The pictures of the pages around a shown pair, decoded ahead.
    void PrefetchNeighbours(const PagePairState &state, const QString &projectFolder);

private:
    CPictureLoader *m_loader;
    QImage m_image[2];
    QString m_path[2];
    bool m_open[2] = { false, false };
    QStringList m_failures;
    QSize m_blank[2];
};
