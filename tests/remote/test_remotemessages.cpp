// What a page or an OSC tool may say to the registry: each message is done
// only when whole and valid; the OSC addresses follow the registry's names;
// the settings file keeps the token readable by the user alone; wrong tokens
// are slowed down.

#include "backend/deskcontrols.h"
#include "remote/badtokenthrottle.h"
#include "remote/remotecommand.h"
#include "remote/remotesettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <lo/lo.h>

#include <sys/stat.h>

using namespace jdl;
using Action = RemoteCommand::Action;

namespace {

// Every desk control, with handlers that do nothing: parsing needs only
// names, kinds and ranges.
void fillRegistry(ControlRegistry &registry)
{
    // Each test fills a registry of its own through here, so a control that one test adds is not
    // seen by the next.
    for (const Control::Spec &s : deskcontrol::specs())
        registry.add(s, {});
}

// Builds the bytes of one OSC message. Each letter of types adds one argument to the message; 'i',
// 'f' and 's' also take a value from the variadic list, while 'T' and 'N' carry none. A letter
// outside these five adds nothing and takes nothing, so the values after it would be read under
// the wrong type.
QByteArray oscPacket(const char *address, const char *types, ...)
{
    lo_message m = lo_message_new();
    va_list args;
    va_start(args, types);
    for (const char *t = types; *t; ++t) {
        // A float passed through "..." arrives as a double, so 'f' must read a double and narrow
        // it; callers therefore write 1.0, not 1. An int literal under 'f' would be undefined
        // behaviour.
        switch (*t) {
        case 'i': lo_message_add_int32(m, va_arg(args, int)); break;
        case 'f': lo_message_add_float(m, float(va_arg(args, double))); break;
        case 's': lo_message_add_string(m, va_arg(args, const char *)); break;
        case 'T': lo_message_add_true(m); break;
        case 'N': lo_message_add_nil(m); break;
        }
    }
    va_end(args);
    size_t size = 0;
    // With no buffer given, liblo allocates one with malloc and writes its length to size; the
    // caller owns it, hence free() below. The QByteArray has copied the bytes by then.
    void *bytes = lo_message_serialise(m, address, nullptr, &size);
    QByteArray out(static_cast<const char *>(bytes), qsizetype(size));
    free(bytes);
    lo_message_free(m);
    return out;
}

} // namespace

// QtTest runs each private slot as a test, except webMessages_data(), which supplies the rows
// webMessages() is run with.
class TestRemoteMessages : public QObject
{
    Q_OBJECT

private slots:
    void webMessages_data();
    void webMessages();
    void oscMessages();
    void oscAddressesFollowNames();
    void settingsKeepTokenPrivate();
    void wrongTokensArePaused();
};

