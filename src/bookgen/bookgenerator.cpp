#include "bookgen/bookgenerator.h"

#include "base/helpers.h"
#include "base/inifile.h"
#include "base/runlog.h"
#include "bookgen/bookcontainer.h"
#include "bookgen/contentsblock.h"
#include "bookgen/filenameblock.h"
#include "bookgen/gridgeneration.h"
#include "bookgen/headrecord.h"
#include "bookgen/keypointsblock.h"
#include "bookgen/mediascratch.h"
#include "bookgen/oldbookblocks.h"
#include "bookgen/oldpageinfo.h"
#include "bookgen/pagedetailblock.h"
#include "bookgen/pagesblock.h"
#include "bookgen/pictureblock.h"
#include "bookgen/recordids.h"
#include "bookgen/scriptparsing.h"
#include "bookgen/specialdatablock.h"
#include "bookgen/textblock.h"
#include "bookgen/textbookpictureblock.h"
#include "bookgen/tutorblock.h"
#include "bookgen/videoblock.h"
#include "bookgen/vocabularyblock.h"
#include "bookgen/voiceblock.h"
#include "platform/codec.h"
#include "platform/privateprofile.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"
#include "project/projectfile.h"
#include "project/projectleftovers.h"
#include "script/scriptlist.h"
#include "script/tutorlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

const QString kGameMapSection = QStringLiteral("游戏映射表");

// Offsets in the book are 32-bit: the generated data, its trailer and the
// last sector of a learning-computer book must end below 4 GiB.
constexpr qint64 kMaxBookData = qint64(0xFFFFFFFFu) - 1024 - 512;

} // namespace

QString GenerationStatusText(GenerationResult::Outcome outcome)
{
    switch (outcome) {
    case GenerationResult::Succeeded:
        return QStringLiteral("书本生成完成");
    case GenerationResult::Stopped:
        return QStringLiteral("书本未生成，终止了");
    case GenerationResult::Failed:
        break;
    }
    return QStringLiteral("书本生成失败");
}

QString BookFileExtension(const BookInfo &book)
{
    if (book.nDevice != kProjectPointReadMachine)
        return QStringLiteral(".tia");
    switch (book.nCourse) {
    case 1:
    case 11:
    case 12:
        return QStringLiteral(".cin");
    case 3:
        return QStringLiteral(".min");
    default:
        return QStringLiteral(".bin");
    }
}

QString BookFilePath(const BookInfo &book, const QString &projectFolder)
{
    return projectFolder + book.title() + BookFileExtension(book);
}

QString GameMapPath(const BookInfo &book, const QString &projectFolder)
{
    return JoinPath(projectFolder, book.title()) + QStringLiteral(".ini");
}

bool CheckBookTitle(const QString &title, QString *error)
{
    QString problem;
    if (title.trimmed().isEmpty())
        problem = QStringLiteral("书名为空");
    else if (title.contains(u'/') || title.contains(u'\\'))
        problem = QStringLiteral("书名“%1”含有路径分隔符").arg(title);
    else if (title == u"." || title == u"..")
        problem = QStringLiteral("书名“%1”不能作为文件名").arg(title);
    else if (title.contains(QChar(0)))
        problem = QStringLiteral("书名含有空字符");
    if (problem.isEmpty())
        return true;
    if (error)
        *error = problem + QStringLiteral("，请在书本信息中修改书名");
    return false;
}

void PrepareGenerationScript(CScriptList &script)
{
    script.PrepareRowsForBook();
    script.ExpandRewriteRows();
}

