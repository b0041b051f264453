#include "imagingsupport.h"
#include "inprocessconverter.h"
#include "launcher.h"
#include "qtdialogs.h"
#include "startup.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    // Known before any window shows: without a HEIF decoder the window opens but cannot convert.
    const bool LIBS_AVAILABLE = probeImagingSupport().available();
    QtDialogs dialogs;
    const std::unique_ptr<Launcher> launcher = makeSystemLauncher();
    InProcessConverter converter;
    // Photos and folders from the file manager ("Open with", "Send to"); QApplication has taken
    // Qt's own options (-platform, -style, ...) out of the arguments already.
    return runProgram(LIBS_AVAILABLE, dialogs, *launcher, converter,
                      pathArguments(QCoreApplication::arguments()));
}
