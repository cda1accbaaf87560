// Zorvil: start-up. The run reads nothing: no file, setting, environment variable or argument of
// ours; every run starts with empty connection settings.

#include "ui/Application.h"
#include "ui/Locks.h"

#include <QPointer>

int main(int argc, char** argv)
{
    int result = 0;
    {
        ui::Application app(argc, argv);
        QPointer<ui::TfrmLocks> mainWindow = ui::createMainWindow();
        result = app.exec();
        delete mainWindow.data(); // normally already released by its close; a quit may leave it
    }
    ui::endRun(result);
}
