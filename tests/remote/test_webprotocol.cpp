// The web remote's protocol parts without a network: the request heads the
// listener accepts and refuses, the WebSocket frames it reads (and the
// faults that close a connection), the pairing token's checks, the Host
// names the console answers to, and the bound on wrong tokens across all
// addresses.

#include "remote/badtokenthrottle.h"
#include "remote/httprequesthead.h"
#include "remote/remotesettings.h"
#include "remote/webremote.h"
#include "remote/websocketframes.h"

#include <QHostInfo>
#include <QtTest>

#include <algorithm>

using namespace jdl;

namespace {

// A client's frame: masked with a key that changes every byte.
QByteArray clientFrame(quint8 first, const QByteArray &payload, bool masked = true)
{
    // The caller gives the first byte raw, so a test can form faulty frames too: the top bit 0x80
    // marks the last fragment, the next three are reserved, and the low four are the opcode. 0x81
    // is thus a whole text message.
    QByteArray f;
    f.append(char(first));
    // The top bit of the second byte says whether a key follows; the length shares that byte,
    // which leaves it seven bits.
    const quint8 maskBit = masked ? 0x80 : 0;
    // Up to 125 the length fits in the second byte. From 126 on, that byte holds 126 and two bytes
    // follow, high byte first: 200 becomes 126, 0x00, 0xC8. There is no 8-byte form here, so
    // payloads must stay below 65536.
    if (payload.size() < 126) {
        f.append(char(maskBit | payload.size()));
    } else {
        f.append(char(maskBit | 126));
        f.append(char(payload.size() >> 8));
        f.append(char(payload.size() & 0xFF));
    }
    const char key[4] = {0x12, 0x34, 0x56, 0x78};
    if (masked)
        f.append(key, 4);
    // Byte i is XORed with key byte i modulo 4; applying the same XOR again gives the payload
    // back. The count starts anew with each frame.
    for (int i = 0; i < payload.size(); ++i)
        f.append(masked ? char(payload.at(i) ^ key[i % 4]) : payload.at(i));
    return f;
}

} // namespace

// The slots ending in _data supply the rows for the slot of the same name; the other slots run
// once each.
class TestWebProtocol : public QObject
{
    Q_OBJECT

private slots:
    void requestHeads_data();
    void requestHeads();
    void headsAreBoundedAndIncremental();
    void frames_data();
    void frames();
    void framesAreBoundedBeforeTheyAreWhole();
    void serverFrames();
    void acceptableTokens();
    void ownHostNames();
    void wrongTokensAreBoundedAcrossAddresses();
};

