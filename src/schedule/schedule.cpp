#include "schedule/schedule.h"

#include <libnova/julian_day.h>
#include <libnova/solar.h>

#include <algorithm>
#include <ctime>

namespace jdl {

namespace {

// The longest an entry may run, and so how far back a showing that still
// runs may have started: past midnight and the sun's offsets, two days.
constexpr int kDaysBack = 2;
constexpr int kDaysAhead = 366;

double julianDayOf(const QDateTime &instant)
{
    // Whole seconds are enough for times given to the minute.
    time_t seconds = time_t(instant.toSecsSinceEpoch());
    return ln_get_julian_from_timet(&seconds);
}

QDateTime instantOfJulianDay(double jd)
{
    time_t seconds = 0;
    ln_get_timet_from_julian(jd, &seconds);
    return QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC);
}

} // namespace

QDateTime instantOfLocalTime(const QDate &date, const QTime &time, const QTimeZone &zone)
{
    // The local time read as if it were UTC; the zone's offsets a day
    // before and after cover every offset it may have then.
    const qint64 naive = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
    std::vector<qint64> offsets;
    for (qint64 around : {naive - 86400, naive + 86400}) {
        const int offset = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(around, Qt::UTC));
        if (std::find(offsets.begin(), offsets.end(), offset) == offsets.end())
            offsets.push_back(offset);
    }
    std::optional<qint64> first;
    for (qint64 offset : offsets) {
        const qint64 candidate = naive - offset;
        if (zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(candidate, Qt::UTC)) == offset
            && (!first || candidate < *first))
            first = candidate;
    }
    if (first)
        return QDateTime::fromSecsSinceEpoch(*first, Qt::UTC);
    // In a gap: the clock resumes at the transition, which lies between the
    // instants the two offsets give.
    qint64 low = naive - *std::max_element(offsets.begin(), offsets.end());
    const QTimeZone::OffsetData next
        = zone.nextTransition(QDateTime::fromSecsSinceEpoch(low - 1, Qt::UTC));
    if (next.atUtc.isValid())
        return next.atUtc.toUTC();
    return QDateTime::fromSecsSinceEpoch(low, Qt::UTC);
}

SunTimes sunTimesOn(const QDate &localDate, const Place &place, const QTimeZone &zone)
{
    const QDateTime dayStart = instantOfLocalTime(localDate, QTime(0, 0), zone);
    const QDateTime dayEnd = instantOfLocalTime(localDate.addDays(1), QTime(0, 0), zone);
    ln_lnlat_posn observer{place.longitude, place.latitude};
    ln_rst_time rst{};
    SunTimes times;
    // libnova gives the next rise and set after the instant: those of the
    // local day when they fall in it.
    if (ln_get_solar_rst(julianDayOf(dayStart), &observer, &rst) != 0)
        return times;
    const QDateTime rise = instantOfJulianDay(rst.rise);
    const QDateTime set = instantOfJulianDay(rst.set);
    if (rise >= dayStart && rise < dayEnd)
        times.rise = rise;
    if (set >= dayStart && set < dayEnd)
        times.set = set;
    return times;
}

ScheduleDecider::ScheduleDecider(Schedule schedule, std::function<bool(const QString &)> playlistExists)
    : m_schedule(std::move(schedule)), m_playlistExists(std::move(playlistExists))
{
}

QDateTime ScheduleDecider::resolve(const DayTime &time, const QDate &date) const
{
    if (time.anchor == DayTime::Anchor::Clock)
        return instantOfLocalTime(date, time.clock, m_schedule.zone);
    auto found = m_sun.find(date);
    if (found == m_sun.end())
        found = m_sun.emplace(date, sunTimesOn(date, m_schedule.place, m_schedule.zone)).first;
    const std::optional<QDateTime> &sun
        = time.anchor == DayTime::Anchor::Sunset ? found->second.set : found->second.rise;
    if (!sun)
        return {};
    return sun->addSecs(qint64(time.offsetMinutes) * 60);
}

std::optional<Occurrence> ScheduleDecider::occurrence(int entry, const QDate &date) const
{
    const ScheduleEntry &e = m_schedule.entries.at(entry);
    if (!(e.days & dayBit(Qt::DayOfWeek(date.dayOfWeek()))))
        return std::nullopt;
    if ((e.firstDate && date < *e.firstDate) || (e.lastDate && date > *e.lastDate))
        return std::nullopt;
    // The sun's offsets stay within half a day, so that a showing never
    // lasts longer than the decisions look back.
    for (const DayTime *t : {&e.start, &e.end})
        if (t->anchor != DayTime::Anchor::Clock && qAbs(t->offsetMinutes) > 12 * 60)
            return std::nullopt;
    const QDateTime start = resolve(e.start, date);
    QDateTime end = resolve(e.end, date);
    if (!start.isValid() || !end.isValid())
        return std::nullopt;
    // Past midnight: two clock times by the clock (an end in the hour the
    // clock skips is no earlier than its start), the sun's by the instant.
    const bool clocks = e.start.anchor == DayTime::Anchor::Clock && e.end.anchor == DayTime::Anchor::Clock;
    if (clocks ? e.end.clock <= e.start.clock : end <= start)
        end = resolve(e.end, date.addDays(1));
    if (!end.isValid() || end <= start)
        return std::nullopt;
    return Occurrence{entry, date, start, end};
}

