// The module jdl-ola.so: OLA's client library behind ola/olaclient.h.
#include "ola/olaclient.h"

#include <ola/Callback.h>
#include <ola/Clock.h>
#include <ola/DmxBuffer.h>
#include <ola/client/ClientArgs.h>
#include <ola/client/OlaClient.h>
#include <ola/client/Result.h>
#include <ola/client/StreamingClient.h>
#include <ola/io/SelectServer.h>
#include <ola/network/IPV4Address.h>
#include <ola/network/SocketAddress.h>
#include <ola/network/TCPSocket.h>

#include <memory>

namespace jdl {

namespace {

class Sender : public OlaSender
{
public:
    explicit Sender(std::unique_ptr<ola::client::StreamingClient> client) : m_client(std::move(client)) {}

    bool sendDmx(unsigned universe, const std::uint8_t *channels, unsigned size) override
    {
        m_buffer.Set(channels, size);
        return m_client->SendDmx(universe, m_buffer);
    }

private:
    std::unique_ptr<ola::client::StreamingClient> m_client;
    ola::DmxBuffer m_buffer;
};

OlaSender *connectSender(std::uint16_t port)
{
    ola::client::StreamingClient::Options options;
    options.auto_start = false;   // olad is the operator's to start
    options.server_port = port;
    auto client = std::make_unique<ola::client::StreamingClient>(options);
    if (!client->Setup())
        return nullptr;
    return new Sender(std::move(client));
}

void wakeUp() {}

// One connection to olad and the loop that serves it. OLA's callbacks are
// methods of this class.
class Receiver : public OlaReceiver
{
public:
    ~Receiver() override { disconnect(); }

    bool connect(std::uint16_t port, unsigned universe, FrameHandler onFrame, FrameHandler onHeld) override
    {
        m_onFrame = std::move(onFrame);
        m_onHeld = std::move(onHeld);
        m_universe = universe;
        m_socket.reset(ola::network::TCPSocket::Connect(
            ola::network::IPV4SocketAddress(ola::network::IPV4Address::Loopback(), port)));
        if (!m_socket)
            return false;
        m_socket->SetNoDelay();
        m_ss.AddReadDescriptor(m_socket.get());
        m_client = std::make_unique<ola::client::OlaClient>(m_socket.get());
        if (!m_client->Setup()) {
            disconnect();
            return false;
        }
        m_closed = false;
        m_registered = false;
        // The client keeps its close handler but never deletes it: one that
        // has not run (the link stopped from this side) is deleted here, by
        // disconnect(), once the client is gone. One that ran deleted itself.
        m_closeHandler = ola::NewSingleCallback(this, &Receiver::onClosed);
        m_client->SetCloseHandler(m_closeHandler);
        m_client->SetDMXCallback(ola::NewCallback(this, &Receiver::onDmx));
        m_client->RegisterUniverse(universe, ola::client::REGISTER,
                                   ola::NewSingleCallback(this, &Receiver::onRegistered));
        // Then what the universe holds now, answered after the registration:
        // a source that stopped sending before this connection still counts.
        m_client->FetchDMX(universe, ola::NewSingleCallback(this, &Receiver::onFetched));
        return true;
    }

    bool isClosed() const override { return m_closed; }
    bool isRegistered() const override { return m_registered; }

    void runOnce(std::int64_t timeoutUs) override
    {
        m_ss.RunOnce(ola::TimeInterval(timeoutUs / 1000000, timeoutUs % 1000000));
    }

    void wake() override { m_ss.Execute(ola::NewSingleCallback(&wakeUp)); }

private:
    void disconnect()
    {
        if (m_client) {
            m_client->Stop();
            m_client.reset();
        }
        delete m_closeHandler;
        m_closeHandler = nullptr;
        if (m_socket) {
            m_ss.RemoveReadDescriptor(m_socket.get());
            m_socket.reset();
        }
    }

    void onClosed()
    {
        m_closed = true;
        m_closeHandler = nullptr;   // a single-use callback: it deletes itself once run
    }
    void onRegistered(const ola::client::Result &result) { m_registered = result.Success(); }
    void onFetched(const ola::client::Result &result, const ola::client::DMXMetadata &,
                   const ola::DmxBuffer &data)
    {
        // Not known to olad, or never given a value: nothing is held.
        if (result.Success() && data.Size() > 0)
            deliver(m_onHeld, m_universe, data);
    }
    void onDmx(const ola::client::DMXMetadata &metadata, const ola::DmxBuffer &data)
    {
        deliver(m_onFrame, metadata.universe, data);
    }
    static void deliver(const FrameHandler &handler, unsigned universe, const ola::DmxBuffer &data)
    {
        std::uint8_t channels[512] = {};
        unsigned size = sizeof channels;
        data.Get(channels, &size);
        if (handler)
            handler(universe, channels, static_cast<int>(size));
    }

    FrameHandler m_onFrame;
    FrameHandler m_onHeld;
    unsigned m_universe = 0;
    ola::io::SelectServer m_ss;
    std::unique_ptr<ola::network::TCPSocket> m_socket;
    std::unique_ptr<ola::client::OlaClient> m_client;
    ola::SingleUseCallback0<void> *m_closeHandler = nullptr;   // until it runs or the client goes
    bool m_closed = false;
    bool m_registered = false;
};

OlaReceiver *newReceiver()
{
    return new Receiver();
}

} // namespace

} // namespace jdl

extern "C" __attribute__((visibility("default"))) const jdl::OlaClientModule *jdl_ola_client_module()
{
    static const jdl::OlaClientModule module{jdl::OlaClientModule::kVersion, &jdl::connectSender,
                                             &jdl::newReceiver};
    return &module;
}
