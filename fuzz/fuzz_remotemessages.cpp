// What a remote sends, against any bytes: a page's WebSocket text (first
// byte even) or an OSC packet (odd). Never acted on unless valid: a message
// refused reaches no control; one accepted reaches one control of the
// registry, with a value within its range, and only when it decodes whole
// on its own terms (a JSON object, an OSC message liblo reads).

#include "fuzzcheck.h"
#include "backend/deskcontrols.h"
#include "remote/remotecommand.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QList>

#include <lo/lo.h>

#include <memory>
#include <vector>

using namespace jdl;

namespace {

struct Acted {
    Control *control;
    ControlInput input;
};

struct Desk {
    ControlRegistry registry;
    std::vector<Acted> acted;

    Desk()
    {
        for (const Control::Spec &s : deskcontrol::specs()) {
            const QString name = s.name;
            registry.add(s, [this, name](const ControlInput &in) { acted.push_back({registry.find(name), in}); });
        }
    }
};

Desk &desk()
{
    static Desk *d = new Desk;
    return *d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    Desk &d = desk();
    d.acted.clear();
    const bool web = (data[0] & 1) == 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const std::optional<RemoteCommand> command = web
        ? remotemessage::parseWebMessage(bytes, d.registry)
        : remotemessage::parseOscPacket(bytes.constData(), std::size_t(bytes.size()), d.registry);

    // Applied as the servers apply it, from one source, then let go.
    const ControlSource source = ControlSource::remote(QStringLiteral("fuzz"), QStringLiteral("1"));
    if (command)
        command->apply(source);
    const std::vector<Acted> acted = d.acted;
    d.registry.releaseSource(source);

    if (!command) {
        JDL_FUZZ_CHECK(acted.empty());
        return 0;
    }
    JDL_FUZZ_CHECK(command->control != nullptr);
    JDL_FUZZ_CHECK(d.registry.controls().contains(command->control));
    JDL_FUZZ_CHECK(acted.size() <= 1);
    for (const Acted &a : acted) {
        JDL_FUZZ_CHECK(a.control == command->control);
        JDL_FUZZ_CHECK(a.input.value >= a.control->minimum() && a.input.value <= a.control->maximum());
    }
    if (web) {
        JDL_FUZZ_CHECK(bytes.size() <= remotemessage::kMaxWebMessageBytes);
        JDL_FUZZ_CHECK(QJsonDocument::fromJson(bytes).isObject());
    } else {
        std::vector<char> copy(bytes.begin(), bytes.end());
        int result = 0;
        lo_message m = lo_message_deserialise(copy.data(), copy.size(), &result);
        JDL_FUZZ_CHECK(m != nullptr);
        JDL_FUZZ_CHECK(lo_message_get_argc(m) <= 1);
        lo_message_free(m);
    }
    return 0;
}
