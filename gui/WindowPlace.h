#pragma once

#include <QString>

class QWidget;

// Where a window was and how big, kept per window in the data folder's defpos.ini so that each
// opens where the person left it.
void RestoreWindowPlace(QWidget* window, const QString& name);
void SaveWindowPlace(const QWidget* window, const QString& name);

// The file of the places, and giving it the data folder's file rights after a write.
QString WindowPlaceFile();
void ShareWindowPlaceFile();
