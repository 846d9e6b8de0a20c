/*
 * Builds the tutoring block in one forward pass that appends placeholders and patches them once
 * their values are known. WriteTutorBlock appends the head and an index of unset offsets. For a
 * lesson's start row it then appends a provisional record, has WriteLesson put the section table
 * and ranges behind it, and rewrites the record with the fields WriteLesson filled in. Record,
 * table and range offsets are read from ctx.file.End() just before the append they name, so the
 * order of appends is the layout. Head and index are rewritten last.
 */
#include "bookgen/tutorblock.h"

#include "bookgen/generation.h"
#include "script/tutorlist.h"

#include <QByteArray>

// The code below writes fields at literal offsets, so a changed size constant must stop the build.
static_assert(kTutorBlockHeadSize == 20 && kTutorLessonRecordSize == 28 && kTutorSectionSize == 32
    && kTutorRangeSize == 32);

namespace {

QByteArray TutorBlockHead(
    std::uint32_t size, std::uint32_t index, std::uint32_t lessons, std::uint32_t after)
{
    QByteArray head(kTutorBlockHeadSize, '\0');
    PutText(head, 0, 4, QByteArrayLiteral("tutr"));
    PutU32(head, 4, size);
    PutU32(head, 8, index);
    PutU32(head, 12, lessons);
    PutU32(head, 16, after);
    return head;
}

// Called twice per lesson: first to reserve the 28 bytes, then with the final values for the same
// place.
QByteArray LessonRecord(const TutorLessonRecord &lesson)
{
    QByteArray record(kTutorLessonRecordSize, '\0');
    PutText(record, 0, 4, QByteArrayLiteral("LESN"));
    PutU32(record, 4, kTutorLessonRecordSize);
    PutU32(record, 8, std::uint32_t(lesson.nModule));
    PutU32(record, 12, std::uint32_t(lesson.nUnit));
    PutU32(record, 16, std::uint32_t(lesson.nLesson));
    PutU32(record, 20, std::uint32_t(lesson.nSectionCount));
    PutU32(record, 24, lesson.lSectionTable);
    return record;
}

// The section table and the ranges of the lesson at converted row r, at the
// end of the file; fills the record's section fields.
bool WriteLesson(GenerationContext &ctx, CTutorList &tutor, int r, TutorLessonRecord *lesson)
{
    lesson->nSectionCount = tutor.CountLessonSections(r);
    tutor.GetLessonCode(r, &lesson->nModule, &lesson->nUnit, &lesson->nLesson);
    // Such a lesson keeps its record and index entry but gets no table.
    if (lesson->nSectionCount < 1)
        return true;
    // The tag rows of reference blocks count as sections but start none:
    // their entries at the end of the table stay zero.
    QByteArray table(qsizetype(lesson->nSectionCount) * kTutorSectionSize, '\0');
    // Read before the append, so it names the table's first byte; the zero table holds the room
    // while the ranges land behind it.
    lesson->lSectionTable = ctx.file.End();
    if (!ctx.file.Append(table))
        return ctx.Fail(QStringLiteral("保存教辅章节表出错!") + ctx.file.ErrorString());
    const QList<TutorSectionRanges> sections = tutor.BuildLessonSections(r);
    // Count and list come from separate calls; the second bound keeps a longer list from writing
    // past the table.
    for (int j = 0; j < sections.size() && j < lesson->nSectionCount; ++j) {
        const TutorSectionRanges &section = sections.at(j);
        // Section 2 starts at byte 64: type at 64, range count at 68, level at 70, range offset at
        // 72, the rest zero.
        const int at = j * kTutorSectionSize;
        PutU32(table, at, std::uint32_t(section.nDataType));
        PutU16(table, at + 4, std::uint16_t(section.ranges.size()));
        PutU16(table, at + 6, std::uint16_t(section.nLevel));
        // Right only because this section's ranges are the next append.
        PutU32(table, at + 8, ctx.file.End());
        QByteArray ranges(section.ranges.size() * kTutorRangeSize, '\0');
        for (int k = 0; k < section.ranges.size(); ++k) {
            PutU32(ranges, k * kTutorRangeSize, std::uint32_t(section.ranges.at(k).first));
            PutU16(ranges, k * kTutorRangeSize + 4, std::uint16_t(section.ranges.at(k).second));
        }
        if (!ctx.file.Append(ranges))
            return ctx.Fail(QStringLiteral("保存教辅文本范围出错!") + ctx.file.ErrorString());
    }
    if (!ctx.file.WriteAt(lesson->lSectionTable, table))
        return ctx.Fail(QStringLiteral("重新保存教辅章节表出错!") + ctx.file.ErrorString());
    return true;
}

} // namespace

