#pragma once

#include <QDialog>

namespace zrn::books {

class TBDCli : public QDialog
{
    Q_OBJECT

public:
    explicit TBDCli(QWidget *parent = nullptr);
};

} // namespace zrn::books