Decision ScheduleDecider::whatPlaysAt(const QDateTime &instant) const
{
    Decision decision;
    decision.outside = m_schedule.outside;
    const QDate today = instant.toTimeZone(m_schedule.zone).date();
    std::vector<Occurrence> running;
    for (int entry = 0; entry < m_schedule.entries.size(); ++entry) {
        for (int back = kDaysBack; back >= 0; --back) {
            const std::optional<Occurrence> o = occurrence(entry, today.addDays(-back));
            if (o && o->start <= instant && instant < o->end) {
                running.push_back(*o);
                break;
            }
        }
    }
    if (running.empty())
        return decision;
    decision.playing = running.front();
    decision.overlapped.assign(running.begin() + 1, running.end());
    const ScheduleEntry &e = m_schedule.entries.at(running.front().entry);
    decision.playlist = e.playlist;
    decision.playlistMissing = playlistMissing(running.front().entry);
    decision.atEnd = e.atEnd;
    decision.whenLate = e.whenLate;
    return decision;
}

bool ScheduleDecider::playlistMissing(int entry) const
{
    return m_playlistExists && !m_playlistExists(m_schedule.entries.at(entry).playlist);
}

std::optional<Change> ScheduleDecider::nextChange(const QDateTime &instant) const
{
    const QDate today = instant.toTimeZone(m_schedule.zone).date();
    std::optional<Change> best;
    auto consider = [&](const QDateTime &at, Change::Kind kind, const Occurrence &o) {
        if (at > instant && (!best || at < best->at))
            best = Change{at, kind, o, m_schedule.entries.at(o.entry).atEnd};
    };
    for (int day = -kDaysBack; day <= kDaysAhead; ++day) {
        const QDate date = today.addDays(day);
        // Showings of later dates start later than this one could end.
        if (best && instantOfLocalTime(date.addDays(-kDaysBack), QTime(0, 0), m_schedule.zone) > best->at)
            break;
        for (int entry = 0; entry < m_schedule.entries.size(); ++entry) {
            if (const std::optional<Occurrence> o = occurrence(entry, date)) {
                consider(o->start, Change::Kind::Starts, *o);
                consider(o->end, Change::Kind::Ends, *o);
            }
        }
    }
    return best;
}

std::vector<Occurrence> ScheduleDecider::occurrencesBetween(const QDateTime &from, const QDateTime &to) const
{
    std::vector<Occurrence> found;
    const QDate first = from.toTimeZone(m_schedule.zone).date().addDays(-kDaysBack);
    const QDate last = to.toTimeZone(m_schedule.zone).date();
    for (QDate date = first; date <= last; date = date.addDays(1)) {
        for (int entry = 0; entry < m_schedule.entries.size(); ++entry) {
            const std::optional<Occurrence> o = occurrence(entry, date);
            if (o && o->start < to && o->end > from)
                found.push_back(*o);
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Occurrence &a, const Occurrence &b) { return a.start < b.start; });
    return found;
}

ScheduleRunner::ScheduleRunner(const ScheduleDecider &decider, int lateAfterSeconds)
    : m_decider(decider), m_lateAfterSeconds(lateAfterSeconds)
{
}

ScheduleRunner::Event ScheduleRunner::eventFor(Event::Kind kind, const Occurrence &occurrence) const
{
    const ScheduleEntry &e = m_decider.schedule().entries.at(occurrence.entry);
    return Event{kind, occurrence, e.playlist, m_decider.playlistMissing(occurrence.entry), e.atEnd, e.whenLate};
}

std::vector<ScheduleRunner::Event> ScheduleRunner::tick(const QDateTime &now)
{
    std::vector<Event> events;
    const Decision decision = m_decider.whatPlaysAt(now);

    // Showings the clock jumped over whole, since the last reading.
    if (m_lastTick.isValid() && now > m_lastTick) {
        for (const Occurrence &o : m_decider.occurrencesBetween(m_lastTick, now)) {
            if (o.end <= now && !m_started.count({o.entry, o.date})) {
                m_started.insert({o.entry, o.date});
                events.push_back(eventFor(Event::Kind::Missed, o));
            }
        }
    }

    if (m_running) {
        // A showing that started runs to its end, even when the clock is
        // stepped back before its start; one listed before it that has not
        // run yet takes over.
        const bool ended = now >= m_running->end;
        const bool overtaken = decision.playing && !(*decision.playing == *m_running)
                               && decision.playing->entry < m_running->entry
                               && !m_started.count({decision.playing->entry, decision.playing->date});
        if (ended || overtaken) {
            Event stop = eventFor(Event::Kind::Stop, *m_running);
            if (overtaken && !ended)
                stop.atEnd = ScheduleEntry::AtEnd::Cut;
            events.push_back(stop);
            m_running.reset();
        }
    }

    if (!m_running && decision.playing
        && !m_started.count({decision.playing->entry, decision.playing->date})) {
        const Occurrence &o = *decision.playing;
        m_started.insert({o.entry, o.date});
        m_running = o;
        const bool late = o.start.secsTo(now) >= m_lateAfterSeconds;
        events.push_back(eventFor(late ? Event::Kind::LateStart : Event::Kind::Start, o));
    }

    // What started more than a few days before the clock's reading is
    // forgotten: no showing reaches that far.
    const QDate forgetBefore = now.toTimeZone(m_decider.schedule().zone).date().addDays(-7);
    for (auto it = m_started.begin(); it != m_started.end();)
        it = it->second < forgetBefore ? m_started.erase(it) : std::next(it);

    m_lastTick = now;
    return events;
}

} // namespace jdl
