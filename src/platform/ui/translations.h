#pragma once

class QCoreApplication;

namespace zrn::ui {

// Qt's own Russian texts (the standard buttons of message boxes, the file
// and folder dialogs), whatever language the system is set to: the whole
// program speaks Russian. False when the translations are not installed;
// the program then runs with Qt's English texts.
bool installQtTranslations(QCoreApplication &app);

} // namespace zrn::ui
