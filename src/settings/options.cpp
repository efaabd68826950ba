#include "settings/options.h"

namespace zrn::settings {

void OptionsRecord::setCheckBox2(bool on)
{
    if (on && !CheckBox2)
        EditFileStart.clear();
    CheckBox2 = on;
}

} // namespace zrn::settings
