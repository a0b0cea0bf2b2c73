// The banners above the scan page's table: the IP-conflict banner with its
// View / Show all pill and the edition teaser. Builders and the conflict
// summary only; the page connects and fills them. GUI thread only.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QString>

#include "kestrovan/models.h"

class QFrame;
class QLabel;
class QPushButton;

namespace kestrovan::ui {

inline constexpr char PRO_BRAND[] = "Kestrovan Pro";  // never translated
inline constexpr char PRO_MSG[] = QT_TRANSLATE_NOOP("kestrovan", "is coming.");
inline constexpr char NOTIFY[] = QT_TRANSLATE_NOOP("kestrovan", "Notify me");
inline constexpr char IP_CONFLICT[] = QT_TRANSLATE_NOOP("kestrovan", "IP conflict");
inline constexpr char VIEW[] = QT_TRANSLATE_NOOP("kestrovan", "View");
inline constexpr char SHOW_ALL[] = QT_TRANSLATE_NOOP("kestrovan", "Show all");
inline constexpr int CONFLICT_PILL_H = 27;

struct ConflictBannerParts {
    QFrame* frame;        // "conflictBanner", hidden
    QLabel* message;      // "conflictMessage", empty
    QLabel* ip;           // "conflictIp", empty, always left to right
    QPushButton* view;    // "conflictViewButton", reads View
};
ConflictBannerParts _make_conflict_banner();

struct ProBannerParts {
    QFrame* frame;  // "proBanner"
    QPushButton* notify;
    QPushButton* dismiss;
};
ProBannerParts _make_pro_banner();

// (rows sharing the IP of the first "conflict" row in model order, that IP),
// absent without a conflict row. Rows without a MAC on that IP count too.
std::optional<std::pair<int, QString>> _conflict_summary_of(const std::vector<DeviceRef>& devices);

// The banner's count sentence: the plural of "%n device(s) share".
QString _conflict_message_text(int count);

}  // namespace kestrovan::ui
