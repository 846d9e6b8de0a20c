// Feeds arbitrary bytes to the readers of a project's own files, as a
// damaged or hostile project on an author's disk would: the project file in
// both formats (book record, work state, tutoring paths), the language-names
// table, an old outline file and the journal of an interrupted conversion.
// Each read must fail cleanly or succeed with a record of the right size;
// nothing may crash or hang.
#include "memoryfolder.h"

#include "app/projectopener.h"
#include "platform/sinks.h"
#include "project/bookinfo.h"
#include "project/languagenames.h"
#include "project/projectfile.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {
// Declines every conversion: only the journal is read.
class Decline : public ProjectOpenQuestions
{
public:
    int AskConversionKind(const QString &) override { return 0; }
    bool AskRenamePictures() override { return false; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QTemporaryDir &dir = MemoryFolder();
    if (!dir.isValid())
        return 0;
    for (const QString &name : { QStringLiteral("p.zuz"), QStringLiteral("p.myprj") }) {
        const QString path = dir.filePath(name);
        if (!WriteInput(path, data, size))
            return 0;
        const ProjectFile project(path);
        BookInfo info;
        QString tutor, source, error;
        if (!project.ReadBookInfo(&info, &tutor, &source, &error) && error.isEmpty())
            __builtin_trap();
        if (info.toBytes().size() != BookInfo::kSize)
            __builtin_trap();
        project.ReadWorkState();
    }

    QList<LanguageName> rows;
    QStringList duplicates;
    QString error;
    const QString names = dir.filePath(QStringLiteral("names.mln"));
    if (WriteInput(names, data, size)) {
        LanguageNames::Read(names, &rows, &duplicates, &error);
        if (rows.size() + duplicates.size() != qsizetype(size) / LanguageNames::kRecordSize)
            __builtin_trap();
    }

    QDir(dir.path()).mkpath(QStringLiteral("myrect"));
    QDir(dir.path()).mkpath(QStringLiteral("oliFile"));
    QFile::remove(dir.filePath(QStringLiteral("oliFile/x.oli")));
    if (WriteInput(dir.filePath(QStringLiteral("myrect/x.rct")), data, size)) {
        QString warning;
        const int count = ProjectOpener::ConvertOldOutlineFile(
            dir.filePath(QStringLiteral("myrect/x.rct")), 0, &warning);
        if (count != int((size + 31) / 32))
            __builtin_trap();
    }

    // A journal is either refused with a message or leads to the question,
    // which is declined; no conversion starts either way.
    const QString old = dir.filePath(QStringLiteral("p.myprj"));
    if (WriteInput(ProjectOpener::ConversionJournalPath(old), data, size)) {
        Decline decline;
        NullProgressSink progress;
        const ProjectOpenResult result
            = ProjectOpener::OpenProject({ old, true }, decline, progress);
        if (result.ok || (!result.cancelled && result.error.isEmpty()))
            __builtin_trap();
    }
    return 0;
}
