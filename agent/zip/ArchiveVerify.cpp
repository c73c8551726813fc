#include "agent/zip/ArchiveVerify.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include <zlib.h>

#include <QFile>

#include "agent/zip/ZipReader.h"

namespace {

// The archive's own records (headers, descriptors, the central directory) against what was
// written there: other readers find the entries through the central directory, which the
// streaming reader below never looks at.
QString checkRecords(const QString& path, const QList<ZipWriter::Entry>& expected,
                     const QList<ZipWriter::Region>& records)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    // The end records are the last bytes written: anything after them was not.
    if (!records.isEmpty() && quint64(file.size()) != records.last().offset + records.last().length)
        return QStringLiteral("размер архива %1 вместо %2")
            .arg(file.size())
            .arg(records.last().offset + records.last().length);
    QByteArray bytes;
    for (const ZipWriter::Region& region : records) {
        bytes.resize(qsizetype(std::min<quint64>(region.length, 1 << 20)));
        quint32 crc = 0;
        quint64 done = 0;
        bool complete = file.seek(qint64(region.offset));
        while (complete && done < region.length) {
            const qint64 want = qint64(std::min<quint64>(region.length - done, quint64(bytes.size())));
            complete = file.read(bytes.data(), want) == want;
            crc = quint32(crc32(crc, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(want)));
            done += quint64(want);
        }
        if (complete && crc == region.crc)
            continue;
        if (region.entry < 0 || region.entry >= expected.size())
            return QStringLiteral("центральный каталог архива не совпадает с записанным");
        return expected[region.entry].name + QStringLiteral(": заголовок записи не совпадает с записанным");
    }
    return {};
}

// Which reader reads which entry: the largest first, each to the reader with the fewest bytes so
// far, so that one large entry does not leave the other readers idle.
std::vector<int> shareOut(const QList<ZipWriter::Entry>& entries, int readers)
{
    std::vector<qsizetype> order(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i)
        order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return entries[a].size > entries[b].size; });
    std::vector<quint64> load(size_t(readers), 0);
    std::vector<int> reader(size_t(entries.size()), 0);
    for (const qsizetype i : order) {
        const auto least = std::min_element(load.begin(), load.end());
        reader[size_t(i)] = int(least - load.begin());
        *least += entries[i].size + 4096; // an entry costs something however small
    }
    return reader;
}

// Checks the entries `readerOf` gives to `part`, skipping the others; the first problem found, or
// empty (also when `giveUp` was set: another reader found one, or the run is stopping).
QString checkPart(const QString& path, const QList<ZipWriter::Entry>& expected, const QByteArray& password,
                  int part, const std::vector<int>& readerOf, const std::atomic<bool>& giveUp)
{
    // The seeking reader passes over the entries of other parts without reading them: the
    // streaming one would have to decompress (and decrypt, deriving the keys) every entry before
    // its own to find them.
    ZipReader reader;
    QString failure;
    if (!reader.open(path, password, &failure))
        return reader.error();
    archive* a = reader.get();
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qsizetype index = 0;
    for (;; ++index) {
        archive_entry* entry = nullptr;
        const int header = archive_read_next_header(a, &entry);
        if (header == ARCHIVE_EOF)
            break;
        const QString name = entry ? QString::fromUtf8(archive_entry_pathname_utf8(entry)) : QString();
        if (header < ARCHIVE_WARN)
            return (name.isEmpty() ? QString() : name + QStringLiteral(": ")) + reader.error();
        if (index >= expected.size())
            return name + QStringLiteral(": лишняя запись");
        const ZipWriter::Entry& wanted = expected[index];
        // The reader turns backslashes into folder separators, as Windows writers mean them.
        if (QString(name).replace(u'\\', u'/') != QString(wanted.name).replace(u'\\', u'/'))
            return wanted.name + QStringLiteral(": на её месте запись ") + name;
        if (readerOf[size_t(index)] != part) {
            if (archive_read_data_skip(a) < ARCHIVE_WARN)
                return name + QStringLiteral(": ") + reader.error();
            continue;
        }
        quint64 size = 0;
        uLong crc = crc32_z(0, nullptr, 0);
        for (;;) {
            if (giveUp)
                return {};
            const la_ssize_t got = archive_read_data(a, buffer.data(), size_t(buffer.size()));
            if (got < 0)
                return name + QStringLiteral(": ") + reader.error();
            if (got == 0)
                break;
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buffer.constData()), size_t(got));
            size += quint64(got);
        }
        if (size != wanted.size)
            return name + QStringLiteral(": размер %1 вместо %2").arg(size).arg(wanted.size);
        if (quint32(crc) != wanted.crc)
            return name + QStringLiteral(": контрольная сумма не совпадает");
    }
    if (index != expected.size())
        return QStringLiteral("в архиве %1 записей вместо %2").arg(index).arg(expected.size());
    return {};
}

} // namespace

ArchiveCheck VerifyZipArchive(const QString& path, const QList<ZipWriter::Entry>& expected,
                              const QList<ZipWriter::Region>& records, const QString& password,
                              const std::function<bool()>& stop, int threads)
{
    if (const QString problem = checkRecords(path, expected, records); !problem.isEmpty())
        return {false, problem};
    // An archive without entries is its end record alone, compared above; the seeking reader
    // does not take it for a ZIP file.
    if (expected.isEmpty() && !records.isEmpty())
        return {};
    const int parts = std::max(1, threads > 0 ? threads : int(std::thread::hardware_concurrency()));
    const std::vector<int> readerOf = shareOut(expected, parts);
    const QByteArray secret = password.toUtf8();
    std::atomic<bool> giveUp = false;
    std::atomic<int> nextPart = 0;
    std::atomic<int> finished = 0;
    std::mutex mutex;
    ArchiveCheck check;
    const auto report = [&](const QString& problem) {
        giveUp = true;
        const std::lock_guard lock(mutex);
        if (check.problem.isEmpty())
            check.problem = problem;
    };
    // Each reader takes parts until none is left: a system that refuses some of the threads
    // leaves the parts to the readers it did start.
    std::vector<std::thread> readers;
    readers.reserve(size_t(parts));
    try {
        for (int i = 0; i < parts; ++i)
            readers.emplace_back([&] {
                for (int part = nextPart++; part < parts && !giveUp; part = nextPart++) {
                    const QString problem = checkPart(path, expected, secret, part, readerOf, giveUp);
                    if (!problem.isEmpty())
                        report(problem);
                }
                ++finished;
            });
    } catch (const std::system_error& error) {
        if (readers.empty())
            report(QStringLiteral("не удалось запустить поток проверки: ") +
                   QString::fromStdString(error.code().message()));
    }
    // `stop` belongs to the run's thread: it keeps asking while the readers work.
    while (finished < int(readers.size())) {
        if (!check.stopped && stop()) {
            check.stopped = true;
            giveUp = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (std::thread& reader : readers)
        reader.join();
    return check;
}
