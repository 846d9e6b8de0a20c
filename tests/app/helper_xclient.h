#pragma once

// A small client of a display server that speaks the X11 protocol itself,
// so that a test needs no X library: it finds the windows on show by their
// titles and presses keys through the XTEST extension, as a person at the
// keyboard would. For the tests that run the program under a display of
// their own (Xvfb, which has XTEST and lets local clients in).

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QLocalSocket>
#include <QString>
#include <QtEndian>

#include <functional>
#include <utility>

class XClient
{
public:
    // Keysyms of the keys a test presses.
    static constexpr quint32 kReturn = 0xFF0D;
    static constexpr quint32 kEscape = 0xFF1B;
    static constexpr quint32 kF5 = 0xFFC2;
    static constexpr quint32 kControl = 0xFFE3;
    static constexpr quint32 kLetterO = 0x006F;

    // Connects to display :number; false with the reason in error.
    bool connectTo(const QString &number, QString *error)
    {
        m_socket.connectToServer(QStringLiteral("/tmp/.X11-unix/X") + number);
        if (!m_socket.waitForConnected(kLimitMs)) {
            *error = m_socket.errorString();
            return false;
        }
        // Little-endian, protocol 11.0, no authorisation.
        QByteArray setup(12, '\0');
        setup[0] = 'l';
        put16(setup, 2, 11);
        QByteArray head;
        if (!write(setup) || !read(8, &head) || head.at(0) != 1) {
            *error = QStringLiteral("the display server refused the connection");
            return false;
        }
        QByteArray body;
        if (!read(4 * get16(head, 6), &body))
            return fail(error, "no set-up data");
        const QByteArray all = head + body;
        m_minKeycode = quint8(all.at(34));
        m_maxKeycode = quint8(all.at(35));
        const int vendor = get16(all, 24);
        const int formats = quint8(all.at(29));
        m_root = get32(all, 40 + padded(vendor) + 8 * formats);

        QByteArray reply;
        if (!request(withName(98, 0, "XTEST"), &reply) || reply.at(8) == 0)
            return fail(error, "the display server has no XTEST");
        m_xtest = quint8(reply.at(9));
        if (!request(withName(16, 0, "_NET_WM_NAME"), &reply))
            return fail(error, "no _NET_WM_NAME atom");
        m_titleAtom = get32(reply, 8);
        QByteArray mapping(8, '\0');
        mapping[0] = char(101); // GetKeyboardMapping
        put16(mapping, 2, 2);
        mapping[4] = char(m_minKeycode);
        mapping[5] = char(m_maxKeycode - m_minKeycode + 1);
        if (!request(mapping, &m_keymap))
            return fail(error, "no keyboard mapping");
        return true;
    }

    // The top-level windows on show whose titles are wanted.
    QList<quint32> windowsOnShow(const std::function<bool(const QString &title)> &wanted)
    {
        QList<quint32> found;
        QByteArray tree(8, '\0');
        tree[0] = char(15); // QueryTree
        put16(tree, 2, 2);
        put32(tree, 4, m_root);
        QByteArray reply;
        if (!request(tree, &reply))
            return found;
        const int children = get16(reply, 16);
        for (int i = 0; i < children; ++i) {
            const quint32 window = get32(reply, 32 + 4 * i);
            if (isViewable(window) && wanted(titleOf(window)))
                found << window;
        }
        return found;
    }

    // Gives window the keyboard and presses the key there.
    bool press(quint32 keysym, quint32 window) { return pressTogether({ keysym }, window); }

    // Gives window the keyboard and presses the keys together (Ctrl+O): each
    // goes down in order and up in the reverse order.
    bool pressTogether(const QList<quint32> &keysyms, quint32 window)
    {
        QList<int> keycodes;
        for (const quint32 keysym : keysyms) {
            const int keycode = keycodeOf(keysym);
            if (keycode < 0)
                return false;
            keycodes << keycode;
        }
        QByteArray focus(12, '\0');
        focus[0] = char(42); // SetInputFocus
        focus[1] = char(2); // back to the parent
        put16(focus, 2, 3);
        put32(focus, 4, window);
        if (!send(focus))
            return false;
        QList<std::pair<int, int>> strokes; // type (KeyPress, KeyRelease), keycode
        for (const int keycode : keycodes)
            strokes.append({ 2, keycode });
        for (auto it = keycodes.crbegin(); it != keycodes.crend(); ++it)
            strokes.append({ 3, *it });
        for (const auto &[type, keycode] : strokes) {
            QByteArray fake(36, '\0');
            fake[0] = char(m_xtest);
            fake[1] = char(2); // FakeInput
            put16(fake, 2, 9);
            fake[4] = char(type);
            fake[5] = char(keycode);
            if (!send(fake))
                return false;
        }
        // A request with a reply: the keys have reached the server once it
        // comes.
        QByteArray reply;
        QByteArray sync(4, '\0');
        sync[0] = char(43); // GetInputFocus
        put16(sync, 2, 1);
        return request(sync, &reply);
    }

private:
    static constexpr int kLimitMs = 60000;

