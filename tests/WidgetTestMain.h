#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "gui/QtRussian.h"
#include "TestMain.h"

// A widget test program: the real windows on the offscreen platform, its data folder a fresh
// temporary folder.
#define MSTOWLY_WIDGET_TEST_MAIN(TestClass)                                                                  \
    int main(int argc, char* argv[])                                                                         \
    {                                                                                                        \
        const QTemporaryDir tempDir = MstowlyTestTempDir();                                                  \
        QTemporaryDir dataDir;                                                                               \
        qputenv("MSTOWLY_DATA_DIR", dataDir.path().toUtf8());                                                \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                             \
        QApplication app(argc, argv);                                                                        \
        InstallQtRussian(app);                                                                               \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
