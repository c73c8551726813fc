// mstzip: the Agent's archiver on its own, for the ZIP benchmark.
//   mstzip ARCHIVE FOLDER LEVEL [zipcrypto|aes128|aes256 PASSWORD]
// Packs every file below FOLDER (paths relative to it) the way an arbitrary-data task does:
// LEVEL is the task's compression setting (0 none, 1 fastest, 2 normal, 3 maximum). With
// MSTZIP_VERIFY=1 in the environment the archive is read back as the Agent does before it counts.

#include <cstdio>

#include <QCoreApplication>

#include "agent/archive/FileMasks.h"
#include "agent/zip/ArchiveVerify.h"
#include "agent/zip/ZipWriter.h"

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    ZipWriter::Options options;
    const int levels[] = {0, 1, 6, 9};
    options.deflateLevel = levels[std::clamp(args[3].toInt(), 0, 3)];
    const QString method = args.value(4);
    if (method == QLatin1String("zipcrypto") || method == QLatin1String("aes128") ||
        method == QLatin1String("aes256")) {
        options.encryption = method == QLatin1String("zipcrypto") ? ZipWriter::Encryption::ZipCrypto
                             : method == QLatin1String("aes128")  ? ZipWriter::Encryption::Aes128
                                                                  : ZipWriter::Encryption::Aes256;
        options.password = args.value(5);
    }
    ZipWriter zip;
    QString error;
    if (!zip.open(args[1], options, &error)) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    }
    const QString base = args[2];
    int failures = 0;
    SelectionReport report;
    report.failure = [&](const QString& message) {
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    };
    QString missing;
    const bool found = SelectFiles(
        base, QStringLiteral("*"), true,
        [&](const FoundFile& file) {
            QString message;
            const ZipWriter::Added added = zip.addFile(
                file.localPath, file.path, StoredName(base, file.path), [] { return false; }, &message);
            if (added != ZipWriter::Added::Yes) {
                std::fprintf(stderr, "%s\n", message.toUtf8().constData());
                ++failures;
            }
            return added != ZipWriter::Added::Failed;
        },
        report, &missing);
    if (!found) {
        std::fprintf(stderr, "%s\n", missing.toUtf8().constData());
        return 1;
    }
    if (!zip.close(&error)) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    }
    if (qEnvironmentVariableIntValue("MSTZIP_VERIFY") == 1) {
        const ArchiveCheck check =
            VerifyZipArchive(args[1], zip.entries(), zip.records(), options.password, [] { return false; });
        if (!check.problem.isEmpty()) {
            std::fprintf(stderr, "%s\n", check.problem.toUtf8().constData());
            return 1;
        }
    }
    return failures == 0 ? 0 : 1;
}
