#pragma once

#include <QDialog>

namespace zrn::books {

class TBDialogVop : public QDialog
{
    Q_OBJECT

public:
    explicit TBDialogVop(QWidget *parent = nullptr);
};

} // namespace zrn::books