void TestWebProtocol::requestHeads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // For a refused head this is the HTTP status to answer with, and the three columns after it
    // are not checked.
    QTest::addColumn<int>("status");   // 0: a whole head
    QTest::addColumn<bool>("keepsAlive");
    QTest::addColumn<bool>("body");
    QTest::addColumn<bool>("opening");

    // A complete, valid opening. The variants below change one header each, so that header alone
    // decides their result.
    const QByteArray ws = "GET /ws?t=x HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
                          "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    QTest::newRow("1.1") << QByteArray("GET /?t=abc HTTP/1.1\r\nHost: a\r\n\r\n") << 0 << true << false << false;
    QTest::newRow("1.1 close") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nConnection: Close\r\n\r\n") << 0 << false << false << false;
    QTest::newRow("1.0") << QByteArray("GET / HTTP/1.0\r\nHost: a\r\n\r\n") << 0 << false << false << false;
    QTest::newRow("HEAD") << QByteArray("HEAD / HTTP/1.1\r\nHost: a\r\n\r\n") << 0 << true << false << false;
    // Empty lines before the request line are skipped, yet they count in the length parse()
    // reports, which must equal the size of the whole row.
    QTest::newRow("empty lines first") << QByteArray("\r\n\r\nGET / HTTP/1.1\r\nHost: a\r\n\r\n") << 0 << true << false << false;
    // The body is announced but does not follow: the head is complete without it, and only
    // announcesBody() tells the caller.
    QTest::newRow("length") << QByteArray("POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 100000000\r\n\r\n") << 0 << true << true << false;
    // A length of zero announces no body, so the header's presence alone does not count.
    QTest::newRow("length 0") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n") << 0 << true << false << false;
    QTest::newRow("chunked") << QByteArray("POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n") << 0 << true << true << false;
    QTest::newRow("opening") << ws << 0 << true << false << true;
    // Still a well-formed HTTP request with status 0; what changes is that isWebSocketOpening()
    // says no. The short key in the next row is handled alike.
    QTest::newRow("opening, version 8") << QByteArray(ws).replace("Version: 13", "Version: 8") << 0 << true << false << false;
    QTest::newRow("opening, short key") << QByteArray(ws).replace("dGhlIHNhbXBsZSBub25jZQ==", "c2hvcnQ=") << 0 << true << false << false;
    // HTTP/1.1 makes Host compulsory, so its absence is a fault of the head itself. Two of them
    // are refused as well, since nothing says which one counts.
    QTest::newRow("no host") << QByteArray("GET / HTTP/1.1\r\n\r\n") << 400 << false << false << false;
    QTest::newRow("two hosts") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n") << 400 << false << false << false;
    // Two different lengths would leave it unclear where the next request begins.
    QTest::newRow("two lengths") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n") << 400 << false << false << false;
    QTest::newRow("bad length") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n") << 400 << false << false << false;
    QTest::newRow("folded header") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n b\r\n\r\n") << 400 << false << false << false;
    QTest::newRow("space before colon") << QByteArray("GET / HTTP/1.1\r\nHost : a\r\n\r\n") << 400 << false << false << false;
    QTest::newRow("absolute target") << QByteArray("GET http://a/ HTTP/1.1\r\nHost: a\r\n\r\n") << 400 << false << false << false;
    // An unsupported version has its own status, 505, apart from the 400 of a malformed head.
    QTest::newRow("HTTP/2.0") << QByteArray("GET / HTTP/2.0\r\nHost: a\r\n\r\n") << 505 << false << false << false;
    QTest::newRow("junk") << QByteArray("\x16\x03\x01\x02\x01\x01\xfc\x03\x03 \r\n\r\n") << 400 << false << false << false;
    // Host plus kMaxHeaders others makes one header more than allowed. The lines are short, so
    // their number is what is refused, not their size.
    QByteArray many = "GET / HTTP/1.1\r\nHost: a\r\n";
    for (int i = 0; i < HttpRequestHead::kMaxHeaders; ++i)
        many += "X-" + QByteArray::number(i) + ": 1\r\n";
    QTest::newRow("too many headers") << many + "\r\n" << 431 << false << false << false;
}

void TestWebProtocol::requestHeads()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(bool, keepsAlive);
    QFETCH(bool, body);
    QFETCH(bool, opening);
    HttpRequestHead head;
    int length = 0;
    // Starts at a value no row expects, so a parse that forgets to set the status cannot pass by
    // chance.
    int got = -1;
    // The start of a second request is appended to each row, as a client that does not wait for
    // answers would send it. The reported length must stop before it.
    const HttpRequestHead::Parse parse = HttpRequestHead::parse(bytes + "GET / HTTP/1.1\r\n", &head, &length, &got);
    if (status != 0) {
        QCOMPARE(parse, HttpRequestHead::Parse::Bad);
        QCOMPARE(got, status);
        return;
    }
    QCOMPARE(parse, HttpRequestHead::Parse::Complete);
    QCOMPARE(length, bytes.size());   // what follows is the next request's
    QCOMPARE(head.keepsAlive(), keepsAlive);
    QCOMPARE(head.announcesBody(), body);
    QCOMPARE(head.isWebSocketOpening(), opening);
}

