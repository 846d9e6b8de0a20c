#!/bin/bash
# Regenerates the small MP3 fixtures of tests/bookgen/tst_mp3frames.cpp and
# prints what an independent parser (ffprobe) finds in each: the offset of the
# first audio packet, the sizes of the first four packets, and the number of
# packets. The tests hold those figures; they never run these tools.
#
# Needs the Debian packages sox, lame and ffmpeg. Encoder versions other than
# LAME 3.100 and FFmpeg 5.1 may produce other bytes; then update the table in
# the test from this script's output.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

tone() { # rate channels file
    sox -R -D -n -r "$1" -c "$2" -b 16 "$3" synth 0.3 sine 440 sine 660 gain -6
}

# An ID3v2.3 tag of a given payload size (below 128 bytes), zero-filled.
id3tag() {
    printf 'ID3\x03\x00\x00\x00\x00\x00'
    printf "\\x$(printf %02x "$1")"
    head -c "$1" /dev/zero
}

tone 44100 2 "$tmp/s44.wav"
tone 44100 1 "$tmp/m44.wav"
tone 22050 2 "$tmp/s22.wav"
tone 16000 1 "$tmp/m16.wav"
tone 11025 1 "$tmp/m11.wav"
tone 8000 1 "$tmp/m8.wav"
tone 48000 2 "$tmp/s48.wav"

lame=(lame --quiet --noreplaygain)
"${lame[@]}" -b 128 --id3v2-only --tt "Fixture" "$tmp/s44.wav" mpeg1-cbr128-stereo-id3-info.mp3
"${lame[@]}" -t -b 64 -m m "$tmp/m44.wav" mpeg1-cbr64-mono-bare.mp3
"${lame[@]}" -V 4 -m m "$tmp/m44.wav" mpeg1-vbr-mono-xing.mp3
"${lame[@]}" -V 6 --id3v2-only --tt "Fixture" "$tmp/s22.wav" mpeg2-vbr-stereo-id3-xing.mp3
"${lame[@]}" -t -b 32 -m m "$tmp/m16.wav" mpeg2-cbr32-mono-bare.mp3
"${lame[@]}" -t -b 16 -m m --id3v2-only --tt "Fixture" "$tmp/m8.wav" mpeg25-cbr16-mono-id3.mp3
"${lame[@]}" -V 7 -m m "$tmp/m11.wav" mpeg25-vbr-mono-xing.mp3
ffmpeg -loglevel error -y -i "$tmp/s48.wav" -c:a mp2 -b:a 192k -f mp2 layer2-mpeg1-192k.mp3

# Junk behind the tag that holds false sync words of the same stream kind
# (MPEG-1 Layer III, 44100 Hz), then a real stream without a VBR frame.
{
    id3tag 20
    printf '\xff\xfb\x90\x64'
    head -c 60 /dev/zero | tr '\0' 'J'
    printf '\xff\xfb\x50\xc4'
    head -c 36 /dev/zero | tr '\0' 'j'
    cat mpeg1-cbr64-mono-bare.mp3
} > junk-false-sync-after-tag.mp3

# Two stray bytes between the tag and the first frame.
{
    id3tag 30
    printf '\x00\x00'
    cat mpeg1-cbr64-mono-bare.mp3
} > stray-bytes-after-tag.mp3

for f in *.mp3; do
    ffprobe -v error -select_streams a:0 -show_entries packet=pos,size -of csv=p=0 "$f" \
        | grep -v '^$' | cut -d, -f1,2 > "$tmp/packets"
    # csv rows are "size,pos"
    first=$(head -1 "$tmp/packets" | cut -d, -f2)
    sizes=$(head -4 "$tmp/packets" | cut -d, -f1 | paste -sd, -)
    count=$(wc -l < "$tmp/packets")
    echo "$f first=$first sizes=$sizes packets=$count bytes=$(stat -c %s "$f")"
done
