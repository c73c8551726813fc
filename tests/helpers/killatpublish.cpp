// Preloaded into a real Agent: the process is killed (SIGKILL) the moment a finished copy takes
// its name in the folder that MSTOWLY_KILL_AT_PUBLISH names, as a power cut or an OOM kill would
// end it there: right before the rename, or right after it when MSTOWLY_KILL_AFTER is set.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

bool inWatchedFolder(const char* path)
{
    const char* folder = std::getenv("MSTOWLY_KILL_AT_PUBLISH");
    return folder && *folder && std::strncmp(path, folder, std::strlen(folder)) == 0;
}

} // namespace

extern "C" int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                         unsigned int flags) noexcept
{
    using Rename = int (*)(int, const char*, int, const char*, unsigned int);
    static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "renameat2"));
    const bool after = std::getenv("MSTOWLY_KILL_AFTER") != nullptr;
    if (!after && inWatchedFolder(newpath))
        ::kill(::getpid(), SIGKILL);
    const int result = real(olddirfd, oldpath, newdirfd, newpath, flags);
    if (after && result == 0 && inWatchedFolder(newpath))
        ::kill(::getpid(), SIGKILL);
    return result;
}
