/*
 * Lays the store file down in the temporary folder first, then opens it; each further connection
 * uses the same path.
 */
#include "StoreFixture.h"

#include "shared/StoreInstaller.h"

StoreFixture::StoreFixture()
{
    LayDownStore(path());
    m_store = std::make_unique<Store>(path());
}

QString StoreFixture::path() const
{
    return m_dir.filePath(QStringLiteral("mstowly.db"));
}

std::unique_ptr<Store> StoreFixture::openAnother() const
{
    return std::make_unique<Store>(path());
}
