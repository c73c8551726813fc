#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

// A copy written beside its target under a partial name, complete and checked, that has not
// taken the target's name yet. Destroying it unpublished removes the partial file.
class StagedCopy final
{
public:
    StagedCopy() = default;
    StagedCopy(QString target, QByteArray partial);
    ~StagedCopy();
    StagedCopy(StagedCopy&& other) noexcept;
    StagedCopy& operator=(StagedCopy&& other) noexcept;
    StagedCopy(const StagedCopy&) = delete;
    StagedCopy& operator=(const StagedCopy&) = delete;

    const QString& target() const { return m_target; }
    // Gives the copy its target's name, never in place of a file that appeared there meanwhile
    // (another server writing into the same folder, say): that fails with "File exists". False
    // with the system's reason; the partial file is removed either way.
    bool publish(QString* error);
    void discard();

private:
    QString m_target;
    QByteArray m_partial; // empty once published or discarded
};

// Copies `source` towards `target`, a name that must not exist yet, into `staged`: the copy is
// written beside the target under the name `partialPrefix` + a unique ending, and keeps that name
// until it is published. So a failure (a full disk, say) leaves no partial file behind and nothing
// that was there is replaced; a copy cut short by a kill keeps a name the caller can recognise and
// clear. False with the system's reason otherwise. With `verify`, the copy is read back from the
// disk once written (its cached pages dropped first) and must match the source's size and CRC-32,
// or the copy fails. `stop`, asked between pieces of 1 MiB, abandons the copy ("копирование
// прервано").
bool StageCopy(const QString& source, const QString& target, const QString& partialPrefix, StagedCopy* staged,
               QString* error, bool verify = true, const std::function<bool()>& stop = {});

// The reason a copy failed that did not match its source.
inline constexpr const char* CopyMismatchText = "копия не совпадает с исходным файлом";
