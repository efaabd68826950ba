#pragma once

#include "workfolder.h"

#include <memory>

namespace zrn::start {
class Program;
}
namespace zrn::store {
class TForm5;
} // namespace zrn::store
namespace zrn::editing {
class TMainForm;
}
namespace zrn::dataset {
class ListQuery;
}

namespace zrn::test {

// What every test of the main window starts from: a working folder laid out
// by the installer (made current), the dialogs service answering as the test
// says, and the real program started on that folder. Make one in a test's
// init() and drop it in cleanup(); it ends the program before the dialogs and
// the folder go.
class RunningProgram
{
public:
    // `dialogs` replaces the plain scripted service with a test's own.
    explicit RunningProgram(std::unique_ptr<ScriptedDialogs> dialogs = nullptr);
    ~RunningProgram();

    bool isValid() const { return m_folder.isValid(); }
    WorkFolder &folder() { return m_folder; }
    ScriptedDialogs &dialogs() { return *m_dialogs; }

    // Runs the start sequence (with the splash window when one is given);
    // false when the program cannot go on, as Program::start.
    bool start(store::TForm5 *splash = nullptr);
    // Starts the program and shows its main window, active, as the clerk
    // finds it; false when either fails.
    bool startAndShow();
    // Ends the run as the clerk does: the main window closed, the program
    // gone; the folder stays for the next start.
    void stop();

    start::Program *program() const { return m_program.get(); }
    editing::TMainForm *main() const;
    dataset::ListQuery *list() const;

private:
    WorkFolder m_folder;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<start::Program> m_program;
};

} // namespace zrn::test
