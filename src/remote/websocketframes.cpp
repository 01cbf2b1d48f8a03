/*
 * Turns the bytes a peer sends into whole WebSocket messages, and builds the unmasked frames that
 * go back. Bytes enter through feed(), at most room() of them, and next() is then called until it
 * gives None, since one feed may hold several frames. Fragments gather in m_partial from call to
 * call, and control frames may come between them. After Fail or Close m_done stays set: room() is
 * 0 and next() gives None. The functions in websocketframe keep no state.
 */
#include "remote/websocketframes.h"

#include <QCryptographicHash>
#include <QStringDecoder>

namespace jdl {

namespace {

constexpr int kLongestHeader = 14;   // 2 + 8 (length) + 4 (mask)

bool isValidUtf8(const QByteArray &bytes)
{
    // Stateless makes a character cut off at the end count as an error; a decoder with state would
    // wait for its other bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

} // namespace

WebSocketReader::WebSocketReader(int maxFrameBytes, int maxMessageBytes)
    : m_maxFrame(maxFrameBytes)
    , m_maxMessage(maxMessageBytes)
{
}

int WebSocketReader::room() const
{
    // One largest frame with its longest header fits, so next() can complete any frame it accepts.
    // With m_maxFrame 4096 and 10 bytes held, 4100 more fit.
    return m_done ? 0 : qMax(0, kLongestHeader + m_maxFrame - int(m_in.size()));
}

void WebSocketReader::feed(const char *data, int size)
{
    if (!m_done)
        m_in.append(data, qMin(size, room()));
}

WebSocketReader::Event WebSocketReader::fail(quint16 code)
{
    m_done = true;
    m_code = code;
    m_in.clear();
    m_partial.clear();
    m_message.clear();
    return Event::Fail;
}

WebSocketReader::Event WebSocketReader::next()
{
    // Goes round again only after a Pong or an unfinished fragment, which give the caller no
    // event.
    while (!m_done) {
        // Nothing leaves m_in before the frame is whole, so each None here and below lets the next
        // call read the header afresh.
        if (m_in.size() < 2)
            return Event::None;
        const auto b0 = quint8(m_in.at(0));
        const auto b1 = quint8(m_in.at(1));
        const bool fin = b0 & 0x80;
        const quint8 opcode = b0 & 0x0F;
        if (b0 & 0x70)
            return fail(1002);   // no extension was agreed
        // A client masks every frame; the server closes on one that is not
        // (RFC 6455 5.1).
        if (!(b1 & 0x80))
            return fail(1002);
        const bool control = opcode & 0x08;
        if ((opcode >= 0x3 && opcode <= 0x7) || opcode >= 0xB)
            return fail(1002);
        // 0 to 125 is the length itself; 126 means two bytes follow, high byte first (0x01 0x00 is
        // 256), and 127 means eight.
        quint64 length = b1 & 0x7F;
        int at = 2;
        if (length == 126) {
            if (m_in.size() < 4)
                return Event::None;
            length = (quint64(quint8(m_in.at(2))) << 8) | quint8(m_in.at(3));
            at = 4;
        } else if (length == 127) {
            if (m_in.size() < 10)
                return Event::None;
            length = 0;
            for (int i = 2; i < 10; ++i)
                length = (length << 8) | quint8(m_in.at(i));
            at = 10;
        }
        if (control && (!fin || length > 125))
            return fail(1002);
        // Judged from the header alone, before the payload arrives; it also keeps the casts to
        // qsizetype below in range.
        if (length > quint64(m_maxFrame))
            return fail(1009);
        if (m_in.size() < at + 4 + qsizetype(length))
            return Event::None;
        // mask points into m_in, so the frame is removed only once the payload is unmasked.
        const char *mask = m_in.constData() + at;
        QByteArray payload = m_in.mid(at + 4, qsizetype(length));
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char(payload.at(i) ^ mask[i % 4]);
        m_in.remove(0, at + 4 + qsizetype(length));

        if (control) {
            m_message = payload;
            if (opcode == websocketframe::Ping)
                return Event::Ping;
            if (opcode == websocketframe::Pong)
                continue;
            // Close: a code of two bytes and a reason in UTF-8, or nothing.
            if (payload.size() == 1)
                return fail(1002);
            // 1005 is the RFC's code for a close that carried none; bytes 0x03 0xE8 give 1000.
            m_code = payload.size() >= 2 ? quint16((quint8(payload.at(0)) << 8) | quint8(payload.at(1))) : 1005;
            m_message = payload.mid(2);
            m_done = true;
            m_in.clear();
            return Event::Close;
        }
        // A continuation needs a message in progress, and a new message needs the last one
        // finished.
        if (opcode == websocketframe::Continuation) {
            if (m_partialOpcode < 0)
                return fail(1002);
        } else {
            if (m_partialOpcode >= 0)
                return fail(1002);
            m_partialOpcode = opcode;
            m_partial.clear();
        }
        // Tested before the append, so m_partial never grows past m_maxMessage.
        if (m_partial.size() + payload.size() > m_maxMessage)
            return fail(1009);
        if (m_partialOpcode == websocketframe::Text)
            m_partial.append(payload);
        if (!fin)
            continue;
        const int whole = m_partialOpcode;
        m_partialOpcode = -1;
        m_message.clear();
        if (whole == websocketframe::Binary) {
            m_partial.clear();
            return Event::Binary;
        }
        m_message.swap(m_partial);
        // Checked on the whole message, since a character may be split between two fragments.
        if (!isValidUtf8(m_message))
            return fail(1007);
        return Event::Text;
    }
    return Event::None;
}

namespace websocketframe {

QByteArray serverFrame(quint8 opcode, const QByteArray &payload)
{
    QByteArray frame;
    frame.reserve(payload.size() + 10);
    frame.append(char(0x80 | opcode));
    const quint64 n = quint64(payload.size());
    // The shortest form that holds the length: 300 bytes give 126, 0x01, 0x2C.
    if (n < 126) {
        frame.append(char(n));
    } else if (n < 65536) {
        frame.append(char(126));
        frame.append(char(n >> 8));
        frame.append(char(n & 0xFF));
    } else {
        frame.append(char(127));
        for (int i = 7; i >= 0; --i)
            frame.append(char((n >> (8 * i)) & 0xFF));
    }
    frame.append(payload);
    return frame;
}

QByteArray closeFrame(quint16 code, const QByteArray &reason)
{
    QByteArray payload;
    payload.append(char(code >> 8));
    payload.append(char(code & 0xFF));
    // 123 bytes and the two of the code make 125, the most a control frame may carry.
    payload.append(reason.left(123));
    return serverFrame(Close, payload);
}

QByteArray acceptKey(const QByteArray &key)
{
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
}

} // namespace websocketframe

} // namespace jdl
