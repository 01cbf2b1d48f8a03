#pragma once

#include <QtTest/QtTest>

// Tests that need a real server (a private olad, PulseAudio or JACK) call
// JDL_SERVER_UNAVAILABLE(reason) when it cannot be started. Run by hand, such
// a test skips with the reason; under scripts/test, which installs the
// servers and sets JDL_REQUIRE_SERVERS, it fails instead, so a suite never
// passes without having run them.
namespace jdl::test {

inline bool serversRequired()
{
    return qEnvironmentVariableIsSet("JDL_REQUIRE_SERVERS")
        && qEnvironmentVariable("JDL_REQUIRE_SERVERS") != QLatin1String("0");
}

} // namespace jdl::test

#define JDL_SERVER_UNAVAILABLE(reason)                                                    \
    do {                                                                                  \
        const QByteArray jdlWhy_ = QString(reason).toLocal8Bit();                          \
        if (::jdl::test::serversRequired())                                               \
            QFAIL(("server required under scripts/test: " + jdlWhy_).constData());        \
        QSKIP(jdlWhy_.constData());                                                       \
    } while (false)
