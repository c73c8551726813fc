#pragma once

#include <QString>
#include <QTemporaryDir>

// A temporary folder of this account alone that a restore fills and that goes away with all it
// holds, names that are not UTF-8 included (which Qt's own removal cannot name).
class ScratchFolder final
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString errorString() const { return m_dir.errorString(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    // Removes the folder now; false when something of it is left.
    bool remove();

private:
    QTemporaryDir m_dir;
};
