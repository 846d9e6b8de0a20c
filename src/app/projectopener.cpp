#include "app/projectopener.h"

#include "base/helpers.h"
#include "bookgen/bookgenerator.h"
#include "pageview/outlinerecord.h"
#include "platform/diskversion.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"
#include "platform/sinks.h"
#include "project/projectcreator.h"
#include "project/projectleftovers.h"
#include "script/scriptlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

#include <atomic>
#include <functional>
#include <optional>

namespace {

constexpr qsizetype kOldOutlineSize = 32;

std::atomic<int> s_openings { 0 };
// More front-matter pages than this is a damaged record, not a book.
constexpr int kMaxFrontPages = 999;

// The outline record of an old 32-byte one: a rectangle whose box and two
// corners are the old box, main number only, not marked for display.
QByteArray convertOutlineRecord(const char *old, int mode)
{
    const auto field = [old](int index) { return qFromLittleEndian<qint32>(old + 4 * index); };
    OutlineRecord record;
    record.nNumber = quint32(field(0)) & 0xFFFF;
    record.geo.nType = ShapeRectangle;
    record.geo.nLeft = record.geo.nX1 = qint16(field(1));
    record.geo.nTop = record.geo.nY1 = qint16(field(2));
    record.geo.nRight = record.geo.nX2 = qint16(field(3));
    record.geo.nBottom = record.geo.nY2 = qint16(field(4));
    record.nSide = field(5) & 0xFF;
    record.nGridLeft = field(6);
    record.nGridTop = field(7);
    record.nMode = mode;
    record.bShow = 0;
    QByteArray bytes(OutlineRecord::Size, '\0');
    record.toBytes(bytes.data());
    return bytes;
}

// Streams a file of any size into the project; the target must stay inside
// projectFolder once links are resolved.
// A script of any size may be copied: the opening's stop is looked at before
// every piece, and a stopped copy leaves nothing at the target.
bool copyWhole(const QString &from, const QString &to, const QString &projectFolder,
    const ProgressSink &progress, QString *error)
{
    RegularFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = source.errorString();
        return false;
    }
    ContainedSaveFile target(to, projectFolder);
    if (!target.open(error))
        return false;
    while (!source.atEnd()) {
        if (progress.isCancelled()) {
            *error = QStringLiteral("已停止");
            return false;
        }
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty() && source.error() != QFile::NoError) {
            *error = source.errorString();
            return false;
        }
        if (!target.write(chunk)) {
            *error = target.device().errorString();
            return false;
        }
    }
    return target.commit(error);
}

// Whether two files hold the same bytes; false when either cannot be read.
bool sameBytes(const QString &a, const QString &b)
{
    DiskVersion first, second;
    return CurrentDiskVersion(a, &first) && CurrentDiskVersion(b, &second) && first.exists
        && first == second;
}

// "name(2).ext", "name(3).ext", ...: the first that nothing stands at.
QString freeNameBeside(const QString &path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    for (int n = 2;; ++n) {
        const QString candidate
            = info.path() + u'/' + info.completeBaseName() + QStringLiteral("(%1)").arg(n) + suffix;
        if (!ExistsOrLink(candidate))
            return candidate;
    }
}

// ---- Front-matter renaming ----------------------------------------------------

// The names of one folder's renaming. Pass 1 moves every old name to a
// temporary one, pass 2 every temporary name to its new one. A pass moves
// only the files it finds and never overwrites, so running a pass again
// after an interruption finishes it; what must not happen is running pass 1
// once pass 2 has begun, which the journal prevents.
struct FrontMatterNames
{
    int n;
    QString base; // ends with '/'
    QString extension;

    QString oldName(int k) const { return base + QString::asprintf("f%02d", k) + extension; }
    QString temporary(int k) const { return base + QString::asprintf("f%02d_t", k) + extension; }
    QString newName(int k) const
    {
        return k == n ? base + QStringLiteral("p000") + extension : oldName(n - k);
    }

    // Names the renaming passes through or ends on that are taken before it
    // starts: renaming then would lose a file.
    QStringList taken() const
    {
        QStringList names;
        if (ExistsOrLink(newName(n)))
            names << newName(n);
        for (int k = 1; k <= n; ++k) {
            if (ExistsOrLink(temporary(k)))
                names << temporary(k);
        }
        return names;
    }
};

