// What a stranger sends the web remote before anything else reads it, against
// any bytes: a request head (first byte even) or a WebSocket's frames (odd),
// fed in pieces whose sizes the input chooses. The head parser never reads
// past its bound, says Incomplete only below it and refuses with a status
// of its own; the frame reader never holds more than a frame, gives whole
// messages within their bound (text in valid UTF-8), and ends on a fault
// with the code RFC 6455 gives.

#include "fuzzcheck.h"
#include "remote/httprequesthead.h"
#include "remote/websocketframes.h"

#include <QByteArray>
#include <QString>

#include <algorithm>

using namespace jdl;

namespace {

constexpr int kMaxFrame = 256;
constexpr int kMaxMessage = 512;

void head(const QByteArray &bytes)
{
    HttpRequestHead h;
    int length = -1;
    int status = -1;
    switch (HttpRequestHead::parse(bytes, &h, &length, &status)) {
    case HttpRequestHead::Parse::Incomplete:
        JDL_FUZZ_CHECK(bytes.size() < HttpRequestHead::kMaxHeadBytes);
        break;
    case HttpRequestHead::Parse::Complete:
        JDL_FUZZ_CHECK(length > 0 && length <= bytes.size() && length <= HttpRequestHead::kMaxHeadBytes);
        JDL_FUZZ_CHECK(bytes.mid(length - 4, 4) == "\r\n\r\n");
        JDL_FUZZ_CHECK(h.headers.size() <= HttpRequestHead::kMaxHeaders && h.headerCount("host") == 1);
        JDL_FUZZ_CHECK(h.target.startsWith('/') && h.path.startsWith('/'));
        JDL_FUZZ_CHECK(h.minorVersion == 0 || h.minorVersion == 1);
        // The rest of what a connection may ask never fails.
        (void)h.keepsAlive();
        (void)h.announcesBody();
        (void)h.isWebSocketOpening();
        (void)h.queryItem("t");
        break;
    case HttpRequestHead::Parse::Bad:
        JDL_FUZZ_CHECK(status == 400 || status == 414 || status == 431 || status == 505);
        break;
    }
}

void frames(const QByteArray &bytes)
{
    WebSocketReader reader(kMaxFrame, kMaxMessage);
    int at = 0;
    int step = bytes.isEmpty() ? 1 : (quint8(bytes.at(0)) % 32) + 1;
    bool ended = false;
    while (!ended) {
        const int room = reader.room();
        JDL_FUZZ_CHECK(room <= kMaxFrame + 14);
        const int take = std::min({step, int(bytes.size()) - at, room});
        reader.feed(bytes.constData() + at, take);
        at += take;
        for (WebSocketReader::Event e = reader.next(); e != WebSocketReader::Event::None; e = reader.next()) {
            switch (e) {
            case WebSocketReader::Event::Text:
                JDL_FUZZ_CHECK(reader.message().size() <= kMaxMessage);
                JDL_FUZZ_CHECK(QString::fromUtf8(reader.message()).toUtf8() == reader.message());
                break;
            case WebSocketReader::Event::Ping:
                JDL_FUZZ_CHECK(reader.message().size() <= 125);
                break;
            case WebSocketReader::Event::Fail:
                JDL_FUZZ_CHECK(reader.code() == 1002 || reader.code() == 1007 || reader.code() == 1009);
                ended = true;
                break;
            case WebSocketReader::Event::Close:
                ended = true;
                break;
            default:
                break;
            }
            if (ended)
                break;
        }
        if (ended) {
            JDL_FUZZ_CHECK(reader.room() == 0 && reader.next() == WebSocketReader::Event::None);
            break;
        }
        if (take == 0)
            break;
        step = step % 29 + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if ((data[0] & 1) == 0)
        head(bytes);
    else
        frames(bytes);
    return 0;
}