std::optional<GenerationSnapshot> MakeGenerationSnapshot(
    const QString &projectFilePath, const QString &keyFilePath, QString *error)
{
    const auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return std::optional<GenerationSnapshot>();
    };
    const QFileInfo projectInfo(projectFilePath);
    if (!projectInfo.isFile())
        return fail(QStringLiteral("工程文件不存在:%1").arg(projectFilePath));
    if (ProjectFile::IsOldProjectPath(projectFilePath))
        return fail(QStringLiteral("旧格式的工程需先在程序中打开转换:%1").arg(projectFilePath));

    GenerationSnapshot snapshot;
    QString readError;
    const ProjectFile project(projectInfo.absoluteFilePath());
    if (!project.ReadBookInfo(
            &snapshot.bookInfo, &snapshot.tutorScriptPath, &snapshot.tutorSourcePath, &readError))
        return fail(readError);
    snapshot.bookInfo.nDevice = qint16(ProjectFile::ProjectKindOfPath(projectFilePath));
    snapshot.projectFile = projectInfo.absoluteFilePath();
    snapshot.projectFolder = projectInfo.absolutePath() + u'/';

    // The script as opening finds it: where the record says, else under the
    // same name in the project's own script folder.
    auto script = std::make_shared<CScriptList>();
    script->SetProjectFolder(snapshot.projectFolder);
    QString scriptPath = snapshot.bookInfo.scriptPath();
    if (!scriptPath.isEmpty() && !QFileInfo(scriptPath).isFile()) {
        const QString name = GetFileNameOfPath(scriptPath, true);
        const QString local
            = ResolveScriptName(snapshot.projectFolder + QStringLiteral("script/"), name);
        if (const QString what = NotARegularFileText(local); !what.isEmpty())
            return fail(QStringLiteral("无法读取点读脚本%1:%2").arg(local, what));
        if (local.isEmpty() || !QFileInfo(local).isFile())
            return fail(QStringLiteral("找不到点读脚本:%1").arg(scriptPath));
        scriptPath = local;
    }
    if (!scriptPath.isEmpty()) {
        RegularFile probe(scriptPath);
        if (!probe.open(QIODevice::ReadOnly))
            return fail(
                QStringLiteral("无法读取点读脚本%1:%2").arg(scriptPath, probe.errorString()));
        probe.close();
        script->LoadScriptFile(scriptPath);
    }
    PrepareGenerationScript(*script);
    snapshot.script = script;

    QString keyError;
    if (!LoadBookKeyFile(keyFilePath, &snapshot.keys, &keyError, BookKeyNeed::SectorKeys))
        return fail(keyError);

    snapshot.grid.bookLayout = snapshot.bookInfo.nLayout;
    snapshot.now = QDateTime::currentDateTime();
    unsigned char adapter[6] = {};
    GetNetworkAdapterAddress(adapter);
    snapshot.adapterAddress = QByteArray(reinterpret_cast<const char *>(adapter), 6);
    snapshot.pickCipherType = [] { return 2 + int(QRandomGenerator::global()->bounded(30)); };
    return snapshot;
}

// ---------------------------------------------------------------------------

struct BookGenerator::Impl : GenerationReporter
{
    Impl(const GenerationSnapshot &snapshot, GenerationReporter &report,
        const std::atomic_bool &stop)
        : snapshot(snapshot)
        , report(report)
        , stop(stop)
        , ctx { snapshot, file, positions, *this, stop, 0, {} }
    { }

    // GenerationReporter: everything goes on to the caller's reporter once
    // the run has started its build log. A run that ends before it holds
    // its book file (refused: another window writes that book) writes
    // nothing into the log, which may be that other run's.
    void Log(const QString &text, int step) override
    {
        if (logStarted)
            report.Log(text, step);
    }
    void SetStatusText(const QString &text) override { report.SetStatusText(text); }
    void SetJobStatus(const QString &text) override { report.SetJobStatus(text); }
    void RunEnded(bool bookInPlace) override
    {
        if (logStarted)
            report.RunEnded(bookInPlace);
    }

    GenerationResult run();
    bool runSteps();
    bool commitBook();
    bool putBookInPlace();
    GenerationResult finish(GenerationResult::Outcome outcome);