// Whether renaming in folder may start: no name it needs is taken and the
// folder stays inside the project. Warns when not.
bool mayRename(const FrontMatterNames &names, const QString &projectFolder, QStringList *warnings)
{
    QString error;
    if (!IsWriteContained(names.base, projectFolder, &error)) {
        warnings->append(error);
        return false;
    }
    const QStringList taken = names.taken();
    if (!taken.isEmpty()) {
        warnings->append(QStringLiteral("文件已存在，未更改%1的命名:%2")
                             .arg(names.base, taken.join(QStringLiteral(", "))));
        return false;
    }
    return true;
}

// Runs one pass; changed() is called after every rename and returns false
// when the run must stop there.
bool renamePass(const FrontMatterNames &names, int pass, const QString &projectFolder,
    QStringList *warnings, const std::function<bool()> &changed)
{
    for (int k = names.n; k >= 1; --k) {
        const QString from = pass == 1 ? names.oldName(k) : names.temporary(k);
        const QString to = pass == 1 ? names.temporary(k) : names.newName(k);
        if (!ExistsOrLink(from))
            continue;
        QString error;
        if (ExistsOrLink(to)) {
            warnings->append(QStringLiteral("更改文件名失败:%1").arg(from));
            continue;
        }
        if (!RenameFileContained(from, to, projectFolder, &error)) {
            warnings->append(error);
            continue;
        }
        if (!changed())
            return false;
    }
    return true;
}

// ProjectOpener::ConvertOldOutlineFile; *wrote tells whether a file was
// written (a target that already holds the conversion is not).
int convertOutlineFile(const QString &oldFile, int mode, QString *warning, bool *wrote)
{
    *wrote = false;
    const QFileInfo info(oldFile);
    const QString projectFolder
        = JoinPath(QFileInfo(info.absolutePath()).absolutePath(), QString());
    const QString target = projectFolder
        + (mode == 0 ? QStringLiteral("oliFile/") : QStringLiteral("oliTest/"))
        + info.completeBaseName() + (mode == 0 ? QStringLiteral(".oli") : QStringLiteral(".olit"));
    RegularFile source(oldFile);
    if (!source.open(QIODevice::ReadOnly)) {
        *warning = QStringLiteral("无法读取旧勾勒文件:%1(%2)").arg(oldFile, source.errorString());
        return -1;
    }
    QByteArray old = source.readAll();
    const qsizetype count = (old.size() + kOldOutlineSize - 1) / kOldOutlineSize;
    // A short trailing part is read as if the missing bytes were zero.
    old.resize(count * kOldOutlineSize, '\0');
    QByteArray converted;
    converted.reserve(count * OutlineRecord::Size);
    for (qsizetype i = 0; i < count; ++i)
        converted += convertOutlineRecord(old.constData() + i * kOldOutlineSize, mode);

    if (ExistsOrLink(target)) {
        // An interrupted conversion wrote it already; anything else in
        // its place is the author's and stays.
        const QFileInfo existing(target);
        if (!existing.isSymLink() && existing.isFile() && existing.size() == converted.size()) {
            RegularFile file(target);
            if (file.open(QIODevice::ReadOnly) && file.readAll() == converted)
                return int(count);
        }
        *warning = QStringLiteral("勾勒文件已存在，未转换:%1").arg(target);
        return -1;
    }
    QString error;
    if (!WriteFileAtomically(target, projectFolder, converted, &error)) {
        *warning = QStringLiteral("写入勾勒文件失败:%1(%2)").arg(target, error);
        return -1;
    }
    *wrote = true;
    return int(count);
}

// ---- The conversion journal ---------------------------------------------------

// How far a conversion has come. It is written, atomically, before each step
// that cannot be repeated from the start: the passes of the renaming and the
// writing of the project file.
struct ConversionJournal
{
    enum Step { Outlines, Renaming, ProjectFile };

    int kind = kProjectPointReadMachine;
    int frontPages = 0;
    Step step = Outlines;
    int folder = 0; // of the renaming: 0 picture, 1 oliFile, 2 oliTest
    int pass = 0; // of that folder; 0 not begun

