#pragma once

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// A temporary folder of the program's own, made the system's for everything it and the programs
// it starts do: the Agent tidies its files in the temporary folder, which must not touch those of
// test programs running beside this one. Like the system's, every account may use it (sticky):
// some tests start programs as other accounts, and the PostgreSQL cluster runs as its own.
inline QTemporaryDir MstowlyTestTempDir()
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/mstowly-test-XXXXXX"));
    ::chmod(QFile::encodeName(dir.path()).constData(), 01777);
    qputenv("TMPDIR", QFile::encodeName(dir.path()));
    return dir;
}

// A test program whose data folder is a fresh temporary folder, set before any code asks for it
// (the program computes its folders once). `keyFile`, when not null, becomes the folder's
// password key file.
#define MSTOWLY_TEST_MAIN_IN_DATA_DIR(TestClass, keyFile)                                                    \
    int main(int argc, char* argv[])                                                                         \
    {                                                                                                        \
        const QTemporaryDir tempDir = MstowlyTestTempDir();                                                  \
        QTemporaryDir dataDir;                                                                               \
        qputenv("MSTOWLY_DATA_DIR", dataDir.path().toUtf8());                                                \
        if (const char* key = (keyFile)) {                                                                   \
            QFile file(dataDir.filePath(QStringLiteral("key")));                                             \
            if (!file.open(QIODevice::WriteOnly) || file.write(key) < 0)                                     \
                return 99;                                                                                   \
        }                                                                                                    \
        QCoreApplication app(argc, argv);                                                                    \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }

#define MSTOWLY_TEST_MAIN(TestClass) MSTOWLY_TEST_MAIN_IN_DATA_DIR(TestClass, nullptr)
