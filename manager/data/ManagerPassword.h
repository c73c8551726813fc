#pragma once

#include <functional>
#include <optional>

#include <QString>

class TDM;

// The Manager's own password ("Psswmng" of the program parameters): passes when none is set, or
// when `ask` (the prompt) gives back exactly that password, blanks and case as they are.
bool CheckManagerPassword(TDM& dm, const std::function<std::optional<QString>()>& ask);
