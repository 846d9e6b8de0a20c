// The page view in cut-out mode: a free-hand or rectangular selection over a
// page picture, moved with Ctrl and the right button and shown with marching
// ants, and the cut-out dialog on a double-clicked outline. Also the picture
// a link question shows, cut from the page when its outline is drawn.

#include "pageview/widgets/imageview.h"

#include "base/helpers.h"
#include "pageview/cutoutcore.h"
#include "pageview/outlinelist.h"
#include "pageview/pagestate.h"
#include "pageview/shapegeometry.h"
#include "pageview/widgets/cutoutdlg.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"
#include "script/scriptlist.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMouseEvent>

namespace {

// The selection keeps at most this many points; later points overwrite the
// last one.
constexpr int kMaxSelectionPoints = 560000;

// The number text's main and sub numbers ("5.2": 5 and 2).
OutlineKey keyOfNumberText(const QString &text)
{
    return OutlineKey(PackOutlineId(text));
}

// The picture a view point lies on; NoViewSide beside and below them.
int pictureAt(const CViewGeometry &geometry, QPoint viewPoint)
{
    for (int side : { LeftViewSide, RightViewSide }) {
        if (geometry.PictureRect(side).contains(viewPoint))
            return side;
    }
    return NoViewSide;
}

} // namespace

void CImageView::EnableCutout(
    const COutlineList &outlines, const CScriptList &script, CutoutViewHost &host)
{
    m_cutoutOutlines = &outlines;
    m_cutoutScript = &script;
    m_cutoutHost = &host;
}

QImage CImageView::CutoutSelection(int side) const
{
    if (side != LeftSide && side != RightSide)
        return QImage();
    const QImage *picture = GetImage(side);
    // A selection belongs to the picture it was made on; a page loaded since
    // starts without one.
    if (!picture || picture->cacheKey() != m_cutoutSelectionKey[side - 1])
        return QImage();
    QImage mask;
    for (const QVector<QPoint> &polygon : m_cutoutPolygons[side - 1])
        CCutoutWork::AddPolygonToSelection(&mask, picture->size(), polygon);
    return mask;
}

QVector<QPoint> CImageView::cutoutPolygon(int side) const
{
    QVector<QPoint> polygon;
    polygon.reserve(qsizetype(m_cutoutPoints.size()));
    for (const QPoint &point : m_cutoutPoints)
        polygon.append(m_geometry.ViewToPicture(point, side));
    return polygon;
}

void CImageView::clearCutoutSelection()
{
    // Pages loaded anew start without a selection, as any new picture.
    m_cutoutPoints.clear();
    m_cutoutPolygons[0].clear();
    m_cutoutPolygons[1].clear();
    m_nCutoutDoneSide = NoViewSide;
    m_paintState.antsPoints.clear();
    m_antsTimer.stop();
}

void CImageView::cutoutDispatch(const QMouseEvent *event, QPoint viewPoint)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (event->button() == Qt::LeftButton)
            CutoutLButtonDown(modifiers, viewPoint);
        else if (event->button() == Qt::RightButton)
            CutoutRButtonDown(modifiers, viewPoint);
        break;
    case QEvent::MouseMove:
        CutoutMouseMove(event->buttons(), modifiers, viewPoint);
        break;
    case QEvent::MouseButtonRelease:
        if (event->button() == Qt::LeftButton)
            CutoutLButtonUp(modifiers, viewPoint);
        else if (event->button() == Qt::RightButton)
            CutoutRButtonUp(modifiers, viewPoint);
        break;
    case QEvent::MouseButtonDblClick:
        if (event->button() == Qt::LeftButton)
            StartCutout(modifiers, viewPoint);
        break;
    default:
        break;
    }
}

void CImageView::updateCutoutLine()
{
    // The line is drawn in the picture pixels of the side the selection
    // started on, like the selection it becomes.
    int side = NoViewSide;
    if (!m_cutoutPoints.empty()) {
        side = pictureAt(m_geometry, m_cutoutPoints.front());
        if (side == NoViewSide)
            side = LeftViewSide;
    }
    m_paintState.antsPoints = side == NoViewSide ? QList<QPoint>() : cutoutPolygon(side);
    m_paintState.antsSide = side;
    viewport()->update();
}

