/*
 * Keeps the dialogs service and the real program for one test and fixes the order in which they
 * go. start() makes a new Program each time, while main() and list() look it up afresh and give
 * null when it is not there.
 */
#include "runningprogram.h"

#include "editing/mainform.h"
#include "start/program.h"
#include "store/zrn_dm.h"

#include <QtTest>

namespace zrn::test {

RunningProgram::RunningProgram(std::unique_ptr<ScriptedDialogs> dialogs)
    : m_dialogs(dialogs ? std::move(dialogs) : std::make_unique<ScriptedDialogs>())
{
}

RunningProgram::~RunningProgram()
{
    m_program.reset();
    m_dialogs.reset();
}

bool RunningProgram::start(store::TForm5 *splash)
{
    // The new Program is built before an old one is destroyed, so stop() comes before another
    // start.
    m_program = std::make_unique<start::Program>();
    return m_program->start(splash);
}

bool RunningProgram::startAndShow()
{
    if (!start())
        return false;
    main()->show();
    main()->activateWindow();
    return QTest::qWaitForWindowActive(main());
}

void RunningProgram::stop()
{
    if (main())
        main()->close();
    m_program.reset();
}

editing::TMainForm *RunningProgram::main() const
{
    return m_program ? m_program->MainForm.get() : nullptr;
}

dataset::ListQuery *RunningProgram::list() const
{
    return m_program && m_program->DM1 ? m_program->DM1->TAll : nullptr;
}

} // namespace zrn::test
