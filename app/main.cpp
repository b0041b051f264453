#include "heif/imagingsupport.h"
#include "isolation/helperprocessconverter.h"
#include "launcher.h"
#include "programinstance.h"
#include "qtdialogs.h"
#include "startup.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    // Photos and folders from the file manager ("Open with", "Convert to JPEG", "Send to");
    // QApplication has taken Qt's own options (-platform, -style, ...) out of the arguments
    // already. While the program runs, a new start hands them to its window and ends.
    const QStringList paths = pathArguments(QCoreApplication::arguments());
    ProgramInstance instance;
    if (!instance.claim(paths))
        return 0;
    // Known before any window shows: without a HEIF decoder the window opens but cannot convert.
    const bool LIBS_AVAILABLE = probeImagingSupport().available();
    QtDialogs dialogs;
    const std::unique_ptr<Launcher> launcher = makeSystemLauncher();
    // Each photo is converted in a helper process beside the program, which a decoder's crash or
    // hang ends rather than the window; the first helper starts now, ahead of any batch.
    HelperProcessConverter converter(HelperProcessConverter::helperBesideProgram());
    return runProgram(LIBS_AVAILABLE, dialogs, *launcher, converter, paths);
}