void TestWebProtocol::headsAreBoundedAndIncremental()
{
    HttpRequestHead head;
    int length = 0;
    int status = 0;
    // Byte by byte, a head is incomplete until its blank line.
    const QByteArray whole = "GET /?t=a%2Db&x=1 HTTP/1.1\r\nHost: a\r\n\r\n";
    // Each call is given everything from the first byte again, as for a buffer that grows between
    // reads. Every proper beginning, up to the one lacking just the last line feed, must ask for
    // more rather than be called bad.
    for (int i = 1; i < whole.size(); ++i)
        QCOMPARE(HttpRequestHead::parse(whole.left(i), &head, &length, &status), HttpRequestHead::Parse::Incomplete);
    QCOMPARE(HttpRequestHead::parse(whole, &head, &length, &status), HttpRequestHead::Parse::Complete);
    // The query value is percent-decoded: a%2Db comes back as a-b. A key that is not there gives
    // an empty array, not an error.
    QCOMPARE(head.queryItem("t"), QByteArray("a-b"));
    QCOMPARE(head.queryItem("y"), QByteArray());
    // An endless address, endless headers: refused at the bound, whatever follows.
    const QByteArray longUrl = "GET /" + QByteArray(HttpRequestHead::kMaxHeadBytes, 'a');
    // One byte short of the bound, the request line could still end in time, so the parser waits.
    // The full text, 5 bytes over the bound, can no longer become valid.
    QCOMPARE(HttpRequestHead::parse(longUrl.left(HttpRequestHead::kMaxHeadBytes - 1), &head, &length, &status),
             HttpRequestHead::Parse::Incomplete);
    QCOMPARE(HttpRequestHead::parse(longUrl, &head, &length, &status), HttpRequestHead::Parse::Bad);
    // The status tells where the bound was hit: 414 while still in the request line, 431 in the
    // headers, as in the next case.
    QCOMPARE(status, 414);
    const QByteArray longHeader = "GET / HTTP/1.1\r\nHost: a\r\nX: " + QByteArray(HttpRequestHead::kMaxHeadBytes, 'a');
    QCOMPARE(HttpRequestHead::parse(longHeader, &head, &length, &status), HttpRequestHead::Parse::Bad);
    QCOMPARE(status, 431);
    // A head ending just past the bound is refused too.
    QByteArray edge = "GET / HTTP/1.1\r\nHost: a\r\nX: ";
    // The filler leaves room for 3 bytes, but the ending takes 4, so the head is kMaxHeadBytes + 1
    // long although it is complete.
    edge += QByteArray(HttpRequestHead::kMaxHeadBytes - edge.size() - 3, 'a') + "\r\n\r\n";
    QCOMPARE(HttpRequestHead::parse(edge, &head, &length, &status), HttpRequestHead::Parse::Bad);
    // Byte 40 lies in the filler, which starts at byte 28. Without it the head is exactly
    // kMaxHeadBytes long, the largest size accepted.
    edge.remove(40, 1);
    QCOMPARE(HttpRequestHead::parse(edge, &head, &length, &status), HttpRequestHead::Parse::Complete);
}

