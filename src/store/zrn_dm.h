#pragma once

#include "platform/dataset/listquery.h"
#include "platform/dataset/tablecursor.h"
#include "platform/rtf/rtfengine.h"

#include <QObject>

#include <memory>

namespace zrn::store {

// The data module: every connection, table and query of the program, for
// the whole run; the windows make their own data sources over them. The
// connections are folders below the working folder: "dbf", "bnkseek"
// (.\bank) and "import".
class TDM1 : public QObject
{
    Q_OBJECT

public:
    explicit TDM1(QObject *parent = nullptr);
    ~TDM1() override;

    // What loading the module does: the "dbf" and "bnkseek" connections are
    // made (their folders must exist) and the purposes book is opened.
    // Throws the engine's error when a folder or a table is missing.
    void load();

    // Folder parameters of the connections, relative to the working folder.
    static QString dbfPath(const QString &file);
    static QString bankPath(const QString &file);

    dataset::ListQuery *TAll;
    dataset::TableCursor *TAll_;
    dataset::TableCursor *tTmp;
    // The print table's whole layout; described, never opened.
    dataset::TableCursor *TPrint;
    dataset::TableCursor *Tspr_base;
    dataset::ListQuery *RxQListbank;
    dataset::TableCursor *TVop;
    dataset::TableCursor *Tpl;
    dataset::TableCursor *tpol;
    dataset::TableCursor *TNazn;
    dataset::TableCursor *Tbnkseek;

    // Printing: the report engine that merges the print table into the
    // payment-order template; its variables live for the whole run. Tests put
    // their own opener in it.
    std::unique_ptr<rtf::RtfReport> RTFzr1;
};

} // namespace zrn::store
