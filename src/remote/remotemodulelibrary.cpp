// The module jdl-remote.so: liblo and libqrencode behind remotemodule.h.

#include "remote/remotemodule.h"

#include <lo/lo.h>
#include <qrencode.h>

#include <cstdlib>
#include <cstring>

namespace {

// Lets liblo parse the bytes, then copies out the argument count and the first argument. On
// failure out is left untouched.
bool decodeOscMessage(const void *data, std::size_t size, jdl::OscDecoded *out)
{
    int result = 0;
    // liblo copies what it decodes: the bytes are only read.
    lo_message message = lo_message_deserialise(const_cast<void *>(data), size, &result);
    if (!message)
        return false;
    jdl::OscDecoded decoded;
    const char *types = lo_message_get_types(message);
    decoded.count = types ? int(std::strlen(types)) : 0;
    // Marks tags and arguments that do not agree; parseOscMessage() accepts only 0 or 1.
    if (decoded.count != lo_message_get_argc(message))
        decoded.count = -1;
    if (decoded.count >= 1) {
        const lo_arg *arg = lo_message_get_argv(message)[0];
        decoded.first.type = types[0];
        // Other tags, T and F among them, leave both values at 0; the type says enough.
        switch (types[0]) {
        case LO_INT32: decoded.first.whole = arg->i; break;
        case LO_INT64: decoded.first.whole = arg->h; break;
        case LO_FLOAT: decoded.first.real = double(arg->f); break;
        case LO_DOUBLE: decoded.first.real = arg->d; break;
        default: break;
        }
    }
    // types and arg point into the message, so it is freed only once their values are copied.
    lo_message_free(message);
    *out = decoded;
    return true;
}

bool oscPatternMatches(const char *address, const char *pattern)
{
    return lo_pattern_match(address, pattern) != 0;
}

void *encodeOscMessage(const char *address, char type, std::int32_t whole, float real, std::size_t *size)
{
    lo_message message = lo_message_new();
    if (!message)
        return nullptr;
    // Any type other than 'f' is sent as a 32-bit whole number.
    if (type == LO_FLOAT)
        lo_message_add_float(message, real);
    else
        lo_message_add_int32(message, whole);
    // With no destination given, liblo allocates the buffer itself and stores its length in size.
    // The buffer outlives the message and goes back through freeBytes().
    void *bytes = lo_message_serialise(message, address, nullptr, size);
    lo_message_free(message);
    return bytes;
}

unsigned char *encodeQrCode(const char *text, int *width)
{
    // Version 0 lets the library pick the smallest symbol that holds the text.
    QRcode *code = QRcode_encodeString8bit(text, 0, QR_ECLEVEL_M);
    if (!code)
        return nullptr;
    const std::size_t cells = std::size_t(code->width) * std::size_t(code->width);
    auto *modules = static_cast<unsigned char *>(std::malloc(cells));
    if (modules) {
        // Only the lowest bit of a cell tells dark from light; the others describe the symbol's
        // layout.
        for (std::size_t i = 0; i < cells; ++i)
            modules[i] = code->data[i] & 1;
        *width = code->width;
    }
    QRcode_free(code);
    return modules;
}

void freeBytes(void *bytes)
{
    std::free(bytes);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const jdl::RemoteModule *jdl_remote_module()
{
    // Built once, on the first call, even with several threads calling. Its version is the
    // kVersion this module was compiled with, which remoteModule() compares with its own.
    static const jdl::RemoteModule module = [] {
        jdl::RemoteModule m;
        m.decodeOscMessage = decodeOscMessage;
        m.oscPatternMatches = oscPatternMatches;
        m.encodeOscMessage = encodeOscMessage;
        m.encodeQrCode = encodeQrCode;
        m.freeBytes = freeBytes;
        return m;
    }();
    return &module;
}
