#pragma once

#include <QApplication>
#include <QFile>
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

// The same on one offscreen screen of the size given, in pixels before any scale (QT_SCALE_FACTOR
// in the environment scales it as a desktop would).
#define MSTOWLY_WIDGET_TEST_MAIN_ON_SCREEN(TestClass, width, height)                                         \
    int main(int argc, char* argv[])                                                                         \
    {                                                                                                        \
        const QTemporaryDir tempDir = MstowlyTestTempDir();                                                  \
        QTemporaryDir dataDir;                                                                               \
        qputenv("MSTOWLY_DATA_DIR", dataDir.path().toUtf8());                                                \
        QFile screens(tempDir.filePath(QStringLiteral("screens.json")));                                     \
        if (!screens.open(QIODevice::WriteOnly) ||                                                           \
            screens.write(QStringLiteral("{\"screens\": [{\"name\": \"Screen\", \"x\": 0, \"y\": 0, "        \
                                         "\"width\": %1, \"height\": %2, \"logicalDpi\": 96}]}")             \
                              .arg(width)                                                                    \
                              .arg(height)                                                                   \
                              .toUtf8()) < 0)                                                                \
            return 99;                                                                                       \
        screens.close();                                                                                     \
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));         \
        QApplication app(argc, argv);                                                                        \
        InstallQtRussian(app);                                                                               \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
