#pragma once

#include <QDialog>

namespace zrn::books {

class TBDnazn : public QDialog
{
    Q_OBJECT

public:
    explicit TBDnazn(QWidget *parent = nullptr);
};

} // namespace zrn::books
