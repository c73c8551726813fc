#pragma once

#include <optional>
#include <stdexcept>

#include <QString>

// A failure of the store, carrying the text the user or the log gets.
class StoreError final : public std::runtime_error
{
public:
    enum class Kind
    {
        MissingFile, // no file at the store's path
        OpenFailed,  // the file is not a usable store
        Statement,   // a statement failed (locked past the busy timeout, disk full, ...)
        Usage,       // the program asked for a table, column or value the store does not have
    };

    StoreError(Kind kind, const QString& text, bool locked = false)
        : std::runtime_error(text.toStdString())
        , m_kind(kind)
        , m_text(text)
        , m_locked(locked)
    {
    }

    Kind kind() const { return m_kind; }
    const QString& text() const { return m_text; }
    // The statement gave up waiting for a lock another connection held: the same write can
    // succeed later.
    bool locked() const { return m_locked; }

private:
    Kind m_kind;
    QString m_text;
    bool m_locked = false;
};

// "Файл базы данных <path> не существует"
QString MissingStoreMessage(const QString& path);

// Why this account may not use the store at `path`, when that is the reason it cannot be opened:
// the file or its folder is there but shut to it (not in the store's group, or not logged in again
// since being added), in words that name the command that lets it in; nullopt otherwise.
std::optional<QString> StoreAccessProblem(const QString& path);

// The text of a store that cannot be opened: the access problem, the missing file, or nullopt when
// the store is there to be opened.
std::optional<QString> StoreAbsenceText(const QString& path);
// What the windowed programs show when the store cannot be opened: "Ошибка открытия базы данных!" + line
// break + cause.
QString OpenFailureBoxText(const QString& cause);
// What the Agent logs when the store cannot be opened: "Ошибка открытия базы данных <path>! " + cause.
QString OpenFailureLogText(const QString& path, const QString& cause);
