#include "app/pagenavigator.h"

#include "app/commands.h"
#include "app/projectopener.h"
#include "base/trtext.h"
#include "pageview/outlinefiles.h"
#include "pageview/outlinelist.h"
#include "pageview/pagepictures.h"
#include "pageview/scriptqueries.h"
#include "project/bookinfo.h"
#include "project/projectfile.h"
#include "script/scriptlist.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cstdlib>

namespace {

// The message box's second-button-default flag.
constexpr unsigned kDefaultButton2 = 0x100;
constexpr COLORREF kRowRed = 0x0000FF;

bool isSet(int page)
{
    return page != NO_PAGE;
}

// A script reference that names a page with a range following it: "p%d-",
// or "p*%d-" for a front-matter page, as scripts write them.
bool referencesPageRange(const QString &reference, int page)
{
    if (!isSet(page))
        return false;
    const QString named
        = page < 0 ? QStringLiteral("p*%1-").arg(-qint64(page)) : QStringLiteral("p%1-").arg(page);
    return reference.contains(named, Qt::CaseInsensitive);
}

// Whether a page lies at or beyond the start in that direction; every page
// does from no page, which stands before the first page going forward and
// after the last one going back.
bool reachedFrom(int page, int start, bool forward)
{
    return !isSet(start) || (forward ? page >= start : page <= start);
}

// Whether a page found is the first or comes before the nearest one so far.
bool nearer(int page, int nearest, bool forward)
{
    return !isSet(nearest) || (forward ? page < nearest : page > nearest);
}

} // namespace

CPageNavigator::CPageNavigator(CScriptList &script, COutlineList &outlines,
    PageNavigationState &state, PageNavigatorHost &host)
    : m_script(script)
    , m_outlines(outlines)
    , m_state(state)
    , m_host(host)
{ }

int CPageNavigator::ask(const QString &text, unsigned type, const QString &caption)
{
    return m_host.showMessage(text, type, caption);
}

bool CPageNavigator::checkPairBeingLeft()
{
    const bool noPage = !isSet(m_state.leftPage) && !isSet(m_state.rightPage);
    if (noPage || !m_state.pageOpen) {
        m_state.pageOpen = true;
        return true;
    }
    // A side whose picture is missing shows a blank page in its place, and
    // the outlines drawn there are the author's as much as any: a pair of
    // blank pages is checked by its own pages.
    int page = 0;
    if (m_state.showLeft && isSet(m_state.leftPage))
        page = m_state.leftPage;
    else if (m_state.showRight && isSet(m_state.rightPage))
        page = m_state.rightPage;
    else
        page = isSet(m_state.leftPage) ? m_state.leftPage : m_state.rightPage;

    if (m_state.workMode == 2) {
        const int expected = CountPageVideos(m_script, page);
        const int actual = CountPageCutoutFiles(
            m_script, page, m_state.projectFolder + QStringLiteral("video/"));
        if (expected != actual
            && ask(Tr("当前页(%1)应抠图数:%2;实际抠图数:%3,是否继续?")
                       .arg(page)
                       .arg(expected)
                       .arg(actual),
                   OutlinePrompter::YesNoCancel | kDefaultButton2, Tr("确定"))
                != OutlinePrompter::IdYes)
            return false;
        return true;
    }
    const CScriptQueries queries(m_script, &m_outlines);
    const std::uint32_t counts = queries.CountScriptOutlines(page, m_state.workMode == 1);
    const int expected = int(counts & 0xFFFF) + int(counts >> 16);
    const int actual = queries.CountListedOutlines();
    if (expected != actual
        && ask(Tr("第%1页应勾勒数(%2),实际勾勒数(%3),是否继续?")
                   .arg(page)
                   .arg(expected)
                   .arg(actual),
               OutlinePrompter::YesNo | kDefaultButton2, Tr("确定"))
            == OutlinePrompter::IdNo)
        return false;
    return true;
}

