#pragma once

// The quiz data at the end of each page entry of the pages block, taken from
// the page's "quiz" section of the script and its quiz outline file (.olit):
// first the quiz area (the quizzes with the voices to play and the regions
// to touch), then the question area (every numbered row of the quiz section
// with its texts, voices, pictures, screen-quiz kind and answer regions).
// Both are appended behind the page's outline slots and count in the page
// length; the page head's +52 points at the question area.
//
// Quiz area:     M, M positions, then per quiz a 32-byte QuizRecord and its
//                40-byte QuizShapeRecords
// Question area: 32-byte QuestionHead {Q, mask OR}, Q positions, then per
//                question a 64-byte QuestionEntry and its 48-byte
//                QuestionShapeRecords

#include "pageview/outlinerecord.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

struct GenerationContext;
class GridGeneration;

inline constexpr int kQuizRecordSize = 32;
inline constexpr int kQuizShapeSize = 40;
inline constexpr int kQuestionHeadSize = 32;
inline constexpr int kQuestionEntrySize = 64;
inline constexpr int kQuestionShapeSize = 48;
// Page head field that points at the question area.
inline constexpr int kPageHeadQuestions = 52;

// The page a region of page p's quiz outline file lies on: the other page of
// the spread when it was drawn on the other side.
int QuizRegionPage(int page, int regionSide, bool pageIsLeft);

class PageQuizWriter
{
public:
    // grid converts shapes of point-read-machine books (null for others);
    // blackEdge holds the left and right pages' grid-column compensation.
    PageQuizWriter(GenerationContext &ctx, GridGeneration *grid, const std::uint16_t blackEdge[2],
        int firstScriptPage);

    // Appends the page's quiz area (when the page has a quiz section; one
    // form for course 0 and one for all other courses) and its question
    // area at the end of the file, sets head +52 (the question area, -1 when
    // there is none, 0 when course 0 found no quiz outlines) and adds what
    // was appended to *pageLength. False (logged) when a write fails.
    bool Write(int page, QByteArray &head, std::uint32_t *pageLength);

private:
    bool loadQuizOutlines(int page);
    bool writeQuizAreaCourse0(int page, int quizRow, bool *leaveOut);
    bool writeQuizAreaOther(int page, int quizRow);
    bool writeQuestions(int page, int quizRow, QByteArray &head);
    QByteArray quizRecord(int quizRow, int q, std::uint32_t missing, std::uint32_t *key) const;
    // The region's shape, compensated for point-read-machine books.
    QByteArray regionShape(const OutlineRecord &record, int regionPage) const;
    int regionPage(int page, const OutlineRecord &record) const;

    GenerationContext &m_ctx;
    GridGeneration *m_grid;
    std::uint16_t m_blackEdge[2];
    int m_firstScriptPage;
    QList<OutlineRecord> m_quizOutlines;
};
