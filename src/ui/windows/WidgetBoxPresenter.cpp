#include "ui/windows/WidgetBoxPresenter.h"

#include "ui/windows/MessageBox.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace ui {

WidgetBoxPresenter::WidgetBoxPresenter() : previous_(box::setPresenter(this)) {}

WidgetBoxPresenter::~WidgetBoxPresenter()
{
    box::setPresenter(previous_);
}

box::Reply WidgetBoxPresenter::present(const box::Request& r)
{
    box::Reply reply;
    if (r.kind == box::Request::Input) {
        bool ok = false;
        const QString t = QInputDialog::getText(nullptr, r.title, r.text, QLineEdit::Normal, r.defaultText, &ok);
        reply.answer = ok ? box::vbOK : box::vbCancel;
        reply.text = ok ? t : QString();
        return reply;
    }
    if (r.kind == box::Request::Skinned) {
        reply.answer = MessageBox::ask(r);
        return reply;
    }
    QMessageBox mb;
    mb.setWindowTitle(r.title);
    mb.setText(r.text);
    switch (r.iconOf()) {
    case box::vbCritical: mb.setIcon(QMessageBox::Critical); break;
    case box::vbQuestion: mb.setIcon(QMessageBox::Question); break;
    case box::vbExclamation: mb.setIcon(QMessageBox::Warning); break;
    case box::vbInformation: mb.setIcon(QMessageBox::Information); break;
    default: break;
    }
    const QList<int> answers = r.answers();
    QList<QPushButton*> buttons;
    for (int a : answers) {
        static const char* labels[] = {"", "确定", "取消", "中止", "重试", "忽略", "是", "否"};
        buttons << mb.addButton(QString::fromUtf8(labels[a]), QMessageBox::ActionRole);
    }
    const int def = qMin(r.defaultButton(), int(buttons.size()) - 1);
    mb.setDefaultButton(buttons.at(def));
    mb.exec();
    const int idx = buttons.indexOf(qobject_cast<QPushButton*>(mb.clickedButton()));
    reply.answer = idx >= 0 ? answers.at(idx) : answers.last();
    return reply;
}

} // namespace ui
