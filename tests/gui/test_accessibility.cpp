// Every window of the console as a screen reader reads it: each control a
// user can act on (button, slider, check box, list, text box...) has a
// name, and no two controls of one window share one.
#include "support/midifakes.h"
#include "support/windowfixture.h"

#include "backend/deskcontrols.h"
#include "gui/boardsdialog.h"
#include "gui/dmxdialog.h"
#include "gui/editormenu.h"
#include "gui/faderpanel.h"
#include "gui/keyboardmapwindow.h"
#include "gui/mididialog.h"
#include "gui/audiodialog.h"
#include "gui/settingsdialog.h"
#include "gui/widgets.h"
#include "live/controlsurface.h"
#include "midi/midihub.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

using namespace jdl;
using namespace jdl::e2e;

namespace {

bool isInteractive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
        return true;
    default:
        return false;
    }
}

struct Found
{
    QString name;
    QString what;   // the object's class and name, for the failure
};

// A control's name. Under Unix a combo box's name is its current entry, and
// what it is comes from its label (the relation a screen reader follows) or
// the name given to it.
QString nameOf(QAccessibleInterface *iface)
{
    const QAccessible::Role role = iface->role();
    auto *widget = qobject_cast<QWidget *>(iface->object());
    if (role == QAccessible::EditableText || role == QAccessible::SpinBox) {
        // A text box named by what is typed in it, or by the title of the
        // group it lies in (Qt's last resort), has no name of its own.
        const QString name = iface->text(QAccessible::Name).trimmed();
        auto *group = widget ? qobject_cast<QGroupBox *>(widget->parentWidget()) : nullptr;
        if (name == iface->text(QAccessible::Value).trimmed()
            || (group && widget->accessibleName().isEmpty() && name == group->title()))
            return QString();
        return name;
    }
    if (role != QAccessible::ComboBox)
        return iface->text(QAccessible::Name).trimmed();
    if (widget && !widget->accessibleName().isEmpty())
        return widget->accessibleName();
    const auto labels = iface->relations(QAccessible::Label);
    return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name).trimmed();
}

// The interactive controls shown under iface, depth first.
void walk(QAccessibleInterface *iface, QList<Found> &found, int depth = 0)
{
    if (!iface || !iface->isValid() || depth > 40)
        return;
    if (iface->state().invisible)
        return;
    if (isInteractive(iface->role())) {
        QObject *o = iface->object();
        found.append({nameOf(iface),
                      o ? QStringLiteral("%1 « %2 »").arg(QString::fromLatin1(o->metaObject()->className()),
                                                          o->objectName())
                        : QStringLiteral("role %1").arg(int(iface->role()))});
    }
    // A table's or list's cells are its content, named by their text.
    if (iface->role() == QAccessible::Table || iface->role() == QAccessible::List)
        return;
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), found, depth + 1);
}

