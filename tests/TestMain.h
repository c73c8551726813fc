#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// A test program whose data folder is a fresh temporary folder, set before any code asks for it
// (the program computes its folders once). `keyFile`, when not null, becomes the folder's
// password key file.
#define MSTOWLY_TEST_MAIN_IN_DATA_DIR(TestClass, keyFile)                                                    \
    int main(int argc, char* argv[])                                                                         \
    {                                                                                                        \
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
