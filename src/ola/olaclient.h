#pragma once

#include <cstdint>
#include <functional>

namespace jdl {

// OLA's client library behind a small interface. The client and protobuf
// (whose static initialisers register OLA's protocol) cost about 4 MiB
// resident once loaded, so they live in a module of their own, jdl-ola.so
// (olaclientmodule.cpp), opened the first time a DMX link starts
// (core/programmodule.h). No OLA header reaches the rest of the program.

// A streaming client to olad, connected: frames go to a universe.
class OlaSender
{
public:
    virtual ~OlaSender() = default;
    // false: olad went away.
    virtual bool sendDmx(unsigned universe, const std::uint8_t *channels, unsigned size) = 0;
};

// A client registered for a universe's frames, with the loop that serves
// it: all on one thread but wake().
class OlaReceiver
{
public:
    // Each frame of the universe registered: its channels.
    using FrameHandler = std::function<void(unsigned universe, const std::uint8_t *data, int size)>;
    virtual ~OlaReceiver() = default;
    // Connects to olad on the loopback at port, asks for universe's frames,
    // then for the values olad holds for it now: onHeld gets them once,
    // unless olad holds none (an empty universe, or one it does not know).
    // False when olad is not there.
    virtual bool connect(std::uint16_t port, unsigned universe, FrameHandler onFrame, FrameHandler onHeld) = 0;
    // olad closed the connection.
    virtual bool isClosed() const = 0;
    // olad took the registration: the universe's frames come now.
    virtual bool isRegistered() const = 0;
    // Serves the connection for up to timeoutUs.
    virtual void runOnce(std::int64_t timeoutUs) = 0;
    // From any thread: the runOnce under way, or the next, returns at once.
    virtual void wake() = 0;
};

// What the module offers.
struct OlaClientModule {
    static constexpr int kVersion = 2;
    int version = kVersion;
    // A sender connected to olad at port; null when olad is not there.
    OlaSender *(*connectSender)(std::uint16_t port) = nullptr;
    OlaReceiver *(*newReceiver)() = nullptr;
};

// The module's entry point, exported as a C symbol.
extern "C" {
using OlaClientModuleEntry = const OlaClientModule *(*)();
}
constexpr const char *kOlaClientModuleName = "jdl-ola";
constexpr const char *kOlaClientModuleEntry = "jdl_ola_client_module";

} // namespace jdl
