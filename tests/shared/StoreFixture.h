#pragma once

#include <memory>

#include <QTemporaryDir>

#include "shared/Store.h"

// A freshly laid-down store in a folder of its own, removed with the fixture.
class StoreFixture final
{
public:
    StoreFixture();
    QString path() const;
    Store& store() { return *m_store; }
    std::unique_ptr<Store> openAnother() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Store> m_store;
};
