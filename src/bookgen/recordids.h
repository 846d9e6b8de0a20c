#pragma once

// The record ids that the text, voice and picture blocks give the script
// rows, for the blocks written after them (pages, special data). The writers
// also leave the same numbers in the script list's count caches, where
// CScriptList::CountItemsBefore finds them while the cache is switched on;
// this table holds them whatever the cache says.

#include <vector>

struct ScriptRecordIds
{
    // Per script row (index = row): the id of the row's text record in the
    // text block, -1 for a row that owns none (section rows and rows without
    // text and voice). Filled by WriteTextBlock.
    std::vector<int> textId;
    // Per script row: the id of the row's first voice record in the voice
    // block, or the id it would have (rows without voice, section rows):
    // voice ids of later rows start there. -1 for rows the voice pass did not
    // reach (after the "sys" section of a learning-computer book). The
    // system-voice row holds 0. Filled by WriteVoiceBlock.
    std::vector<int> voiceId;
    // Per script row: the id of the row's first picture record in the
    // picture block, -1 for a row without pictures. Filled by
    // WritePictureBlock.
    std::vector<int> pictureId;
};