    static int padded(int size) { return (size + 3) & ~3; }
    static int get16(const QByteArray &bytes, int at)
    {
        return qFromLittleEndian<quint16>(bytes.constData() + at);
    }
    static quint32 get32(const QByteArray &bytes, int at)
    {
        return qFromLittleEndian<quint32>(bytes.constData() + at);
    }
    static void put16(QByteArray &bytes, int at, quint16 value)
    {
        qToLittleEndian(value, bytes.data() + at);
    }
    static void put32(QByteArray &bytes, int at, quint32 value)
    {
        qToLittleEndian(value, bytes.data() + at);
    }
    static bool fail(QString *error, const char *why)
    {
        *error = QString::fromLatin1(why);
        return false;
    }

    // A request that carries a name (QueryExtension, InternAtom).
    static QByteArray withName(int opcode, int flag, const QByteArray &name)
    {
        QByteArray bytes(8 + padded(int(name.size())), '\0');
        bytes[0] = char(opcode);
        bytes[1] = char(flag);
        put16(bytes, 2, quint16(bytes.size() / 4));
        put16(bytes, 4, quint16(name.size()));
        bytes.replace(8, name.size(), name);
        return bytes;
    }

    bool write(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        while (m_socket.bytesToWrite() > 0) {
            if (!m_socket.waitForBytesWritten(kLimitMs))
                return false;
        }
        return true;
    }

    bool read(qsizetype size, QByteArray *bytes)
    {
        const QDeadlineTimer deadline(kLimitMs);
        while (m_socket.bytesAvailable() < size) {
            if (m_socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired()
                || !m_socket.waitForReadyRead(int(deadline.remainingTime())))
                return false;
        }
        *bytes = m_socket.read(size);
        return true;
    }

    bool send(const QByteArray &bytes)
    {
        ++m_sequence;
        return write(bytes);
    }

    // Sends a request and reads its reply. Errors of earlier requests
    // without a reply, and events, are passed over; an error of this one
    // fails it.
    bool request(const QByteArray &bytes, QByteArray *reply)
    {
        if (!send(bytes))
            return false;
        const quint16 sequence = m_sequence;
        for (;;) {
            QByteArray head;
            if (!read(32, &head))
                return false;
            const quint16 of = quint16(get16(head, 2));
            if (head.at(0) == 0) {
                if (of == sequence)
                    return false;
                continue;
            }
            // Events come to every client unasked (the keyboard's mapping
            // changed); a generic one carries more than its head.
            const int code = quint8(head.at(0)) & 0x7f;
            if (code >= 2 && code != 35)
                continue;
            QByteArray rest;
            if (!read(4 * qsizetype(get32(head, 4)), &rest))
                return false;
            if (code == 1 && of == sequence) {
                *reply = head + rest;
                return true;
            }
        }
    }

    bool isViewable(quint32 window)
    {
        QByteArray attributes(8, '\0');
        attributes[0] = char(3); // GetWindowAttributes
        put16(attributes, 2, 2);
        put32(attributes, 4, window);
        QByteArray reply;
        return request(attributes, &reply) && reply.at(26) == 2;
    }

    QString titleOf(quint32 window)
    {
        QByteArray property(24, '\0');
        property[0] = char(20); // GetProperty, of any type
        put16(property, 2, 6);
        put32(property, 4, window);
        put32(property, 8, m_titleAtom);
        put32(property, 20, 256);
        QByteArray reply;
        if (!request(property, &reply) || reply.at(1) != 8)
            return QString();
        return QString::fromUtf8(reply.mid(32, get32(reply, 16)));
    }

    int keycodeOf(quint32 keysym) const
    {
        const int perKeycode = quint8(m_keymap.at(1));
        const int count = int(m_keymap.size() - 32) / 4;
        for (int i = 0; perKeycode > 0 && i < count; ++i) {
            if (get32(m_keymap, 32 + 4 * i) == keysym)
                return m_minKeycode + i / perKeycode;
        }
        return -1;
    }

    QLocalSocket m_socket;
    quint16 m_sequence = 0;
    quint32 m_root = 0;
    quint8 m_minKeycode = 0;
    quint8 m_maxKeycode = 0;
    quint8 m_xtest = 0;
    quint32 m_titleAtom = 0;
    QByteArray m_keymap;
};
