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
    if (!m_dir.isValid())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(m_dir.path()).toStdString()),
                                ignored);
}
