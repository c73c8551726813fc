// Preloaded into a real Agent: the process is killed (SIGKILL) right after a finished copy took
// its name in the folder that MSTOWLY_KILL_AFTER_PUBLISH names, as a power cut or an OOM kill
// would end it there.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

extern "C" int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                         unsigned int flags) noexcept
{
    using Rename = int (*)(int, const char*, int, const char*, unsigned int);
    static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "renameat2"));
    const int result = real(olddirfd, oldpath, newdirfd, newpath, flags);
    const char* folder = std::getenv("MSTOWLY_KILL_AFTER_PUBLISH");
    if (result == 0 && folder && *folder && std::strncmp(newpath, folder, std::strlen(folder)) == 0)
        ::kill(::getpid(), SIGKILL);
    return result;
}