bool CPageNavigator::GoToPage(int nLeft, int nRight)
{
    if (!checkPairBeingLeft())
        return false;
    if (m_host.askSaveOutlines() == OutlinePrompter::IdCancel)
        return false;
    const bool quiz = m_state.workMode == 1;
    if (m_state.workMode == 2 && CountPageVideos(m_script, nLeft) == 0) {
        ask(Tr("该页(%1)没有抠图").arg(nLeft), OutlinePrompter::Ok, Tr("确定"));
        return false;
    }

    bool single = false;
    int sectionRow = -1;
    if (quiz) {
        sectionRow = m_script.FindSectionRow(nLeft, 1, 0, &single);
        if (sectionRow < 0) {
            ask(Tr("%1页没有测验!请重新打开!").arg(nLeft), OutlinePrompter::Ok, Tr("提示"));
            m_state.pageOpen = false;
            m_host.chooseStartPage(1);
            return false;
        }
    } else {
        if (!isSet(nLeft))
            nLeft = nRight;
        sectionRow = m_script.FindSectionRow(nLeft, 0, 0, &single);
        if (sectionRow < 0) {
            ask(Tr("不存在%1为左页的勾勒页面,请重新打开!").arg(nLeft), OutlinePrompter::Ok,
                QCoreApplication::applicationName());
            m_state.pageOpen = false;
            m_host.chooseStartPage(m_state.workMode);
            return false;
        }
    }

    const int firstPage = m_script.GetFirstPageRef();
    if (isSet(firstPage) && nLeft < firstPage) {
        ask(Tr("开始页为:%1,请重新打开!").arg(firstPage), OutlinePrompter::Ok, Tr("提示"));
        m_host.chooseStartPage(0);
        return false;
    }
    // Only a pair that opens takes the section: a refused one leaves the
    // pair on show with its own.
    (quiz ? m_state.pageQuizRow : m_state.pageFirstRow) = sectionRow;
    m_bSinglePageRef = single;

    m_state.showLeft = m_state.showRight = false;
    int left = nLeft;
    int right = nLeft;
    if (!m_bSinglePageRef) {
        const QString reference = m_script.GetItemText(sectionRow, SCRIPT_COL_ATTR);
        const int first = ParsePageNumber(reference, true);
        right = ParsePageNumber(reference, false);
        if (right == nLeft)
            left = first;
    }
    const int result = m_host.loadPages(left, right);
    // One page of a book without pairs, or a page named alone, fills one
    // slot; otherwise the pair's two pages each have their own.
    const bool twoPages = left != right && m_state.book.nLayout != 0;
    if (result != 1) {
        // A page whose picture did not open is still the page the author
        // is on: its number stays, so the page commands turn from it and
        // its outlines are listed; only its side of the view is empty.
        m_state.leftPage = left;
        m_state.rightPage = twoPages ? right : left;
    }

    m_host.setStatusText(
        Indicator::Page, Tr("挂钩页:p%1-p%2").arg(m_state.leftPage).arg(m_state.rightPage));
    QString pictureMessage;
    if (result == -1) {
        pictureMessage = whyNoPicture(left, true);
        m_state.showLeft = false;
    } else if (result == -2) {
        pictureMessage = whyNoPicture(twoPages ? right : left, false);
        m_state.showRight = false;
    } else if (result != 1) {
        pictureMessage = twoPages ? whyNoPicture(left, true) + u' ' + whyNoPicture(right, false)
                                  : whyNoPicture(left, true);
    }
    // The message speaks of the pages shown: a missing picture of pages
    // left behind is no longer news, a message given since is left alone.
    if (!pictureMessage.isEmpty())
        m_host.setStatusText(Indicator::Message, pictureMessage);
    else if (!m_pictureMessage.isEmpty()
        && m_host.statusText(Indicator::Message) == m_pictureMessage)
        m_host.setStatusText(Indicator::Message, QString());
    m_pictureMessage = pictureMessage;
    m_host.removeAllToolTips();

    // The list holds the outlines of the pair's pages and of no other, so
    // none of the pair left behind is saved onto these pages.
    const int mode = m_state.workMode;
    LoadPageOutlines(left, mode, true);
    if (twoPages)
        LoadPageOutlines(right, mode, false);
    m_state.lastPage = result == -1 && twoPages ? right : left;
    m_state.modified = false;

    colourSectionRows(sectionRow);

    if (quiz && m_state.book.nLayout == 1 && m_state.quizTwoPages)
        m_host.loadCompanionPages();
    m_host.showNextOutlineInfo();

    // A project file that cannot take the page refuses it at every turn:
    // said once for each opening, in full.
    QString why;
    if (!m_state.projectFile.isEmpty()
        && !ProjectFile(m_state.projectFile).WriteLastPage(isSet(left) ? left : right, &why)
        && firstReportOfOpening(m_state.projectFile))
        ask(why, OutlinePrompter::Ok | OutlinePrompter::IconExclamation, Tr("提示"));

    m_outlines.ClearInsertedRows();
    m_host.dropPendingEdit();
    m_host.pairOpened();
    return true;
}

