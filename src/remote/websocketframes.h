#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace jdl {

// The frames of a WebSocket (RFC 6455) as the console's side reads and
// writes them. Reading is bounded: no frame above maxFrameBytes, no message
// above maxMessageBytes is ever held; a frame from the peer that is not
// masked, uses a reserved bit or opcode, or breaks the rules of fragments
// and control frames ends the connection with the code the RFC gives.
class WebSocketReader
{
public:
    enum class Event {
        None,     // nothing whole yet
        Text,     // a whole text message (valid UTF-8) in message()
        Binary,   // a whole binary message (its bytes are not kept)
        Ping,     // payload in message()
        Pong,
        Close,    // the peer closes: code() and message() (its reason)
        Fail,     // a fault: close with code()
    };

    WebSocketReader(int maxFrameBytes, int maxMessageBytes);

    // How many more bytes the reader takes now (never more than a frame's
    // header and the largest frame).
    int room() const;
    // Appends bytes (at most room()).
    void feed(const char *data, int size);
    // The next event of what was fed; None when more bytes are needed.
    // After Fail or Close it gives nothing more.
    Event next();
    const QByteArray &message() const { return m_message; }
    quint16 code() const { return m_code; }

private:
    Event fail(quint16 code);

    int m_maxFrame;
    int m_maxMessage;
    QByteArray m_in;
    QByteArray m_message;
    QByteArray m_partial;       // the fragments of a message so far
    int m_partialOpcode = -1;   // its opcode, -1 when none is in progress
    quint16 m_code = 0;
    bool m_done = false;
};

namespace websocketframe {

enum Opcode : quint8 { Continuation = 0x0, Text = 0x1, Binary = 0x2, Close = 0x8, Ping = 0x9, Pong = 0xA };

// One whole unmasked frame, as a server sends it.
QByteArray serverFrame(quint8 opcode, const QByteArray &payload);
// A close frame with code and reason (cut to fit 125 bytes).
QByteArray closeFrame(quint16 code, const QByteArray &reason);
// The Sec-WebSocket-Accept answer to a Sec-WebSocket-Key.
QByteArray acceptKey(const QByteArray &key);

} // namespace websocketframe

} // namespace jdl
