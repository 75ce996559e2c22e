// The cashier station's entry.
#include "ui/windows/WidgetBoxPresenter.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("cashier"));
    ui::WidgetBoxPresenter boxes;

    QMainWindow main;
    main.setWindowTitle(box::applicationTitle());
    main.resize(1024, 700);
    main.show();
    return app.exec();
}