bool WriteTutorBlock(GenerationContext &ctx)
{
    if (!ctx.tutor)
        return true;
    CTutorList &tutor = *ctx.tutor;
    // Shows the text in the status line as well; WriteLesson reports its own failures, so its
    // caller just returns false.
    const auto fail = [&ctx](const QString &text) {
        ctx.report.SetStatusText(text);
        return ctx.Fail(text);
    };
    ctx.report.SetStatusText(QStringLiteral("保存教辅数据块"));
    const std::uint32_t start = ctx.file.End();
    ctx.positions.lTutor = start;
    const int lessons = tutor.GetLessonCount();
    const std::uint32_t indexAt = start + kTutorBlockHeadSize;

    if (!ctx.file.Append(TutorBlockHead(kTutorBlockHeadSize, indexAt, std::uint32_t(lessons), 0)))
        return fail(QStringLiteral("写入教辅块头出错!"));
    QByteArray index(qsizetype(lessons) * 4, '\xFF');
    if (!ctx.file.Append(index))
        return fail(QStringLiteral("写入每课教辅块索引出错!"));
    // Counts head, index and lesson records but not section tables or ranges: two lessons give 20
    // + 8 + 56 = 84.
    std::uint32_t size = kTutorBlockHeadSize + 4 * std::uint32_t(lessons);

    // i walks the rows and k the lessons; the bound on k keeps PutU32 inside the index.
    for (int i = 0, k = 0; i < tutor.GetScriptRowCount() && k < lessons; ++i) {
        if (ctx.Stopped())
            return false;
        ctx.report.SetStatusText(QString::asprintf("教辅(行= %d )", i + 1));
        if (!tutor.IsLessonStart(i))
            continue;
        ctx.report.SetStatusText(QString::asprintf("教辅(行= %d ;课= %d )", i, k + 1));
        TutorLessonRecord lesson;
        const std::uint32_t recordAt = ctx.file.End();
        PutU32(index, k * 4, recordAt);
        if (!ctx.file.Append(LessonRecord(lesson)))
            return fail(QString::asprintf("保存第 %d 课信息出错!", k));
        size += kTutorLessonRecordSize;
        if (!WriteLesson(ctx, tutor, i, &lesson))
            return false;
        if (!ctx.file.WriteAt(recordAt, LessonRecord(lesson)))
            return fail(QString::asprintf("重新保存第 %d 课信息出错!", k));
        ++k;
    }

    // Unlike size, this takes in the tables and ranges: one lesson with one section of one range
    // gives 4 + 28 + 32 + 32 = 96, while size is 52.
    const std::uint32_t after = ctx.file.End() - start - kTutorBlockHeadSize;
    if (!ctx.file.WriteAt(start, TutorBlockHead(size, indexAt, std::uint32_t(lessons), after)))
        return fail(QStringLiteral("重新保存教辅块头出错!"));
    if (!ctx.file.WriteAt(indexAt, index))
        return fail(QStringLiteral("重新写入每课教辅块索引出错!"));
    ctx.positions.lTutorLen = size;
    return true;
}
