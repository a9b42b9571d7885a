// The entry block: the application, the main window, the message loop.
#include <QGuiApplication>
#include <QScreen>

#include "dataimport/importsource.h"
#include "platform/controls/application.h"
#include "shell/Unt_Main.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    InitApplication();
    // Each window as the user left it, from the user's own configuration.
    TForm::SetStateFile(TForm::UserStateFile());
    // Copies of import sources that a killed run left behind hold personal data.
    TImportSource::RemoveLeftovers();
    Frm_Main = new TFrm_Main;
    app.Own(Frm_Main);
    if (Frm_Main->EndsAtStart()) return 0;
    // Without a window manager a maximize request is not honoured: fill the screen all the same.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        Frm_Main->setGeometry(screen->availableGeometry());
    Frm_Main->showMaximized();
    return app.exec();
}