    // A numbered step: the status text, the build-log line and the pane.
    void beginStep(const QString &text, const QString &pane)
    {
        ++step;
        ctx.failure.clear();
        SetJobStatus(text);
        Log(text, step);
        if (!pane.isEmpty())
            SetStatusText(pane);
    }
    // An information line. The writers with no step of their own start
    // after one: a failure of the writer before is not taken for theirs.
    void info(const QString &text)
    {
        ctx.failure.clear();
        Log(text, -1);
    }
    // A failed step: its error line; the run ends. Stopped, nothing failed,
    // unless the book was in place already: what fails then is said. The
    // author is told the failure's own reason: the step's text and what its
    // writer failed at, never an error line of the book logged before.
    bool failed(QString text)
    {
        if (stop.load() && !bookReplaced)
            return false;
        const QString detail = ctx.failure;
        // A failed write says why and where (a full disk, the book file),
        // not only which step it broke.
        if (file.Failed() && !text.contains(file.ErrorString()))
            text += file.ErrorString();
        Log(text, -2);
        failure = text;
        if (!detail.isEmpty() && detail != text)
            failure += u'\n' + detail;
        return false;
    }
    // A block writer that returned false: stopped, or failed with the text.
    bool writerFailed(const QString &text) { return stop.load() ? false : failed(text); }
    // The Stop points of the step table.
    bool stopped() const { return stop.load(); }
    bool checkSize()
    {
        if (file.Size() <= kMaxBookData)
            return true;
        return failed(QStringLiteral("书本数据超过4GB，无法生成"));
    }

    const GenerationSnapshot &snapshot;
    GenerationReporter &report;
    const std::atomic_bool &stop;
    BookFile file;
    BlockPositions positions;
    GenerationContext ctx;
    std::unique_ptr<GridGeneration> grid;
    ScriptRecordIds ids;
    QByteArray header;
    int step = 0;
    QString failure;
    QString bookPath;
    QString partPath;
    QString start; // the run's first line
    bool logStarted = false;
    bool bookReplaced = false;
    std::uint32_t total = 0;
    std::unique_ptr<CTutorList> tutor;
    bool convertTutorScript();
};

BookGenerator::BookGenerator(
    const GenerationSnapshot &snapshot, GenerationReporter &report, const std::atomic_bool &stop)
    : m_snapshot(snapshot)
    , m_report(report)
    , m_stop(stop)
{ }

GenerationResult BookGenerator::Run()
{
    Impl run(m_snapshot, m_report, m_stop);
    return run.run();
}

GenerationResult BookGenerator::Impl::run()
{
    const BookInfo &book = snapshot.bookInfo;
    const QString title = book.title();
    QString titleError;
    if (!CheckBookTitle(title, &titleError)) {
        // No build log either: its name is made of the title.
        failure = titleError;
        return finish(GenerationResult::Failed);
    }
    if (!snapshot.script) {
        failure = QStringLiteral("没有点读脚本");
        return finish(GenerationResult::Failed);
    }
    // A script that could not be read leaves the list empty: a book made
    // from it would lack every text and voice, with nothing to say why.
    if (const QString unread = snapshot.script->LoadError(); !unread.isEmpty()) {
        failure = unread + QStringLiteral("\n请排除此问题后重新打开工程，再生成书本。");
        return finish(GenerationResult::Failed);
    }
    bookPath = BookFilePath(book, snapshot.projectFolder);
    partPath = UnfinishedPath(bookPath);

    start
        = QStringLiteral("生成书本:%1(工程版本:%2)").arg(title, QString::number(book.nDevice, 16));
    SetJobStatus(start);
    WriteMonthlyLog(start);

    // Once the book is in place a stop changes nothing: the run made it.
    if (!runSteps())
        return finish(
            stopped() && !bookReplaced ? GenerationResult::Stopped : GenerationResult::Failed);
    return finish(GenerationResult::Succeeded);
}

