#pragma once

#include <QString>

// Lays the store down when the system is installed: creates the data folder when missing and the
// store file with every table, in WAL journal mode so that readers never wait for the writer.
// Never touches an existing file.
enum class LayDownResult
{
    Created,
    AlreadyExists
};

// Throws StoreError (OpenFailed) when the folder or the file cannot be made; nothing is left behind then.
LayDownResult LayDownStore(const QString& databaseFile);
