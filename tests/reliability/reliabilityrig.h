#pragma once

#include "animation/animationseams.h"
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
#include <optional>

namespace jdl::reliability {

// A HID library with the board always present and nothing to read: keeps
// every output report.
class RecordingHid : public HidApi
{
public:
    QList<QByteArray> writes;   // kept while keep is true
    bool keep = true;
    quint64 count = 0;
    unsigned char last[kReportBufferSize] = {};
    HidEventTarget *window = nullptr;

    bool Connect(HidEventTarget *w) override { window = w; return true; }
    bool Disconnect() override { window = nullptr; return true; }
    int GetVendorID(int) override { return kBoardVendorId; }
    int GetProductID(int) override { return kBoardProductId; }
    bool GetProductName(int, char *buffer, int size) override { return copy("Carte", buffer, size); }
    bool GetSerialNumber(int, char *buffer, int size) override { return copy("0001", buffer, size); }
    int GetHandle(int, int) override { return 1; }
    bool SetReadNotify(int, bool) override { return true; }
    bool WriteEx(int, int, const unsigned char *buffer) override
    {
        ++count;
        std::memcpy(last, buffer, kReportBufferSize);
        if (keep)
            writes.append(QByteArray(reinterpret_cast<const char *>(buffer), kReportBufferSize));
        return true;
    }
    bool Read(int, unsigned char *) override { return false; }

    // Byte 2 of the last output report, the lamp pattern for command 1.
    int lastPattern() const { return count == 0 ? -1 : last[2]; }

private:
    static bool copy(const char *text, char *buffer, int size)
    {
        if (size <= 0)
            return false;
        std::strncpy(buffer, text, static_cast<size_t>(size - 1));
        buffer[size - 1] = '\0';
        return true;
    }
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

// Answers the file dialogs from what the test put in.
class ScriptedDialogs : public FileDialogs
{
public:
    std::optional<QString> sequence;
    std::optional<QString> cycle;
    std::optional<QString> chooseSequenceFile(const QString &) override { return sequence; }
    std::optional<QString> chooseCycleFile(const QString &, const QString &) override { return cycle; }
};

class RecordingOpener : public DocumentOpener
{
public:
    QStringList opened;
    bool open(const QString &path) override
    {
        opened << path;
        return true;
    }
};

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
