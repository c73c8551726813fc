#pragma once

#include <optional>

#include <QString>

class QWidget;
class TDM;

// The Manager's small modal windows.

// The one-line input (a password unless told otherwise): the text entered on OK, nullopt on
// Cancel or when nobody answered within `timeoutMs` (a minute by default).
std::optional<QString> InputPassword(QWidget* owner, const QString& text, const QString& caption,
                                     int timeoutMs = 60000);

// The full text of a journal record.
void ShowJournalRecord(QWidget* owner, const QString& fullText);

// "О программе": the versions of the three programs found in the program folder.
void ShowAbout(QWidget* owner);
// Its version lines, for the box and the tests: `programDir` with a trailing "/".
QStringList AboutVersionLines(const QString& programDir);

// The mask templates: true when one was chosen ("Выбрать"); its masks (";"-separated) in `mask`.
bool ChooseMaskTemplate(QWidget* owner, TDM& dm, QString* mask);