    QByteArray toBytes() const
    {
        static const char *const steps[] = { "outlines", "rename", "project" };
        return QStringLiteral("# 旧工程转换进行中,完成后自动删除;请勿修改。\n"
                              "kind=%1\nfront=%2\nstep=%3\nfolder=%4\npass=%5\n")
            .arg(kind)
            .arg(frontPages)
            .arg(QLatin1String(steps[step]))
            .arg(folder)
            .arg(pass)
            .toUtf8();
    }

    // Nothing when the text is not a journal this program wrote.
    static std::optional<ConversionJournal> parse(const QByteArray &bytes)
    {
        QMap<QString, QString> values;
        for (const QString &line : QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(u'#'))
                continue;
            const qsizetype equals = line.indexOf(u'=');
            if (equals <= 0)
                return std::nullopt;
            values.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
        }
        const auto number = [&](const QString &key, int low, int high) -> std::optional<int> {
            bool ok = false;
            const int value = values.value(key).toInt(&ok);
            if (!ok || value < low || value > high)
                return std::nullopt;
            return value;
        };
        const auto kind = number(QStringLiteral("kind"), 2, 3);
        const auto front = number(QStringLiteral("front"), 0, kMaxFrontPages);
        const auto folder = number(QStringLiteral("folder"), 0, 2);
        const auto pass = number(QStringLiteral("pass"), 0, 2);
        const QString step = values.value(QStringLiteral("step"));
        if (!kind || !front || !folder || !pass)
            return std::nullopt;
        ConversionJournal journal;
        journal.kind = *kind;
        journal.frontPages = *front;
        journal.folder = *folder;
        journal.pass = *pass;
        if (step == u"outlines")
            journal.step = Outlines;
        else if (step == u"rename")
            journal.step = Renaming;
        else if (step == u"project")
            journal.step = ProjectFile;
        else
            return std::nullopt;
        return journal;
    }
};

// ---- Converting an old project --------------------------------------------------

const QString kRenameFolders[3]
    = { QStringLiteral("picture/"), QStringLiteral("oliFile/"), QStringLiteral("oliTest/") };
const QString kRenameExtensions[3]
    = { QStringLiteral(".jpg"), QStringLiteral(".oli"), QStringLiteral(".olit") };

class Conversion
{
public:
    enum Outcome { Done, Failed, Cancelled, Stopped };

    Conversion(const QString &oldPath, const QString &folder, int stopAfterChanges,
        ProjectOpenQuestions &questions, ProgressSink &progress, ProjectOpenResult &result)
        : m_folder(folder)
        , m_journalPath(ProjectOpener::ConversionJournalPath(oldPath))
        , m_stopAfter(stopAfterChanges)
        , m_questions(questions)
        , m_progress(progress)
        , m_result(result)
    { }

    // Runs the conversion from where the journal says it stopped (from the
    // start without one) and writes the project file newPath last.
    Outcome run(ConversionJournal journal, bool resumed, const BookInfo &converted, int frontPages,
        const QString &newPath)
    {
        if (!resumed && !writeJournal(journal))
            return Failed;
        if (m_stopped)
            return Stopped;
        if (journal.step == ConversionJournal::Outlines) {
            const Outcome outlines = convertOutlines();
            if (outlines != Done)
                return outlines;
            journal.step = ConversionJournal::ProjectFile;
            if (frontPages > 0 && !QFileInfo::exists(m_folder + QStringLiteral("picture/p000.jpg"))
                && m_questions.AskRenamePictures()) {
                if (frontPages > kMaxFrontPages) {
                    m_result.warnings << QStringLiteral("0页之前的页数(%1)不合理，未更改图片命名")
                                             .arg(frontPages);
                } else {
                    journal.step = ConversionJournal::Renaming;
                    journal.frontPages = frontPages;
                    journal.folder = 0;
                    journal.pass = 0; // not begun: the folder is checked first
                }
            }
        }
        if (journal.step == ConversionJournal::Renaming) {
            const Outcome renamed = rename(journal);
            if (renamed != Done)
                return renamed;
            journal.step = ConversionJournal::ProjectFile;
            journal.folder = 0;
            journal.pass = 0;
        }
        if (!writeJournal(journal))
            return Failed;
        if (m_stopped)
            return Stopped;
        return writeProjectFile(converted, newPath);
    }

