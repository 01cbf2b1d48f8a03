#pragma once

#include "support/platformfakes.h"
#include "support/devicefakes.h"
#include "device/hidbackend.h"
#include "device/hidinterface.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QtTest>

#include <array>
#include <cstring>

namespace jdl::reliability {

// The shared recording HID layer with the board present at handle 1 and
// nothing to read: keeps every output report while keepWrites is true.
struct RecordingHid : testing::RecordingHidApi
{
    RecordingHid() { addBoard(1, "Carte", "0001"); }
};

// A board whose input reports the test makes up.
class ScriptedBackend : public HidBackend
{
public:
    static QString key() { return QStringLiteral("scripted"); }
    void start() override
    {
        HidDeviceInfo info;
        info.key = key();
        info.vendorId = kBoardVendorId;
        info.productId = kBoardProductId;
        info.productName = "Carte";
        info.serialNumber = "0001";
        emit deviceArrived(info);
    }
    void write(const QString &, const QByteArray &) override {}
    void setReadEnabled(const QString &, bool) override {}
    void send(const QByteArray &report) { emit inputReport(key(), report); }
};

using jdl::testing::RecordingOpener;
using jdl::testing::ScriptedDialogs;

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Every entry of a folder, hidden ones included, sorted.
inline QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace jdl::reliability
