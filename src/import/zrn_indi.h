/*
 * Declares a modeless-capable dialog; a parent, if given, deletes it.
 */
#pragma once

#include <QDialog>

namespace zrn::importing {

class TFimport : public QDialog
{
    Q_OBJECT

public:
    explicit TFimport(QWidget *parent = nullptr);
};

} // namespace zrn::importing
