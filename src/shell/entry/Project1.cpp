// The entry block: the application, the main window, the message loop.
#include "platform/controls/application.h"
#include "shell/Unt_Main.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    InitApplication();
    Frm_Main = new TFrm_Main;
    app.Own(Frm_Main);
    Frm_Main->showMaximized();
    return app.exec();
}