// The problems of one window: controls without a name, names given twice.
// The tree from the window down, then the widgets a table holds in its
// cells (a screen reader reaches them by the table's cells, which the tree
// does not list as children).
QStringList problemsOf(QWidget *window)
{
    QList<Found> found;
    walk(QAccessible::queryAccessibleInterface(window), found);
    for (QAbstractItemView *view : window->findChildren<QAbstractItemView *>()) {
        if (!view->isVisible())
            continue;
        for (QWidget *cell : view->viewport()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (cell->isVisible())
                walk(QAccessible::queryAccessibleInterface(cell), found);
    }
    QStringList problems;
    QHash<QString, QString> seen;
    for (const Found &f : std::as_const(found)) {
        if (f.name.isEmpty()) {
            problems << QStringLiteral("no name: %1").arg(f.what);
            continue;
        }
        if (seen.contains(f.name))
            problems << QStringLiteral("« %1 » twice: %2 and %3").arg(f.name, seen.value(f.name), f.what);
        seen.insert(f.name, f.what);
    }
    if (found.isEmpty())
        problems << QStringLiteral("no control found at all");
    return problems;
}

QWidget *visibleChild(QWidget *parent, const QMetaObject &type)
{
    for (QWidget *w : parent->findChildren<QWidget *>()) {
        if (w->isWindow() && w->isVisible() && w->inherits(type.className()))
            return w;
    }
    return nullptr;
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT
private slots:
    void everyControlHasItsOwnName_data();
    void everyControlHasItsOwnName();
    void deskControlsUseTheRegistrysCaptions();
};

void TestAccessibility::everyControlHasItsOwnName_data()
{
    QTest::addColumn<QString>("window");
    for (const char *w : {"desk", "settings", "audio", "virtual board", "dmx", "boards", "midi", "keyboard map",
                          "animation choice", "animation editor", "sequence editor"})
        QTest::newRow(w) << QString::fromLatin1(w);
}

void TestAccessibility::everyControlHasItsOwnName()
{
    QFETCH(QString, window);
    WindowFixture f;
    QVERIFY(f.start());
    testing::FakeMidiTransport transport;
    MidiHub hub(transport);
    ControlSurface surface(*f.console, &hub);
    f.window->attachControlSurface(&surface);

    QWidget *shown = nullptr;
    if (window == QLatin1String("desk")) {
        shown = f.window.get();
    } else if (window == QLatin1String("settings")) {
        f.window->settingsAction()->trigger();
        shown = f.window->settingsDialog();
    } else if (window == QLatin1String("audio")) {
        f.window->audioAction()->trigger();
        shown = f.window->audioDialog();
    } else if (window == QLatin1String("virtual board")) {
        QTest::mouseClick(f.window->masterSwitch(), Qt::LeftButton);
        f.boardWindow->action()->trigger();
        QTest::mouseClick(f.boardWindow->addButton(), Qt::LeftButton);   // two boards: their controls apart
        shown = f.boardWindow;
    } else if (window == QLatin1String("dmx")) {
        f.window->dmxAction()->trigger();
        shown = f.window->dmxDialog();
    } else if (window == QLatin1String("boards")) {
        QTest::mouseClick(f.window->masterSwitch(), Qt::LeftButton);
        f.boardWindow->action()->trigger();
        QVERIFY(QTest::qWaitFor([&f] { return !f.console->boards()->boards().isEmpty(); }, 5000));
        f.window->findChild<QAction *>(QStringLiteral("boardsEntry"))->trigger();
        shown = f.window->findChild<BoardsDialog *>();
    } else if (window == QLatin1String("midi")) {
        f.window->midiAction()->trigger();
        shown = f.window->midiDialog();
    } else if (window == QLatin1String("keyboard map")) {
        f.window->keyboardMapAction()->trigger();
        shown = f.window->keyboardMapWindow();
    } else if (window == QLatin1String("animation choice")) {
        f.window->findChild<QMenu *>(QStringLiteral("editorMenu"))->actions().at(0)->trigger();
        shown = visibleChild(f.window.get(), AnimationChoiceDialog::staticMetaObject);
    } else if (window == QLatin1String("animation editor")) {
        shown = openAnimationEditor(*f.console, f.console->programFile(QStringLiteral("animation1.txt")), f.window.get());
    } else if (window == QLatin1String("sequence editor")) {
        shown = openSequenceEditor(*f.console, f.console->programFile(QStringLiteral("exemple.txt")), f.window.get());
    }
    QVERIFY(shown);
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    const QStringList problems = problemsOf(shown);
    f.window->attachControlSurface(nullptr);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

// The desk's controls are named by the registry's captions (the names MIDI
// and the remote show), and read as what they are: the knobs as sliders
// with their level.
void TestAccessibility::deskControlsUseTheRegistrysCaptions()
{
    WindowFixture f;
    QVERIFY(f.start());
    ControlRegistry &controls = f.console->controls();
    const auto name = [](QWidget *w) {
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
    };
    FaderPanel *panel = f.window->faderPanel();
    for (int k = 0; k < DeskFacet::kFaderCount; ++k) {
        QAccessibleInterface *knob = QAccessible::queryAccessibleInterface(panel->knob(k));
        QCOMPARE(knob->role(), QAccessible::Slider);
        QCOMPARE(knob->text(QAccessible::Name), controls.find(deskcontrol::fader(k))->caption());
        QVERIFY(knob->valueInterface());
        QCOMPARE(knob->valueInterface()->currentValue().toInt(), f.console->desk()->level(k));
    }
    QCOMPARE(name(panel->knob(2)), QStringLiteral("Fader 3"));
    QCOMPARE(name(panel->knob(8)), QStringLiteral("Général"));
    // A screen reader sets a level as a knob move would.
    QAccessible::queryAccessibleInterface(panel->knob(2))->valueInterface()->setCurrentValue(17);
    QCOMPARE(f.console->desk()->level(2), 17);
    for (int i = 0; i < desk::kChannelCount; ++i)
        QCOMPARE(name(panel->lampKey(i)), controls.find(deskcontrol::lamp(i))->caption());
    QCOMPARE(name(panel->lampKey(4)), QStringLiteral("Lampe 5"));
    QAccessibleInterface *sw = QAccessible::queryAccessibleInterface(f.window->masterSwitch());
    QCOMPARE(sw->role(), QAccessible::Button);
    QCOMPARE(sw->text(QAccessible::Name), controls.find(QString::fromLatin1(deskcontrol::kSwitch))->caption());
    // Its press action switches the console on.
    sw->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(f.console->desk()->isSwitchedOn());
    QCOMPARE(name(f.window->groupSelector()), controls.find(QString::fromLatin1(deskcontrol::kFaderGroup))->caption());
    QCOMPARE(name(f.window->sequencePauseSlider()),
             controls.find(QString::fromLatin1(deskcontrol::kSequencePause))->caption());
    QCOMPARE(name(f.window->animationButton(9)), controls.find(deskcontrol::animationButton(9))->caption());
}

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
