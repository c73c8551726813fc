#pragma once

#include <QStringList>

#include "shared/OdbcScript.h"

class QWidget;

// The SQL Server drop-downs of the editor: the lookups run off the window's thread, and what went
// wrong is said in a box; the list keeps what was found and the person can type a name.
QStringList SqlServersForList(QWidget* parent);
QStringList SqlDatabasesForList(QWidget* parent, const OdbcLogin& login);
