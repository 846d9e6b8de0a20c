#!/usr/bin/env python3
"""Writes the project-file fixtures of the app tests.

The records are packed here from the documented field table (offset, type,
value), independently of the C++ reader, and stored the way the Windows
private-profile calls store a struct: upper-case hex bytes followed by one
checksum byte (sum of the bytes mod 256), in a code page 936 ini file with
CR LF line ends. Run it from any folder; it writes beside itself.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# offset, struct format, value: every field of the 3076-byte book record.
BOOK_FIELDS = [
    (0, '<i', 1),                       # nState
    (4, '<i', 0x20120129),              # nCreateStamp
    (8, '260s', '英语同步'),            # szProjectName
    (268, '128s', '英语同步 三年级'),   # szTitle
    (396, '520s', 'C:\\Books\\英语同步\\script\\英语.xls'),  # szScriptPath
    (916, '256s', '人民教育出版社'),    # szPublisher
    (1172, '<h', 3),                    # nEdition
    (1174, '<h', 7),                    # nPrintRun
    (1176, '32s', '978-7-107-12345-6'), # szIsbn
    (1208, '<i', 96),                   # nTotalPages
    (1212, '<h', 5),                    # nBodyStartPage
    (1216, '<i', 0),                    # bFirstPageLeft
    (1220, '<h', 4),                    # nPagesBeforeZero
    (1222, '<h', 1),                    # nLanguage1
    (1224, '<h', 2),                    # nLanguage2
    (1226, '<h', 3),                    # nGrade
    (1228, '<h', 1),                    # nCourse
    (1230, '<h', 1),                    # nShowText
    (1232, '<i', 131),                  # nDataVersion
    (1236, '<i', 1),                    # nTextEncoding
    (1240, '<i', -1),                   # nFontVersion
    (1244, '16s', 'Quorvel Ltd'),       # szCompany
    (1260, '<i', 1),                    # nBinding
    (1264, '<i', 2),                    # nLayout
    (1268, '<i', 185),                  # nWidthMm
    (1272, '<i', 260),                  # nHeightMm
    (1276, '<i', 12),                   # nThicknessMm
    (1280, '<i', 2),                    # nGrooveVersion
    (1284, '<i', 10),                   # nGrooveHeight
    (1288, '<i', 8),                    # nGrooveHeight2
    (1292, '1012s', '关于本书：第一行\r\n第二行'),  # szAbout
    (2304, '<i', 39),                   # nBlackEdgeLeft
    (2308, '<i', -2),                   # nBlackEdgeRight
    (2312, '<8h', (1, 2, 3, 4, 5, 6, 7, -8)),  # anTrim
    (2328, '<i', 2),                    # nBlankPageCount
    (2332, '<20H', (5 << 6 | 1, 40 << 6 | 2) + (0,) * 18),  # wBlankPages
    (2376, 'B', 2),                     # nVolume
    (2380, '4s', 'US'),                 # szPronunciation
    (2384, '<h', 3),                    # nBookType
    (2386, '<h', 1),                    # nTrainingType
    (2388, '<h', 4),                    # nPublisherIndex
    (2390, '<h', 3),                    # nDevice
    (2396, '<i', 2),                    # nQuizType
    (2400, 'B', 3),                     # nListeningUnit
    (2404, '<i', 27),                   # nCipherCode
    (2408, '36s', 'abcdefghijklmnopqrstuvwxyz0123456789'),  # szPassword, full
    (2444, '<i', 2),                    # nPinyinVersion
]

# The old 1832-byte record: only the fields the conversion reads.
OLD_FIELDS = [
    (8, '32s', '旧书'),
    (40, '<h', 3),
    (44, '520s', '旧脚本.xls'),
    (564, '32s', '旧出版社'),
    (596, '<h', 2),
    (600, '<i', 48),
    (604, '<i', 1),
    (608, '<i', 2),
    (612, '<i', 120),
    (616, '<i', 11),
    (620, '<i', 170),
    (624, '<i', 9),
    (628, '<i', 250),
    (632, 'B', 1),
    (633, 'B', 3),
    (640, '64s', '旧的关于'),
    (704, '<i', 4),
    (708, '<i', 6),
    (768, '32s', '旧书名'),
    (800, '<h', 5),
    (804, '<h', 2),
    (808, 'B', 0),
    (809, '4s', 'UK'),
    (813, 'B', 1),
]


def pack(size, fields):
    data = bytearray(size)
    for offset, fmt, value in fields:
        if isinstance(value, str):
            value = value.encode('gbk')
        if isinstance(value, tuple):
            chunk = struct.pack(fmt, *value)
        else:
            chunk = struct.pack(fmt, value)
        data[offset:offset + len(chunk)] = chunk
    return bytes(data)


def struct_text(data):
    return data.hex().upper() + '%02X' % (sum(data) % 256)


def write_ini(name, sections):
    lines = []
    for section, keys in sections:
        lines.append('[%s]' % section)
        for key, value in keys:
            lines.append('%s=%s' % (key, value))
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(('\r\n'.join(lines) + '\r\n').encode('gbk'))


def main():
    book = pack(3076, BOOK_FIELDS)
    assert len(book) == 3076
    state = ('工程设置', [('最后页', '12'), ('勾勒模式', '1'), ('勾勒形状', '2')])
    tutor = [('书本', [('教辅脚本', 'C:\\Books\\英语同步\\script\\教辅.script')]),
             ('教辅', [('路径', '')])]
    write_ini('windows.zuz', [('设置', [('书本信息', struct_text(book))]), state] + tutor)

    bad = struct_text(book)
    bad = bad[:-2] + '%02X' % ((int(bad[-2:], 16) + 1) % 256)
    write_ini('bad_checksum.zuz', [('设置', [('书本信息', bad)])])
    write_ini('truncated.zuz', [('设置', [('书本信息', struct_text(book)[:4000])])])
    write_ini('newer.zuz', [('设置', [('书本信息', struct_text(book + bytes(16)))])])
    write_ini('no_record.zuz', [state])

    old = pack(1832, OLD_FIELDS)
    assert len(old) == 1832
    os.makedirs(os.path.join(HERE, 'old'), exist_ok=True)
    write_ini(os.path.join('old', 'Old.myprj'), [('设置', [('我的书本', struct_text(old))])])

    # Old outline files: 32-byte records (number, left, top, right, bottom,
    # side, grid origin x, y); the 100-byte file ends in a 4-byte stub.
    def outline(n, side):
        return struct.pack('<8i', 0x10000 | n, 10 * n, 20 * n, 10 * n + 50, 20 * n + 30,
                           0x100 | side, 7, 9)
    os.makedirs(os.path.join(HERE, 'old', 'myrect'), exist_ok=True)
    os.makedirs(os.path.join(HERE, 'old', 'myrect_test'), exist_ok=True)
    with open(os.path.join(HERE, 'old', 'myrect', 'p001.rct'), 'wb') as f:
        f.write(outline(1, 1) + outline(2, 2) + outline(3, 1))
    with open(os.path.join(HERE, 'old', 'myrect_test', 'p002.rct'), 'wb') as f:
        f.write(outline(4, 2) + outline(5, 1) + outline(6, 2) + b'\x01\x00\x00\x00')


if __name__ == '__main__':
    main()
