#pragma once

// The console with its main window and the "Carte virtuelle" entry, as the
// program puts them together.

#include "support/consolefixture.h"

#include "backend/simulatedboard.h"
#include "gui/mainwindow.h"
#include "gui/virtualboardwindow.h"

#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QtTest>

#include <memory>

namespace jdl::e2e {

struct WindowFixture : ConsoleFixture
{
    SimulatedBoard simulatedBoard{hid, *board};
    SimulatedBoardRack rack{hid, simulatedBoard};   // further virtual boards
    std::unique_ptr<MainWindow> window;
    VirtualBoardWindow *boardWindow = nullptr;   // owned by window

    WindowFixture()
    {
        window = std::make_unique<MainWindow>(*console);
        boardWindow = VirtualBoardWindow::install(*window, rack);
    }

    // start, then the window is shown.
    bool start()
    {
        console->start();
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }

    // The visible message boxes of a window, newest last.
    static QList<QMessageBox *> openBoxes(QWidget *parent)
    {
        QList<QMessageBox *> boxes;
        for (QMessageBox *box : parent->findChildren<QMessageBox *>()) {
            if (box->isVisible())
                boxes.append(box);
        }
        return boxes;
    }
};

// Same pixels, whatever the pixel format.
inline bool samePicture(const QPixmap &shown, const QImage &expected)
{
    if (shown.isNull() || expected.isNull())
        return false;
    return shown.toImage().convertToFormat(QImage::Format_ARGB32)
        == expected.convertToFormat(QImage::Format_ARGB32);
}

} // namespace jdl::e2e
