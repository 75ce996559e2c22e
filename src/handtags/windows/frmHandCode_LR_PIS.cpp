/*
 * Builds a fixed-size dialog with an empty picture box, a red prompt and a button that has no
 * click handler. All of the work is in the constructor, and closing is left to QDialog.
 */
#include "handtags/windows/frmHandCode_LR_PIS.h"

#include "ui/windows/PressOnEnter.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace handtags {

frmHandCode_LR_PIS::frmHandCode_LR_PIS(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmHandCode_LR_PIS"));
    setWindowTitle(QStringLiteral("录入指纹"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMinMaxButtonsHint);

    Picture1 = new QLabel(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setFrameShape(QFrame::Box);
    Picture1->setFixedSize(160, 200);
    Label1 = new QLabel(QStringLiteral("请按手指!"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setStyleSheet(QStringLiteral("color: red; background-color: #ffffe0; padding: 4px;"));
    Command1 = new QPushButton(QStringLiteral("登 记"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    // With autoDefault on, QDialog could make this its default button and let Enter press it from
    // elsewhere in the window.
    Command1->setAutoDefault(false);
    PressOnEnter(this, {Command1});

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Picture1, 0, Qt::AlignHCenter);
    layout->addWidget(Label1);
    layout->addWidget(Command1);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace handtags
