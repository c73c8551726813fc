/*
 * Skips the prompt when the stored password is blank; a prompt that gives back nothing counts as
 * refusal.
 */
#include "manager/data/ManagerPassword.h"

#include "manager/data/DataModule.h"

bool CheckManagerPassword(TDM& dm, const std::function<std::optional<QString>()>& ask)
{
    const QString stored = dm.Params().readStr(Param::Psswmng).trimmed();
    if (stored.isEmpty())
        return true;
    const std::optional<QString> entered = ask();
    return entered && *entered == stored;
}