void CImageView::CutoutLButtonDown(Qt::KeyboardModifiers modifiers, QPoint viewPoint)
{
    m_cutoutPoints.clear();
    m_nCutoutDoneSide = NoViewSide;
    m_paintState.antsPhase = 0;
    m_bCutoutRect = (modifiers & Qt::ShiftModifier) != 0;
    if (m_bCutoutRect)
        m_cutoutPoints.push_back(viewPoint);
    m_antsTimer.stop();
    if (m_cutoutHost)
        m_cutoutHost->SetCurrentRow(m_editor ? m_editor->HitTestOutline(viewPoint) : -1);
    updateCutoutLine();
}

void CImageView::CutoutMouseMove(
    Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint viewPoint)
{
    if (pictureAt(m_geometry, viewPoint) == NoViewSide)
        return;
    if ((buttons & Qt::RightButton) && (modifiers & Qt::ControlModifier)
        && !(buttons & Qt::LeftButton)) {
        const QPoint delta = viewPoint - m_ptCutoutDrag;
        for (QPoint &point : m_cutoutPoints)
            point += delta;
        m_rcCutout.translate(delta);
        m_ptCutoutDrag = viewPoint;
        // The selection moves with its line.
        if (m_nCutoutDoneSide != NoViewSide && !m_cutoutPolygons[m_nCutoutDoneSide - 1].isEmpty())
            m_cutoutPolygons[m_nCutoutDoneSide - 1].last() = cutoutPolygon(m_nCutoutDoneSide);
        updateCutoutLine();
        return;
    }
    if (!(buttons & Qt::LeftButton))
        return;
    viewport()->setCursor(Qt::CrossCursor);
    if (modifiers & Qt::ShiftModifier) {
        m_bCutoutRect = true;
        if (m_cutoutPoints.empty()) {
            m_cutoutPoints.push_back(viewPoint);
        } else {
            const QPoint first = m_cutoutPoints.front();
            m_cutoutPoints = { first, QPoint(viewPoint.x(), first.y()), viewPoint,
                QPoint(first.x(), viewPoint.y()), first };
        }
    } else if (int(m_cutoutPoints.size()) < kMaxSelectionPoints - 2) {
        m_cutoutPoints.push_back(viewPoint);
    } else {
        m_cutoutPoints.back() = viewPoint;
    }
    updateCutoutLine();
}

void CImageView::CutoutLButtonUp(Qt::KeyboardModifiers modifiers, QPoint viewPoint)
{
    Q_UNUSED(modifiers)
    Q_UNUSED(viewPoint)
    viewport()->unsetCursor();
    if (m_cutoutPoints.size() <= 2)
        return;
    const QPoint first = m_cutoutPoints.front();
    const int side = pictureAt(m_geometry, first);
    if (!m_bCutoutRect)
        m_cutoutPoints.push_back(first);
    m_nCutoutDoneSide = NoViewSide;
    if (const QImage *picture = side == NoViewSide ? nullptr : GetImage(side)) {
        if (picture->cacheKey() != m_cutoutSelectionKey[side - 1])
            m_cutoutPolygons[side - 1].clear();
        m_cutoutPolygons[side - 1].append(cutoutPolygon(side));
        m_cutoutSelectionKey[side - 1] = picture->cacheKey();
        m_nCutoutDoneSide = side;
    }
    if (m_bCutoutRect) {
        const QPoint corner = m_cutoutPoints.size() >= 3 ? m_cutoutPoints[2] : first;
        m_rcCutout = QRect(QPoint(std::min(first.x(), corner.x()), std::min(first.y(), corner.y())),
            QPoint(std::max(first.x(), corner.x()), std::max(first.y(), corner.y())));
    }
    updateCutoutLine();
    m_antsTimer.start();
}

