#include "core/controlregistry.h"

#include <QSignalSpy>
#include <QTest>

using namespace jdl;

namespace {

// A control whose owner records what it was asked and publishes what a
// desk would: the value set, or the press counted.
struct Recorded
{
    QList<ControlInput> inputs;
    Control *control = nullptr;
};

Control *addRecorded(ControlRegistry &registry, Control::Spec spec, Recorded &rec, bool follow = true)
{
    rec.control = registry.add(std::move(spec), [&rec, follow](const ControlInput &in) {
        rec.inputs.append(in);
        if (follow && in.action == ControlInput::Action::Set && rec.control->kind() != Control::Kind::Hold)
            rec.control->publish(in.value);
    });
    return rec.control;
}

Control::Spec spec(const char *name, Control::Kind kind, int minimum = 0, int maximum = 1, int bottom = 0)
{
    Control::Spec s;
    s.name = QString::fromLatin1(name);
    s.caption = s.name;
    s.kind = kind;
    s.minimum = minimum;
    s.maximum = maximum;
    s.bottomValue = bottom;
    return s;
}

} // namespace

class TestControlRegistry : public QObject
{
    Q_OBJECT
private slots:
    void namesAreUniqueWhateverTheirSpelling()
    {
        ControlRegistry registry;
        Recorded a, b;
        QVERIFY(addRecorded(registry, spec("fader 3", Control::Kind::Level, 0, 20, 20), a));
        QVERIFY(!addRecorded(registry, spec("Fader  3", Control::Kind::Press), b));
        QCOMPARE(registry.find(QStringLiteral(" FADER 3 ")), a.control);
        QCOMPARE(registry.find(QStringLiteral("fader 4")), nullptr);
        QCOMPARE(registry.controls().size(), 1);
    }

    // A desk fader reads 20 at the bottom of its travel and 0 at the top: a
    // control change of 0..127 lands on the nearest level, halves up, and
    // its position goes back to the same level.
    void travelMapsOntoTheRangeBothWays_data()
    {
        QTest::addColumn<int>("bottom");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("value");
        QTest::newRow("fader bottom") << 20 << 0 << 20;
        QTest::newRow("fader top") << 20 << 127 << 0;
        QTest::newRow("fader 3 of 127 rounds to 20") << 20 << 3 << 20;
        QTest::newRow("fader 4 of 127 rounds to 19") << 20 << 4 << 19;
        QTest::newRow("fader middle") << 20 << 64 << 10;
        QTest::newRow("rising bottom") << 0 << 0 << 0;
        QTest::newRow("rising top") << 0 << 127 << 20;
        QTest::newRow("beyond the travel") << 20 << 500 << 0;
    }
    void travelMapsOntoTheRangeBothWays()
    {
        QFETCH(int, bottom);
        QFETCH(int, position);
        QFETCH(int, value);
        ControlRegistry registry;
        Recorded rec;
        Control *c = addRecorded(registry, spec("level", Control::Kind::Level, 0, 20, bottom), rec);
        QCOMPARE(c->valueAtTravel(position, 127), value);
        c->publish(value);
        QCOMPARE(c->valueAtTravel(c->travelPosition(127), 127), value);
    }

    void eachKindActsAsItSays()
    {
        ControlRegistry registry;
        Recorded level, choice, press, toggle;
        Control *l = addRecorded(registry, spec("level", Control::Kind::Level, 1, 30, 1), level);
        Control::Spec cs = spec("choice", Control::Kind::Choice);
        cs.choices = QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        Control *ch = addRecorded(registry, cs, choice);
        Control *p = addRecorded(registry, spec("press", Control::Kind::Press), press);
        Control *t = addRecorded(registry, spec("toggle", Control::Kind::Toggle), toggle);

        l->set(99);
        QCOMPARE(l->value(), 30);   // bounded
        l->step(-2);
        QCOMPARE(l->value(), 28);
        l->press();                 // a level has no button
        QCOMPARE(level.inputs.size(), 2);

        QCOMPARE(ch->maximum(), 2);
        ch->press();
        ch->press();
        ch->press();                // after the last, the first
        QCOMPARE(ch->value(), 0);

        p->press(ControlSource::keyboard(), 1234);
        p->set(0);                  // no press
        p->release();
        QCOMPARE(press.inputs.size(), 1);
        QCOMPARE(press.inputs[0].action, ControlInput::Action::Press);
        QCOMPARE(press.inputs[0].timeNs, qint64(1234));
        QCOMPARE(press.inputs[0].source, ControlSource::keyboard());

        t->press();
        QCOMPARE(t->value(), 1);
        t->set(5);                  // already on: nothing asked
        QCOMPARE(toggle.inputs.size(), 1);
        t->press();
        QCOMPARE(t->value(), 0);
    }

    // Two sources hold one control: it is on while either holds it, each
    // lets go on its own, and a source gone gives back only its holds.
    void holdsBelongToTheirSources()
    {
        ControlRegistry registry;
        Recorded flash, blackout;
        Control *f = addRecorded(registry, spec("flash", Control::Kind::Hold), flash);
        Control *b = addRecorded(registry, spec("blackout", Control::Kind::Hold), blackout);
        QSignalSpy feedback(&registry, &ControlRegistry::valueChanged);
        const ControlSource pad = ControlSource::midiInput(QStringLiteral("nanoPAD"));

        f->press(ControlSource::keyboard());
        f->press(pad);
        b->press(pad);
        QCOMPARE(f->holders().size(), 2);
        f->release(ControlSource::keyboard());
        QCOMPARE(f->value(), 1);   // the pad still holds it
        f->release(ControlSource::keyboard());   // not held by it any more
        QCOMPARE(flash.inputs.size(), 1);        // only the first hold was news

        f->press(ControlSource::keyboard());
        const QList<Control *> released = registry.releaseSource(pad);
        QCOMPARE(released, (QList<Control *>{f, b}));
        QCOMPARE(f->value(), 1);   // the keyboard's hold stays
        QCOMPARE(b->value(), 0);
        QVERIFY(f->isHeldBy(ControlSource::keyboard()));
        QVERIFY(!f->isHeldBy(pad));
        QCOMPARE(blackout.inputs.size(), 2);
        QCOMPARE(blackout.inputs.last().value, 0);
        // Feedback: flash on, blackout on, blackout off.
        QCOMPARE(feedback.size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestControlRegistry)
#include "test_controlregistry.moc"
