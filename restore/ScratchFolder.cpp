/*
 * Removes the temporary folder by the raw bytes of its path, with QTemporaryDir's own removal
 * switched off; remove() may be called again, as a folder already gone counts as removed.
 */
#include "restore/ScratchFolder.h"

#include <filesystem>
#include <system_error>

#include <QFile>

ScratchFolder::ScratchFolder()
{
    m_dir.setAutoRemove(false);
}

ScratchFolder::~ScratchFolder()
{
    remove();
}

bool ScratchFolder::remove()
{
    if (!m_dir.isValid())
        return true;
    const std::filesystem::path path(QFile::encodeName(m_dir.path()).toStdString());
    std::error_code failed;
    std::filesystem::remove_all(path, failed);
    std::error_code ignored;
    return !failed && !std::filesystem::exists(path, ignored);
}
