#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <functional>

namespace zrn::start {

// Started from the desktop menu, the program has no working folder of its
// own: it takes the clerk's, the folder named by ZORNIK_HOME or ~/zornik.
QString homeWorkingFolder(
    const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

// Makes `folder` ready to start in: a folder that is there is left exactly as
// it is; a missing one is laid out by the installer program `setupProgram`
// on the first start, with `status` told so. The layout is made in a new
// folder beside it and renamed into place only when the installer finished,
// so an interrupted first start never leaves a half-made folder that later
// starts would take for a working one. Throws zrn::Error naming the folder
// and the cause when the folder cannot be made. True when it was laid out.
bool prepareWorkingFolder(const QString &folder, const QString &setupProgram,
                          const std::function<void(const QString &)> &status = {});

} // namespace zrn::start