void CPageNavigator::colourSectionRows(int sectionRow)
{
    // The rows of the pair that have their outline on the page are marked, so
    // the author sees at a glance which script lines are still to outline.
    for (int row = sectionRow + 1; row >= 1 && row < m_script.GetItemCount(); ++row) {
        const QString number = m_script.GetItemText(row, SCRIPT_COL_NUMBER);
        if (IsSectionKeyword(number))
            break;
        if (number.isEmpty())
            continue;
        const int mainNumber = ParseOutlineNumberPart(number, true);
        const int subNumber = ParseOutlineNumberPart(number, false);
        if (mainNumber > 0 && m_outlines.FindRow(mainNumber, subNumber) >= 0)
            m_script.ColorBlock(row, kRowRed);
    }
}

QString CPageNavigator::whyNoPicture(int page, bool left) const
{
    if (!GetPagePicturePath(m_state.projectFolder, page, true).isEmpty())
        return left ? Tr("打开左图p%1失败").arg(page) : Tr("打开右图p%1失败").arg(page);
    // The usual cause: the scan is missing or was saved under another name
    // than the one the project's folders give the page. The file comes
    // first, as the status pane may show only the start.
    return (left ? Tr("找不到左图picture/%1(第%2页)，") : Tr("找不到右图picture/%1(第%2页)，"))
               .arg(PagePictureFileName(page))
               .arg(page)
        + Tr("请把该页的图片以此名放入工程文件夹%1")
              .arg(QDir::toNativeSeparators(m_state.projectFolder));
}

bool CPageNavigator::LoadPageOutlines(int page, int mode, bool clearFirst)
{
    // A page keeps its outline file when its picture is missing: the
    // outlines were drawn on it and are still the page's.
    const QString picture = GetPagePicturePath(m_state.projectFolder, page, true);
    const QString path = PageOutlineFile(m_state.projectFolder, page, picture, m_state.workMode);
    if (!path.isEmpty())
        m_host.recoverOutlineFile(path);
    if (clearFirst)
        m_outlines.DeleteAllItems();

    OutlineFileContent content;
    QString error;
    if (path.isEmpty() || !ReadOutlineFile(path, &content, &error))
        return false;
    if (content.isDamaged() && firstReportOfOpening(path))
        ask(content.problemText(path), OutlinePrompter::Ok | OutlinePrompter::IconExclamation,
            Tr("提示"));

    const CScriptQueries queries(m_script, &m_outlines);
    const int sectionRow = mode == 1 ? m_state.pageQuizRow : m_state.pageFirstRow;
    const bool pageSide = GetPageSide(page, m_state.book.bFirstPageLeft != 0);
    for (OutlineRecord record : std::as_const(content.records)) {
        if (record.nMode == 0 && m_state.autoTurnToLeft)
            record.nSide = pageSide ? LeftSide : RightSide;
        const OutlineKey key = record.key();
        const int row = queries.FindScriptRowInSection(sectionRow, key.text());
        const QString attribute = CScriptQueries::GetScriptCellLower(m_script, row, true);
        const QString voice = CScriptQueries::GetScriptCellLower(m_script, row, false);
        const QString text = row >= 0 ? m_script.GetBlockText(row) : QString();
        m_outlines.InsertOutline(key, attribute, voice, text, record, false);
    }
    return true;
}

bool CPageNavigator::firstReportOfOpening(const QString &path)
{
    // The file stays as it is until the author mends it, so the problem is
    // still there at every visit; it is said once for each opening.
    if (m_reportsOpening != ProjectOpener::Openings()) {
        m_reportsOpening = ProjectOpener::Openings();
        m_reportedFiles.clear();
    }
    if (m_reportedFiles.contains(path))
        return false;
    m_reportedFiles.insert(path);
    return true;
}

