/*
 * Runs the lookups of SQL servers and databases behind a busy notice, shows a box if one fails,
 * and returns the names.
 */
#include "manager/editor/frames/SqlLists.h"

#include <memory>

#include "gui/BusyRun.h"
#include "gui/MessageBoxes.h"
#include "manager/data/SqlDiscovery.h"

namespace {

// Result of a lookup, held jointly by the caller and the background work so that it lives as long
// as either needs it.
struct Found
{
    QStringList names;
    QString error;
};

} // namespace

QStringList SqlServersForList(QWidget* parent)
{
    auto found = std::make_shared<Found>();
    if (!RunBusy(parent, QStringLiteral("Поиск SQL серверов..."),
                 [found](const std::atomic_bool&) { found->names = ListSqlServers(&found->error); }))
        return {};
    if (!found->error.isEmpty())
        ShowError(parent, QStringLiteral("Ошибка получения списка SQL серверов: \n") + found->error);
    return found->names;
}

// A blank server name gives an empty list at once, with no lookup and no message.
QStringList SqlDatabasesForList(QWidget* parent, const OdbcLogin& login)
{
    if (login.server.trimmed().isEmpty())
        return {};
    auto found = std::make_shared<Found>();
    if (!RunBusy(parent, QStringLiteral("Получение списка баз..."), [found, login](const std::atomic_bool&) {
            found->names = ListSqlDatabases(login, &found->error);
        }))
        return {};
    if (!found->error.isEmpty())
        ShowError(parent, QStringLiteral("Ошибка получения списка баз:\n") + found->error);
    return found->names;
}