bool BookGenerator::Impl::runSteps()
{
    const BookInfo &book = snapshot.bookInfo;
    const bool pointRead = book.nDevice == kProjectPointReadMachine;
    CScriptList &script = *snapshot.script;

    // Every name the run writes, renames or deletes must stay in the project
    // once links are resolved: a link there to an outside file fails the run
    // before anything is written, and the file stays as it is.
    const QString folder = snapshot.projectFolder + QStringLiteral("tmp");
    QString containError;
    for (const QString &path : { folder, bookPath, GameMapPath(book, snapshot.projectFolder) }) {
        if (!IsWriteContained(path, snapshot.projectFolder, &containError))
            return failed(containError);
    }
    // A read-only book is not replaced: said before the run, not after it.
    if (IsReadOnlyFile(bookPath, snapshot.projectFolder, &containError))
        return failed(containError);
    // What killed runs left behind goes before this one starts: an
    // unfinished book may be as large as the book. What another window is
    // writing stays. The unfinished book of this one is judged as it is
    // opened in its place, and only there: what cannot be told is noted once.
    // The old content a save set aside stays, and the log says where.
    QStringList setAside;
    RemoveProjectLeftovers(snapshot.projectFolder, { partPath }, &setAside,
        { { GameMapPath(book, snapshot.projectFolder), bookPath } });
    // A stop is seen inside a large file too, not only between files.
    file.SetStopCheck(ctx.StopCheck());
    if (!file.Open(partPath, snapshot.projectFolder)) {
        WriteMonthlyLog(QStringLiteral("写入加密书本出错!"));
        return failed(QStringLiteral("写入加密书本出错!%1").arg(file.ErrorString()));
    }
    // The run will write its book: only now is the day's log its own to
    // start (no other run writing it is cut short).
    logStarted = true;
    Log(start, 0);
    for (const QString &line : std::as_const(setAside))
        info(QStringLiteral("警告:") + line);
    // What the script's reader could not read as written (a byte pair that
    // is no character) is in the book as it was read: each place is told,
    // counted with the run's warnings.
    for (const QString &line : script.LoadWarnings())
        info(line.startsWith(QStringLiteral("警告")) ? line : QStringLiteral("警告:") + line);
    if (!MakePathContained(folder, snapshot.projectFolder, &containError))
        return failed(containError);
    grid = std::make_unique<GridGeneration>(snapshot, this);

    beginStep(QStringLiteral("标准头"), QStringLiteral("写入文件标准头"));
    if (!WriteStandardHeader(ctx, grid->Compensation(), &header))
        return failed(QStringLiteral("保存标准头失败!"));
    // The lead-in of a point-read-machine book, or the header and the book
    // information of a learning-computer book, stay readable; the rest is
    // enciphered on its way to the disk, with the type the header names.
    if (!file.SetSectorCipher(snapshot.keys.sectors, ctx.cipherType, pointRead ? 512 : 1280))
        return failed(QStringLiteral("加密书本数据失败!"));
    info(QStringLiteral("保存标准头完毕!"));

    beginStep(QStringLiteral("书本信息块"), QStringLiteral("写入书本信息块头"));
    positions.lBookInfo = file.End();
    if (!WriteBookInfoBlock(ctx, grid->Compensation()))
        return failed(QStringLiteral("保存书本信息块失败!"));
    info(QStringLiteral("保存书本信息块完毕!"));

    beginStep(QStringLiteral("数据信息块"), QStringLiteral("写入数据块信息头"));
    positions.lDirectory = file.End();
    if (!WriteBlockDirectory(ctx))
        return failed(QStringLiteral("保存数据信息块头失败!"));
    info(QStringLiteral("保存数据信息块头完毕!"));

    // The rows were prepared for the book when the snapshot was taken.
    SetJobStatus(QStringLiteral("解析教辅脚本"));
    SetStatusText(QStringLiteral("解析教辅脚本"));
    info(QStringLiteral("解析教辅脚本"));
    script.EnableCountCache();
    if (!snapshot.tutorScriptPath.isEmpty() && !convertTutorScript())
        return false;
    if (stopped())
        return false;

    beginStep(QStringLiteral("文本块"), QStringLiteral("保存点读和教辅文本块"));
    positions.lText = file.End();
    if (!WriteTextBlock(ctx, &ids))
        return writerFailed(QStringLiteral("保存文本块失败!"));
    if (stopped() || !checkSize())
        return false;

    beginStep(QStringLiteral("语音块"), QStringLiteral("保存点读和教辅语音块"));
    positions.lVoice = file.End();
    if (!WriteVoiceBlock(ctx, step, &ids))
        return writerFailed(QStringLiteral("保存语音块失败!"));
    if (!checkSize())
        return false;

    beginStep(QStringLiteral("文件about内容块"), QStringLiteral("写入About内容块头"));
    positions.lAbout = file.End();
    if (!WriteAboutBlock(ctx))
        return failed(QStringLiteral("保存About内容块失败!"));
    info(QStringLiteral("保存About内容块完毕!"));
    if (stopped())
        return false;

    beginStep(QStringLiteral("重难点数据块"), QStringLiteral("重难点数据块"));
    positions.lKeyPoints = file.End();
    if (!WriteKeyPointBlock(ctx))
        return writerFailed(QStringLiteral("保存重难点数据块失败!"));
    info(QStringLiteral("重难点数据块保存完毕!"));
    if (stopped() || !checkSize())
        return false;

    QString searchData;
    if (CScriptRowParser(snapshot).FindSearchData(&searchData)) {
        beginStep(QStringLiteral("搜索数据块"), QStringLiteral("保存搜索块"));
        positions.lSearch = file.End();
        qint64 appended = 0;
        if (!file.AppendFile(searchData, &appended))
            return failed(QStringLiteral("保存搜索数据出错!"));
        positions.lSearchLen = std::uint32_t(appended);
        if (!checkSize())
            return false;
    } else {
        positions.lSearch = kNoData;
        positions.lSearchLen = 0;
    }

    beginStep(QStringLiteral("课本起始结束页块"), QStringLiteral("写入课本起始页信息"));
    positions.lSectionInfo = file.End();
    if (!WriteTextbookPageRange(ctx))
        return failed(QStringLiteral("保存课本起始结束页失败!"));
    info(QStringLiteral("保存课本起始结束页完毕!"));
    if (stopped())
        return false;

    beginStep(QStringLiteral("图片块"), QStringLiteral("保存图片块"));
    if (!WritePictureBlock(ctx, step, &ids))
        return writerFailed(QStringLiteral("保存图片块失败!"));
    if (!checkSize())
        return false;

    beginStep(QStringLiteral("文件名块"), QStringLiteral("写入数据文件名块"));
    positions.lFileName = file.End();
    if (!WriteFileNameBlock(ctx))
        return failed(QStringLiteral("保存数据文件名块失败!"));
    info(QStringLiteral("保存数据文件名块完毕!"));
    if (stopped())
        return false;

    beginStep(QStringLiteral("视频块"), QStringLiteral("保存视频块"));
    positions.lVideo = file.End();
    if (!WriteVideoBlock(ctx))
        return writerFailed(QStringLiteral("保存视频块失败!"));
    if (stopped() || !checkSize())
        return false;

    beginStep(QStringLiteral("课本图片块"), QStringLiteral("保存课本图片块"));
    if (!WriteTextbookPictureBlock(ctx, step))
        return writerFailed(QStringLiteral("保存课本图片块失败!"));
    if (stopped() || !checkSize())
        return false;

    beginStep(QStringLiteral("特殊数据块"), QStringLiteral("保存特殊数据块"));
    if (!WriteSpecialDataBlock(ctx, step))
        return writerFailed(QStringLiteral("保存特殊数据块失败!"));
    if (stopped() || !checkSize())
        return false;

    if (!snapshot.tutorScriptPath.isEmpty()) {
        beginStep(QStringLiteral("教辅内容块"), QStringLiteral("保存教辅内容块"));
        if (!WriteTutorBlock(ctx))
            return writerFailed(QStringLiteral("保存教辅内容块失败!"));
        if (!checkSize())
            return false;
    }
    if (stopped())
        return false;

    beginStep(QStringLiteral("目录信息块"), QStringLiteral("保存目录信息块"));
    if (!WriteContentsBlock(ctx))
        return writerFailed(QStringLiteral("保存目录信息块失败!"));
    if (stopped() || !checkSize())
        return false;

    beginStep(QStringLiteral("词汇块"), QStringLiteral("保存词汇块"));
    positions.lVocabulary = file.End();
    if (!WriteVocabularyBlock(ctx, step))
        return writerFailed(QStringLiteral("保存词汇块失败!"));
    if (stopped() || !checkSize())
        return false;

    beginStep(QStringLiteral("页详细信息块"), QStringLiteral("保存页详细信息块"));
    if (!WritePageDetailBlock(ctx))
        return writerFailed(QStringLiteral("保存页详细信息块失败!"));

    // Older machines read these; a failed one fails the run like the others.
    if (pointRead) {
        info(QStringLiteral("旧书：语音索引"));
        positions.lOldVoiceIndexStart = file.End();
        if (!WriteOldVoiceIndex(ctx))
            return writerFailed(QStringLiteral("保存旧书语音索引失败!"));
        info(QStringLiteral("旧书：词汇块"));
        if (!WriteOldVocabulary(ctx))
            return writerFailed(QStringLiteral("保存旧书词汇块失败!"));
        info(QStringLiteral("旧书：系统语音"));
        if (!WriteOldSystemVoice(ctx))
            return writerFailed(QStringLiteral("保存旧书系统语音失败!"));
        info(QStringLiteral("旧书：页信息"));
        if (!WriteOldPageInfo(ctx, grid.get()))
            return writerFailed(QStringLiteral("保存旧书页信息失败!"));
        if (!checkSize())
            return false;
    }
    if (stopped())
        return false;

    beginStep(QStringLiteral("页面块"), QStringLiteral("保存页面块"));
    positions.lPages = file.End();
    std::uint32_t pagesLength = 0;
    if (!WritePagesBlock(ctx, grid.get(), &pagesLength))
        return writerFailed(QStringLiteral("保存页面块失败!"));
    if (stopped() || !checkSize())
        return false;

    if (!AppendBookTrailer(ctx))
        return failed(QStringLiteral("不能512字节对齐"));
    if (!checkSize())
        return false;

    beginStep(QStringLiteral("头信息"), QString());
    total = file.End();
    FinishStandardHeader(header, total);
    if (!file.WriteAt(positions.lStandardHeader, header))
        return failed(QStringLiteral("重新保存头文件信息出错!"));
    if (pointRead && !RewriteBookHeadRecord(ctx))
        return failed(QStringLiteral("重新保存旧的数据头出错!"));
    if (!FillBlockDirectory(ctx))
        return failed(QStringLiteral("重新保存新的数据块出错!"));

    const QString copying = QStringLiteral("书本生成中,请稍等会儿!");
    SetJobStatus(copying);
    SetStatusText(copying);
    if (stopped() || !commitBook() || !putBookInPlace())
        return false;
    QString replaceError;
    if (!SyncFolderOf(bookPath, &replaceError))
        return failed(QStringLiteral("新书本%1已替换旧书本，但未能确保写入磁盘:%2")
                          .arg(bookPath, replaceError));
    beginStep(QStringLiteral("完成了数据的生成!!!"), QString());
    return true;
}

