/*
 * Shows the shortcut table as a two-column, read-only list, with a note below it on moving through
 * the desk by keyboard and a button to close. The constructor does all the work: it copies the
 * texts of keyboardMap() into the table once, in the map's order, and no later update is needed
 * because the map does not change.
 */
#include "gui/keyboardmapwindow.h"

#include "gui/keyboardmap.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace jdl {

KeyboardMapWindow::KeyboardMapWindow(QWidget *parent)
    : QDialog(parent)
    , m_table(new QTableWidget(this))
{
    setWindowTitle(QStringLiteral("Raccourcis clavier"));
    setModal(false);

    const QList<KeyShortcut> &map = keyboardMap();
    m_table->setColumnCount(2);
    // The rows must exist before the loop below, since setItem() places an item only in a cell the
    // table already has.
    m_table->setRowCount(map.size());
    m_table->setHorizontalHeaderLabels({QStringLiteral("Touche"), QStringLiteral("Action")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    // Leaves the keyboard's focus to the close button; the list still scrolls with the mouse.
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setAccessibleName(QStringLiteral("Raccourcis clavier"));
    for (int row = 0; row < map.size(); ++row) {
        // The table takes ownership of the items, so nothing here deletes them.
        m_table->setItem(row, 0, new QTableWidgetItem(map.at(row).keyName));
        m_table->setItem(row, 1, new QTableWidgetItem(map.at(row).description));
    }
    // Compact rows: the whole map in a glance, with little scrolling.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    // Comes after the filling, as the widths are measured from the cells' texts; the last column
    // then takes whatever width is left.
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setStretchLastSection(true);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *close = buttons->addButton(QStringLiteral("Fermer"), QDialogButtonBox::RejectRole);
    // Closing only hides the window, which is not set to delete itself, so MainWindow can show the
    // same one again.
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    // What no single key of the table says: the keyboard's way through the
    // desk and the menus.
    auto *moving = new QLabel(QStringLiteral(
        "Tab et Maj+Tab passent d'une commande du pupitre à l'autre (faders, lampes, interrupteur, leviers, "
        "boutons), la commande choisie étant encadrée. Espace presse le bouton qui a le focus (ailleurs, il tape "
        "le tempo ; « ; » le tape toujours) ; les flèches déplacent le fader qui a le focus. Les menus s'ouvrent "
        "avec Alt et la lettre soulignée, ou F10 ; leurs fenêtres ont un raccourci Ctrl, écrit dans le menu."),
        this);
    moving->setObjectName(QStringLiteral("keyboardWays"));
    // Without wrapping, this long text would be laid out on one line and force the window very
    // wide.
    moving->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addWidget(moving);
    layout->addWidget(buttons);
    resize(600, 640);
}

} // namespace jdl