void TestRemoteMessages::webMessages_data()
{
    // A refused row has an empty control; its action and value are fillers that webMessages() does
    // not compare.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("control");   // empty: refused
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("value");
    // Actions travel as int to fit the column's type; webMessages() casts the parsed action the
    // same way before comparing.
    const int set = int(Action::Set), press = int(Action::Press), release = int(Action::Release);
    QTest::newRow("fader level") << QByteArray(R"({"op":"set","c":"fader 3","v":12})") << "fader 3" << set << 12;
    // Capitals and a doubled space still lead to the registry's own spelling, "fader 3". The value
    // 0 also covers the bottom of the range.
    QTest::newRow("name any case") << QByteArray(R"({"op":"set","c":"Fader  3","v":0})") << "fader 3" << set << 0;
    // A press carries no "v"; the parser fills in 1, and 0 for the release of the flash below.
    QTest::newRow("button press") << QByteArray(R"({"op":"press","c":"bouton 7"})") << "bouton 7" << press << 1;
    QTest::newRow("flash down") << QByteArray(R"({"op":"press","c":"flash"})") << "flash" << press << 1;
    QTest::newRow("flash up") << QByteArray(R"({"op":"release","c":"flash"})") << "flash" << release << 0;
    QTest::newRow("switch state") << QByteArray(R"({"op":"set","c":"interrupteur","v":1})") << "interrupteur" << set << 1;
    // 3 is the last choice of mode-son: the row with 4 further down is refused.
    QTest::newRow("choice") << QByteArray(R"({"op":"set","c":"mode-son","v":3})") << "mode-son" << set << 3;
    // Levels run from 0 to 20, so 21 here and -1 in the next row each lie one step outside. They
    // are refused, not clamped to the nearest level.
    QTest::newRow("level above range") << QByteArray(R"({"op":"set","c":"fader 3","v":21})") << "" << 0 << 0;
    QTest::newRow("level below range") << QByteArray(R"({"op":"set","c":"fader 3","v":-1})") << "" << 0 << 0;
    QTest::newRow("not whole") << QByteArray(R"({"op":"set","c":"fader 3","v":2.5})") << "" << 0 << 0;
    QTest::newRow("value a text") << QByteArray(R"({"op":"set","c":"fader 3","v":"2"})") << "" << 0 << 0;
    QTest::newRow("toggle state 2") << QByteArray(R"({"op":"set","c":"interrupteur","v":2})") << "" << 0 << 0;
    QTest::newRow("choice past last") << QByteArray(R"({"op":"set","c":"mode-son","v":4})") << "" << 0 << 0;
    QTest::newRow("unknown control") << QByteArray(R"({"op":"press","c":"bouton 16"})") << "" << 0 << 0;
    QTest::newRow("unknown op") << QByteArray(R"({"op":"toggle","c":"blackout"})") << "" << 0 << 0;
    // "general" exists but is a level, so the op has to suit the kind of control as well as name a
    // known one.
    QTest::newRow("press a level") << QByteArray(R"({"op":"press","c":"general"})") << "" << 0 << 0;
    QTest::newRow("extra key") << QByteArray(R"({"op":"press","c":"tap","x":1})") << "" << 0 << 0;
    QTest::newRow("set without value") << QByteArray(R"({"op":"set","c":"fader 1"})") << "" << 0 << 0;
    QTest::newRow("array") << QByteArray(R"([{"op":"press","c":"tap"}])") << "" << 0 << 0;
    // Only the closing brace is missing: op and control can be read, yet nothing is done.
    QTest::newRow("cut short") << QByteArray(R"({"op":"press","c":"tap")") << "" << 0 << 0;
    // Blanks after the object are legal JSON, so this row of 624 bytes is refused for its length,
    // not its syntax.
    QTest::newRow("too long") << QByteArray(R"({"op":"press","c":"tap"})") + QByteArray(600, ' ') << "" << 0 << 0;
    QTest::newRow("empty") << QByteArray() << "" << 0 << 0;
}

void TestRemoteMessages::webMessages()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, control);
    QFETCH(int, action);
    QFETCH(int, value);
    ControlRegistry registry;
    fillRegistry(registry);
    const auto command = remotemessage::parseWebMessage(text, registry);
    // For a refused row the parser must return no command at all, not one with a neutral action.
    if (control.isEmpty()) {
        QVERIFY(!command);
        return;
    }
    // QVERIFY leaves the function on failure, so command is not dereferenced when empty.
    QVERIFY(command);
    QCOMPARE(command->control->name(), control);
    QCOMPARE(int(command->action), action);
    QCOMPARE(command->value, value);
}

