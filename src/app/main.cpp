// Зорник works on the folder it is started in. Started from the desktop menu
// (`zornik --home`) it works on the clerk's working folder instead, the one
// named by ZORNIK_HOME or ~/zornik, and lays it out on the first start.

#include "editing/mainform.h"
#include "platform/error.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/translations.h"
#include "start/launcher.h"
#include "start/program.h"
#include "start/zrn_lf.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The about box shows it.
    QCoreApplication::setApplicationVersion(QStringLiteral(ZORNIK_VERSION));

    zrn::ui::installQtTranslations(app);

    const bool fromMenu = app.arguments().contains(QStringLiteral("--home"));

    zrn::start::Program program;
    {
        auto *splash = new zrn::store::TForm5;
        if (fromMenu) {
            splash->show();
            splash->paintNow();
            const QString folder = zrn::start::homeWorkingFolder();
            const QString setup =
                QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("zornik-setup"));
            try {
                zrn::start::prepareWorkingFolder(folder, setup, [splash](const QString &text) {
                    splash->setStatus(text);
                    splash->paintNow();
                });
            } catch (const zrn::Error &e) {
                splash->hide();
                zrn::ui::dialogs().error(nullptr, e.text());
                delete splash;
                return 1;
            }
            QDir::setCurrent(folder);
        }
        const bool started = program.start(splash);
        delete splash;
        if (!started)
            return 1;
    }
    program.MainForm->show();
    return app.exec();
}