void TestWebProtocol::frames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("events");   // WebSocketReader::Event, in order
    QTest::addColumn<int>("code");            // of the last Close or Fail
    QTest::addColumn<QByteArray>("lastText");
    using E = WebSocketReader::Event;
    // Turns the events into ints, the element type of the column and of the list frames()
    // collects.
    const auto ev = [](std::initializer_list<E> list) {
        QList<int> out;
        for (E e : list)
            out.append(int(e));
        return out;
    };
    const QByteArray hello = "{\"op\":\"press\"}";
    QTest::newRow("text") << clientFrame(0x81, hello) << ev({E::Text}) << 0 << hello;
    // A client has to mask its frames; one without a key is a protocol error, 1002, even when its
    // text is fine.
    QTest::newRow("unmasked text") << clientFrame(0x81, hello, false) << ev({E::Fail}) << 1002 << QByteArray();
    // A text begun with 0x01, a ping in between, then the final continuation 0x80. Control frames
    // may come between fragments, so the ping is reported first and the text once, joined, when
    // its last part is in.
    QTest::newRow("fragments") << clientFrame(0x01, "ab") + clientFrame(0x89, "p") + clientFrame(0x80, "cd")
                               << ev({E::Ping, E::Text}) << 0 << QByteArray("abcd");
    QTest::newRow("continuation alone") << clientFrame(0x80, "x") << ev({E::Fail}) << 1002 << QByteArray();
    // The first fragment gives no event by itself. A second text before the first is finished is a
    // fault; only a continuation or a control frame may follow.
    QTest::newRow("text inside a message") << clientFrame(0x01, "a") + clientFrame(0x81, "b") << ev({E::Fail}) << 1002 << QByteArray();
    // 0xC1 is 0x81 with the bit 0x40 added, which has a meaning only when an extension was agreed
    // on.
    QTest::newRow("reserved bit") << clientFrame(0xC1, "a") << ev({E::Fail}) << 1002 << QByteArray();
    QTest::newRow("reserved opcode") << clientFrame(0x83, "a") << ev({E::Fail}) << 1002 << QByteArray();
    QTest::newRow("fragmented ping") << clientFrame(0x09, "a") << ev({E::Fail}) << 1002 << QByteArray();
    // Control frames carry at most 125 bytes and cannot be split, so 126 is the smallest length
    // that is wrong.
    QTest::newRow("long ping") << clientFrame(0x89, QByteArray(126, 'a')) << ev({E::Fail}) << 1002 << QByteArray();
    // 0xC3 announces a second byte between 0x80 and 0xBF, and 0x28 is not one. The frame itself is
    // sound, hence 1007 and not 1002.
    QTest::newRow("bad UTF-8") << clientFrame(0x81, "\xc3\x28") << ev({E::Fail}) << 1007 << QByteArray();
    // frames() builds its reader with limits of 150 bytes; this frame has 200.
    QTest::newRow("frame too large") << clientFrame(0x81, QByteArray(200, 'a')) << ev({E::Fail}) << 1009 << QByteArray();
    // Each fragment of 60 is within the limit and two make 120, but the third brings the message
    // to 180, over 150. The sum over fragments has to be bounded, not just each frame.
    QTest::newRow("message too large") << clientFrame(0x01, QByteArray(60, 'a')) + clientFrame(0x00, QByteArray(60, 'a'))
                                              + clientFrame(0x80, QByteArray(60, 'a'))
                                       << ev({E::Fail}) << 1009 << QByteArray();
    // A binary message is reported as an event of its own and is no fault: the text after it is
    // still read.
    QTest::newRow("binary") << clientFrame(0x82, "\x01\x02") + clientFrame(0x81, "t") << ev({E::Binary, E::Text}) << 0 << QByteArray("t");
    // The payload starts with the code, high byte first: 0x03E8 is 1000. Frames after the close
    // are ignored, so the late text gives no event.
    QTest::newRow("close") << clientFrame(0x88, QByteArray("\x03\xe8", 2) + "bye") + clientFrame(0x81, "late")
                           << ev({E::Close}) << 1000 << QByteArray();
    // A close frame may be empty; 1005 is the protocol's way of saying that no code was given. A
    // single byte, as in the next row, is half a code and therefore a fault.
    QTest::newRow("close without code") << clientFrame(0x88, QByteArray()) << ev({E::Close}) << 1005 << QByteArray();
    QTest::newRow("close of one byte") << clientFrame(0x88, "\x03") << ev({E::Fail}) << 1002 << QByteArray();
}

void TestWebProtocol::frames()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, events);
    QFETCH(int, code);
    QFETCH(QByteArray, lastText);
    // Fed whole and byte by byte: the same events.
    for (const int step : {int(bytes.size()), 1}) {
        // Both limits are 150, which the two "too large" rows rely on.
        WebSocketReader reader(150, 150);
        QList<int> got;
        QByteArray text;
        for (int at = 0; at < bytes.size();) {
            // As the listener does: no more than the reader has room for.
            const int take = std::min({step, int(bytes.size()) - at, reader.room()});
            reader.feed(bytes.constData() + at, take);
            at += take;
            // Once the reader has stopped, after a fault for example, it has no room and no event
            // left. The position would then stand still and the loop would not end.
            if (take == 0 && reader.next() == WebSocketReader::Event::None)
                break;
            // One feed can complete several frames, so events are drawn until None before more
            // bytes go in.
            for (WebSocketReader::Event e = reader.next(); e != WebSocketReader::Event::None; e = reader.next()) {
                got.append(int(e));
                if (e == WebSocketReader::Event::Text)
                    text = reader.message();
            }
        }
        QCOMPARE(got, events);
        QCOMPARE(text, lastText);
        // The code is compared just for rows that expect a Close or a Fail; 0 in the table means
        // there is none.
        if (code != 0)
            QCOMPARE(int(reader.code()), code);
    }
}

