/*
 * Checks the kopeck separator and runs the check boxes' reactions, which act only on a change from
 * off to on.
 */
#include "settings/options.h"

namespace zrn::settings {

bool kopeckSeparatorValid(const QString &separator)
{
    // The size test comes first, so an empty text never reaches separator[0].
    return separator.size() == 1 && !separator[0].isDigit() && !separator[0].isSpace();
}

void OptionsRecord::setCheckBox2(bool on)
{
    if (on && !CheckBox2)
        EditFileStart.clear();
    CheckBox2 = on;
}

void OptionsRecord::setCheckBox1(bool on)
{
    if (on && !CheckBox1) {
        if (EditProxy.isEmpty())
            EditProxy = PlaceholderProxy;
        if (EditProxyPort.isEmpty())
            EditProxyPort = PlaceholderProxyPort;
    }
    CheckBox1 = on;
}

} // namespace zrn::settings