    // The last change of a conversion, also of one killed right after
    // writing the project file.
    void removeJournal()
    {
        QString error;
        if (!RemoveFileContained(m_journalPath, m_folder, &error))
            m_result.warnings
                << QStringLiteral("无法删除工程转换记录:%1(%2)").arg(m_journalPath, error);
        changed();
    }

private:
    // Counts a change on disk; false when the run must stop after it.
    bool changed()
    {
        if (m_stopAfter > 0 && ++m_changes >= m_stopAfter)
            m_stopped = true;
        return !m_stopped;
    }

    bool writeJournal(const ConversionJournal &journal)
    {
        QString error;
        if (!WriteFileAtomically(m_journalPath, m_folder, journal.toBytes(), &error)) {
            m_result.error = QStringLiteral("无法写入工程转换记录，转换没有继续:%1\n%2")
                                 .arg(m_journalPath, error);
            return false;
        }
        changed();
        return true;
    }

    Outcome convertOutlines()
    {
        QStringList oldFiles[2];
        for (int mode = 0; mode < 2; ++mode) {
            const QDir dir(
                m_folder + (mode == 0 ? QStringLiteral("myrect") : QStringLiteral("myrect_test")));
            for (const QString &file : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name))
                oldFiles[mode] << dir.filePath(file);
        }
        m_progress.setRange(0, int(oldFiles[0].size() + oldFiles[1].size()));
        for (int mode = 0; mode < 2; ++mode) {
            for (const QString &file : std::as_const(oldFiles[mode])) {
                if (m_progress.isCancelled())
                    return Cancelled;
                m_progress.step();
                m_progress.setText(QFileInfo(file).fileName());
                QString warning;
                bool wrote = false;
                if (convertOutlineFile(file, mode, &warning, &wrote) < 0)
                    m_result.warnings << warning;
                if (wrote && !changed())
                    return Stopped;
            }
        }
        return Done;
    }

    Outcome rename(ConversionJournal &journal)
    {
        const int n = journal.frontPages;
        for (; journal.folder < 3; ++journal.folder, journal.pass = 0) {
            const FrontMatterNames names { n, m_folder + kRenameFolders[journal.folder],
                kRenameExtensions[journal.folder] };
            if (journal.pass == 0) {
                if (!mayRename(names, m_folder, &m_result.warnings))
                    continue;
                journal.pass = 1;
                if (!writeJournal(journal))
                    return Failed;
                if (m_stopped)
                    return Stopped;
            }
            if (journal.pass == 1) {
                if (!renamePass(
                        names, 1, m_folder, &m_result.warnings, [this] { return changed(); }))
                    return Stopped;
                journal.pass = 2;
                if (!writeJournal(journal))
                    return Failed;
                if (m_stopped)
                    return Stopped;
            }
            if (!renamePass(names, 2, m_folder, &m_result.warnings, [this] { return changed(); }))
                return Stopped;
        }
        return Done;
    }

    Outcome writeProjectFile(const BookInfo &converted, const QString &newPath)
    {
        if (!IsWriteContained(newPath, m_folder, &m_result.error)
            || !ProjectFile(newPath).WriteBookInfo(converted, &m_result.error))
            return Failed;
        if (!changed())
            return Stopped;
        removeJournal();
        return Done;
    }

private:
    QString m_folder;
    QString m_journalPath;
    int m_stopAfter;
    int m_changes = 0;
    bool m_stopped = false;
    ProjectOpenQuestions &m_questions;
    ProgressSink &m_progress;
    ProjectOpenResult &m_result;
};

// ---- The hooked script ------------------------------------------------------------

bool isWindowsAbsolute(const QString &path)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    return drive.match(path).hasMatch() || path.startsWith(QStringLiteral("\\\\"));
}

// Where the record's script is on this machine.
struct ScriptLocation
{
    QString path;
    bool isFile = false;
};