bool CPageNavigator::GetPageSide(int page, bool firstPageLeft) const
{
    const BookInfo &book = m_state.book;
    if (book.nLayout == 0)
        return false;
    int first = m_script.GetFirstPageRef();
    // Without a page in the script the pages count from page 1, never from
    // the "no page" value.
    if (!isSet(first))
        first = 1;
    qint64 blanks = 0;
    const int entries = std::clamp(int(book.nBlankPageCount), 0, int(std::size(book.wBlankPages)));
    for (int i = 0; i < entries; ++i) {
        const quint16 entry = book.wBlankPages[i];
        if (int(entry >> 6) < page)
            blanks += entry & 0x3F;
    }
    const qint64 distance = std::llabs(qint64(page) + blanks - qint64(first));
    return distance % 2 == 0 ? firstPageLeft : !firstPageLeft;
}

bool CPageNavigator::stepTarget(bool forward, int *left, int *right) const
{
    // The pages stand for the pair on screen only once a pair has been
    // opened. A side counts by its page, not by its picture: a page whose
    // picture is missing is turned from as any other.
    const bool opened = m_state.pageOpen;
    const int shownLeft = m_state.leftPage;
    const int shownRight = m_state.rightPage;
    const bool showLeft = opened && isSet(shownLeft);
    const bool showRight = opened && isSet(shownRight);
    const bool anyShown = showLeft || showRight;
    const int base = (showLeft && !showRight) ? shownLeft : shownRight;
    if (m_state.workMode == 0) {
        if (showLeft && showRight && shownLeft != shownRight) {
            const int m = std::min(shownLeft, shownRight);
            *left = forward ? shownLeft + 2 : m - 1;
            *right = forward ? shownLeft + 3 : m;
        } else if (anyShown) {
            *left = forward ? base + 1 : base - 1;
            *right = forward ? base + 2 : base - 1;
        } else {
            return false;
        }
        // A page the script has no section for (a gap in its pages) is
        // passed over: the turn goes on to the nearest page it has that way,
        // rather than stopping the author at the gap.
        if (m_script.FindSectionRow(*left, 0, 0) < 0) {
            const int next = nearestScriptPage(*left, forward);
            if (isSet(next)) {
                *left = next;
                *right = forward ? next + 1 : next;
            }
        }
        return true;
    }
    // The searches answer "no page" when there is none that way: a value no
    // page number takes, so front-matter pages (-1, -2, ...) are found like
    // any other. With no page on show, a turn forward starts before every
    // page of the script, front matter included, and a turn back starts at
    // page 0 and so reaches the front matter below it.
    if (m_state.workMode == 1) {
        int s = anyShown ? base + (forward ? 1 : -1) : 0;
        if (m_script.FindSectionRow(s, 1, 0) < 0) {
            const int after = forward ? s - 1 : s + 1;
            s = FindNextQuizPage(anyShown || !forward ? after : NO_PAGE, forward);
        }
        *left = *right = s;
        return isSet(s);
    }
    // The next page with cut-outs lies past every page on show: beyond the
    // last one forward, before the first one back.
    int from = forward ? NO_PAGE : 0;
    if (anyShown) {
        const int first = showLeft ? shownLeft : shownRight;
        const int last = showRight ? shownRight : shownLeft;
        from = forward ? std::max(first, last) + 1 : std::min(first, last) - 1;
    }
    const int s = FindNextCutoutPage(from, forward);
    *left = s;
    *right = isSet(s) ? s + 1 : NO_PAGE;
    return isSet(s);
}

int CPageNavigator::nearestScriptPage(int page, bool forward) const
{
    int nearest = NO_PAGE;
    for (int row = 0; row < m_script.GetItemCount(); ++row) {
        if (m_script.GetItemText(row, SCRIPT_COL_NUMBER).compare(u"page", Qt::CaseInsensitive) != 0)
            continue;
        const QString reference = m_script.GetItemText(row, SCRIPT_COL_ATTR);
        for (const bool first : { true, false }) {
            const int named = ParsePageNumber(reference, first);
            if (!isSet(named) || (forward ? named <= page : named >= page))
                continue;
            if (nearer(named, nearest, forward))
                nearest = named;
        }
    }
    return nearest;
}

