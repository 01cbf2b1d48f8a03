/*
 * Runs the web remote and the OSC server as the settings ask, and keeps for each a state: Off,
 * Waiting for its address, Running or Refused. load() and apply() go through startParts(), which
 * starts, keeps or stops each part and returns the problems as texts to show. Later, the address
 * watcher's signal leads to followAddresses(), which stops a part whose address went and tries
 * again one that was waiting. Addresses are polled only while a part waits.
 */
#include "remote/remoteservice.h"

#include "remote/consolestatus.h"

#include <utility>

namespace jdl {

namespace {

QString webUrl(const QHostAddress &address, quint16 port)
{
    return QStringLiteral("http://%1:%2/").arg(address.toString()).arg(port);
}

} // namespace

RemoteService::RemoteService(ConsoleStatus &status, QObject *parent)
    : QObject(parent)
    , m_status(status)
    , m_file(status.configFolder())
    , m_web(status.controls(), &status)
    , m_osc(status.controls())
{
    connect(&m_web, &WebRemote::pagesChanged, this, &RemoteService::changed);
    connect(&m_addresses, &AddressWatcher::addressesChanged, this, &RemoteService::followAddresses);
}

RemoteService::~RemoteService()
{
    stop();
}

QStringList RemoteService::load()
{
    RemoteSettings loaded;
    // A file that cannot be loaded leaves default settings and returns before startParts(), so
    // nothing is started from them.
    if (!m_file.load(&loaded)) {
        m_settings = RemoteSettings();
        m_lastProblems = QStringList{m_file.problem()};
        emit settingsChanged();
        return m_lastProblems;
    }
    m_settings = loaded;
    QStringList problems;
    // An exposed token is said where the web remote refuses it.
    if (!m_file.rightsNotice().isEmpty() && !(m_file.tokenExposed() && m_settings.webOn))
        problems.append(m_file.rightsNotice());
    problems += startParts();
    m_lastProblems = problems;
    emit settingsChanged();
    return problems;
}

QStringList RemoteService::apply(const RemoteSettings &settings)
{
    m_settings = settings;
    // The parts start before the save because startWeb() may replace the token in m_settings; the
    // file then gets the token really in use. A failed save is reported, but the settings stay
    // applied.
    QStringList problems = startParts();
    QString error;
    if (!m_file.save(m_settings, &error))
        problems.append(error);
    m_lastProblems = problems;
    emit changed();
    emit settingsChanged();
    return problems;
}

QStringList RemoteService::drawNewToken()
{
    // Going through apply() saves the token too, and startWeb() sees that it differs from
    // m_webToken and hands it to the running server, which cuts the pages paired with the old one.
    RemoteSettings s = m_settings;
    s.token = RemoteSettings::newToken();
    return apply(s);
}

QStringList RemoteService::startParts()
{
    QStringList problems = startWeb();
    problems += startOsc();
    m_addresses.setPolling(m_webState == State::Waiting || m_oscState == State::Waiting);
    emit changed();
    return problems;
}

QStringList RemoteService::startWeb()
{
    if (!m_settings.webOn) {
        m_web.stop();
        m_webState = State::Off;
        return {};
    }
    QStringList problems;
    if (!m_settings.token.isEmpty() && !WebRemote::isAcceptableToken(m_settings.token)) {
        // Too short to be a secret: never served; a new one takes its place.
        problems.append(QStringLiteral("le jeton d'appairage de %1 est trop court (%2 signes, il en faut au moins %3) : "
                                       "un nouveau est tiré")
                            .arg(m_file.path())
                            .arg(m_settings.token.size())
                            .arg(WebRemote::kMinTokenLength));
        // Emptied, the token falls into the branch below that draws and saves a new one.
        m_settings.token.clear();
    }
    m_web.setAllowedHostNames(m_settings.webHostNames);
    if (m_settings.token.isEmpty()) {
        m_settings.token = RemoteSettings::newToken();
        QString saveError;
        if (!m_file.save(m_settings, &saveError)) {
            if (!m_tokenShownOnScreen) {
                // Nobody could ever learn it: no page is served with it.
                m_settings.token.clear();
                m_web.stop();
                m_webState = State::Refused;
                problems.append(QStringLiteral("la télécommande web reste arrêtée : son jeton d'appairage ne peut être "
                                               "écrit dans %1 (%2), et personne ne pourrait l'apprendre")
                                    .arg(m_file.path(), saveError));
                return problems;
            }
            // The token can still be read on screen, so the remote starts with it for this
            // session.
            problems.append(QStringLiteral("Jeton d'appairage non enregistré (%1) : il change au prochain démarrage")
                                .arg(saveError));
        }
    } else if (m_file.tokenExposed() && m_file.holdsToken(m_settings.token)) {
        // The token in use is the one kept in a file whose rights expose it, so it is not served.
        // Returning the notice alone loses nothing: problems is filled earlier only for a short
        // token, which takes the branch above.
        m_web.stop();
        m_webState = State::Refused;
        return {m_file.rightsNotice()};
    }
    const QHostAddress address(m_settings.webAddress);
    if (!AddressWatcher::isHere(address)) {
        m_web.stop();
        // Said only on entering Waiting; later attempts that still find no address stay silent.
        if (m_webState != State::Waiting)
            problems.append(QStringLiteral("télécommande web : l'adresse %1 n'est pas (encore) sur cette machine ; "
                                           "elle sera écoutée dès qu'elle apparaît")
                                .arg(m_settings.webAddress));
        m_webState = State::Waiting;
        return problems;
    }
    // When address and port are unchanged the server is not restarted, so applying other settings
    // does not disturb connected pages.
    const bool same = m_web.isRunning() && m_web.address() == address && m_web.port() == m_settings.webPort;
    QString error;
    if (same) {
        // A new token cuts every page; the same one leaves them.
        if (m_webToken != m_settings.token)
            m_web.setToken(m_settings.token);
        m_webToken = m_settings.token;
        m_webState = State::Running;
    } else if (m_web.start(address, m_settings.webPort, m_settings.token, &error)) {
        m_webToken = m_settings.token;
        m_webState = State::Running;
    } else {
        m_webState = State::Refused;
        problems.append(error);
    }
    return problems;
}

QStringList RemoteService::startOsc()
{
    if (!m_settings.oscOn) {
        m_osc.stop();
        m_oscRunningAddress.clear();
        m_oscState = State::Off;
        return {};
    }
    QStringList problems;
    QStringList bad;
    m_oscAllowed = m_settings.allowedHostAddresses(&bad);
    for (const QString &word : std::as_const(bad))
        problems.append(QStringLiteral("OSC : « %1 » n'est pas l'adresse d'un hôte, ignoré dans la liste des hôtes autorisés")
                            .arg(word));
    // Both lists are set before the socket may open, so a new server never runs with the former
    // ones. A server already running on the same address and port takes them without a restart.
    m_osc.setAllowedHosts(m_oscAllowed);
    m_osc.setTargets(m_settings.oscTargets);
    const QHostAddress address(m_settings.oscAddress);
    if (!AddressWatcher::isHere(address)) {
        m_osc.stop();
        m_oscRunningAddress.clear();
        if (m_oscState != State::Waiting)
            problems.append(QStringLiteral("OSC : l'adresse %1 n'est pas (encore) sur cette machine ; "
                                           "elle sera écoutée dès qu'elle apparaît")
                                .arg(m_settings.oscAddress));
        m_oscState = State::Waiting;
        return problems;
    }
    // OscServer tells its port but not its address, so the address it was started on is remembered
    // here.
    const bool same = m_osc.isRunning() && m_oscRunningAddress == address && m_osc.port() == m_settings.oscPort;
    QString error;
    if (same) {
        m_oscState = State::Running;
    } else {
        // The old socket is closed first. If the start then fails, the remembered address stays
        // empty and the next attempt starts afresh.
        m_osc.stop();
        m_oscRunningAddress.clear();
        if (m_osc.start(address, m_settings.oscPort, &error)) {
            m_oscRunningAddress = address;
            m_oscState = State::Running;
        } else {
            m_oscState = State::Refused;
            problems.append(error);
        }
    }
    return problems;
}

void RemoteService::followAddresses()
{
    // A part waiting for its address starts when it appears; a part on an
    // address that went stops, and waits for it again.
    const State webBefore = m_webState;
    // The states on entry decide who is tried again below: a part stopped during this call was
    // Running, so it waits for the next signal.
    const State oscBefore = m_oscState;
    if (m_webState == State::Running && !AddressWatcher::isHere(m_web.address())) {
        m_web.stop();
        m_webState = State::Waiting;
        emit notice(QStringLiteral("l'adresse %1 a disparu : la télécommande web n'écoute plus, elle reprendra dès "
                                   "que l'adresse revient")
                        .arg(m_settings.webAddress));
    }
    // The test uses the address the server was started on, not the text in the settings.
    if (m_oscState == State::Running && !AddressWatcher::isHere(m_oscRunningAddress)) {
        m_osc.stop();
        m_oscRunningAddress.clear();
        m_oscState = State::Waiting;
        emit notice(QStringLiteral("l'adresse %1 a disparu : OSC n'écoute plus, il reprendra dès que l'adresse revient")
                        .arg(m_settings.oscAddress));
    }
    if (webBefore == State::Waiting) {
        // While the address is still missing this returns no problem, so repeated signals do not
        // repeat the notice.
        for (const QString &problem : startWeb())
            emit notice(problem);
        if (m_webState == State::Running)
            emit notice(QStringLiteral("l'adresse %1 est apparue : télécommande web à l'écoute sur %2")
                            .arg(m_settings.webAddress, webUrl(m_web.address(), m_web.port())));
    }
    if (oscBefore == State::Waiting) {
        for (const QString &problem : startOsc())
            emit notice(problem);
        if (m_oscState == State::Running)
            emit notice(QStringLiteral("l'adresse %1 est apparue : OSC à l'écoute sur le port UDP %2")
                            .arg(m_settings.oscAddress)
                            .arg(m_osc.port()));
    }
    // startWeb() and startOsc() were called directly, without startParts(), so polling is brought
    // up to date here.
    m_addresses.setPolling(m_webState == State::Waiting || m_oscState == State::Waiting);
    if (webBefore != m_webState || oscBefore != m_oscState)
        emit changed();
}

void RemoteService::stop()
{
    m_web.stop();
    m_osc.stop();
    m_oscRunningAddress.clear();
    // A part that was on becomes Refused rather than Waiting: followAddresses() acts only on
    // Running and Waiting, so a late signal cannot start it again. Only load() or apply() can.
    m_webState = m_webState == State::Off ? State::Off : State::Refused;
    m_oscState = m_oscState == State::Off ? State::Off : State::Refused;
    m_addresses.setPolling(false);
}

} // namespace jdl
