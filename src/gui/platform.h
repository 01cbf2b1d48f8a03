#pragma once

#include "core/platformseams.h"

#include <QPointer>

class QFileDialog;
#include <QWidget>
#include <memory>

namespace jdl {

// A file dialog of the console writes its files' sizes and dates the
// interface's way ("50 octets", "1,50 Kio"), whatever the user's locale.
void showSizesInFrench(QFileDialog &dialog);

// The file dialogs of "Lancer  Séquence", "Enregistre cycle" and the audio
// dialog's "Lire un fichier...".
class QtFileDialogs : public FileDialogs
{
public:
    explicit QtFileDialogs(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }
    std::optional<QString> chooseSequenceFile(const QString &programFolder) override;
    std::optional<QString> chooseCycleFile(const QString &programFolder, const QString &proposedName) override;
    std::optional<QString> chooseSoundFile(const QString &folder) override;

private:
    QPointer<QWidget> m_parent;
};

// The platform's "open" action: hands a file to the user's editor through
// the desktop's tool (xdg-open, the file its one argument, no shell), and
// tells when nothing could be started: the tool missing, or the tool
// finding no application (it says so by its exit status).
class DesktopOpener : public DocumentOpener
{
public:
    DesktopOpener();
    ~DesktopOpener() override;
    void open(const QString &path, std::function<void()> failed) override;

private:
    std::unique_ptr<QObject> m_running;   // the tools not finished yet
};

} // namespace jdl
