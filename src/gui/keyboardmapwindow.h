#pragma once

#include <QDialog>

class QTableWidget;

namespace jdl {

// "Raccourcis clavier": every shortcut of the desk (keyboardMap()), its key
// and what it does, in one window that does not block the desk.
class KeyboardMapWindow : public QDialog
{
    Q_OBJECT
public:
    explicit KeyboardMapWindow(QWidget *parent = nullptr);

    QTableWidget *table() const { return m_table; }

private:
    QTableWidget *m_table;
};

} // namespace jdl
