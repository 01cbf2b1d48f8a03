#pragma once

#include "core/platformseams.h"

#include <QPointer>
#include <QWidget>

namespace jdl {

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

// The platform's "open" action: hands a file to the user's editor.
class DesktopOpener : public DocumentOpener
{
public:
    bool open(const QString &path) override;
};

} // namespace jdl