// The run converts its own copy of the tutoring rows: the list on screen
// stays as the author sees it.
bool BookGenerator::Impl::convertTutorScript()
{
    if (snapshot.tutor) {
        tutor = snapshot.tutor->Snapshot();
    } else {
        tutor = std::make_unique<CTutorList>();
        // A tutoring script that cannot be read gives a book without
        // tutoring texts, as an empty tutoring list does; the log says why.
        // A warning, counted at the end: the book lacks what the author
        // hooked, though the run goes on.
        if (tutor->Load(snapshot.script.get(), snapshot.tutorScriptPath) <= 0)
            info(QStringLiteral("警告:教辅脚本没有内容:")
                + tutor->LoadFailure(snapshot.tutorScriptPath));
    }
    // Bytes of it that are no character are in the book as they were read,
    // whether the run read the file or took the pane's rows: each place is a
    // warning, as the point-read script's are.
    for (const QString &line : tutor->ReadWarnings())
        info(QStringLiteral("警告:教辅") + line);
    tutor->m_log = [](const QString &line) { WriteMonthlyLog(line); };
    tutor->ConvertToScript(*snapshot.script);
    QString source = snapshot.tutorSourcePath;
    if (source.isEmpty() && !snapshot.projectFile.isEmpty()) {
        BookInfo record;
        QString scriptPath, error;
        ProjectFile(snapshot.projectFile).ReadBookInfo(&record, &scriptPath, &source, &error);
    }
    ctx.tutor = tutor.get();
    ctx.tutorFolder = source.isEmpty() ? QString() : GetFolderOfPath(source, true);
    return true;
}

