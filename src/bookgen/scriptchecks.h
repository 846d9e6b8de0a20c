#pragma once

// The three checks of a project's script against its outlines and voice
// files. Each walks a script list (a snapshot, so that the author's list may
// change while the walk pumps messages) and returns its findings as an HTML
// report for the information pane; an empty text means nothing was found.
// Progress may be null; a cancelled progress ends the walk, keeping what was
// found so far. Every id and path from the project is escaped before it goes
// into the report.

#include <QString>

class CScriptList;
class ProgressSink;

// Per "page" and "quiz" section row, the distinct outline numbers in the
// study (quiz) outline files of its page or page pair against the outlines
// the section expects; a line for every section where they differ, under a
// study and a quiz heading that appear only when they have lines.
QString CompareOutlineCounts(
    const CScriptList &script, const QString &projectFolder, ProgressSink *progress);

// A line for every voice id of the voice cells whose file does not exist,
// then the number of distinct missing voices and of ids looked at (each id
// counted once, found or not).
QString FindMissingVoices(const CScriptList &script, ProgressSink *progress);

// A line for every "*.mp3" in the project's eng/ and chn/ folders whose name
// (without extension) is no whole item of any voice cell.
QString FindUnusedVoiceFiles(
    const CScriptList &script, const QString &projectFolder, ProgressSink *progress);