void CImageView::CutoutRButtonDown(Qt::KeyboardModifiers modifiers, QPoint viewPoint)
{
    Q_UNUSED(modifiers)
    // The drag origin of Ctrl + right button; a free-hand selection moves
    // from here too, so the first step never jumps.
    m_ptCutoutDrag = viewPoint;
}

void CImageView::CutoutRButtonUp(Qt::KeyboardModifiers modifiers, QPoint viewPoint)
{
    // The border trace the right button could start had no colours to look
    // for and produced nothing; the release only ends a drag.
    Q_UNUSED(modifiers)
    m_ptCutoutDrag = viewPoint;
}

void CImageView::StartCutout(Qt::KeyboardModifiers modifiers, QPoint viewPoint)
{
    Q_UNUSED(modifiers)
    if (!m_cutoutHost || !m_cutoutOutlines || !m_cutoutScript)
        return;
    const int row = m_state->CurrentOutlineRow();
    const int pictureSide = pictureAt(m_geometry, viewPoint);
    if (row < 0 || row >= m_cutoutOutlines->GetItemCount() || pictureSide == NoViewSide)
        return;
    const QImage *page = GetImage(pictureSide);
    if (!page || page->isNull())
        return;

    // The region: every row with the clicked row's number on its side.
    const COutlineList &outlines = *m_cutoutOutlines;
    const QString number = outlines.GetItemText(row, COutlineList::NumberColumn);
    const QString side = outlines.GetItemText(row, COutlineList::SideColumn);
    QList<ShapeGeometry> shapes;
    int left = 0, top = 0, right = 0, bottom = 0;
    for (int r = 0; r < outlines.GetItemCount(); ++r) {
        if (outlines.GetItemText(r, COutlineList::NumberColumn) != number
            || outlines.GetItemText(r, COutlineList::SideColumn) != side)
            continue;
        const ShapeGeometry shape
            = COutlineList::ParseShapeText(outlines.GetItemText(r, COutlineList::GeometryColumn));
        const bool first = shapes.isEmpty();
        left = first ? shape.nLeft : std::min<int>(left, shape.nLeft);
        top = first ? shape.nTop : std::min<int>(top, shape.nTop);
        right = first ? shape.nRight : std::max<int>(right, shape.nRight);
        bottom = first ? shape.nBottom : std::max<int>(bottom, shape.nBottom);
        shapes.append(shape);
    }

    const QString projectFolder = m_state->ProjectFolder();
    const QString videoFolder = projectFolder + QStringLiteral("video/");
    const PagePairState pair = m_state->PagePair();
    const int pageNumber = side.toInt() == RightSide ? pair.rightPage : pair.leftPage;
    const int section = m_cutoutScript->FindSectionRow(pageNumber, 0, 0);
    const QString scriptName
        = FindMissingVideoName(*m_cutoutScript, section, number, projectFolder);
    const OutlineKey key = keyOfNumberText(number);
    QString path;
    QString error;
    if (!BuildCutoutPicturePath(videoFolder, scriptName, pageNumber, key.mainNumber(),
            key.subNumber(), &path, &error)) {
        m_cutoutHost->showMessage(
            error, OutlinePrompter::Ok | OutlinePrompter::IconExclamation, QStringLiteral("提示"));
        return;
    }

    CCutoutDlg dialog(window());
    dialog.SetPrompter(m_cutoutHost);
    dialog.SetProjectFolder(projectFolder);

    // The outline's cut-out may have been saved under any type's name.
    bool existing = false;
    QImage picture;
    const QString saved = FindExistingCutoutPicture(path, dialog.RememberedType());
    if (!saved.isEmpty()
        && m_cutoutHost->showMessage(QStringLiteral("图片文件%1存在，是否打开?").arg(saved),
               OutlinePrompter::YesNo, QStringLiteral("提示"))
            == OutlinePrompter::IdYes) {
        path = saved;
        RegularFile file(path);
        picture = QImageReader(&file).read();
        if (picture.isNull()) {
            m_cutoutHost->showMessage(QStringLiteral("无法读取图片文件%1").arg(path),
                OutlinePrompter::Ok | OutlinePrompter::IconExclamation, QStringLiteral("提示"));
            return;
        }
        existing = true;
    }

    // A region reaching over the picture's edge is cut at the edge, and the
    // cut-out lies where its first pixel lies on the page.
    const QRect crop
        = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).intersected(page->rect());
    if (crop.isEmpty())
        return;
    QImage selection;
    if (!existing) {
        picture = page->copy(crop);
        const QImage pageSelection = CutoutSelection(pictureSide);
        if (!pageSelection.isNull())
            selection = pageSelection.copy(crop);
    }

    dialog.SetImage(picture, path, crop.left(), crop.top(), existing, selection);
    dialog.SetPageWidth(existing ? 0 : page->width());
    if (!existing) {
        for (const ShapeGeometry &shape : shapes)
            dialog.ApplyShapeAlpha(255, shape);
    }
    m_cutoutHost->RunCutoutDialog(dialog);
}