bool BookGenerator::Impl::commitBook()
{
    if (file.Commit())
        return true;
    WriteMonthlyLog(QStringLiteral("写入加密书本错误!!!该书本无法使用!"));
    return failed(QStringLiteral("写入加密书本错误!!!该书本无法使用!"));
}

bool BookGenerator::Impl::putBookInPlace()
{
    // The book and its game map go in place together, or neither does: both
    // are on the disk before the stop is read a last time (a sync may take
    // seconds), the map goes in place first, in one step, and back should
    // the book not follow, so that no map tells of a book that is not
    // there. The map's batch holds its ini file until then: nothing is
    // logged meanwhile.
    const QString mapPath = GameMapPath(snapshot.bookInfo, snapshot.projectFolder);
    QString mapError, replaceError, restoreError;
    bool mapWritten = true, restored = true;
    {
        std::optional<PrivateProfile::Batch> map;
        if (!ctx.gameMap.isEmpty() && !stopped()) {
            CIniFile ini(mapPath);
            // One write for all keys: a failure part way leaves the old map
            // whole.
            map.emplace(mapPath);
            bool collected = true;
            for (auto it = ctx.gameMap.constBegin(); collected && it != ctx.gameMap.constEnd();
                 ++it)
                collected = ini.WriteString(
                    kGameMapSection, cp936::decode(it.key()), cp936::decode(it.value()));
            collected = collected
                && ini.WriteInt(kGameMapSection, QStringLiteral("总数"), int(ctx.gameMap.size()));
            mapWritten = collected && map->stage(&mapError);
        }
        // Stopped, the batch goes unplaced and the old map stays.
        if (mapWritten && !stopped()) {
            if (map && !map->place(&mapError))
                mapWritten = false;
            else if (file.Replace(bookPath, snapshot.projectFolder, &replaceError))
                bookReplaced = true;
            else if (map)
                restored = map->restore(&restoreError);
        }
    }
    if (!mapWritten) {
        if (mapError.isEmpty())
            mapError = PrivateProfile::fileProblem(mapPath);
        return failed(QStringLiteral("写入游戏映射表出错:%1 %2").arg(mapPath, mapError).trimmed());
    }
    if (bookReplaced)
        return true;
    // The book stayed as it was; what stands at the map's name is what
    // restore found there (the new map, nothing, another file), in its
    // words, with where the old map now is.
    const QString unrestored
        = QStringLiteral("旧书本未变，游戏映射表%1没能换回旧的:%2").arg(mapPath, restoreError);
    if (stopped()) {
        // Stopped all the same; but a map that could not go back is said.
        if (!restored)
            Log(unrestored, -2);
        return false;
    }
    if (!restored)
        replaceError += u'\n' + unrestored;
    return failed(QStringLiteral("无法替换书本文件%1:%2").arg(bookPath, replaceError));
}

GenerationResult BookGenerator::Impl::finish(GenerationResult::Outcome outcome)
{
    GenerationResult result;
    result.outcome = outcome;
    result.bookPath = bookPath;
    if (logStarted)
        result.buildLogPath = BuildLogPath(snapshot.projectFolder, snapshot.bookInfo.title());
    result.length = total;
    if (outcome == GenerationResult::Failed)
        result.error = failure.isEmpty() ? QStringLiteral("书本生成失败") : failure;
    if (outcome == GenerationResult::Succeeded)
        result.gameMapEntries = int(ctx.gameMap.size());

    SetStatusText(GenerationStatusText(outcome));
    // The log of a stopped run says so at its end: the run made no book.
    if (outcome == GenerationResult::Stopped)
        info(GenerationStatusText(outcome));
    if (snapshot.script)
        snapshot.script->ClearCountCache();
    // Only the run's own file goes (it is gone from the name once it has
    // replaced the book); one found at the name is another window's. It
    // goes before the log is settled: on a disk it filled, the room it
    // gives back is what the run's lines need to join the day's log.
    file.Discard();
    // The run's lines become the day's log only with the book they tell of.
    RunEnded(bookReplaced);
    return result;
}
