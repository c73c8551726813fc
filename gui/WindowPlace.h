#pragma once

#include <QSize>
#include <QString>

class QWidget;

// Gives a window that opens for the first time the size it wants, as far as the screen it opens
// on allows at its scale (nine tenths of the free area at most), in the middle of the window it
// belongs to (a dialog's owner) or else of that screen, and wholly on that screen.
void FitToScreen(QWidget* window, QSize wanted);

// Where a window was and how big, kept per window in the data folder's defpos.ini so that each
// opens where the person left it. False when none was kept.
bool RestoreWindowPlace(QWidget* window, const QString& name);
void SaveWindowPlace(const QWidget* window, const QString& name);

// The file of the places, and giving it the data folder's file rights after a write.
QString WindowPlaceFile();
void ShareWindowPlaceFile();
