// What the device table model answers in each role, column and row state, the
// status pills and the cached fonts.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/shared/theme.h"
#include "support/ui/app.h"

namespace kestrovan::ui {
namespace {

// Puts hand-made records into a DeviceTableModel and compares the QVariant it gives for a column
// and role with a short text such as "token:blue" or "mono:600:12". Row tests list their cells in
// a table; expect_cells loads the record into a fresh model, and answers decodes the text and
// checks the variant's type as well as its value. Header, pill and font tests call their functions
// directly. Cached fonts outlive a single test: a size and weight keep the family found on the
// first request, so the order of first requests matters across tests.
const QString M1 = "AA:BB:CC:DD:EE:01";
// The Unicode left-to-right isolate and its terminator. They are invisible, so a missing pair
// shows up as a failed comparison between two texts that look the same.
const QString LRI = QString(QChar(0x2066)), PDI = QString(QChar(0x2069));

// Makes a new record on each call, so a test can edit its copy without touching another's. The
// enriched flag keeps its constructor value, and the enriched rows below count on that meaning
// settled.
DeviceRef full_device() {
    auto e = std::make_shared<DeviceEntry>(status::ONLINE, "10.0.0.7", M1, "Acme", "cam-gate", 12.0);
    e->ports = {80, 443};
    e->label = "Camera";
    e->label_confirmed = true;
    return e;
}

// Expected answers in a compact form: "none", "text:...", "token:name",
// "mono:weight:px", "inter:weight:px", "bool:0|1", "align".
::testing::AssertionResult answers(const QVariant& v, const std::string& expected) {
    const auto fail = [&](const QString& got) {
        return ::testing::AssertionFailure() << "expected " << expected << ", got " << got.toStdString();
    };
    // Runs only after a mismatch. The invalid case comes first, and colours and fonts are spelled
    // out by hand so the message names the value and not just its type.
    const auto describe = [&]() -> QString {
        if (!v.isValid()) return "none";
        if (v.typeId() == QMetaType::QColor) return "colour " + v.value<QColor>().name();
        if (v.typeId() == QMetaType::QFont) return "font " + v.value<QFont>().toString();
        return QString(v.typeName()) + " " + v.toString();
    };
    // Splits at the first colon only, so a MAC address survives whole: "text:AA:BB:CC:DD:EE:01"
    // gives the kind "text" and the rest as the argument. Without a colon, as in "none", the whole
    // string is the kind and the argument stays null.
    const auto pos = expected.find(':');
    const std::string kind = expected.substr(0, pos);
    const QString arg = pos == std::string::npos ? QString() : QString::fromStdString(expected.substr(pos + 1));
    // Starts as false so that a misspelt kind in a table fails the test instead of passing
    // unnoticed.
    bool ok = false;
    // The type is compared before the value because QVariant converts freely: a number would
    // otherwise pass as its own text. "align" is the exception and takes whatever converts to the
    // right integer.
    if (kind == "none") ok = !v.isValid();
    else if (kind == "text") ok = v.typeId() == QMetaType::QString && v.toString() == arg;
    else if (kind == "token") ok = v.typeId() == QMetaType::QColor && v.value<QColor>() == token_color(arg);
    else if (kind == "bool") ok = v.typeId() == QMetaType::Bool && v.toBool() == (arg == "1");
    else if (kind == "align") ok = v.isValid() && v.toInt() == int(Qt::AlignLeft | Qt::AlignVCenter);
    else if (kind == "mono" || kind == "inter") {
        // The argument "600:12" splits into weight 600 and 12 pixels.
        const auto weight = QFont::Weight(arg.section(':', 0, 0).toInt());
        const int px = arg.section(':', 1, 1).toInt();
        // The expected font comes from the same functions the model's header offers, so this
        // proves the choice of face, weight and size. What those functions return is checked in
        // the DeviceTableFonts tests.
        ok = v.typeId() == QMetaType::QFont && v.value<QFont>() == (kind == "mono" ? _mono_font(weight, px) : _ui_font(weight, px));
    }
    return ok ? ::testing::AssertionSuccess() : fail(describe());
}

// One expectation about row 0, with expected written in the form that answers reads.
struct Cell {
    int col;
    int role;
    std::string expected;
};

// Uses a new model per call, so the record is always row 0 and no earlier state leaks in. A failed
// cell does not stop the loop, and state tells which record it belonged to.
void expect_cells(const DeviceRef& e, const std::vector<Cell>& cells, const char* state) {
    DeviceTableModel m;
    m.add_device(e);
    for (const auto& c : cells)
        EXPECT_TRUE(answers(m.data(m.index(0, c.col), c.role), c.expected))
            << state << ": column " << c.col << " role " << c.role;
}

// Plain ints, because Cell stores the role as an int and the tables stay narrow enough to read.
constexpr int D = Qt::DisplayRole, TT = Qt::ToolTipRole, FG = Qt::ForegroundRole, BG = Qt::BackgroundRole,
              F = Qt::FontRole, U = Qt::UserRole, CONF = ROLE_LABEL_CONFIRMED;
constexpr int N = QFont::Normal, DB = QFont::DemiBold, XB = QFont::ExtraBold;

// Monospace cells are expected at 12 px and proportional ones at 13 px, so the tables name just
// the weight: mono(DB) gives "mono:600:12".
std::string mono(int w) { return "mono:" + std::to_string(w) + ":12"; }
std::string inter(int w) { return "inter:" + std::to_string(w) + ":13"; }

TEST(DeviceTablePresentation, PendingRowWaitsInTheEnrichmentCells) {
    auto e = full_device();
    // The hostname, latency and ports stay filled in, so the ellipses expected below must come
    // from this flag and not from missing values.
    e->enriched = false;
    e->label.clear();
    // Address, MAC and vendor show at once, while hostname, latency and ports wait in muted ink,
    // even though 12 ms would otherwise be green. The cleared label answers nothing, yet its
    // confirmed flag still reads true, because the two are independent. That flag is answered in
    // the label column and not in the IP column.
    expect_cells(e,
                 {{COL_STATUS, D, "none"},      {COL_STATUS, U, "text:online"},  {COL_STATUS, FG, "none"},
                  {COL_STATUS, F, "none"},      {COL_IP, D, "text:10.0.0.7"},    {COL_IP, FG, "token:blue"},
                  {COL_IP, F, mono(DB)},        {COL_IP, TT, "text:10.0.0.7"},    {COL_MAC, D, "text:" + M1.toStdString()},
                  {COL_MAC, TT, "text:" + M1.toStdString()}, {COL_MAC, FG, "token:muted"}, {COL_MAC, F, mono(N)},
                  {COL_VENDOR, D, "text:Acme"}, {COL_VENDOR, TT, "text:Acme"},   {COL_VENDOR, FG, "token:ink_soft"},
                  {COL_VENDOR, F, inter(N)},    {COL_HOSTNAME, D, "text:\u2026"}, {COL_HOSTNAME, TT, "none"},
                  {COL_HOSTNAME, FG, "token:muted"}, {COL_HOSTNAME, F, inter(N)}, {COL_LATENCY, D, "text:\u2026"},
                  {COL_LATENCY, FG, "token:muted"}, {COL_LATENCY, F, mono(DB)}, {COL_PORTS, D, "text:\u2026"},
                  {COL_PORTS, FG, "token:muted"}, {COL_LABEL, D, "none"},        {COL_LABEL, TT, "none"},
                  {COL_LABEL, CONF, "bool:1"},  {COL_LABEL, FG, "none"},         {COL_ACTIONS, D, "none"},
                  {COL_ACTIONS, F, "none"},     {COL_IP, CONF, "none"},          {COL_IP, BG, "none"}},
                 "pending");
}

TEST(DeviceTablePresentation, EnrichedConflictAndOfflineRows) {
    // The same record once settled: the ellipses give way to values, the hostname gains a tool tip
    // and the latency takes its colour.
    expect_cells(full_device(),
                 {{COL_HOSTNAME, D, "text:cam-gate"}, {COL_HOSTNAME, TT, "text:cam-gate"},
                  {COL_HOSTNAME, FG, "token:ink_2"},  {COL_LATENCY, D, "text:12 ms"},
                  {COL_LATENCY, FG, "token:green"},   {COL_PORTS, D, "text:80, 443"},
                  {COL_PORTS, FG, "token:muted"},     {COL_PORTS, F, mono(N)},
                  {COL_PORTS, TT, "text:80, 443"},     {COL_LABEL, D, "text:Camera"},
                  {COL_LABEL, TT, "text:Camera"},     {COL_LABEL, CONF, "bool:1"},
                  {COL_LATENCY, TT, "text:12 ms"},    {COL_IP, TT, "text:10.0.0.7"}},
                 "enriched");

    auto conflict = full_device();
    conflict->status = status::CONFLICT;
    std::vector<Cell> conflict_cells = {{COL_IP, FG, "token:red"}, {COL_IP, F, mono(XB)}, {COL_LABEL, D, "text:Camera"}};
    // The critical background must span the whole row, and the raw status must be readable from
    // each column. Edit and group header roles stay unanswered throughout.
    for (int c = 0; c < COLUMN_COUNT; ++c) {
        conflict_cells.push_back({c, BG, "token:row_critical"});
        conflict_cells.push_back({c, U, "text:conflict"});
        conflict_cells.push_back({c, Qt::TextAlignmentRole, "align"});
        conflict_cells.push_back({c, Qt::EditRole, "none"});
        conflict_cells.push_back({c, ROLE_GROUP_HEADER, "none"});
    }
    expect_cells(conflict, conflict_cells, "conflict");

    // An absent MAC, hostname, latency or port list shows a dash, but an empty vendor shows empty
    // text and no tool tip. The offline status leaves the address blue and the row without a
    // background.
    auto offline = std::make_shared<DeviceEntry>(status::OFFLINE, "10.0.0.8", std::nullopt, "", "", std::nullopt);
    offline->label_confirmed = false;
    expect_cells(offline,
                 {{COL_STATUS, U, "text:offline"},   {COL_MAC, D, "text:\u2014"},      {COL_MAC, TT, "text:\u2014"},
                  {COL_VENDOR, D, "text:"},          {COL_VENDOR, TT, "none"},        {COL_HOSTNAME, D, "text:\u2014"},
                  {COL_HOSTNAME, FG, "token:ink_2"}, {COL_LATENCY, D, "text:\u2014"}, {COL_LATENCY, FG, "token:muted"},
                  {COL_LATENCY, F, mono(DB)},        {COL_PORTS, D, "text:\u2014"},   {COL_LABEL, D, "none"},
                  {COL_LABEL, CONF, "bool:0"},       {COL_IP, BG, "none"},            {COL_IP, FG, "token:blue"}},
                 "offline");

    // A MAC that is present but empty must look the same as one that is absent.
    auto empty_mac = std::make_shared<DeviceEntry>(status::ONLINE, "10.0.0.9", QString(), "", "", std::nullopt);
    expect_cells(empty_mac, {{COL_MAC, D, "text:\u2014"}}, "empty MAC");
}

// Ties go to the even number, so 12.5 shows 12 and 13.5 shows 14. Colour uses the unrounded value
// with limits at 50 and 200: 49.6 reads "50 ms" but is still green, and 199.6 reads "200 ms" but
// is still amber. The sub-millisecond check also precedes rounding, or 0.999 would read "1 ms".
TEST(DeviceTablePresentation, LatencyRoundsHalfToEvenShowsSubMillisecondRepliesAndColoursByTheRawValue) {
    struct Case {
        double ms;
        const char* text;
        const char* token;
        int weight;
    } cases[] = {
        {49.6, "50 ms", "green", DB},   {199.6, "200 ms", "amber", DB}, {200.0, "200 ms", "red", XB},
        {12.5, "12 ms", "green", DB},   {13.5, "14 ms", "green", DB},   {50.0, "50 ms", "amber", DB},
        {412.0, "412 ms", "red", XB},
        // Below one millisecond: never "0 ms".
        {0.4, "<1 ms", "green", DB},    {0.0, "<1 ms", "green", DB},    {0.999, "<1 ms", "green", DB},
        {1.0, "1 ms", "green", DB},     {1.4, "1 ms", "green", DB},
    };
    for (const auto& c : cases) {
        auto e = full_device();
        e->latency_ms = c.ms;
        e->status = status::WARNING;  // the status changes the pill only
        // The temporary string behind c_str() lives until the end of this full expression, so the
        // pointer stays valid during the call.
        expect_cells(e,
                     {{COL_LATENCY, D, std::string("text:") + c.text},
                      {COL_LATENCY, FG, std::string("token:") + c.token},
                      {COL_LATENCY, F, mono(c.weight)}},
                     std::to_string(c.ms).c_str());
    }
}

TEST(DeviceTablePresentation, RightToLeftIsolatesOnlyTechnicalRuns) {
    // The guard needs a name: an unnamed temporary would be destroyed at the end of this
    // statement, before the cells are read.
    test::ScopedLanguage arabic("ar");
    const auto iso = [&](const QString& s) { return "text:" + (LRI + s + PDI).toStdString(); };
    // Address, MAC, latency and ports come back wrapped in isolates, while vendor, hostname and
    // label come back bare.
    expect_cells(full_device(),
                 {{COL_IP, D, iso("10.0.0.7")},
                  {COL_MAC, D, iso(M1)},
                  {COL_LATENCY, D, iso("12 ms")},
                  {COL_PORTS, D, iso("80, 443")},
                  {COL_VENDOR, D, "text:Acme"},
                  {COL_HOSTNAME, D, "text:cam-gate"},
                  {COL_LABEL, D, "text:Camera"}},
                 "rtl");
    // The less-than sign is mirrored in right-to-left text, so it has to sit inside the isolate
    // together with the number.
    auto fast = full_device();
    fast->latency_ms = 0.3;
    expect_cells(fast, {{COL_LATENCY, D, iso("<1 ms")}}, "rtl, below a millisecond");
}

TEST(DeviceTablePresentation, StaleIndexAnswersNothing) {
    DeviceTableModel m;
    m.add_device(full_device());
    m.add_device(full_device());
    // Points at row 1, which is gone once the table is cleared and refilled with one record. The
    // index still looks valid by itself, so data must compare its row with the current size before
    // reading.
    const QModelIndex stale = m.index(1, COL_IP);
    m.clear();
    m.add_device(full_device());
    for (int role : {D, TT, FG, BG, F, U, CONF, int(Qt::TextAlignmentRole)})
        EXPECT_FALSE(m.data(stale, role).isValid()) << role;
    EXPECT_FALSE(m.data(QModelIndex(), U).isValid());
}

TEST(DeviceTablePresentation, HeaderTextsColoursAndSortCue) {
    DeviceTableModel m;
    // The last column has an empty title, which the loop below expects to yield no tool tip.
    const char* names[] = {"Status", "IP address", "MAC address", "Vendor", "Hostname", "Latency", "Ports", "Label", ""};
    for (int s = 0; s < 9; ++s) {
        EXPECT_EQ(m.headerData(s, Qt::Horizontal).toString(), names[s]);
        EXPECT_TRUE(answers(m.headerData(s, Qt::Horizontal, FG), "token:muted")) << s;
        EXPECT_TRUE(answers(m.headerData(s, Qt::Horizontal, Qt::TextAlignmentRole), "align")) << s;
        EXPECT_FALSE(m.headerData(s, Qt::Horizontal, F).isValid());
        EXPECT_FALSE(m.headerData(s, Qt::Vertical).isValid());
        // The whole title as the tool tip, for a column that elides it.
        const QVariant tip = m.headerData(s, Qt::Horizontal, TT);
        EXPECT_EQ(tip.isValid() ? tip.toString() : QStringLiteral("none"), *names[s] ? names[s] : "none") << s;
    }
    // An invalid variant also converts to empty text, so the type is what proves that the actions
    // column really answers with a string.
    EXPECT_TRUE(m.headerData(COL_ACTIONS, Qt::Horizontal).typeId() == QMetaType::QString);
    // Sections 9 and -1 lie just outside the range 0 to 8.
    EXPECT_FALSE(m.headerData(9, Qt::Horizontal).isValid());
    EXPECT_FALSE(m.headerData(-1, Qt::Horizontal).isValid());
    m.set_sort_indicator(COL_LATENCY);
    for (int s = 0; s < 9; ++s)
        EXPECT_TRUE(answers(m.headerData(s, Qt::Horizontal, FG), s == COL_LATENCY ? "token:blue" : "token:muted")) << s;
    m.set_sort_indicator(std::nullopt);
    for (int s = 0; s < 9; ++s) EXPECT_TRUE(answers(m.headerData(s, Qt::Horizontal, FG), "token:muted")) << s;
}

// The default widths of both layouts hold the longest address and latency in
// the bundled monospace face, in either direction and weight, inside the
// cells' 12 px insets.
TEST(DeviceTablePresentation, DefaultWidthsHoldTheLongestAddressAndLatency) {
    // Guards the measurements below: with a substitute font they would say nothing about the
    // bundled face.
    EXPECT_EQ(QFontInfo(_mono_font(QFont::DemiBold, 12)).family(), "JetBrains Mono");
    for (const char* language : {"en", "ar"}) {
        test::ScopedLanguage lang(language);
        for (const auto* widths : {&COLUMN_WIDTHS, &WIDE_COLUMN_WIDTHS})
            for (QFont::Weight weight : {QFont::DemiBold, QFont::ExtraBold}) {
                SCOPED_TRACE(testing::Message() << language << " weight " << int(weight));
                // Extra bold matters because conflicting addresses and latencies from 200 ms use
                // it. Fractional metrics keep rounding from hiding a slight overflow.
                const QFontMetricsF fm(_mono_font(weight, 12));
                EXPECT_LE(fm.horizontalAdvance(ltr("255.255.255.255")), (*widths)[COL_IP] - 24);
                EXPECT_LE(fm.horizontalAdvance(ltr("9999 ms")), (*widths)[COL_LATENCY] - 24);
            }
    }
}

// Statuses match exactly, case included, so "Online" gets the gray pill while "online" gets the
// green one. An unknown status is title-cased for its label: a letter after a non-letter becomes a
// capital and the others become small, which turns "x2y" into "X2Y". An empty status keeps an
// empty label.
TEST(DeviceTablePresentation, StatusPillTokens) {
    struct Case {
        const char* status;
        StatusPill pill;
    } cases[] = {
        {"online", {"green_soft", "green", "Online"}},
        {"warning", {"amber_soft", "amber", "Slow"}},
        {"conflict", {"red_soft", "red", "Conflict"}},
        {"offline", {"gray_pill", "gray_pill_ink", "Offline"}},
        {"", {"gray_pill", "gray_pill_ink", ""}},
        {"degraded", {"gray_pill", "gray_pill_ink", "Degraded"}},
        {"Online", {"gray_pill", "gray_pill_ink", "Online"}},
        {"x2y", {"gray_pill", "gray_pill_ink", "X2Y"}},
        {"HALF-open link", {"gray_pill", "gray_pill_ink", "Half-Open Link"}},
        {"\u00fcber fast", {"gray_pill", "gray_pill_ink", "\u00dcber Fast"}},
    };
    for (const auto& c : cases) EXPECT_EQ(status_pill_tokens(QString::fromUtf8(c.status)), c.pill) << c.status;
}

TEST(DeviceTableFonts, CachedPerKeyAndReturnedAsCopies) {
    QFont a = _mono_font(QFont::DemiBold, 12);
    // Alters the caller's copy; the next request for the same key must still have zero spacing.
    a.setLetterSpacing(QFont::AbsoluteSpacing, 3.0);
    const QFont b = _mono_font(QFont::DemiBold, 12);
    EXPECT_EQ(b.letterSpacing(), 0.0);
    EXPECT_EQ(b, _mono_font(QFont::DemiBold, 12));
    EXPECT_EQ(b.pixelSize(), 12);
    EXPECT_EQ(b.weight(), QFont::DemiBold);

    const QFont ui = _ui_font();
    EXPECT_EQ(ui.family(), "Inter");
    EXPECT_EQ(ui.weight(), QFont::Medium);
    EXPECT_EQ(ui.pixelSize(), 13);
    EXPECT_EQ(ui.hintingPreference(), QFont::PreferNoHinting);
    EXPECT_EQ(int(ui.styleStrategy()), int(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    EXPECT_EQ(_mono_font().pixelSize(), 12);
    EXPECT_EQ(_mono_font().weight(), QFont::Normal);
}

TEST(DeviceTableFonts, MonoFamilyComesFromTheApplicationWhenFirstAsked) {
    // The property belongs to the application object that other tests share, so it is put back at
    // the end. The checks in between do not abort the test, which lets that last line run after a
    // failure.
    const QVariant saved = qApp->property("monoFamily");
    qApp->setProperty("monoFamily", QVariant());
    // Sizes 31, 32 and 33 give each step a key of its own. Reusing one would return the family
    // cached earlier and hide the effect of the changed property. An unset property and an empty
    // one both lead to Courier New.
    EXPECT_EQ(_mono_font(QFont::Normal, 31).family(), "Courier New");
    qApp->setProperty("monoFamily", QString());
    EXPECT_EQ(_mono_font(QFont::Normal, 32).family(), "Courier New");
    qApp->setProperty("monoFamily", QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(_mono_font(QFont::Normal, 33).family(), "DejaVu Sans Mono");
    EXPECT_EQ(_mono_font(QFont::Normal, 31).family(), "Courier New");  // fixed when first asked
    qApp->setProperty("monoFamily", saved);
}

}  // namespace
}  // namespace kestrovan::ui
