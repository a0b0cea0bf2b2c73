// Kestrovan entry point.
#include <cstdio>
#include <cstdlib>

#include <QString>
#include <QStringList>

#include "kestrovan/ui/shell/startup.h"

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const int code = kestrovan::ui::run(args, kestrovan::ui::default_startup_deps());
    std::fflush(stdout);
    std::fflush(stderr);
    // No destructors: neither a running QThread nor an update check in flight is waited for.
    std::quick_exit(code);
}
