// The product web site: one build setting, shared with the telemetry copy.
#pragma once

#include <QString>
#include <QUrl>

#include "kestrovan/telemetry/channels.h"

namespace kestrovan::ui {

// The site's https address, without a path.
inline const QString& product_site_url() { return telemetry::WEBSITE_URL; }

// The site's host in lower case, without a port: the product domain.
inline QString product_domain() { return QUrl(product_site_url()).host(QUrl::EncodeUnicode).toLower(); }

}  // namespace kestrovan::ui
