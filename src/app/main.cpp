// Зорник works on the folder it is started in; it reads no arguments.

#include "editing/mainform.h"
#include "start/program.h"
#include "store/zrn_lf.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    // The standard buttons of message boxes and dialogs speak Russian.
    QTranslator qtRussian;
    if (qtRussian.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtRussian);

    zrn::start::Program program;
    {
        auto *splash = new zrn::store::TForm5;
        const bool started = program.start(splash);
        delete splash;
        if (!started)
            return 1;
    }
    program.MainForm->show();
    return app.exec();
}
