// The application object: a QApplication whose event delivery reports what a
// handler throws instead of ending the program. GUI thread.
#pragma once

#include <QApplication>

namespace kestrovan::ui {

class Application final : public QApplication {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Application)

public:
    Application(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace kestrovan::ui