QString CPageNavigator::whyNotOpen(int nLeft, int nRight) const
{
    if (m_state.workMode == 2 && CountPageVideos(m_script, nLeft) == 0)
        return Tr("该页(%1)没有抠图").arg(nLeft);
    if (m_state.workMode == 1) {
        if (m_script.FindSectionRow(nLeft, 1, 0) < 0)
            return Tr("%1页没有测验!").arg(nLeft);
    } else {
        if (!isSet(nLeft))
            nLeft = nRight;
        if (m_script.FindSectionRow(nLeft, 0, 0) < 0)
            return Tr("不存在%1为左页的勾勒页面").arg(nLeft);
    }
    const int firstPage = m_script.GetFirstPageRef();
    if (isSet(firstPage) && nLeft < firstPage)
        return Tr("开始页为:%1").arg(firstPage);
    return QString();
}

QString CPageNavigator::WhyNoStartPage(int page) const
{
    const int first = m_script.GetFirstPageRef();
    if (!isSet(first))
        return m_script.LoadError().isEmpty() ? Tr("脚本中没有页码") : m_script.LoadError();
    if (m_script.FindSectionRow(page, 0, 0) < 0 && m_script.FindSectionRow(page, 1, 0) < 0)
        return Tr("不存在%1为左页的勾勒页面").arg(page);
    if (page < first)
        return Tr("开始页为:%1").arg(first);
    return QString();
}

int CPageNavigator::SuggestedStartPage() const
{
    int start = isSet(m_state.leftPage) ? m_state.leftPage : m_state.rightPage;
    if (!isSet(start) || m_state.leftPage == 0)
        start = m_script.GetFirstPageRef();
    return start;
}

bool CPageNavigator::CanStep(bool forward) const
{
    if (!m_state.projectOpen)
        return true;
    int left = 0;
    int right = 0;
    return openingTarget(forward, &left, &right, nullptr);
}

bool CPageNavigator::openingTarget(bool forward, int *left, int *right, QString *why) const
{
    if (why)
        why->clear();
    if (!stepTarget(forward, left, right))
        return false;
    const QString refused = whyNotOpen(*left, *right);
    if (refused.isEmpty())
        return true;
    if (why)
        *why = refused;
    // A page that cannot be opened (front matter the script lists before its
    // first page, say) is passed over: the turn goes on to the nearest page
    // beyond it that opens. A study-mode turn has passed the script's gaps
    // already: what it is refused (the first page's side of the book) holds
    // for every page beyond.
    if (m_state.workMode == 2) {
        for (int page = *left; isSet(page);) {
            page = FindNextCutoutPage(forward ? page + 1 : page - 1, forward);
            if (isSet(page) && whyNotOpen(page, page + 1).isEmpty()) {
                *left = page;
                *right = page + 1;
                return true;
            }
        }
    } else if (m_state.workMode == 1) {
        const int page = nearestOpeningQuizPage(quizTurnStart(forward), forward);
        if (isSet(page)) {
            *left = *right = page;
            return true;
        }
    }
    return false;
}

int CPageNavigator::quizTurnStart(bool forward) const
{
    // As stepTarget turns in quiz mode: from the page on the right when
    // there is one, the facing page of a quiz page alone being the left.
    const bool opened = m_state.pageOpen;
    const bool showLeft = opened && isSet(m_state.leftPage);
    const bool showRight = opened && isSet(m_state.rightPage);
    if (!showLeft && !showRight)
        return forward ? NO_PAGE : 1;
    return showLeft && !showRight ? m_state.leftPage : m_state.rightPage;
}

int CPageNavigator::nearestOpeningQuizPage(int from, bool forward) const
{
    // The quiz pages beyond the start, nearest first; the first that opens.
    QList<int> pages;
    for (int row = 0; row < m_script.GetItemCount(); ++row) {
        if (m_script.GetItemText(row, SCRIPT_COL_NUMBER) != u"quiz")
            continue;
        const int page = ParsePageNumber(m_script.GetItemText(row, SCRIPT_COL_ATTR), true);
        if (isSet(page) && page != from && reachedFrom(page, from, forward)
            && !pages.contains(page))
            pages << page;
    }
    std::sort(pages.begin(), pages.end());
    if (!forward)
        std::reverse(pages.begin(), pages.end());
    for (const int page : std::as_const(pages)) {
        if (whyNotOpen(page, page).isEmpty())
            return page;
    }
    return NO_PAGE;
}

