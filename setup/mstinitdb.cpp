// mstinitdb: lays the store down in the data folder ($MSTOWLY_DATA_DIR, or the machine-wide folder).
// Run by root, it also gives the store and the folders of running programs and slots to the group
// mstowly. Exit codes: 0 the store was created, 1 a store is already there (left untouched), 2
// failure. `mstinitdb --rights` (root) only gives an existing store and folders to the group.

#include <cstdio>
#include <grp.h>
#include <unistd.h>

#include <QCoreApplication>

#include "shared/DataFolderRights.h"
#include "shared/Paths.h"
#include "shared/StoreError.h"
#include "shared/StoreInstaller.h"

namespace {

void print(FILE* stream, const QString& text)
{
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stream);
}

bool repairRights()
{
    const group* users = ::getgrnam(DataGroupName);
    if (::geteuid() != 0 || !users)
        return false;
    QStringList notes;
    const bool opened = RepairDataFolderRights(DataDir(), users->gr_gid, &notes);
    for (const QString& note : notes)
        print(stderr, opened ? DataDir() + note : note);
    return opened;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args == QStringList{QStringLiteral("--rights")}) {
        if (::geteuid() != 0 || !::getgrnam(DataGroupName)) {
            print(stderr, QStringLiteral("mstinitdb --rights: нужны права root и группа ") +
                              QString::fromLatin1(DataGroupName));
            return 2;
        }
        return repairRights() ? 0 : 2;
    }
    if (!args.isEmpty()) {
        const bool help =
            args == QStringList{QStringLiteral("--help")} || args == QStringList{QStringLiteral("-h")};
        print(help ? stdout : stderr,
              QStringLiteral(
                  "usage: mstinitdb [--rights | -h | --help]\n"
                  "Creates the store mstowly.db in $MSTOWLY_DATA_DIR (default /var/lib/marvoss-stowly-3/).\n"
                  "An existing store is never overwritten. Run by root, it gives the store and the folders\n"
                  "run/ and slots/ to the group mstowly; --rights does only that."));
        return help ? 0 : 2;
    }
    const QString file = DatabaseFile();
    try {
        if (LayDownStore(file) == LayDownResult::AlreadyExists) {
            repairRights();
            print(stderr, QStringLiteral("Файл базы данных ") + file +
                              QStringLiteral(" уже существует; он не изменен"));
            return 1;
        }
    } catch (const StoreError& error) {
        print(stderr, QStringLiteral("Не удалось создать файл базы данных ") + file + QStringLiteral(": ") +
                          error.text());
        return 2;
    }
    repairRights();
    print(stdout, QStringLiteral("Создан файл базы данных ") + file);
    return 0;
}
