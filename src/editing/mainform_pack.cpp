// The main window's pack of the document table.

#include "editing/mainform.h"

#include "platform/dataset/listquery.h"
#include "platform/dataset/tablecursor.h"
#include "platform/error.h"
#include "platform/ui/dialogs.h"
#include "store/pack.h"
#include "store/tables.h"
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

    const bool listWasOpen = list->isOpen();
    const QString order = list->macro(u"order");
    qint64 current = -1;
    if (listWasOpen && list->currentRow() >= 0 && !list->isNull(u"n_rec"))
        current = list->asInteger(u"n_rec");
    // Only what holds the document table lets go of it.
    const bool cursorWasOpen = m_dm.TAll_->isOpen();
    list->close();
    m_dm.TAll_->close();

    auto reopen = [&](qint64 number) {
        if (cursorWasOpen)
            m_dm.TAll_->open();
        list->setMacro(u"order", order);
        if (number >= 0)
            list->gotoKey(QString::number(number));
        FreshData();
    };
    store::PackResult packed;
    try {
        packed = store::packDocumentTable(store::TDM1::dbfPath(store::DocumentFile), current);
    } catch (const Error &) {
        // The pack's failure is the one to tell; the old table is whole and
        // the list shows it again where it can.
        try {
            reopen(current);
        } catch (const Error &) {
        }
        throw;
    }
    // The same document stays current, under its new number.
    reopen(packed.currentNumber);
    ui::dialogs().message(this, PackCaption,
        PackDoneText.arg(packed.removed).arg(packed.documents), ui::Dialogs::Icon::Question);
}

} // namespace zrn::editing