// A relative path is taken from the project folder, never from the working
// folder of the program; "\" is a separator. A path that names no file but
// a "script" folder is the file of that name in this project's script
// folder: the project was moved, or copied from a Windows machine. Any
// other Windows path names nothing here and is kept as it is.
ScriptLocation locateScript(const QString &stored, const QString &projectFolder)
{
    if (stored.isEmpty())
        return {};
    const bool windows = isWindowsAbsolute(stored);
    QString path = stored;
    path.replace(u'\\', u'/');
    if (!windows) {
        path = QDir::cleanPath(QDir::isRelativePath(path) ? projectFolder + path : path);
        if (QFileInfo(path).isFile())
            return { path, true };
    }
    static const QRegularExpression scriptFolder(
        QStringLiteral("(^|/)script/"), QRegularExpression::CaseInsensitiveOption);
    const QString name = GetFileNameOfPath(path, true);
    if (name.isEmpty() || name == u"." || name == u".." || !scriptFolder.match(path).hasMatch())
        return { windows ? stored : path, false };
    const QString rebased = ResolveScriptName(projectFolder + QStringLiteral("script"), name);
    return { rebased, QFileInfo(rebased).isFile() };
}

// Whether the record's path already names the script found: a path
// relative to the project folder does wherever the project lies.
bool leadsTo(const QString &stored, const QString &projectFolder, const QString &found)
{
    if (stored.isEmpty() || isWindowsAbsolute(stored))
        return false;
    const QString path = QString(stored).replace(u'\\', u'/');
    return QDir::cleanPath(QDir::isRelativePath(path) ? projectFolder + path : path) == found;
}

} // namespace

int ProjectOpener::Openings()
{
    return s_openings.load();
}

QString ProjectOpener::ConversionJournalPath(const QString &oldProjectPath)
{
    return QFileInfo(oldProjectPath).absoluteFilePath() + QStringLiteral(".converting");
}

int ProjectOpener::ConvertOldOutlineFile(const QString &oldFile, int mode, QString *warning)
{
    bool wrote = false;
    return convertOutlineFile(oldFile, mode, warning, &wrote);
}

void ProjectOpener::RenamePagePictures(
    int n, const QString &folder, const QString &extension, QStringList *warnings)
{
    if (n <= 0)
        return;
    const FrontMatterNames names { n, JoinPath(folder, QString()), extension };
    const QString projectFolder = QFileInfo(QDir::cleanPath(names.base)).absolutePath();
    if (!mayRename(names, projectFolder, warnings))
        return;
    const auto goOn = [] { return true; };
    renamePass(names, 1, projectFolder, warnings, goOn);
    renamePass(names, 2, projectFolder, warnings, goOn);
}

