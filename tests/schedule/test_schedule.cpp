// The schedule's decisions against a clock the tests set: which entry plays,
// when the next change comes, and a runner that follows a clock stepped back
// and forward, across both nights the clock changes in Europe/Paris.

#include "schedule/places.h"
#include "schedule/schedule.h"

#include <libnova/julian_day.h>
#include <libnova/solar.h>

#include <QtTest>

using namespace jdl;

namespace {

// Schedules built by scheduleOf set no zone of their own, so the Paris instants the tests expect
// also hold the default zone of Schedule to this one.
const QTimeZone kParis("Europe/Paris");

// A local time in Paris (one the clock shows once) as a UTC instant.
QDateTime paris(int y, int m, int d, int h, int mi, int s = 0)
{
    // Returning UTC lets the callers step with addSecs in elapsed seconds: paris(2027, 1, 4, 20,
    // 0) is 19:00 UTC. Around a clock change the tests write utc() instead, since a local time may
    // there be skipped or shown twice.
    return QDateTime(QDate(y, m, d), QTime(h, mi, s), kParis).toUTC();
}

QDateTime utc(int y, int m, int d, int h, int mi)
{
    return QDateTime(QDate(y, m, d), QTime(h, mi), Qt::UTC);
}

// The fields not set here (atEnd, whenLate, firstDate, lastDate) keep the defaults of
// ScheduleEntry; a test that depends on another value sets it on the result.
ScheduleEntry entry(const QString &name, DayTime start, DayTime end, unsigned days = kEveryDay,
                    const QString &playlist = QString())
{
    ScheduleEntry e;
    e.name = name;
    e.start = start;
    e.end = end;
    e.days = days;
    // Without a playlist the entry's own name stands in, so an entry with an empty playlist cannot
    // be made through this helper by leaving the argument out.
    e.playlist = playlist.isEmpty() ? name : playlist;
    return e;
}

// The order of the list matters twice: it is the priority when entries overlap, and the position
// is the index that Occurrence::entry gives back.
Schedule scheduleOf(QList<ScheduleEntry> entries)
{
    Schedule s;
    s.entries = std::move(entries);
    return s;
}

// One runner event, compactly: "Start A 2027-01-04 19:00" (local time of
// the tick that made it).
QString describe(const ScheduleRunner::Event &e, const ScheduleDecider &d, const QDateTime &tick)
{
    // Indexed by the integer value of the event's kind, so these words must follow the order of
    // the enumerators; a kind inserted there without a word here shifts the labels or reads past
    // the end.
    static const char *kinds[] = {"Start", "LateStart", "Stop", "Missed"};
    // The occurrence holds only an index, so d must be the decider the runner was made from. The
    // time printed is that of the reading, not the planned start: a 20:00 entry noticed at 20:03
    // reads 20:03.
    return QStringLiteral("%1 %2 %3")
        .arg(QLatin1String(kinds[int(e.kind)]), d.schedule().entries.at(e.occurrence.entry).name,
             tick.toTimeZone(kParis).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

// Feeds the runner every step seconds from from to to; the events it gave.
QStringList runClock(ScheduleRunner &runner, const ScheduleDecider &d, const QDateTime &from,
                     const QDateTime &to, int step)
{
    QStringList events;
    // Both ends are read when the step divides the span. An event is only as precise as the step,
    // so the callers start on a whole minute and use steps that divide 60, which puts a reading
    // exactly on each planned minute.
    for (QDateTime t = from; t <= to; t = t.addSecs(step))
        for (const ScheduleRunner::Event &e : runner.tick(t))
            events << describe(e, d, t);
    return events;
}

// The sun's set on a local date as libnova gives it, asked directly.
QDateTime libnovaSunset(const QDate &date, const Place &place)
{
    // The day asked about begins at local midnight, not at midnight UTC: for 2027-12-21 in Paris
    // that is 23:00 UTC on the 20th.
    time_t midnight = time_t(QDateTime(date, QTime(0, 0), kParis).toSecsSinceEpoch());
    // libnova's struct takes the longitude first, while Place is filled latitude first; swapping
    // the two compiles without a word and moves the observer.
    ln_lnlat_posn observer{place.longitude, place.latitude};
    ln_rst_time rst{};
    // A non-zero result means the sun has no rise and set that day. The null time returned then
    // differs from any real sunset, so the comparison fails instead of passing by chance.
    if (ln_get_solar_rst(ln_get_julian_from_timet(&midnight), &observer, &rst) != 0)
        return {};
    // time_t keeps whole seconds, and sunsetInParis compares exactly, so sunTimesOn has to bring
    // the Julian date down to seconds in the same way.
    time_t set = 0;
    ln_get_timet_from_julian(rst.set, &set);
    return QDateTime::fromSecsSinceEpoch(qint64(set), Qt::UTC);
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data fills a
// table, and the slot with the same name without that ending runs once for each row. The class has
// no fields, so nothing carries over from one test to the next.
class TestSchedule : public QObject
{
    Q_OBJECT

private slots:
    void localTimesAcrossClockChanges_data();
    void localTimesAcrossClockChanges();
    void sunsetInParis_data();
    void sunsetInParis();
    void noSunsetMeansNoShowing();
    void prefectures();
    void aWeekOfEvenings();
    void clockChangeNights_data();
    void clockChangeNights();
    void entryPastMidnight();
    void overlapFirstListedWins();
    void datesAndMissingPlaylist();
    void nextChange_data();
    void nextChange();
    void rebootMidEntry_data();
    void rebootMidEntry();
    void steppedClock_data();
    void steppedClock();
};

// Expected values are written in UTC, so they do not pass through the conversion under test.
// Winter is one hour ahead of UTC and summer two, hence 19:00 and 18:00 for the same 20:00.
void TestSchedule::localTimesAcrossClockChanges_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QDateTime>("expected");
    QTest::newRow("winter") << QDate(2027, 1, 4) << QTime(20, 0) << utc(2027, 1, 4, 19, 0);
    QTest::newRow("summer") << QDate(2027, 7, 1) << QTime(20, 0) << utc(2027, 7, 1, 18, 0);
    // 02:30 does not exist on 2027-03-28: the clock resumes at 03:00 CEST.
    QTest::newRow("skipped hour") << QDate(2027, 3, 28) << QTime(2, 30) << utc(2027, 3, 28, 1, 0);
    // The whole gap collapses onto its end: 02:00, 02:30 and 03:00 all give 01:00 UTC. A time in
    // the gap is not pushed on by an hour, which would make 02:30 into 03:30.
    QTest::newRow("skipped hour start") << QDate(2027, 3, 28) << QTime(2, 0) << utc(2027, 3, 28, 1, 0);
    QTest::newRow("after skipped hour") << QDate(2027, 3, 28) << QTime(3, 0) << utc(2027, 3, 28, 1, 0);
    // 02:30 happens twice on 2027-10-31: the first, still CEST.
    QTest::newRow("repeated hour") << QDate(2027, 10, 31) << QTime(2, 30) << utc(2027, 10, 31, 0, 30);
    // Only half an hour after 02:30 on the clock face, but 90 minutes after the first 02:30 in
    // elapsed time: 00:30 UTC against 02:00 UTC.
    QTest::newRow("after repeated hour") << QDate(2027, 10, 31) << QTime(3, 0) << utc(2027, 10, 31, 2, 0);
}

void TestSchedule::localTimesAcrossClockChanges()
{
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(QDateTime, expected);
    QCOMPARE(instantOfLocalTime(date, time, kParis), expected);
}

// The times are wall clock readings rounded to the minute, which is why the test allows a margin
// around them.
void TestSchedule::sunsetInParis_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("aboutLocal");
    QTest::newRow("shortest day") << QDate(2027, 12, 21) << QTime(16, 54);
    QTest::newRow("longest day") << QDate(2027, 6, 21) << QTime(21, 58);
}

void TestSchedule::sunsetInParis()
{
    QFETCH(QDate, date);
    QFETCH(QTime, aboutLocal);
    // Default coordinates are used on purpose: the expected sunsets hold only if a Place left as
    // it is lies in Paris. Inside this test the name hides the paris() helper.
    const Place paris;
    const SunTimes sun = sunTimesOn(date, paris, kParis);
    QVERIFY(sun.set && sun.rise);
    // Exact to the second, against the library itself. The looser check against the table below
    // also covers mistakes both calculations could share, such as a wrong sign on the longitude.
    QCOMPARE(*sun.set, libnovaSunset(date, paris));
    const QDateTime local = sun.set->toTimeZone(kParis);
    QCOMPARE(local.date(), date);
    // The difference can have either sign; up to 180 seconds early or late is accepted.
    QVERIFY2(qAbs(local.time().secsTo(aboutLocal)) <= 3 * 60, qPrintable(local.toString()));
    QVERIFY(*sun.rise < *sun.set);

    // An entry at "coucher du soleil + 15 min" starts then.
    const ScheduleDecider d(scheduleOf({entry("Soir", DayTime::sunset(15), DayTime::at(23, 0))}));
    const std::optional<Occurrence> o = d.occurrence(0, date);
    QVERIFY(o);
    // The offset of DayTime::sunset is in minutes, so 15 becomes 900 seconds. The schedule sets no
    // place either, so its default must agree with the default Place used above.
    QCOMPARE(o->start, sun.set->addSecs(15 * 60));
}

void TestSchedule::noSunsetMeansNoShowing()
{
    // Tromsø in December: the sun neither rises nor sets.
    Schedule s = scheduleOf({entry("Nuit polaire", DayTime::sunset(), DayTime::at(23, 0)),
                             entry("Horloge", DayTime::at(20, 0), DayTime::at(21, 0))});
    // Latitude first, then longitude. The zone changes along with the place, since the date asked
    // for is a local one.
    s.place = {69.65, 18.96};
    s.zone = QTimeZone("Europe/Oslo");
    const ScheduleDecider d(s);
    QVERIFY(!sunTimesOn(QDate(2027, 12, 21), s.place, s.zone).set);
    // An entry that leans on a missing sunset gives no occurrence at all, while the fixed 20:00
    // entry in the same schedule still shows on that date.
    QVERIFY(!d.occurrence(0, QDate(2027, 12, 21)));
    QVERIFY(d.occurrence(1, QDate(2027, 12, 21)));

    // An offset from the sun of more than half a day makes no showing.
    const ScheduleDecider far(scheduleOf({entry("Loin", DayTime::sunset(12 * 60 + 1), DayTime::at(23, 0)),
                                          entry("Près", DayTime::sunset(-12 * 60), DayTime::at(23, 0))}));
    // 721 minutes after sunset is refused and 720 minutes before it is kept, so exactly half a day
    // still counts as within the limit.
    QVERIFY(!far.occurrence(0, QDate(2027, 1, 4)));
    QVERIFY(far.occurrence(1, QDate(2027, 1, 4)));
}

void TestSchedule::prefectures()
{
    // In mainland France or Corsica, and east of one another as on a map:
    // at the equinox the sun sets in Strasbourg about 38 minutes before
    // Rennes (9.4 degrees of longitude, 4 minutes a degree).
    QSet<QString> names;
    // Both stay empty if the list has no city of that exact name, and the check after the loop
    // then fails before either is dereferenced.
    std::optional<QDateTime> strasbourg, rennes;
    for (const NamedPlace &p : regionalPrefectures()) {
        // The two ranges do not meet, so a prefecture entered with latitude and longitude swapped
        // fails here: 48 is no valid longitude in this box.
        QVERIFY2(p.place.latitude > 41 && p.place.latitude < 51.2, qPrintable(p.name));
        QVERIFY2(p.place.longitude > -5.2 && p.place.longitude < 9.6, qPrintable(p.name));
        names.insert(p.name);
        const SunTimes sun = sunTimesOn(QDate(2027, 3, 20), p.place, kParis);
        QVERIFY(sun.set);
        if (p.name == "Strasbourg")
            strasbourg = sun.set;
        if (p.name == "Rennes")
            rennes = sun.set;
    }
    // The set drops repeated names, so its size equals that of the list only when each prefecture
    // is named once.
    QCOMPARE(names.size(), qsizetype(regionalPrefectures().size()));
    QVERIFY(strasbourg && rennes);
    // Accepts 35 to 41 minutes. The sign counts: were Rennes to see the sunset first, secsTo would
    // be negative and the difference far beyond three minutes.
    QVERIFY(qAbs(strasbourg->secsTo(*rennes) - 38 * 60) <= 3 * 60);
}

void TestSchedule::aWeekOfEvenings()
{
    // Monday 2027-01-04 (after Sunday's showing) to Sunday 2027-01-10, the
    // clock read every 30 s.
    const unsigned weekdays = kEveryDay & ~(dayBit(Qt::Saturday) | dayBit(Qt::Sunday));
    // Runs past midnight and belongs to the day it starts on, so Sunday's showing ends on Monday
    // at 01:00 although Monday's bit is not set.
    ScheduleEntry weekend = entry("Week-end", DayTime::at(20, 0), DayTime::at(1, 0),
                                  dayBit(Qt::Saturday) | dayBit(Qt::Sunday));
    // describe() does not print how an entry ends, so a showing that is cut gives the same Stop
    // line at its planned end as the others.
    weekend.atEnd = ScheduleEntry::AtEnd::Cut;
    const ScheduleDecider d(scheduleOf({entry("Soirée", DayTime::at(19, 0), DayTime::at(22, 0), weekdays),
                                        weekend,
                                        entry("Marché", DayTime::at(21, 30), DayTime::at(23, 0),
                                              dayBit(Qt::Wednesday))}));
    ScheduleRunner runner(d);
    // The first reading falls exactly on the end of Sunday's showing; no event is expected from
    // it, because the end is not part of the showing. The range goes on to the next Monday so that
    // the last weekend Stop is seen.
    const QStringList events = runClock(runner, d, paris(2027, 1, 4, 1, 0), paris(2027, 1, 11, 12, 0), 30);
    QStringList expected;
    for (int day = 4; day <= 8; ++day) {
        // Padded to two digits, 4 gives "2027-01-04 ", with the blank that separates date and time
        // in describe().
        const QString date = QStringLiteral("2027-01-%1 ").arg(day, 2, 10, QLatin1Char('0'));
        expected << "Start Soirée " + date + "19:00" << "Stop Soirée " + date + "22:00";
        // Wednesday: the market waits for the evening listed first, then
        // starts late.
        if (day == 6)
            expected << "LateStart Marché " + date + "22:00" << "Stop Marché " + date + "23:00";
    }
    expected << "Start Week-end 2027-01-09 20:00" << "Stop Week-end 2027-01-10 01:00"
             << "Start Week-end 2027-01-10 20:00" << "Stop Week-end 2027-01-11 01:00";
    // The order within one reading is compared too: on Wednesday at 22:00 the Stop of the evening
    // must come before the LateStart of the market.
    QCOMPARE(events, expected);
}

void TestSchedule::clockChangeNights_data()
{
    QTest::addColumn<QDate>("night");
    QTest::addColumn<QDateTime>("startsAt");
    QTest::addColumn<QDateTime>("endsAt");
    // The skipped 02:30 starts at 01:00 UTC and 03:30 CEST is 01:30 UTC, so the planned hour lasts
    // 30 minutes.
    QTest::newRow("clock forward") << QDate(2027, 3, 28) << utc(2027, 3, 28, 1, 0) << utc(2027, 3, 28, 1, 30);
    // Starts at the first 02:30 (CEST, 00:30 UTC) and ends at 03:30 CET, 02:30 UTC, so the planned
    // hour lasts two.
    QTest::newRow("clock back") << QDate(2027, 10, 31) << utc(2027, 10, 31, 0, 30) << utc(2027, 10, 31, 2, 30);
}

void TestSchedule::clockChangeNights()
{
    QFETCH(QDate, night);
    QFETCH(QDateTime, startsAt);
    QFETCH(QDateTime, endsAt);
    const ScheduleDecider d(scheduleOf({entry("Nuit", DayTime::at(2, 30), DayTime::at(3, 30))}));
    const std::optional<Occurrence> o = d.occurrence(0, night);
    QVERIFY(o);
    QCOMPARE(o->start, startsAt);
    QCOMPARE(o->end, endsAt);

    // Read every 10 s from the day before to the day after: it starts once
    // on each of the three nights, on time, and stops once.
    ScheduleRunner runner(d);
    int starts = 0;
    int stops = 0;
    int lateStarts = 0;
    QList<QDate> dates;
    // Stepping in UTC gives each instant once, while the local clock jumps or repeats. In October
    // the reading at 01:30 UTC shows 02:30 a second time and must not start the entry again.
    // Midnight UTC is early enough for the first showing, which starts at 00:30 UTC at the
    // earliest.
    for (QDateTime t = QDateTime(night.addDays(-1), QTime(0, 0), Qt::UTC);
         t <= QDateTime(night.addDays(1), QTime(12, 0), Qt::UTC); t = t.addSecs(10)) {
        for (const ScheduleRunner::Event &e : runner.tick(t)) {
            if (e.kind == ScheduleRunner::Event::Kind::Start) {
                ++starts;
                dates << e.occurrence.date;
                if (e.occurrence.date == night)
                    QCOMPARE(t, startsAt);
            }
            // The comparison adds 1 or 0.
            lateStarts += e.kind == ScheduleRunner::Event::Kind::LateStart;
            stops += e.kind == ScheduleRunner::Event::Kind::Stop;
        }
    }
    // The dates come from Start events in order, so a showing repeated or attached to the wrong
    // night shows up here. The outer parentheses keep the macro from splitting the list at its
    // commas.
    QCOMPARE(dates, (QList<QDate>{night.addDays(-1), night, night.addDays(1)}));
    QCOMPARE(starts, 3);
    QCOMPARE(stops, 3);
    // A start moved to 03:00 by the skipped hour is on time, not late.
    QCOMPARE(lateStarts, 0);
}

void TestSchedule::entryPastMidnight()
{
    // Mondays only, 22:00 to 02:00: still Monday's showing at 01:00 Tuesday.
    const ScheduleDecider d(scheduleOf({entry("Nuit", DayTime::at(22, 0), DayTime::at(2, 0),
                                              dayBit(Qt::Monday))}));
    struct Case { QDateTime at; bool plays; };
    // The start belongs to the showing and the end does not: 22:00 plays and 02:00 does not.
    // Monday at 01:00 would be Sunday's showing, and Tuesday at 23:00 would be Tuesday's; neither
    // day is ticked.
    const Case cases[] = {
        {paris(2027, 1, 4, 21, 59), false}, {paris(2027, 1, 4, 22, 0), true},
        {paris(2027, 1, 5, 1, 0), true},    {paris(2027, 1, 5, 2, 0), false},
        {paris(2027, 1, 5, 23, 0), false},  {paris(2027, 1, 4, 1, 0), false},
    };
    for (const Case &c : cases) {
        const Decision decision = d.whatPlaysAt(c.at);
        QCOMPARE(bool(decision.playing), c.plays);
        if (c.plays)
            QCOMPARE(decision.playing->date, QDate(2027, 1, 4));
    }
    // An end equal to the start runs a whole day.
    const ScheduleDecider allDay(scheduleOf({entry("Jour", DayTime::at(8, 0), DayTime::at(8, 0))}));
    const std::optional<Occurrence> o = allDay.occurrence(0, QDate(2027, 1, 4));
    QVERIFY(o);
    // The end rolls over to the same time on the next day instead of giving an empty showing. No
    // clock change falls on this date, so the day has its full 86400 seconds.
    QCOMPARE(o->start.secsTo(o->end), 24 * 3600);
}

void TestSchedule::overlapFirstListedWins()
{
    Schedule s = scheduleOf({entry("Premier", DayTime::at(20, 0), DayTime::at(22, 0)),
                             entry("Second", DayTime::at(21, 0), DayTime::at(23, 0))});
    // Comes back in the decision when no entry plays, as at 23:30 below.
    s.outside = {OutsideEntries::Kind::Animation, QStringLiteral("Veilleuse")};
    const ScheduleDecider d(s);
    const Decision both = d.whatPlaysAt(paris(2027, 1, 4, 21, 30));
    QVERIFY(both.playing);
    QCOMPARE(both.playing->entry, 0);
    // The entry that loses is reported rather than dropped: overlapped holds those running at that
    // instant apart from the one playing.
    QCOMPARE(both.overlapped.size(), size_t(1));
    QCOMPARE(both.overlapped.front().entry, 1);

    // Half an hour after the first entry ended, the second is still within its own time and plays
    // alone.
    const Decision second = d.whatPlaysAt(paris(2027, 1, 4, 22, 30));
    QCOMPARE(second.playing->entry, 1);
    QVERIFY(second.overlapped.empty());

    const Decision none = d.whatPlaysAt(paris(2027, 1, 4, 23, 30));
    QVERIFY(!none.playing);
    QCOMPARE(none.outside.kind, OutsideEntries::Kind::Animation);
    QCOMPARE(none.outside.animation, QStringLiteral("Veilleuse"));

    // The runner: the second takes over when the first ends; one listed
    // after and covered whole never starts; one listed before takes over
    // at its start, cutting what runs.
    ScheduleEntry early = entry("Prioritaire", DayTime::at(22, 15), DayTime::at(22, 45));
    // Limited to Tuesday, so Monday shows the evening without it and Tuesday the same evening with
    // it.
    early.days = dayBit(Qt::Tuesday);
    const ScheduleDecider three(scheduleOf({early, s.entries[0], s.entries[1],
                                            entry("Caché", DayTime::at(20, 30), DayTime::at(21, 30))}));
    ScheduleRunner runner(three);
    // A hidden showing is reported as missed when its time is over, at 21:30, not when it was due.
    // On Tuesday, Second is cut at 22:15 and does not come back at 22:45, although its time runs
    // until 23:00: a showing that was stopped is not started again.
    QCOMPARE(runClock(runner, three, paris(2027, 1, 4, 19, 0), paris(2027, 1, 5, 23, 59), 60),
             (QStringList{"Start Premier 2027-01-04 20:00", "Missed Caché 2027-01-04 21:30",
                          "Stop Premier 2027-01-04 22:00", "LateStart Second 2027-01-04 22:00",
                          "Stop Second 2027-01-04 23:00", "Start Premier 2027-01-05 20:00",
                          "Missed Caché 2027-01-05 21:30", "Stop Premier 2027-01-05 22:00",
                          "LateStart Second 2027-01-05 22:00", "Stop Second 2027-01-05 22:15",
                          "Start Prioritaire 2027-01-05 22:15", "Stop Prioritaire 2027-01-05 22:45"}));
}

void TestSchedule::datesAndMissingPlaylist()
{
    ScheduleEntry e = entry("Festival", DayTime::at(20, 0), DayTime::at(21, 0), kEveryDay, "absente");
    // Both dates are included: of the six days tried below, only the 6th and the 7th have a
    // showing.
    e.firstDate = QDate(2027, 1, 6);
    e.lastDate = QDate(2027, 1, 7);
    ScheduleEntry other = entry("Habituelle", DayTime::at(20, 30), DayTime::at(21, 30), kEveryDay, "là");
    // The function tells the decider whether a playlist of that name exists, so no playlist file
    // is needed.
    const ScheduleDecider d(scheduleOf({e, other}), [](const QString &name) { return name == "là"; });
    for (int day = 4; day <= 9; ++day)
        QCOMPARE(bool(d.occurrence(0, QDate(2027, 1, day))), day == 6 || day == 7);

    // Both entries run at 20:45 and the first listed wins even though its playlist is missing; the
    // decision flags this and does not fall back to the other entry.
    const Decision festival = d.whatPlaysAt(paris(2027, 1, 6, 20, 45));
    QCOMPARE(festival.playlist, QStringLiteral("absente"));
    QVERIFY(festival.playlistMissing);
    // The day after Festival's last date, so the other entry, started at 20:30, plays.
    const Decision usual = d.whatPlaysAt(paris(2027, 1, 8, 20, 45));
    QCOMPARE(usual.playlist, QStringLiteral("là"));
    QVERIFY(!usual.playlistMissing);

    ScheduleRunner runner(d);
    // The event carries the playlist and the missing flag itself, so whoever handles it need not
    // ask the decider again. At 20:00 the second entry has not begun, hence a single event.
    const std::vector<ScheduleRunner::Event> started = runner.tick(paris(2027, 1, 6, 20, 0));
    QCOMPARE(started.size(), size_t(1));
    QVERIFY(started.front().playlistMissing);
    QCOMPARE(started.front().playlist, QStringLiteral("absente"));
}

// Enum values travel as int, a type the test table can hold without further declaration. The entry
// column is the index in the list built by the test.
void TestSchedule::nextChange_data()
{
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("atEnd");
    const int starts = int(Change::Kind::Starts);
    const int ends = int(Change::Kind::Ends);
    const int cut = int(ScheduleEntry::AtEnd::Cut);
    const int finish = int(ScheduleEntry::AtEnd::LetFinish);
    // Monday 2027-01-04; "Soir" 20:00-23:00 Mon and Fri (cut), "Tard"
    // 22:00-00:30 Friday (let finish).
    QTest::newRow("before monday") << paris(2027, 1, 4, 12, 0) << paris(2027, 1, 4, 20, 0) << starts << 0 << cut;
    // Asked exactly at a start, the answer is the change after it, so an endless repeat is avoided
    // when a caller asks again from the instant it was given.
    QTest::newRow("at a start") << paris(2027, 1, 4, 20, 0) << paris(2027, 1, 4, 23, 0) << ends << 0 << cut;
    // The end at 23:00 does not count as still to come, and the search passes Tuesday to Thursday
    // to reach Friday.
    QTest::newRow("over empty days") << paris(2027, 1, 4, 23, 0) << paris(2027, 1, 8, 20, 0) << starts << 0 << cut;
    // The start of the second entry is reported although the first listed still plays until 23:00:
    // changes follow the entries' times, not what is on the screen.
    QTest::newRow("overlap start") << paris(2027, 1, 8, 21, 0) << paris(2027, 1, 8, 22, 0) << starts << 1 << finish;
    // Friday's showing ends on Saturday at 00:30, so the search must also look at showings begun
    // the day before.
    QTest::newRow("past midnight") << paris(2027, 1, 8, 23, 0) << paris(2027, 1, 9, 0, 30) << ends << 1 << finish;
}

void TestSchedule::nextChange()
{
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, at);
    QFETCH(int, kind);
    QFETCH(int, entry);
    QFETCH(int, atEnd);
    // The fetched column named entry hides the helper in this function, hence the leading colons.
    ScheduleEntry soir = ::entry("Soir", DayTime::at(20, 0), DayTime::at(23, 0),
                                 dayBit(Qt::Monday) | dayBit(Qt::Friday));
    // Only this entry is set; the rows for "Tard" expect LetFinish, which therefore has to be the
    // default.
    soir.atEnd = ScheduleEntry::AtEnd::Cut;
    const ScheduleDecider d(scheduleOf({soir, ::entry("Tard", DayTime::at(22, 0), DayTime::at(0, 30),
                                                     dayBit(Qt::Friday))}));
    const std::optional<Change> change = d.nextChange(from);
    QVERIFY(change);
    QCOMPARE(change->at, at);
    QCOMPARE(int(change->kind), kind);
    QCOMPARE(change->occurrence.entry, entry);
    QCOMPARE(int(change->atEnd), atEnd);

    // Nothing to come: none.
    const ScheduleDecider empty(scheduleOf({}));
    QVERIFY(!empty.nextChange(from));
}

void TestSchedule::rebootMidEntry_data()
{
    QTest::addColumn<int>("whenLate");
    QTest::newRow("reprendre") << int(ScheduleEntry::WhenLate::Resume);
    QTest::newRow("au début") << int(ScheduleEntry::WhenLate::FromStart);
}

void TestSchedule::rebootMidEntry()
{
    QFETCH(int, whenLate);
    ScheduleEntry e = entry("Soir", DayTime::at(20, 0), DayTime::at(23, 0));
    e.whenLate = ScheduleEntry::WhenLate(whenLate);
    const ScheduleDecider d(scheduleOf({e}));
    // A console started at 21:15 starts the showing at once, late; one
    // started again a minute later (a fresh runner) does the same.
    for (int run = 0; run < 2; ++run) {
        // A new runner remembers nothing of the one before, which is what a restart amounts to.
        ScheduleRunner runner(d);
        const std::vector<ScheduleRunner::Event> events = runner.tick(paris(2027, 1, 4, 21, 15 + run));
        QCOMPARE(events.size(), size_t(1));
        // Late because the first reading already lies inside the showing. The event also passes on
        // the entry's whenLate, for the caller to choose where to begin.
        QCOMPARE(events.front().kind, ScheduleRunner::Event::Kind::LateStart);
        QCOMPARE(int(events.front().whenLate), whenLate);
        QCOMPARE(events.front().occurrence.date, QDate(2027, 1, 4));
        // The showing already started is not announced again on a later reading.
        QVERIFY(runner.tick(paris(2027, 1, 4, 21, 30)).empty());
    }
}

void TestSchedule::steppedClock_data()
{
    // Readings of the clock, local times on Monday 2027-01-04 (a day number
    // first when another), and the events; the entry runs 20:00 to 21:00.
    QTest::addColumn<QStringList>("readings");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("steady")
        << QStringList{"19:59", "20:00", "20:30", "21:00", "21:01"}
        << QStringList{"Start Soir 2027-01-04 20:00", "Stop Soir 2027-01-04 21:00"};
    // The start lies between two readings, so it is noticed three minutes late and not reported as
    // on time.
    QTest::newRow("forward minutes over the start")
        << QStringList{"19:58", "20:03", "21:00"}
        << QStringList{"LateStart Soir 2027-01-04 20:03", "Stop Soir 2027-01-04 21:00"};
    // No reading fell inside the showing, so it is missed, and reported once: the reading at 23:00
    // adds nothing.
    QTest::newRow("forward hours over all of it")
        << QStringList{"19:00", "22:00", "23:00"} << QStringList{"Missed Soir 2027-01-04 22:00"};
    QTest::newRow("forward hours into it")
        << QStringList{"17:00", "20:30", "21:00"}
        << QStringList{"LateStart Soir 2027-01-04 20:30", "Stop Soir 2027-01-04 21:00"};
    // Going back to 19:55 puts the clock before the start, yet the showing is not stopped, and
    // passing 20:00 again does not start it twice.
    QTest::newRow("back minutes while it runs")
        << QStringList{"20:00", "20:30", "19:55", "20:00", "20:40", "21:00"}
        << QStringList{"Start Soir 2027-01-04 20:00", "Stop Soir 2027-01-04 21:00"};
    // The showing of that date has already been given, so the second pass from 20:00 to 21:00
    // stays silent.
    QTest::newRow("back hours after it ended")
        << QStringList{"20:00", "21:00", "19:00", "20:00", "20:30", "21:00", "21:30"}
        << QStringList{"Start Soir 2027-01-04 20:00", "Stop Soir 2027-01-04 21:00"};
    // Going back before anything has started must not use up the showing: it still starts, on time
    // and once.
    QTest::newRow("back minutes before the start")
        << QStringList{"19:50", "19:59", "19:40", "19:59", "20:00", "21:00"}
        << QStringList{"Start Soir 2027-01-04 20:00", "Stop Soir 2027-01-04 21:00"};
    // One reading closes the showing of the 4th, stamped with the new time, and then opens that of
    // the 5th; the order matters, since one showing runs at a time.
    QTest::newRow("forward a day while it runs")
        << QStringList{"20:10", "5 20:30", "5 21:00"}
        << QStringList{"LateStart Soir 2027-01-04 20:10", "Stop Soir 2027-01-05 20:30",
                       "LateStart Soir 2027-01-05 20:30", "Stop Soir 2027-01-05 21:00"};
}

void TestSchedule::steppedClock()
{
    QFETCH(QStringList, readings);
    QFETCH(QStringList, expected);
    const ScheduleDecider d(scheduleOf({entry("Soir", DayTime::at(20, 0), DayTime::at(21, 0))}));
    ScheduleRunner runner(d);
    QStringList events;
    for (const QString &reading : readings) {
        // "5 20:30" splits into a day and a time; "20:30" alone gives a single part and means the
        // 4th.
        const QStringList parts = reading.split(QLatin1Char(' '));
        const int day = parts.size() == 2 ? parts.front().toInt() : 4;
        const QTime time = QTime::fromString(parts.back(), QStringLiteral("HH:mm"));
        const QDateTime t = paris(2027, 1, day, time.hour(), time.minute());
        for (const ScheduleRunner::Event &e : runner.tick(t))
            events << describe(e, d, t);
    }
    QCOMPARE(events, expected);
}

// Provides main() with a core application only, so no display is needed. The moc file is included
// below because the Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(TestSchedule)
#include "test_schedule.moc"
