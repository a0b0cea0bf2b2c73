// Catches what QDesktopServices::openUrl would hand to the desktop, for the
// given schemes and the lifetime of the object; a capture makes openUrl
// answer true. Without one, openUrl answers false offscreen.
#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace kestrovan::test {

class UrlCapture final : public QObject {
    Q_OBJECT

public:
    explicit UrlCapture(const QStringList& schemes = {QStringLiteral("https"), QStringLiteral("http")});
    ~UrlCapture() override;

    QList<QUrl> urls;                          // in the order opened
    std::function<void(const QUrl&)> on_open;  // runs inside openUrl

public Q_SLOTS:
    void open(const QUrl& url);

private:
    QStringList _schemes;
};

}  // namespace kestrovan::test