void TestWebProtocol::framesAreBoundedBeforeTheyAreWhole()
{
    // A 16 MB frame announced: refused on its header, nothing more taken.
    WebSocketReader reader(4096, 4096);
    // 0xFF is the mask bit plus 127, which says the length follows in 8 bytes. Here that is
    // 0x01000000, or 16777216, against a limit of 4096.
    QByteArray header("\x81\xff", 2);
    header += QByteArray("\0\0\0\0\x01\0\0\0", 8);
    reader.feed(header.constData(), int(header.size()));
    QCOMPARE(reader.next(), WebSocketReader::Event::Fail);
    QCOMPARE(int(reader.code()), 1009);
    // With no room left, a listener that reads no more than room() takes nothing further from this
    // client.
    QCOMPARE(reader.room(), 0);
    // A frame at the bound is read; the reader never holds more than one.
    WebSocketReader bounded(4096, 4096);
    // 14 is the longest header a client frame can have: 2 bytes, 8 of length and 4 of key.
    QVERIFY(bounded.room() <= 4096 + 14);
    // 4086 bytes of payload with a header of 2 + 2 + 4 make 4094, so the whole frame goes in with
    // one feed.
    const QByteArray big = clientFrame(0x81, QByteArray(4096 - 10, 'a'));
    bounded.feed(big.constData(), int(big.size()));
    QCOMPARE(bounded.next(), WebSocketReader::Event::Text);
    QCOMPARE(bounded.message().size(), 4096 - 10);
}

