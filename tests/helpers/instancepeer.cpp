// A program the single-instance tests start as a real process.
//   instancepeer instance MODE BRINGFORWARD   CheckFirstInstance: prints "first" and keeps running,
//                                             or "second" and ends
//   instancepeer mutex NAME                   IsOnlyInstance: prints "only" or "not-only", keeps running
// While running it prints "raised" for a bring-forward request and "closing" for a close request,
// after which it ends with exit code 0.

#include <cstdio>

#include <QCoreApplication>

#include "PeerOutput.h"
#include "shared/InstanceRegistry.h"
#include "shared/UnixSignalWatcher.h"

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;

    UnixSignalWatcher watcher;
    QObject::connect(&watcher, &UnixSignalWatcher::raiseRequested, [] { say(QStringLiteral("raised")); });
    QObject::connect(&watcher, &UnixSignalWatcher::closeRequested, [&app] {
        say(QStringLiteral("closing"));
        app.quit();
    });

    if (args[1] == QLatin1String("instance")) {
        if (CheckFirstInstance(args[2].toInt(), args.value(3) == QLatin1String("1"))) {
            say(QStringLiteral("second"));
            return 0;
        }
        say(QStringLiteral("first"));
    } else if (args[1] == QLatin1String("mutex")) {
        say(IsOnlyInstance(args[2]) ? QStringLiteral("only") : QStringLiteral("not-only"));
    } else {
        return 2;
    }
    return app.exec();
}