void TestRemoteMessages::oscMessages()
{
    ControlRegistry registry;
    fillRegistry(registry);
    // A null control means the packet must be refused. Action::Nothing beside a control is
    // different: the packet is valid and names the control, but asks for nothing.
    struct Case { const char *name; QByteArray packet; const char *control; Action action; int value; };
    // A float sent to a fader is turned round and scaled to 20 levels: 1.0 gives 0, 0.5 gives 10
    // and 0.0 gives 20, whereas an int is the level itself. A button's 0 is accepted and does
    // nothing, while the flash's 0 releases it. In "cut short" the address takes 16 bytes and the
    // type tag 4, so keeping 20 of the 24 bytes drops just the float the tag announces.
    const Case cases[] = {
        {"fader top as f", oscPacket("/jdl/fader/3", "f", 1.0), "fader 3", Action::Set, 0},
        {"fader bottom as f", oscPacket("/jdl/fader/3", "f", 0.0), "fader 3", Action::Set, 20},
        {"fader middle as f", oscPacket("/jdl/general", "f", 0.5), "general", Action::Set, 10},
        {"fader level as i", oscPacket("/jdl/fader/8", "i", 7), "fader 8", Action::Set, 7},
        {"button i 1", oscPacket("/jdl/bouton/7", "i", 1), "bouton 7", Action::Press, 1},
        {"button i 0: nothing", oscPacket("/jdl/bouton/7", "i", 0), "bouton 7", Action::Nothing, 1},
        {"button no argument", oscPacket("/jdl/tap", ""), "tap", Action::Press, 1},
        {"blackout on", oscPacket("/jdl/blackout", "i", 1), "blackout", Action::Set, 1},
        {"flash held", oscPacket("/jdl/flash", "T"), "flash", Action::Press, 1},
        {"flash let go", oscPacket("/jdl/flash", "f", 0.0), "flash", Action::Release, 0},
        {"choice", oscPacket("/jdl/pas-par-temps", "i", 2), "pas-par-temps", Action::Set, 2},
        {"fader f above 1", oscPacket("/jdl/fader/3", "f", 1.01), nullptr, Action::Nothing, 0},
        {"fader f below 0", oscPacket("/jdl/fader/3", "f", -0.2), nullptr, Action::Nothing, 0},
        {"fader i out of range", oscPacket("/jdl/fader/3", "i", 21), nullptr, Action::Nothing, 0},
        {"fader without argument", oscPacket("/jdl/fader/3", ""), nullptr, Action::Nothing, 0},
        {"button i 2", oscPacket("/jdl/bouton/7", "i", 2), nullptr, Action::Nothing, 0},
        {"a string", oscPacket("/jdl/blackout", "s", "1"), nullptr, Action::Nothing, 0},
        {"two arguments", oscPacket("/jdl/fader/1", "ii", 1, 2), nullptr, Action::Nothing, 0},
        {"nil", oscPacket("/jdl/tap", "N"), nullptr, Action::Nothing, 0},
        {"unknown control", oscPacket("/jdl/bouton/16", "i", 1), nullptr, Action::Nothing, 0},
        {"another prefix", oscPacket("/autre/blackout", "i", 1), nullptr, Action::Nothing, 0},
        {"doubled slash", oscPacket("/jdl/fader//3", "f", 1.0), nullptr, Action::Nothing, 0},
        {"bundle", QByteArray("#bundle\0\0\0\0\0\0\0\0\1", 16), nullptr, Action::Nothing, 0},
        {"cut short", oscPacket("/jdl/fader/3", "f", 1.0).left(20), nullptr, Action::Nothing, 0},
    };
    for (const Case &c : cases) {
        const auto command = remotemessage::parseOscPacket(c.packet.constData(), std::size_t(c.packet.size()), registry);
        if (!c.control) {
            QVERIFY2(!command, c.name);
            continue;
        }
        QVERIFY2(command, c.name);
        QCOMPARE(command->control->name(), QString::fromLatin1(c.control));
        QVERIFY2(command->action == c.action, c.name);
        // A command that does nothing has no meaningful value, so the 1 in the "button i 0" row is
        // not checked.
        if (c.action != Action::Nothing)
            QVERIFY2(command->value == c.value, c.name);
    }
}

void TestRemoteMessages::oscAddressesFollowNames()
{
    ControlRegistry registry;
    fillRegistry(registry);
    // The space in a name becomes a slash in its address; the hyphens of names such as
    // pas-par-temps stay as they are in the table above.
    QCOMPARE(remotemessage::oscAddress(QStringLiteral("fader 3")), QByteArray("/jdl/fader/3"));
    QCOMPARE(remotemessage::oscAddress(QStringLiteral("bouton 7")), QByteArray("/jdl/bouton/7"));
    QCOMPARE(remotemessage::oscAddress(QStringLiteral("blackout")), QByteArray("/jdl/blackout"));
    // Every control has an address that leads back to it, a control added
    // to the registry included.
    Control::Spec added;
    // A name in two words, so that the way back from the address has a slash to turn into a space
    // again.
    added.name = QStringLiteral("nouvelle commande");
    added.caption = QStringLiteral("Nouvelle");
    registry.add(added, {});
    // Pointers are compared, so the lookup must find this very control. Two names that shared one
    // address would fail here too, since the address can lead back to just one of them.
    for (Control *c : registry.controls())
        QCOMPARE(remotemessage::controlOfOscAddress(remotemessage::oscAddress(c->name()).constData(), registry), c);
}

