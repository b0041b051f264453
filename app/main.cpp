#include "heif/imagingsupport.h"
#include "isolation/helperprocessconverter.h"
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
    // Each photo is converted in a helper process beside the program, which a decoder's crash or
    // hang ends rather than the window; the first helper starts now, ahead of any batch.
    HelperProcessConverter converter(HelperProcessConverter::helperBesideProgram());
    // Photos and folders from the file manager ("Open with", "Send to"); QApplication has taken
    // Qt's own options (-platform, -style, ...) out of the arguments already.
    return runProgram(LIBS_AVAILABLE, dialogs, *launcher, converter,
                      pathArguments(QCoreApplication::arguments()));
}
