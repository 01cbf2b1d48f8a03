#pragma once

#include <QDialog>

class QAction;
class QComboBox;
class QLabel;
class QRadioButton;
class QTableWidget;

namespace jdl {

class BoardsFacet;
class MainWindow;

// "Cartes": the light-show boards the console has found, one row each: the
// product name, the serial number, whether it is plugged in, its role
// ("Miroir": the desk's pattern; "Éteinte": nothing, darkened when set) and
// the main board (the one that answers "Version PIC" and "Température" and
// shows in the status bar). A thin view over the console: each change is
// the console's action, and the rows follow its boards as they change.
class BoardsDialog : public QDialog
{
    Q_OBJECT
public:
    enum Column { NameColumn, SerialColumn, StateColumn, RoleColumn, MainColumn, ColumnCount };

    explicit BoardsDialog(BoardsFacet &console, QWidget *parent = nullptr);

    // Adds "Cartes..." to the window's "Carte" menu; the dialog is made on
    // first use. Returns the entry.
    static QAction *install(MainWindow &window);

    QTableWidget *table() const { return m_table; }
    QComboBox *roleBox(int row) const;
    QRadioButton *mainButton(int row) const;
    QLabel *emptyNote() const { return m_empty; }

private:
    void rebuild();

    BoardsFacet &m_boards;
    QTableWidget *m_table = nullptr;
    QLabel *m_empty = nullptr;
};

} // namespace jdl
