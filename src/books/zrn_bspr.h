#pragma once

#include <QDialog>

namespace zrn::books {

class TBDFindBnkseek : public QDialog
{
    Q_OBJECT

public:
    explicit TBDFindBnkseek(QWidget *parent = nullptr);
};

} // namespace zrn::books
