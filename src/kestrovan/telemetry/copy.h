// Every text that tells the user about telemetry, and the four samples that
// show exactly what each channel sends and receives. The texts are English
// sources marked for the "kestrovan" catalogue: screens show them through t().
// The samples are shown unchanged in every language, left to right.
#pragma once

#include <QString>
#include <QtGlobal>

#include "kestrovan/config.h"
#include "kestrovan/telemetry/channels.h"

namespace kestrovan::telemetry {

// The macro only marks the literal for extraction and yields it unchanged, so translation happens
// when a screen shows it. The English text is also the look-up key: a changed word no longer
// matches its existing translations. A new text also needs its place in TEXTS.
inline constexpr const char* TITLE = QT_TRANSLATE_NOOP("kestrovan", "Before you start");
// The adjacent pieces are joined into one message, so each piece but the last ends with its own
// space.
inline constexpr const char* INTRO = QT_TRANSLATE_NOOP(
    "kestrovan",
    "Kestrovan runs entirely on your machine. What's on the networks you scan — IP addresses, device names, "
    "everything — never leaves it. A few optional settings help us keep Kestrovan working and improve it. "
    "You're in control of all of them, and nothing is ever tied to you.");
inline constexpr const char* UPDATE_LABEL = QT_TRANSLATE_NOOP("kestrovan", "Check for updates");
inline constexpr const char* CRASH_LABEL = QT_TRANSLATE_NOOP("kestrovan", "Send anonymous crash reports");
// One description for two switches, UPDATE and CRASH. The words "only your app version and OS"
// describe update_query, which adds just v and os to the address; another parameter there would
// make this text untrue.
inline constexpr const char* UPDATE_CRASH_DESC = QT_TRANSLATE_NOOP(
    "kestrovan",
    "Checks for updates and sends anonymous crash reports to Kestrovan's servers. Updates send only your app "
    "version and OS — no identifier — and just show a notice with a link; nothing installs on its own. "
    "Crash reports use a new random code each time, with file paths and anything identifying removed. Both can be "
    "turned off here or any time in Settings.");
inline constexpr const char* ANALYTICS_LABEL = QT_TRANSLATE_NOOP("kestrovan", "Share anonymous usage statistics");
// "Off unless you turn it on" rests on DEFAULTS, where ANALYTICS is false while the other two
// channels are true. The resettable code is the id from Consent::install_id().
inline constexpr const char* ANALYTICS_DESC = QT_TRANSLATE_NOOP(
    "kestrovan",
    "How often features are used — how many scans, exports, and so on — never what's in them. Off unless "
    "you turn it on. Uses a random install code you can reset any time.");
inline constexpr const char* SEE_WHATS_SENT = QT_TRANSLATE_NOOP("kestrovan", "See exactly what's sent");
// The period is plain text, not derived from a constant, so a new one has to be written here by
// hand and translated again.
inline constexpr const char* RETENTION_LINE =
    QT_TRANSLATE_NOOP("kestrovan", "Anything sent is kept for 6 months, then deleted automatically.");
// Not being asked again relies on the disclosure flag that Consent stores under
// telemetry.disclosed.
inline constexpr const char* CLOSING = QT_TRANSLATE_NOOP(
    "kestrovan",
    "Turn any of these off and Kestrovan works exactly the same — no feature depends on them, and you won't be "
    "asked again.");
inline constexpr const char* START_BUTTON = QT_TRANSLATE_NOOP("kestrovan", "Start scanning");
// The ampersand is meant literally. A Qt control that reads "&" as a shortcut marker, such as a
// button, needs it doubled.
inline constexpr const char* SETTINGS_CARD_TITLE = QT_TRANSLATE_NOOP("kestrovan", "Data & privacy");
// Calls it a code, as ANALYTICS_DESC does, so that users recognise what they reset; the payload
// field is install_id.
inline constexpr const char* RESET_INSTALL_ID = QT_TRANSLATE_NOOP("kestrovan", "Reset install code");
inline constexpr const char* SAMPLE_UPDATE_REQUEST_CAPTION =
    QT_TRANSLATE_NOOP("kestrovan", "Update check — what the app sends:");
// "Nothing installs on its own" matches parse_update_response, which only returns the fields of
// the notice.
inline constexpr const char* SAMPLE_UPDATE_RESPONSE_CAPTION =
    QT_TRANSLATE_NOOP("kestrovan", "Update check — what it receives (read-only; nothing installs on its own):");
inline constexpr const char* SAMPLE_CRASH_CAPTION = QT_TRANSLATE_NOOP("kestrovan", "Crash report — what the app sends:");
inline constexpr const char* SAMPLE_ANALYTICS_CAPTION =
    QT_TRANSLATE_NOOP("kestrovan", "Usage statistics — what the app sends:");

// The seventeen texts above, in this order.
inline constexpr const char* TEXTS[] = {TITLE,
                                        INTRO,
                                        UPDATE_LABEL,
                                        CRASH_LABEL,
                                        UPDATE_CRASH_DESC,
                                        ANALYTICS_LABEL,
                                        ANALYTICS_DESC,
                                        SEE_WHATS_SENT,
                                        RETENTION_LINE,
                                        CLOSING,
                                        START_BUTTON,
                                        SETTINGS_CARD_TITLE,
                                        RESET_INSTALL_ID,
                                        SAMPLE_UPDATE_REQUEST_CAPTION,
                                        SAMPLE_UPDATE_RESPONSE_CAPTION,
                                        SAMPLE_CRASH_CAPTION,
                                        SAMPLE_ANALYTICS_CAPTION};

// What the samples name of the platform: what this build sends from it, and
// the download the update manifest offers for it.
inline const QString SAMPLE_OS_SLUG = config::WINDOWS_BUILD ? QStringLiteral("win11") : QStringLiteral("other");
// The long form, used in the bodies of the crash and usage samples, while the slug goes into the
// update address. It must stay above those samples, because their initialisers read it.
inline const QString SAMPLE_OS_LABEL = config::WINDOWS_BUILD ? QStringLiteral("Windows 11") : QStringLiteral("unknown");
// The version in both names has to agree with latest_version in SAMPLE_UPDATE_RESPONSE.
inline const QString SAMPLE_DOWNLOAD_FILE = config::WINDOWS_BUILD ? QStringLiteral("Kestrovan-0.2.0-setup.exe")
                                                                  : QStringLiteral("Kestrovan-0.2.0-linux-x86_64.tar.gz");

// Lines joined by "\n", none at the end.
inline const QString SAMPLE_UPDATE_REQUEST =
    QStringLiteral("GET ") + UPDATE_URL + QStringLiteral("?v=0.1.0&os=") + SAMPLE_OS_SLUG + QStringLiteral("\n") +
    QStringLiteral("    (nothing else — no id, no cookie; the server keeps an IP-free daily count only)");

// Split around the address because a string literal cannot take in values such as WEBSITE_URL. On
// a build other than Windows, download_url ends in
// "/download/Kestrovan-0.2.0-linux-x86_64.tar.gz". Of these fields, parse_update_response reads
// latest_version, download_url, notes, published and mandatory; the other two are only displayed.
inline const QString SAMPLE_UPDATE_RESPONSE =
    QStringLiteral("{\n"
                   "  \"latest_version\": \"0.2.0\",\n"
                   "  \"min_supported_version\": \"0.1.0\",\n"
                   "  \"download_url\": \"") +
    WEBSITE_URL + QStringLiteral("/download/") + SAMPLE_DOWNLOAD_FILE +
    QStringLiteral("\",\n"
                   "  \"sha256\": \"<installer hash — published so the download can be verified; the app never "
                   "downloads anything itself>\",\n"
                   "  \"notes\": \"One-line summary shown in the notice.\",\n"
                   "  \"mandatory\": false,\n"
                   "  \"published\": \"2026-07-15\"\n"
                   "}");

// The remark in brackets after the id is for the reader and not part of a report. The stack puts
// the caller run_scan before resolve_hostname, the outermost-first order that select_frames
// builds.
inline const QString SAMPLE_CRASH = QStringLiteral(
    "{\n"
    "  \"crash_id\": \"c1f9…  (random, generated for THIS crash only — not stored anywhere on your "
    "machine)\",\n"
    "  \"app_version\": \"0.1.0\",\n"
    "  \"os\": \"") + SAMPLE_OS_LABEL + QStringLiteral("\",\n"
    "  \"locale\": \"en-US\",\n"
    "  \"exception_type\": \"ValueError\",\n"
    "  \"stack\": [\n"
    "    \"scan/core:212 run_scan\",\n"
    "    \"scan/enrichment:288 resolve_hostname\"\n"
    "  ],\n"
    "  \"ts\": \"2026-07-15T09:30:00Z\"\n"
    "}");

// Mirrors build_analytics_payload field by field and in the same order, so a field added there
// belongs here too. The bucket "26-50" is what bucket_for_count gives for a scan of, say, 30
// devices. The id is shortened; a real one has 32 hex digits.
inline const QString SAMPLE_ANALYTICS = QStringLiteral(
    "{\n"
    "  \"install_id\": \"8ad2…  (random per-install UUID; reset it any time in Settings)\",\n"
    "  \"app_version\": \"0.1.0\",\n"
    "  \"os\": \"") + SAMPLE_OS_LABEL + QStringLiteral("\",\n"
    "  \"events\": {\n"
    "    \"app_launched\": 3,\n"
    "    \"scan_completed\": { \"device_count_bucket\": \"26-50\" },\n"
    "    \"export_used\": 1,\n"
    "    \"override_used\": 2\n"
    "  },\n"
    "  \"ts\": \"2026-07-15T09:30:00Z\"\n"
    "}");

}  // namespace kestrovan::telemetry
