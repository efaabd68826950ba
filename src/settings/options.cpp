#include "settings/options.h"

namespace zrn::settings {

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
