// The desktop program: the wizard window, with the files named on the command line.
#include <QStringList>

#include "core/memory_policy.h"
#include "pictureio/plugins.h"
#include "ui/application.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    pictorix::KeepPictureMemory();
    PictorixApplication app(argc, argv);
    // The installed desktop entry's name: Wayland compositors show its icon and name.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.pictorix.Pictorix"));
    // Codec modules beside the program add their formats before a window lists them.
    pictorix::RegisterPluginFormats(pictorix::PluginLoader::Instance());
    MainWindow window(PictorixApplication::arguments().mid(1));
    window.show();
    return app.exec();
}
