#pragma once

// Checks of MP3 voice files before they are copied into a book: the length
// of a leading ID3v2 tag (the copy starts behind it) and a plausible first
// MPEG audio frame. A header is the 4 bytes at a frame start, read big-endian.

#include <QString>

#include <functional>

class QIODevice;
class WarningSink;

// The size of the file's leading ID3v2 tag including its 10-byte header, or
// 0 when it has none, cannot be opened, or its extension is not "mp3" (any
// case). When no plausible first frame is found the file is reported to
// `warnings` (may be null), and the tag length is still returned so that the
// file is copied all the same. The search for the frame reads up to the
// whole file: `stopped` (may be empty) is asked before every piece it reads,
// and once it says stop the search ends there without a warning (the tag
// length is still returned; the caller's own stop check ends the run).
int GetId3TagLength(
    const QString &path, WarningSink *warnings, const std::function<bool()> &stopped = {});
// The same for a file the caller has open (path gives its extension and
// names it in the warning); the device's position is left undefined.
int GetId3TagLength(QIODevice &file, const QString &path, WarningSink *warnings,
    const std::function<bool()> &stopped = {});
// The same for a whole file held in memory, looked at in place; `stopped`
// only keeps the warning back once it says stop.
int GetId3TagLength(const char *data, qint64 size, const QString &path, WarningSink *warnings,
    const std::function<bool()> &stopped = {});

// The length of the ID3v2 tag that the file's first bytes start, as its
// header gives it (10 more than its size field); 0 when they start none.
qint64 Id3TagLengthOfHead(const char *head, qint64 size);

// Looks for the first audio frame in [start, start + length) of the device:
// right behind an ID3v2 tag at `start` if there is one, else by a byte-wise
// search (behind the tag's end, or from `start`). A candidate counts when its
// frame carries a Xing, Info or VBRI tag, or when the next header found from
// one frame length on has the same version, layer and sample rate; a next
// header of another stream becomes the candidate. Returns 0 with the device
// positioned at the frame, or -1 (the position is then undefined), also once
// `stopped` (may be empty; asked before every piece read) says stop.
int FindFirstMpegFrame(
    QIODevice &file, qint64 start, qint64 length, const std::function<bool()> &stopped = {});

// 1 when the header has its sync bits, a known version and layer, a bitrate
// index 1..14 and a sample-rate index 0..2; else 0.
int IsValidMpegHeader(quint32 header);

// The frame length in bytes, padding included; 0 for an invalid header.
int GetMpegFrameLength(quint32 header);
