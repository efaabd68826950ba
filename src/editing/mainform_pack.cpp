// The main window's pack of the document table.

#include "editing/mainform.h"

#include "platform/dataset/listquery.h"
#include "platform/ui/dialogs.h"
#include "store/orderdesk.h"
#include "store/zrn_dm.h"

namespace zrn::editing {

void TMainForm::RxSpeedButton11Click()
{
    dataset::ListQuery *list = m_dm.TAll;
    // Closing the list would drop what the clerk typed and did not save, and
    // the renumbering would leave pending changes keyed on numbers that now
    // belong to other documents: they are saved first, or there is no pack.
    if (list->isOpen()) {
        list->updateRecord();
        if (list->isEditing() || list->unappliedChanges() > 0) {
            if (ui::dialogs().question(this, PackCaption, PackQuestion) != ui::Dialogs::Answer::Yes)
                return;
            if (saveOrder() == SaveOutcome::Declined)
                return;
        }
    }

    const store::PackResult packed = m_desk->pack();
    ui::dialogs().message(this, PackCaption,
        PackDoneText.arg(packed.removed).arg(packed.documents), ui::Dialogs::Icon::Question);
}

} // namespace zrn::editing