bool CImageView::SaveLinkQuestionPicture(
    const CScriptList &script, int scriptRow, const OutlineRecord &record)
{
    if (scriptRow < 0 || scriptRow >= script.GetItemCount())
        return true;
    const QString pictureName = script.GetItemText(scriptRow, SCRIPT_COL_PICTURE);
    if (pictureName.isEmpty())
        return true;
    QString attributes = script.GetItemText(scriptRow, SCRIPT_COL_ATTR);
    attributes.replace(u';', u',');
    attributes.replace(QChar(0xFF0C), u','); // ，
    attributes.replace(QChar(0xFF1B), u','); // ；
    QStringList words;
    SplitString(attributes, u',', words);
    bool link = false;
    for (const QString &word : words) {
        if (word.compare(QStringLiteral("link"), Qt::CaseInsensitive) == 0) {
            link = true;
            break;
        }
    }
    if (!link)
        return true;

    const QString folder = m_state->ProjectFolder() + QStringLiteral("image/");
    if (!FolderExists(folder))
        MakePathContained(folder, WriteRoot()); // a refusal fails the copy below
    const QString path = ResolveScriptName(folder, pictureName);
    if (path.isEmpty()) {
        // A name that leaves the image folder would write elsewhere in the
        // author's files.
        if (m_prompter)
            m_prompter->showMessage(
                QStringLiteral("图片名%1不在图片文件夹内，连线题图片没有保存").arg(pictureName),
                OutlinePrompter::Ok | OutlinePrompter::IconExclamation, QStringLiteral("温馨提示"));
        return true;
    }
    if (FileExists(path))
        return true;
    if (m_prompter
        && m_prompter->showMessage(QStringLiteral("连线题此勾勒区图片需要自动保存!"),
               OutlinePrompter::YesNo, QStringLiteral("温馨提示"), true)
            != OutlinePrompter::IdYes)
        return true;
    if (record.nSide != LeftSide && record.nSide != RightSide)
        return true;
    const QImage *page = GetImage(record.nSide);
    if (!page)
        return true;
    const ShapeGeometry &g = record.geo;
    const QRect box = QRect(QPoint(g.nLeft, g.nTop), QPoint(g.nRight - 1, g.nBottom - 1))
                          .normalized()
                          .intersected(page->rect());
    if (box.isEmpty())
        return true;
    // The device reads JPEG whatever the name's extension says.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QString error;
    if (!page->copy(box).convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG")
        || !WriteFileAtomically(path, WriteRoot(), bytes, &error)) {
        // The outline is drawn all the same; the author is told the picture
        // is missing so it can be made by hand.
        if (m_prompter)
            m_prompter->showMessage(QStringLiteral("连线题图片%1保存失败: %2").arg(path, error),
                OutlinePrompter::Ok | OutlinePrompter::IconExclamation, QStringLiteral("温馨提示"));
    }
    return true;
}
