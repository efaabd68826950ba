#pragma once

#include "editing/mainform.h"
#include "settings/options.h"

#include <QString>

#include <memory>

class QWidget;

namespace zrn::store {
class TDM1;
class TForm5;
} // namespace zrn::store

namespace zrn::start {

using store::TDM1;
using store::TForm5;

// One run of the program: the options record, the data module, the main
// window and every dialog window, made once by the start sequence and kept
// to the end of the run.
class Program
{
public:
    Program();
    ~Program();

    // The start sequence, on the working folder that is current. Shows the
    // splash window while it runs when one is given. False when the program
    // cannot go on (the data module did not load); the error has been shown.
    bool start(TForm5 *splash);

    // The window-state file, in the folder the program starts in.
    inline static const QString WindowStateFile = QStringLiteral("zrn_main.ini");

    settings::OptionsRecord options;
    QString stateFile;
    std::unique_ptr<TDM1> DM1;
    std::unique_ptr<editing::TMainForm> MainForm;
    // The dialogs, each made once by the start and owned by the main window,
    // which keeps them where its commands find them; null until made.
    editing::TMainForm::Windows &windows() { return MainForm->windows; }

private:
    void linkOptionsDialog();
};

} // namespace zrn::start