void TestRemoteMessages::settingsKeepTokenPrivate()
{
    QTemporaryDir dir;
    RemoteSettingsFile file(dir.path());
    RemoteSettings s;
    // A missing file counts as a successful load; the failure case, further down, is a file that
    // is there but cannot be read.
    QVERIFY(file.load(&s));   // missing: the defaults, all off
    QVERIFY(!s.webOn && !s.oscOn);
    QCOMPARE(s.webAddress, QStringLiteral("127.0.0.1"));
    s.webOn = true;
    s.token = RemoteSettings::newToken();
    s.oscTargets = {QStringLiteral("10.0.0.2:9001")};
    QVERIFY(file.save(s));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(file.path()).constData(), &st), 0);
    // The mask leaves the permission bits alone, without the file type. A file created plainly
    // under the common umask 022 would show 0644 here.
    QCOMPARE(int(st.st_mode & 0777), 0600);
    // A fresh object, so the values compared below can come only from the file.
    RemoteSettings back;
    QVERIFY(file.load(&back));
    QVERIFY(back.webOn);
    QCOMPARE(back.token, s.token);
    QCOMPARE(back.oscTargets, s.oscTargets);

    // Tokens: random, compared whole.
    QCOMPARE(s.token.size(), 43);
    QVERIFY(RemoteSettings::newToken() != s.token);
    QVERIFY(RemoteSettings::sameToken(s.token, s.token));
    // A token that is a correct beginning of the other must not match.
    QVERIFY(!RemoteSettings::sameToken(s.token, s.token.left(42)));
    // These two differ in their 43rd and last character alone, which a comparison stopping early
    // would miss.
    QVERIFY(!RemoteSettings::sameToken(s.token.left(42) + 'x', s.token.left(42) + 'y'));
    // Two empty tokens are not the same, so a token that was never set cannot be matched by
    // sending none.
    QVERIFY(!RemoteSettings::sameToken(QByteArray(), QByteArray()));

    // A file that cannot be read is never replaced.
    QFile::remove(file.path());
    // A folder under the file's name fails to open as a file even for root, whereas removed
    // permission bits would not stop root from reading.
    QVERIFY(QDir(dir.path()).mkdir(QString::fromLatin1(RemoteSettings::kFileName)));
    RemoteSettingsFile folderInTheWay(dir.path());
    QVERIFY(!folderInTheWay.load(&back));
    QVERIFY(!folderInTheWay.problem().isEmpty());
    // The failed load has to make save() refuse as well, and the folder must still be there
    // afterwards.
    QVERIFY(!folderInTheWay.save(s));
    QVERIFY(QFileInfo(folderInTheWay.path()).isDir());
}

void TestRemoteMessages::wrongTokensArePaused()
{
    // The throttle is handed the time in milliseconds with each call, so the test moves through
    // pauses without sleeping.
    BadTokenThrottle throttle;
    const QHostAddress guesser(QStringLiteral("192.168.1.20"));
    const QHostAddress other(QStringLiteral("192.168.1.21"));
    for (int i = 0; i < BadTokenThrottle::kFreeTries; ++i)
        throttle.noteWrong(guesser, 0);
    QVERIFY(!throttle.isPaused(guesser, 0));
    // One wrong token more than kFreeTries starts the first pause. It lasts 1000 ms from time 0:
    // still on at 999, over at 1000.
    throttle.noteWrong(guesser, 0);
    QVERIFY(throttle.isPaused(guesser, 999));
    QVERIFY(!throttle.isPaused(guesser, 1000));
    throttle.noteWrong(guesser, 1000);   // the pause doubles
    // The second pause lasts 2000 ms from 1000, so it would end at 3000. The other address, asked
    // next, is not held back by it.
    QVERIFY(throttle.isPaused(guesser, 2999));
    QVERIFY(!throttle.isPaused(other, 1000));
    // Doubling forty more times without a cap would give a pause beyond what 32 bits can hold. The
    // pause stops at kLongestPauseMs, counted from the last wrong token at 3000.
    for (int i = 0; i < 40; ++i)
        throttle.noteWrong(guesser, 3000);
    QVERIFY(throttle.isPaused(guesser, 3000 + BadTokenThrottle::kLongestPauseMs - 1));
    QVERIFY(!throttle.isPaused(guesser, 3000 + BadTokenThrottle::kLongestPauseMs));
    // One right token ends the pause at once, at the same instant 3000 where it was still running.
    throttle.noteRight(guesser, 3000);
    QVERIFY(!throttle.isPaused(guesser, 3000));
    // Bounded, whatever the number of addresses.
    for (quint32 a = 0; a < 5000; ++a)
        throttle.noteWrong(QHostAddress(0x0A000000u + a), a);
    // Exactly full, not merely under the bound: 5000 addresses came, each at its own millisecond,
    // and the table grew no further than its limit.
    QCOMPARE(throttle.size(), BadTokenThrottle::kMaxAddresses);
}

// No widget or window is used, so a core application is enough and the test runs without a
// display. The .moc file is included because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestRemoteMessages)
#include "test_remotemessages.moc"
