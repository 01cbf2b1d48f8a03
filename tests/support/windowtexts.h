#pragma once

// What a window shows a user, checked under a real X server.

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>
#include <QtTest>

namespace jdl::test {

// Every visible button and label of window shows its text whole; a label
// that wraps is given the height its text needs at its width.
inline void checkTextsWhole(QWidget *window)
{
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (!button->isVisible() || button->text().isEmpty())
            continue;
        QVERIFY2(button->width() >= button->sizeHint().width(),
                 qPrintable(QStringLiteral("« %1 » is cut").arg(button->text())));
    }
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        if (label->wordWrap())
            QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                     qPrintable(QStringLiteral("« %1 » is cut").arg(label->text())));
        else
            QVERIFY2(label->width() >= label->sizeHint().width(),
                     qPrintable(QStringLiteral("« %1 » is cut").arg(label->text())));
    }
}

} // namespace jdl::test
