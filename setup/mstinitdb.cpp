// mstinitdb: lays the store down in the data folder ($MSTOWLY_DATA_DIR, or the machine-wide folder).
// Exit codes: 0 the store was created, 1 a store is already there (left untouched), 2 failure.

#include <cstdio>

#include <QCoreApplication>

#include "shared/Paths.h"
#include "shared/StoreError.h"
#include "shared/StoreInstaller.h"

namespace {

void print(FILE* stream, const QString& text)
{
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stream);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (!args.isEmpty()) {
        const bool help =
            args == QStringList{QStringLiteral("--help")} || args == QStringList{QStringLiteral("-h")};
        print(help ? stdout : stderr,
              QStringLiteral(
                  "usage: mstinitdb\n"
                  "Creates the store mstowly.db in $MSTOWLY_DATA_DIR (default /var/lib/marvoss-stowly-3/).\n"
                  "An existing store is never overwritten."));
        return help ? 0 : 2;
    }
    const QString file = DatabaseFile();
    try {
        if (LayDownStore(file) == LayDownResult::AlreadyExists) {
            print(stderr, QStringLiteral("Файл базы данных ") + file +
                              QStringLiteral(" уже существует; он не изменен"));
            return 1;
        }
    } catch (const StoreError& error) {
        print(stderr, QStringLiteral("Не удалось создать файл базы данных ") + file + QStringLiteral(": ") +
                          error.text());
        return 2;
    }
    print(stdout, QStringLiteral("Создан файл базы данных ") + file);
    return 0;
}
