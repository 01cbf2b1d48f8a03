#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace jdl {

// A place on Earth for the sun's times: degrees, north and east positive.
struct Place
{
    double latitude = 48.8566;   // Paris
    double longitude = 2.3522;
};

// The sun's rise and set on a local date at a place, as UTC instants, from
// libnova. Either is missing on a day the sun does not rise or set there.
struct SunTimes
{
    std::optional<QDateTime> rise;
    std::optional<QDateTime> set;
};
SunTimes sunTimesOn(const QDate &localDate, const Place &place, const QTimeZone &zone);

// The UTC instant at which a local date and time happen in zone. A time the
// clock skips (the night it goes forward) happens when the clock resumes,
// at the end of the gap; a time the clock shows twice (the night it goes
// back) happens at its first showing only.
QDateTime instantOfLocalTime(const QDate &date, const QTime &time, const QTimeZone &zone);

// When in the day an entry starts or ends: a clock time, or the sun's rise
// or set moved by a number of minutes ("coucher du soleil + 15 min").
struct DayTime
{
    enum class Anchor { Clock, Sunrise, Sunset };
    Anchor anchor = Anchor::Clock;
    QTime clock;        // with Anchor::Clock
    int offsetMinutes = 0;   // with the sun: after (positive) or before it, 12 h at most

    static DayTime at(int hour, int minute) { return {Anchor::Clock, QTime(hour, minute), 0}; }
    static DayTime sunset(int offsetMinutes = 0) { return {Anchor::Sunset, QTime(), offsetMinutes}; }
    static DayTime sunrise(int offsetMinutes = 0) { return {Anchor::Sunrise, QTime(), offsetMinutes}; }
};

// Days of the week as bits, Monday first (Qt::Monday is bit 0).
constexpr unsigned kEveryDay = 0x7f;
constexpr unsigned dayBit(Qt::DayOfWeek day) { return 1u << (int(day) - 1); }

struct ScheduleEntry
{
    // What the end does to the show running then.
    enum class AtEnd { LetFinish, Cut };
    // Started late (a reboot, a clock stepped forward): where the playlist
    // starts.
    enum class WhenLate { Resume, FromStart };

    QString name;
    unsigned days = kEveryDay;     // of the start
    std::optional<QDate> firstDate;   // of the start, inclusive
    std::optional<QDate> lastDate;
    DayTime start;
    DayTime end;                   // at or before the start: on the next day
    QString playlist;              // the playlist's name
    AtEnd atEnd = AtEnd::LetFinish;
    WhenLate whenLate = WhenLate::Resume;
};

// One showing of an entry: the entry and the local date it starts on.
struct Occurrence
{
    int entry = -1;
    QDate date;
    QDateTime start;   // UTC
    QDateTime end;     // UTC, after start

    bool operator==(const Occurrence &o) const { return entry == o.entry && date == o.date; }
};

// What the console shows when no entry runs.
struct OutsideEntries
{
    enum class Kind { Dark, Animation };
    Kind kind = Kind::Dark;
    QString animation;   // with Kind::Animation
};

struct Schedule
{
    QList<ScheduleEntry> entries;   // the first listed wins an overlap
    Place place;
    QTimeZone zone = QTimeZone("Europe/Paris");
    OutsideEntries outside;
};

// What plays at an instant.
struct Decision
{
    std::optional<Occurrence> playing;   // none: outside applies
    QString playlist;
    bool playlistMissing = false;        // the playlist named is not there
    ScheduleEntry::AtEnd atEnd = ScheduleEntry::AtEnd::LetFinish;
    ScheduleEntry::WhenLate whenLate = ScheduleEntry::WhenLate::Resume;
    std::vector<Occurrence> overlapped;  // also running then, but listed after
    OutsideEntries outside;
};

// The next instant an entry starts or ends.
struct Change
{
    enum class Kind { Starts, Ends };
    QDateTime at;    // UTC
    Kind kind = Kind::Starts;
    Occurrence occurrence;
    ScheduleEntry::AtEnd atEnd = ScheduleEntry::AtEnd::LetFinish;   // with Ends
};

// The schedule's decisions for any instant, without a clock of its own.
class ScheduleDecider
{
public:
    explicit ScheduleDecider(Schedule schedule,
                             std::function<bool(const QString &)> playlistExists = {});

    const Schedule &schedule() const { return m_schedule; }

    // The showing of entry that starts on local date, if the entry runs
    // that day (its days, its dates, the sun rising and setting).
    std::optional<Occurrence> occurrence(int entry, const QDate &date) const;

    Decision whatPlaysAt(const QDateTime &instant) const;

    // Whether the playlist entry names is not there (as the caller's check
    // says; never without one).
    bool playlistMissing(int entry) const;

    // The first start or end strictly after instant, within a year and a day.
    std::optional<Change> nextChange(const QDateTime &instant) const;

    // Every showing that runs at some time in [from, to), by start.
    std::vector<Occurrence> occurrencesBetween(const QDateTime &from, const QDateTime &to) const;

private:
    QDateTime resolve(const DayTime &time, const QDate &date) const;

    Schedule m_schedule;
    std::function<bool(const QString &)> m_playlistExists;
    mutable std::map<QDate, SunTimes> m_sun;
};

// Follows a clock that is read now and then and may be stepped back or
// forward, and says when to start and stop: a showing starts once (by entry
// and local date), however the clock moves, and one the clock jumped into
// starts at once, late.
class ScheduleRunner
{
public:
    struct Event
    {
        enum class Kind {
            Start,     // from its start
            LateStart, // after its start: see whenLate
            Stop,      // its end, or a showing listed before it began
            Missed     // ended unstarted: the clock jumped over all of it,
                       // or an entry listed before it covered all of it
        };
        Kind kind;
        Occurrence occurrence;
        QString playlist;
        bool playlistMissing = false;
        ScheduleEntry::AtEnd atEnd = ScheduleEntry::AtEnd::LetFinish;
        ScheduleEntry::WhenLate whenLate = ScheduleEntry::WhenLate::Resume;
    };

    // A start less than lateAfter after the showing's start is on time.
    explicit ScheduleRunner(const ScheduleDecider &decider, int lateAfterSeconds = 5);

    // The clock now reads now (UTC): what to start and stop.
    std::vector<Event> tick(const QDateTime &now);

    const std::optional<Occurrence> &running() const { return m_running; }

private:
    Event eventFor(Event::Kind kind, const Occurrence &occurrence) const;

    const ScheduleDecider &m_decider;
    int m_lateAfterSeconds;
    std::optional<Occurrence> m_running;
    std::set<std::pair<int, QDate>> m_started;
    QDateTime m_lastTick;
};

} // namespace jdl