ProjectOpenResult ProjectOpener::OpenProject(
    const ProjectOpenRequest &request, ProjectOpenQuestions &questions, ProgressSink &progress)
{
    ProjectOpenResult result;
    QString path = QFileInfo(request.path).absoluteFilePath();
    // A link to the project file (a shortcut on the desktop, or a chain of
    // them) stands for the file it names: the project is the folder that
    // file lies in, never the link's. A link to the project's folder keeps
    // the spelling the author chose.
    if (QFileInfo(path).isSymLink()) {
        const QString real = RealPlace(path);
        if (real.isEmpty()) {
            result.error
                = QStringLiteral("工程文件的链接绕成了圈或层层相连过多，无法找到工程文件:\n%1\n"
                                 "请直接打开工程文件夹中的工程文件。")
                      .arg(path);
            return result;
        }
        path = real;
    }
    const QString folder = JoinPath(QFileInfo(path).absolutePath(), QString());

    if (ProjectFile::IsOldProjectPath(path)) {
        // An earlier conversion of this project that did not finish.
        const QString journalPath = ConversionJournalPath(path);
        std::optional<ConversionJournal> journal;
        if (ExistsOrLink(journalPath)) {
            RegularFile file(journalPath);
            if (file.open(QIODevice::ReadOnly) && file.size() < 4096)
                journal = ConversionJournal::parse(file.readAll());
            if (!journal) {
                result.error = QStringLiteral(
                    "上次中断的工程转换无法继续:转换记录已损坏或无法读取。\n%1\n"
                    "图片和勾勒文件可能只更改了一部分命名;请检查picture、oliFile、oliTest"
                    "文件夹后删除该记录，再重新打开旧工程。")
                                   .arg(journalPath);
                return result;
            }
        }

        const int kind = questions.AskConversionKind(path);
        if (kind != kProjectPointReadMachine && kind != kProjectLearningComputer) {
            result.cancelled = true;
            return result;
        }
        Conversion conversion(path, folder, request.stopAfterChanges, questions, progress, result);
        const QString writtenPath = journal && journal->step == ConversionJournal::ProjectFile
            ? folder + QFileInfo(path).completeBaseName()
                + ProjectFile::ExtensionOfKind(journal->kind)
            : QString();
        if (!writtenPath.isEmpty() && QFileInfo(writtenPath).isFile()) {
            // Killed after writing the project file: only the journal is left.
            conversion.removeJournal();
            path = writtenPath;
            result.projectKind = journal->kind;
        } else {
            OldBookInfo old;
            if (!ProjectFile(path).ReadOldBookInfo(&old, &result.error))
                return result;
            const QString newPath
                = folder + QFileInfo(path).completeBaseName() + ProjectFile::ExtensionOfKind(kind);
            if (ExistsOrLink(newPath)) {
                result.error
                    = QStringLiteral("转换后的工程文件已存在，请直接打开它:\n%1").arg(newPath);
                return result;
            }
            // A script path the new record cannot hold refuses the
            // conversion before anything is made.
            BookInfo converted;
            if (!ConvertOldBookInfo(
                    old, &converted, folder, OldBookConversion::Project, &result.error))
                return result;
            if (!ProjectCreator::CreateProjectFolders(folder, &result.error))
                return result;
            converted.nDevice = qint16(kind);
            ConversionJournal state = journal.value_or(ConversionJournal());
            state.kind = kind;
            switch (conversion.run(
                state, journal.has_value(), converted, old.nPagesBeforeZero, newPath)) {
            case Conversion::Done:
                break;
            case Conversion::Cancelled:
                result.cancelled = true;
                return result;
            case Conversion::Stopped:
                result.error
                    = QStringLiteral("转换在第%1处改动后停止").arg(request.stopAfterChanges);
                return result;
            case Conversion::Failed:
                return result;
            }
            path = newPath;
            result.projectKind = kind;
        }
        result.converted = true;
        if (journal)
            result.warnings.prepend(QStringLiteral("上次中断的工程转换已完成:%1").arg(path));
    } else {
        result.projectKind = ProjectFile::ProjectKindOfPath(path);
    }
    if (progress.isCancelled()) {
        result.cancelled = true;
        return result;
    }

    const ProjectFile project(path);
    BookInfo info;
    if (!project.ReadBookInfo(
            &info, &result.tutorScriptPath, &result.tutorSourcePath, &result.error))
        return result;

    // A script of hundreds of thousands of rows takes seconds to read: here
    // the opening's stop ends it, and the project stays unopened.
    // The window says so, as it always did: a text shows at the next step,
    // and a bar without a range runs while the rows are read.
    const auto readScript = [&progress](const QString &scriptPath) {
        if (!scriptPath.isEmpty()) {
            progress.setRange(0, 0);
            progress.setText(
                QStringLiteral("正在读取脚本\n%1").arg(QFileInfo(scriptPath).fileName()));
            progress.step();
        }
        return CScriptList::ReadScriptFile(scriptPath, &progress);
    };

    // The hooked script moves into the project's own script folder, so that
    // the project folder holds everything the book needs. A file from outside
    // the project is copied only when the author agrees.
    // It is read first: one that cannot be taken (in another encoding, no
    // text at all, no file) must not take the place of the project's own
    // script, nor is the author asked to copy it. It stays where it is, the
    // record keeps naming it, and the project opens with it refused, as with
    // any script that cannot be read; why is told in the opening's box.
    const QString notCopied
        = QStringLiteral("\n脚本没有复制到工程的script文件夹，书本记录没有改变。");
    std::optional<ScriptFileContent> kept;
    const ScriptLocation script = locateScript(info.scriptPath(), folder);
    // What the project reads its script from. A folder whose path the record
    // cannot hold (too long, or a character code page 936 lacks) is no
    // reason to read a stale path: the script found is read, and the record
    // keeps what it held.
    QString scriptPath = script.path;
    if (const QString why = BookInfo::WhyNotStored(BookInfo::Field::ScriptPath, script.path);
        why.isEmpty()) {
        info.setScriptPath(script.path);
    } else if (script.isFile && !leadsTo(info.scriptPath(), folder, script.path)) {
        result.warnings << why
                + QStringLiteral("\n书本记录中仍是原来的脚本路径%1，工程文件没有改变，"
                                 "打开的工程使用上面的脚本。")
                      .arg(QDir::toNativeSeparators(info.scriptPath()));
    }
    const QString target = script.path.isEmpty()
        ? QString()
        : folder + QStringLiteral("script/") + GetFileNameOfPath(script.path, true);
    // A project from Windows may spell its folder "Script": the same file.
    const bool same = target.isEmpty()
        || QDir::cleanPath(target).compare(QDir::cleanPath(script.path), Qt::CaseInsensitive) == 0
        || RealPlace(target) == RealPlace(script.path);
    if (!same && !script.isFile && ExistsOrLink(script.path)) {
        // Something that is no file (a named pipe, a link to nothing)
        // stands where the record's script is: refused as an unreadable one.
        QString what = DanglingLinkText(script.path);
        if (what.isEmpty())
            what = NotARegularFileText(script.path);
        if (what.isEmpty())
            what = QStringLiteral("不是文件");
        result.warnings << QStringLiteral("无法读取点读脚本%1:%2")
                               .arg(QDir::toNativeSeparators(script.path), what)
                + notCopied;
    }
    if (script.isFile && !same) {
        ScriptFileContent read = readScript(script.path);
        if (read.stopped) {
            result.cancelled = true;
            return result;
        }
        // Another script of the same name in the project's script folder is
        // the author's: the copy takes a free name beside it.
        const QString sameNamed
            = ExistsOrLink(target) && !sameBytes(target, script.path) ? target : QString();
        const QString copyPath = sameNamed.isEmpty() ? target : freeNameBeside(target);
        QString error;
        const QString unrecordable = BookInfo::WhyNotStored(BookInfo::Field::ScriptPath, copyPath);
        if (!read.loadError.isEmpty()) {
            result.warnings << read.loadError + notCopied;
        } else if (!unrecordable.isEmpty()) {
            // A copy the record could not name would be found by no
            // later opening: the file read stays the project's script.
            result.warnings << unrecordable + notCopied;
        } else if (!LiesInside(script.path, folder)
            && !questions.AskCopyScriptIntoProject(script.path, copyPath, sameNamed)) {
            // Declined: the file read is the project's script.
        } else if (MakePathContained(folder + QStringLiteral("script"), folder, &error)
            && copyWhole(script.path, copyPath, folder, progress, &error)) {
            // Copied into a script folder made first: a new book's project
            // may not have one yet.
            info.setScriptPath(copyPath);
            scriptPath = copyPath;
            if (!IsWriteContained(path, folder, &error) || !project.WriteBookInfo(info, &error))
                result.warnings << error;
        } else if (progress.isCancelled()) {
            result.cancelled = true;
            return result;
        } else {
            result.warnings << QStringLiteral("复制脚本到工程的script文件夹失败:%1(%2)")
                                   .arg(script.path, error);
        }
        // The copy is read as the project's script; a file not copied
        // was read already.
        if (scriptPath == script.path)
            kept = std::move(read);
    }

    if (request.readState) {
        result.state = project.ReadWorkState();
        result.stateRead = true;
    }
    info.nDevice = qint16(result.projectKind);
    result.bookInfo = info;
    result.scriptPath = scriptPath;
    result.script = kept ? std::move(*kept) : readScript(result.scriptPath);
    if (result.script.stopped) {
        result.cancelled = true;
        return result;
    }
    result.projectFile = path;
    result.projectFolder = folder;
    result.ok = true;
    // What a killed run of the program left behind goes before the author
    // works in the project again; what another window is writing stays.
    // The old content a save set aside when the program ended is the
    // author's: it stays, and the author is told where it is.
    // A game map set aside is told by its book.
    QStringList setAside;
    RemoveProjectLeftovers(
        folder, {}, &setAside, { { GameMapPath(info, folder), BookFilePath(info, folder) } });
    result.warnings << setAside;
    s_openings.fetch_add(1);
    return result;
}
