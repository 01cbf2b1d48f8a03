/*
 * Shows the keyboard map as a read-only table of two columns, one row per entry in the map's
 * order. The constructor does all the work: it fills the table once, sizes it and adds a close
 * button.
 */
#include "gui/keyboardmapwindow.h"

#include "gui/keyboardmap.h"

#include <QDialogButtonBox>
#include <QHeaderView>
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
    m_table->setRowCount(map.size());
    m_table->setHorizontalHeaderLabels({QStringLiteral("Touche"), QStringLiteral("Action")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    for (int row = 0; row < map.size(); ++row) {
        // The table takes ownership of the items.
        m_table->setItem(row, 0, new QTableWidgetItem(map.at(row).keyName));
        m_table->setItem(row, 1, new QTableWidgetItem(map.at(row).description));
    }
    // Compact rows: the whole map in a glance, with little scrolling.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    // Measures the cells, so it must come after they are filled; the last column then stretches
    // over the remaining width.
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setStretchLastSection(true);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *close = buttons->addButton(QStringLiteral("Fermer"), QDialogButtonBox::RejectRole);
    // Closing only hides the window, as delete-on-close is not set here; the main window keeps the
    // pointer and shows it again.
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addWidget(buttons);
    resize(600, 640);
}

} // namespace jdl
