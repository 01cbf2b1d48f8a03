#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace jdl {

// liblo (OSC's messages and address patterns) and libqrencode (the pairing
// address as a QR code) behind a small interface. They live in a module of
// their own, jdl-remote.so (remotemodulelibrary.cpp), opened the first time
// OSC starts or a QR code is drawn (core/programmodule.h), so a console
// whose remote stays off never maps them. No liblo or libqrencode header
// reaches the rest of the program.

// One argument of an OSC message, decoded.
struct OscArgument {
    char type = 0;           // its OSC type tag ('i', 'h', 'f', 'd', 'T', 'F', ...)
    std::int64_t whole = 0;  // 'i', 'h'
    double real = 0;         // 'f', 'd'
};

// An OSC message, decoded: how many arguments, and the first.
struct OscDecoded {
    int count = 0;
    OscArgument first;
};

// What the module offers.
struct RemoteModule {
    static constexpr int kVersion = 1;
    int version = kVersion;
    // Decodes the OSC message in data (its address, its type tags, its
    // arguments); false when it is not a well-formed message.
    bool (*decodeOscMessage)(const void *data, std::size_t size, OscDecoded *out) = nullptr;
    // Whether the OSC address pattern matches address.
    bool (*oscPatternMatches)(const char *address, const char *pattern) = nullptr;
    // The OSC message address with one argument: 'f' real or 'i' whole;
    // null when it cannot be made. The bytes go back to freeBytes.
    void *(*encodeOscMessage)(const char *address, char type, std::int32_t whole, float real,
                              std::size_t *size) = nullptr;
    // text as a QR code (level M): width × width bytes, 1 for a dark module;
    // null when it cannot be made. The bytes go back to freeBytes.
    unsigned char *(*encodeQrCode)(const char *text, int *width) = nullptr;
    void (*freeBytes)(void *bytes) = nullptr;
};

// The module's entry point, exported as a C symbol.
extern "C" {
using RemoteModuleEntry = const RemoteModule *(*)();
}
constexpr const char *kRemoteModuleName = "jdl-remote";
constexpr const char *kRemoteModuleEntry = "jdl_remote_module";

// The module, opened on the first call (from any thread); null with why
// (French) when it is missing, unreadable or of another version.
const RemoteModule *remoteModule(QString *why = nullptr);

} // namespace jdl
