// Kestrovan entry point.
#include <QApplication>
#include <QLabel>

#include "kestrovan/models.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kestrovan::register_metatypes();
    QLabel label(QStringLiteral("Kestrovan"));
    label.resize(480, 240);
    label.show();
    return app.exec();
}