void TestWebProtocol::serverFrames()
{
    // Unmasked, with the length in the form its size needs.
    QCOMPARE(websocketframe::serverFrame(websocketframe::Text, "hi"), QByteArray("\x81\x02hi"));
    // 300 is too long for the 7-bit form: 0x7E announces two length bytes, 0x012C. The 4 header
    // bytes and the payload make 304.
    const QByteArray mid = websocketframe::serverFrame(websocketframe::Text, QByteArray(300, 'a'));
    QCOMPARE(mid.left(4), QByteArray("\x81\x7e\x01\x2c"));
    QCOMPARE(mid.size(), 304);
    // 70000 is 0x11170 and does not fit in 16 bits, so 0x7F and an 8-byte length are used.
    const QByteArray large = websocketframe::serverFrame(websocketframe::Binary, QByteArray(70000, 'a'));
    QCOMPARE(large.left(10), QByteArray("\x82\x7f\0\0\0\0\0\x01\x11\x70", 10));
    // The length 4 counts the two bytes of the code, 0x03F5 for 1013, and the reason "12". The
    // literal is split because the compiler would otherwise read the digits as part of the hex
    // escape.
    QCOMPARE(websocketframe::closeFrame(1013, "12"), QByteArray("\x88\x04\x03\xf5" "12"));
    // RFC 6455 1.3's own example.
    QCOMPARE(websocketframe::acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
}

void TestWebProtocol::acceptableTokens()
{
    const QByteArray drawn = RemoteSettings::newToken();
    // A drawn token has exactly the smallest accepted length, so raising kMinTokenLength alone
    // would make the console refuse its own tokens.
    QCOMPARE(drawn.size(), WebRemote::kMinTokenLength);
    QVERIFY(WebRemote::isAcceptableToken(drawn));
    QVERIFY(!WebRemote::isAcceptableToken(drawn.left(WebRemote::kMinTokenLength - 1)));
    QVERIFY(!WebRemote::isAcceptableToken("motdepasse1234567890"));
    // With the '=' this is 43 characters, long enough, so it is the character that is refused.
    QVERIFY(!WebRemote::isAcceptableToken(QByteArray(42, 'a') + '='));
    // There is an upper bound as well: 200 characters are too many, even though each is
    // acceptable.
    QVERIFY(!WebRemote::isAcceptableToken(QByteArray(200, 'a')));
    // The web remote says so and does not serve with one.
    ControlRegistry registry;
    WebRemote web(registry);
    QString error;
    // A refused token makes start() fail before anything is served and fills in the error. The
    // same object can still be started afterwards with a good one.
    QVERIFY(!web.start(QHostAddress::LocalHost, 0, "court-mais-saisi-a-la-main", &error));
    QVERIFY(!web.isRunning());
    QVERIFY2(error.contains(QStringLiteral("trop court")), qPrintable(error));
    QVERIFY(web.start(QHostAddress::LocalHost, 0, drawn, &error));
    QVERIFY(!web.setToken("trop-court"));
    // After a refused setToken() the page's address carries no token at all, neither the short one
    // nor the one drawn before.
    QVERIFY(web.pageUrl().endsWith(QStringLiteral("?t=")));
}

void TestWebProtocol::ownHostNames()
{
    ControlRegistry registry;
    WebRemote web(registry);
    // The server must be running before the port is read: port 0 lets the system choose a free
    // one, and the host names below are checked against it.
    QVERIFY(web.start(QHostAddress::LocalHost, 0, RemoteSettings::newToken()));
    const QByteArray port = QByteArray::number(web.port());
    const QByteArray machine = QHostInfo::localHostName().toLower().toUtf8();
    struct Case {
        QByteArray host;
        bool own;
    };
    // A Host matches with the right port or with none, in any case, and with a final dot. Putting
    // a 1 before the port makes another number, which is refused, as are a second port and an
    // unclosed bracket. scene.lan is refused here because the user has not named it yet.
    const QList<Case> cases = {
        {"127.0.0.1:" + port, true},
        {"127.0.0.1", true},
        {"LOCALHOST:" + port, true},
        {"localhost.:" + port, true},
        {"[::1]:" + port, true},
        {machine + ':' + port, true},
        {machine + ".local:" + port, true},
        {"127.0.0.1:1" + port, false},
        {"127.0.0.1:" + port + ":1", false},
        {"evil.example:" + port, false},
        {"evil.example", false},
        {"192.168.1.30:" + port, false},
        {"[::1", false},
        {"", false},
        {"scene.lan:" + port, false},
    };
    for (const Case &c : cases)
        QVERIFY2(web.isOwnHost(c.host) == c.own, c.host.constData());
    // A name the user gives.
    web.setAllowedHostNames({QStringLiteral("Scene.lan")});
    // The allowed name was given with a capital and matches in lower case. Allowing it opens
    // nothing else: the other foreign name is still refused.
    QVERIFY(web.isOwnHost("scene.lan:" + port));
    QVERIFY(!web.isOwnHost("evil.example:" + port));
}

void TestWebProtocol::wrongTokensAreBoundedAcrossAddresses()
{
    BadTokenThrottle throttle;
    const QHostAddress phone(QStringLiteral("192.168.1.20"));
    // A right token marks this phone as known before the flood begins, which later exempts it from
    // the limit shared by all addresses.
    throttle.noteRight(phone, 0);
    // One second of wrong tokens from ever new addresses: past the burst,
    // every new address waits; no more than the rate is looked at.
    int lookedAt = 0;
    // Nine tries per millisecond, from 1000 to 1999. Each comes from an address of its own, so no
    // address uses up its free tries and the shared limit alone can hold them back.
    for (int i = 0; i < 9000; ++i) {
        const QHostAddress stranger(0x0A000000u + quint32(i));
        const qint64 now = 1000 + i / 9;
        if (throttle.waitMs(stranger, now) == 0) {
            ++lookedAt;
            throttle.noteWrong(stranger, now);
        }
    }
    // The most that can pass is a full burst plus what one second gives back, each
    // kMaxWrongPerSecond, with one more for rounding. The check after it makes sure the limit does
    // not shut out everyone.
    QVERIFY2(lookedAt <= 2 * BadTokenThrottle::kMaxWrongPerSecond + 1, qPrintable(QString::number(lookedAt)));
    QVERIFY(lookedAt >= BadTokenThrottle::kMaxWrongPerSecond);
    const QHostAddress newcomer(QStringLiteral("10.99.0.1"));
    const qint64 wait = throttle.waitMs(newcomer, 2000);
    // The wait is no longer than the time in which one further try is earned, so a newcomer is
    // delayed briefly even right after the flood. Waiting exactly that long is enough.
    QVERIFY(wait > 0 && wait <= 1000 / BadTokenThrottle::kMaxWrongPerSecond);
    QCOMPARE(throttle.waitMs(newcomer, 2000 + wait), qint64(0));
    // The phone that paired before is looked at meanwhile; its own wrong
    // tries still pause it.
    QCOMPARE(throttle.waitMs(phone, 2000), qint64(0));
    // The <= gives one try more than kFreeTries, which is what starts a pause.
    for (int i = 0; i <= BadTokenThrottle::kFreeTries; ++i)
        throttle.noteWrong(phone, 2000);
    // Asked at the instant of the last wrong token, the wait is the whole first pause of 1000 ms;
    // at 3000 it is over.
    QCOMPARE(throttle.waitMs(phone, 2000), BadTokenThrottle::kFirstPauseMs);
    QCOMPARE(throttle.waitMs(phone, 3000), qint64(0));
}

// The web remote's sockets need an application object but no display, which the GUI-less main
// provides.
QTEST_GUILESS_MAIN(TestWebProtocol)
#include "test_webprotocol.moc"
