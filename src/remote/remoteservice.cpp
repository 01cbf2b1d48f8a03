#include "remote/remoteservice.h"

#include "remote/consolestatus.h"

namespace jdl {

RemoteService::RemoteService(ConsoleStatus &status, QObject *parent)
    : QObject(parent)
    , m_status(status)
    , m_file(status.configFolder())
    , m_web(status.controls(), &status)
    , m_osc(status.controls())
{
    connect(&m_web, &WebRemote::pagesChanged, this, &RemoteService::changed);
}

RemoteService::~RemoteService()
{
    stop();
}

QStringList RemoteService::load()
{
    QStringList problems;
    if (!m_file.load(&m_settings))
        return {m_file.problem()};
    return startParts();
}

QStringList RemoteService::apply(const RemoteSettings &settings)
{
    const bool tokenChanged = settings.token != m_settings.token;
    m_settings = settings;
    QStringList problems = startParts();
    if (tokenChanged)
        m_web.setToken(m_settings.token);
    QString error;
    if (!m_file.save(m_settings, &error))
        problems.append(error);
    emit changed();
    return problems;
}

QStringList RemoteService::drawNewToken()
{
    RemoteSettings s = m_settings;
    s.token = RemoteSettings::newToken();
    return apply(s);
}

QStringList RemoteService::startParts()
{
    QStringList problems;
    QString error;
    if (m_settings.webOn) {
        if (m_settings.token.isEmpty()) {
            m_settings.token = RemoteSettings::newToken();
            QString saveError;
            if (!m_file.save(m_settings, &saveError))
                problems.append(saveError);
        }
        const QHostAddress address(m_settings.webAddress);
        const bool same = m_web.isRunning() && m_web.address() == address && m_web.port() == m_settings.webPort;
        if (!same && !m_web.start(address, m_settings.webPort, m_settings.token, &error))
            problems.append(error);
    } else {
        m_web.stop();
    }
    if (m_settings.oscOn) {
        const QHostAddress address(m_settings.oscAddress);
        m_osc.setTargets(m_settings.oscTargets);
        if (!m_osc.isRunning() || m_osc.port() != m_settings.oscPort) {
            if (!m_osc.start(address, m_settings.oscPort, &error))
                problems.append(error);
        }
    } else {
        m_osc.stop();
    }
    emit changed();
    return problems;
}

void RemoteService::stop()
{
    m_web.stop();
    m_osc.stop();
}

} // namespace jdl