void CPageNavigator::step(bool forward)
{
    if (!m_state.projectOpen) {
        m_host.openProject();
        return;
    }
    int left = 0;
    int right = 0;
    QString why;
    if (openingTarget(forward, &left, &right, &why)) {
        GoToPage(left, right);
        return;
    }
    if (why.isEmpty()) {
        if (m_state.workMode == 1)
            ask(Tr("没有测验了!"), OutlinePrompter::Ok | OutlinePrompter::IconInformation,
                Tr("提示"));
        else if (m_state.workMode == 2)
            ask(Tr("没有抠图了!"), OutlinePrompter::Ok | OutlinePrompter::IconInformation,
                Tr("提示"));
        return;
    }
    // Past the first or the last page of the script there is nothing to
    // open: the pair stays, and the status bar says why, instead of a
    // refusal box followed by the start-page dialog.
    const int first = m_script.GetFirstPageRef();
    const int last = m_script.GetLastPageRef();
    QString text = why;
    if (!forward && isSet(first) && left < first)
        text = Tr("已经是第一页了");
    else if (forward && isSet(last) && left > last)
        text = Tr("已经是最后一页了");
    m_host.setStatusText(Indicator::Message, text);
}

void CPageNavigator::OnPageBack()
{
    step(false);
}

void CPageNavigator::OnPageForward()
{
    step(true);
}

int CPageNavigator::FindNextQuizPage(int page, bool forward) const
{
    const int rows = m_script.GetItemCount();
    auto isQuiz
        = [this](int row) { return m_script.GetItemText(row, SCRIPT_COL_NUMBER) == u"quiz"; };
    // A quiz row whose reference names no page cannot be opened: it is passed.
    auto pageOf = [this](int row) {
        return ParsePageNumber(m_script.GetItemText(row, SCRIPT_COL_ATTR), true);
    };
    int start = -1;
    for (int row = 0; row < rows && start < 0; ++row) {
        if (isQuiz(row) && referencesPageRange(m_script.GetItemText(row, SCRIPT_COL_ATTR), page))
            start = row;
    }
    if (start >= 0) {
        for (int row = start + (forward ? 1 : -1); row >= 0 && row < rows;
             row += forward ? 1 : -1) {
            if (isQuiz(row) && isSet(pageOf(row)))
                return pageOf(row);
        }
        return NO_PAGE;
    }
    // No quiz names the page: the nearest quiz beyond it in that direction.
    int nearest = NO_PAGE;
    for (int row = 0; row < rows; ++row) {
        const int found = isQuiz(row) ? pageOf(row) : NO_PAGE;
        if (!isSet(found) || found == page || !reachedFrom(found, page, forward))
            continue;
        if (nearer(found, nearest, forward))
            nearest = found;
    }
    return nearest;
}

int CPageNavigator::FindNextCutoutPage(int page, bool forward) const
{
    // A page has cut-outs when a row of its section names a video; the
    // section may name its page alone ("p3") or with a range ("p3-p4"), and
    // the page it opens is the first one it names.
    int nearest = NO_PAGE;
    for (int row = 0; row < m_script.GetItemCount(); ++row) {
        if (m_script.GetItemText(row, SCRIPT_COL_VIDEO).isEmpty())
            continue;
        const int found = FindPageNumberAbove(m_script, row, true);
        if (!isSet(found) || !reachedFrom(found, page, forward))
            continue;
        if (nearer(found, nearest, forward))
            nearest = found;
    }
    return nearest;
}

void CPageNavigator::OnGoToPage()
{
    if (!m_state.projectOpen) {
        if (ask(Tr("未打开工程，是否打开工程?!"), OutlinePrompter::YesNo, Tr("提示"))
            == OutlinePrompter::IdYes)
            m_host.openProject();
        return;
    }
    int page = 0;
    if (!m_host.runHookPageDialog(
            m_script.GetFirstPageRef(), m_script.GetLastPageRef(), SuggestedStartPage(), &page))
        return;
    // The dialog may have hooked another script. A page it has no section
    // for is not looked for: the author is told here rather than sent round
    // the start-page dialog again.
    const QString why = WhyNoStartPage(page);
    if (!why.isEmpty()) {
        m_host.setStatusText(Indicator::Message, why);
        return;
    }
    GoToPage(page, page + 1);
}
