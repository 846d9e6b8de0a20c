#pragma once

// One book generation: from a snapshot of the project to the enciphered book
// file beside the project. The book is built block by block in
// "<book>.quorvel-part", enciphered as it is written, which replaces the old book
// only when everything succeeded.
// A stop or a failure leaves the previous book as it was, writes no game map
// and leaves no temporary file. Runs on the worker; reads nothing but its
// snapshot and the project's files.

#include "bookgen/generation.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// What a run ended with.
struct GenerationResult
{
    enum Outcome {
        Succeeded,
        Stopped, // the author pressed Cancel
        Failed,
    };
    Outcome outcome = Failed;
    QString error; // why it failed, for the author
    QString bookPath; // the book file (written only on success)
    QString buildLogPath;
    int gameMapEntries = 0;
    std::uint32_t length = 0; // of the generated data, before its last sector is completed
};

// "书本生成完成", "书本未生成，终止了" or "书本生成失败".
QString GenerationStatusText(GenerationResult::Outcome outcome);

// The book file: project folder + title + extension. Point-read-machine books
// by course: 0 ".bin"; 1, 11, 12 ".cin"; 3 ".min"; others ".bin"; learning
// computer ".tia".
QString BookFileExtension(const BookInfo &book);
QString BookFilePath(const BookInfo &book, const QString &projectFolder);
// project folder + title + ".ini", section "游戏映射表".
QString GameMapPath(const BookInfo &book, const QString &projectFolder);

// A title becomes part of file names (book, game map, build log): it must
// not be empty, hold a path separator or be "." or "..".
bool CheckBookTitle(const QString &title, QString *error);

// Builds a snapshot from a project file alone: the book record (with the
// device of the project kind), the hooked script loaded from the project's
// "script/" folder and prepared for the book, the keys of the key file, the
// program's default grid settings, the present time and adapter and a random
// cipher type. Nothing on disk is changed.
std::optional<GenerationSnapshot> MakeGenerationSnapshot(
    const QString &projectFilePath, const QString &keyFilePath, QString *error);

// Prepares the snapshot's script copy for the book (recognition voices,
// picture tags of xml texts, rewrite rows), once, before the run.
void PrepareGenerationScript(CScriptList &script);

class BookGenerator
{
public:
    BookGenerator(const GenerationSnapshot &snapshot, GenerationReporter &report,
        const std::atomic_bool &stop);

    // The whole run (GenerateBook). Every exit clears the script's count cache
    // and removes the temporary files.
    GenerationResult Run();

private:
    struct Impl;
    const GenerationSnapshot &m_snapshot;
    GenerationReporter &m_report;
    const std::atomic_bool &m_stop;
};
