#include "gui/boardsdialog.h"

#include "backend/boardsfacet.h"
#include "gui/mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace jdl {

BoardsDialog::BoardsDialog(BoardsFacet &console, QWidget *parent)
    : QDialog(parent)
    , m_boards(console)
{
    setWindowTitle(QStringLiteral("Cartes"));
    setObjectName(QStringLiteral("boardsDialog"));
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral("Chaque carte reçoit le motif du pupitre (Miroir) ou rien (Éteinte). "
                                            "La carte principale répond à « Version PIC » et « Température » "
                                            "et s'affiche dans la barre d'état. Les choix sont gardés dans "
                                            "cartes.ini, par numéro de série."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Carte"), QStringLiteral("N° de série"), QStringLiteral("État"),
                                        QStringLiteral("Rôle"), QStringLiteral("Principale")});
    m_table->verticalHeader()->hide();
    m_table->setAccessibleName(QStringLiteral("Cartes"));
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table);

    m_empty = new QLabel(QStringLiteral("Aucune carte trouvée : allumez la console (START) et branchez une carte."), this);
    m_empty->setWordWrap(true);
    layout->addWidget(m_empty);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Fermer"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(&m_boards, &BoardsFacet::boardsChanged, this, &BoardsDialog::rebuild);
    resize(560, 260);
    rebuild();
}

QAction *BoardsDialog::install(MainWindow &window)
{
    QAction *action = window.boardMenu()->addAction(QStringLiteral("C&artes..."));
    action->setObjectName(QStringLiteral("boardsEntry"));
    connect(action, &QAction::triggered, &window, [&window] {
        auto *dialog = window.findChild<BoardsDialog *>();
        if (!dialog)
            dialog = new BoardsDialog(*window.console().boards(), &window);
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    });
    return action;
}

QComboBox *BoardsDialog::roleBox(int row) const
{
    return qobject_cast<QComboBox *>(m_table->cellWidget(row, RoleColumn));
}

QRadioButton *BoardsDialog::mainButton(int row) const
{
    return qobject_cast<QRadioButton *>(m_table->cellWidget(row, MainColumn));
}

void BoardsDialog::rebuild()
{
    const QList<BoardsFacet::BoardListing> boards = m_boards.boards();
    m_table->setRowCount(int(boards.size()));
    for (int row = 0; row < boards.size(); ++row) {
        const BoardsFacet::BoardListing &board = boards.at(row);
        m_table->setItem(row, NameColumn, new QTableWidgetItem(board.name));
        m_table->setItem(row, SerialColumn, new QTableWidgetItem(board.serial));
        m_table->setItem(row, StateColumn,
                         new QTableWidgetItem(board.present ? QStringLiteral("branchée") : QStringLiteral("débranchée")));

        auto *role = new QComboBox;
        role->addItem(QStringLiteral("Miroir"), int(BoardRole::Mirror));
        role->addItem(QStringLiteral("Éteinte"), int(BoardRole::Off));
        role->setCurrentIndex(role->findData(int(board.role)));
        connect(role, qOverload<int>(&QComboBox::activated), this, [this, role, serial = board.serial](int) {
            m_boards.setBoardRole(serial, BoardRole(role->currentData().toInt()));
        });
        // A screen reader's names: the column and the board's serial number.
        role->setAccessibleName(QStringLiteral("Rôle de la carte %1").arg(board.serial));
        m_table->setCellWidget(row, RoleColumn, role);   // replaces (and deletes) the old one

        // Each row's radio button stands alone in its cell: the console says
        // which one is the main board.
        auto *main = new QRadioButton;
        main->setAutoExclusive(false);
        main->setChecked(board.main);
        connect(main, &QRadioButton::clicked, this, [this, main, serial = board.serial] {
            main->setChecked(true);
            m_boards.chooseMainBoard(serial);
        });
        main->setAccessibleName(QStringLiteral("Carte principale : %1").arg(board.serial));
        m_table->setCellWidget(row, MainColumn, main);
    }
    m_empty->setVisible(boards.isEmpty());
}

} // namespace jdl
