/*
 * Registers the object as Qt's handler per scheme, recording each URL before the callback runs.
 */
#include "support/ui/url_capture.h"

#include <QDesktopServices>

namespace kestrovan::test {

UrlCapture::UrlCapture(const QStringList& schemes) : _schemes(schemes) {
    // Qt looks the slot up by name at run time, so renaming it still compiles.
    for (const QString& scheme : _schemes) QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlCapture::~UrlCapture() {
    for (const QString& scheme : _schemes) QDesktopServices::unsetUrlHandler(scheme);
}

void UrlCapture::open(const QUrl& url) {
    urls.append(url);
    if (on_open) on_open(url);
}

}  // namespace kestrovan::test
