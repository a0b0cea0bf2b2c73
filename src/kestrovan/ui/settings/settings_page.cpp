/*
 * Builds the settings page and keeps its controls in step with the stored settings. The
 * constructor fills the cards through _get, which gathers failed reads while `_building` is set so
 * they can be told once; each later show reads the store again. User changes run the other way,
 * from a signal through guard_slot to a store write, and a refused write is reported with a toast.
 * Controls take their state before they are connected or with signals blocked, so showing a value
 * does not store it. Telemetry changes and a data clear are announced on buses, and the manual
 * update check runs in the thread pool.
 */
#include "kestrovan/ui/settings/settings_page.h"

#include <exception>

#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QThreadPool>
#include <QStyle>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>

#include "kestrovan/log.h"
#include "kestrovan/paths.h"
#include "kestrovan/scan/adapters.h"
#include "kestrovan/slot_guard.h"
#include "kestrovan/startup.h"
#include "kestrovan/storage/db.h"
#include "kestrovan/telemetry/channels.h"
#include "kestrovan/telemetry/consent.h"
#include "kestrovan/telemetry/copy.h"
#include "kestrovan/telemetry/service.h"
#include "kestrovan/version.h"
#include "kestrovan/ui/dialogs/confirm_dialog.h"
#include "kestrovan/ui/shared/toast.h"
#include "kestrovan/ui/dialogs/update_notice.h"
#include "kestrovan/ui/shared/widgets.h"

namespace kestrovan::ui {

using namespace settings_texts;

namespace {

const log::Logger logger("kestrovan.ui.settings_page");

// Only marks the text for extraction; the lookup happens when the constructor passes it to t().
const char* const SETTINGS_UNREADABLE =
    QT_TRANSLATE_NOOP("kestrovan", "Some settings could not be read; the defaults are used.");

// Plain text is forced because QLabel otherwise guesses the format: a text holding `<b>` would be
// drawn as markup instead of as written. The object name is what style rules select on.
QLabel* plain_label(const QString& text, const char* name) {
    auto* label = new QLabel(text);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// NoFocus means a click leaves the keyboard focus where it is. A field being edited therefore does
// not emit editingFinished just because one of these buttons was clicked.
QPushButton* card_button(const QString& text, const char* name) {
    auto* button = new QPushButton(text);
    button->setObjectName(QLatin1String(name));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The subnet field's text for a stored "scan.subnet": absent or empty (automatic
// detection) shows the detected subnet.
QString subnet_shown(const std::optional<QString>& stored) {
    return stored && !stored->isEmpty() ? *stored : scan::default_subnet();
}

// Moves a switch back to `checked` without a toggled() signal.
void put_back(QAbstractButton* toggle, bool checked) {
    // The blocker silences the switch until it goes out of scope. Without it setChecked() would
    // emit toggled() and run the slot that writes to the store, so undoing a failed write would
    // start another one.
    const QSignalBlocker blocker(toggle);
    toggle->setChecked(checked);
}

}  // namespace

// Built on the first call and kept for the life of the program, so the reference stays valid. Rows
// follow the order of LANGUAGES; a code such as `de` would give the caption `DE` and the stored
// value `de`.
const std::vector<LanguageRow>& LANGS() {
    static const std::vector<LanguageRow> rows = [] {
        std::vector<LanguageRow> out;
        for (const auto& [code, native] : LANGUAGES) out.push_back({native, code.toUpper(), code});
        return out;
    }();
    return rows;
}

// Translates the notice into the language just picked, which t() cannot do since it uses the
// language now running. The translator is local and never installed, so the rest of the interface
// is untouched. English is returned both when the file does not load and when it lacks this text.
QString _restart_notice_in(const QString& lang, const QString& folder) {
    const QString english = QString::fromUtf8(RESTART_NOTICE);
    QTranslator translator;
    if (!translator.load(QStringLiteral("kestrovan_") + lang, folder)) return english;
    const QString text = translator.translate(CONTEXT, RESTART_NOTICE);
    return text.isEmpty() ? english : text;
}

QString _db_path() { return join_path(user_data_dir(QStringLiteral("Kestrovan")), QString::fromLatin1(storage::DB_FILENAME)); }

// Keeps only the host of the update URL, without scheme or path, for the line that tells the user
// which server is contacted.
QString _update_domain() { return QUrl(telemetry::UPDATE_URL).host(); }

// Each collaborator may be absent: the stores, the buses and `scan_running` are tested before use.
// Without a settings store the controls show their defaults and the privacy card is left out.
SettingsPage::SettingsPage(Collaborators c, QWidget* parent)
    : QWidget(parent),
      _settings(std::move(c.settings_store)),
      _site_store(std::move(c.site_store)),
      _label_store(std::move(c.label_store)),
      _consent_bus(c.consent_bus),
      _site_bus(c.site_bus),
      _scan_running(std::move(c.scan_running)),
      _build_reads(logger.name(), t(SETTINGS_UNREADABLE)) {
    setObjectName(QStringLiteral("settingsPage"));

    auto* page_layout = new QVBoxLayout(this);
    page_layout->setContentsMargins(0, 0, 0, 0);
    page_layout->setSpacing(0);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The scroll area holds its body before the cards go in: it measures a
    // body it is given, and unstyled cards measured now would be measured
    // again once styled.
    page_layout->addWidget(scroll);
    auto* body = new QFrame;
    body->setObjectName(QStringLiteral("settingsBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(22, 18, 22, 18);
    column->setSpacing(12);
    scroll->setWidget(body);
    column->addWidget(_header());
    column->addWidget(_language_card());
    column->addWidget(_scan_card());
    column->addWidget(_startup_card());
    if (QFrame* privacy = _data_privacy_card()) column->addWidget(privacy);
    column->addWidget(_data_card());
    // Takes the spare height, so the cards stay packed at the top when the window is taller than
    // they are.
    column->addStretch(1);
    // Must come after the last card and before tell(). From here on _get no longer gathers
    // failures but lets them reach its caller, and the ones gathered so far are told together.
    _building = false;
    _build_reads.tell(this);
}

// Runs on each show, so values changed elsewhere while the page was hidden are picked up. The base
// class handles the event first.
void SettingsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    guard_slot("SettingsPage._show_stored", [this] { _show_stored(); });
}

// Brings the controls up to date with the store without overwriting unsaved typing. Each setting
// is read in its own run() call, so one unreadable value does not keep the others from being
// refreshed.
void SettingsPage::_show_stored() {
    if (!_settings) return;  // nothing is stored, so nothing changed
    // A read that fails leaves its control as it is: logged, and a damaged
    // file reported, but not said again (the build said it).
    FirstReads reads(logger.name(), QString());
    // Sets the text only when it differs, since setText() also moves the cursor and drops the undo
    // history. It does not emit textEdited(), so the subnet is not marked as edited by this.
    const auto set_text = [](QLineEdit* field, const QString& text) {
        if (field->text() != text) field->setText(text);
    };
    reads.run("ui.language", [&] { _select_language_button(resolve_language(_get(storage::UI_LANGUAGE))); });
    // A subnet typed but not yet saved wins over the stored one.
    if (!_subnet_dirty)
        reads.run("scan.subnet", [&] { set_text(_range_input, subnet_shown(_get(storage::SCAN_SUBNET))); });
    // isModified(): typed since the field's text was last set or saved.
    if (!_timeout_input->isModified())
        reads.run("scan.timeout_ms", [&] {
            set_text(_timeout_input, QString::number(storage::parse_timeout_ms(_get(storage::SCAN_TIMEOUT_MS))));
        });
    reads.run("scan.quick_ports", [&] { put_back(_ports_toggle, _get_bool(storage::SCAN_QUICK_PORTS, true)); });
    reads.run("startup.launch", [&] { put_back(_launch_toggle, _get_bool(storage::STARTUP_LAUNCH, false)); });
    // The map is empty when the privacy card was not built; then there are no switches to follow
    // the consent.
    if (!_tel_toggles.isEmpty()) {
        telemetry::Consent consent(_settings);
        for (auto it = _tel_toggles.constBegin(); it != _tel_toggles.constEnd(); ++it) {
            const QString channel = it.key();
            reads.run(channel.toStdString(),
                      [&] { follow_channel_change(_tel_toggles, channel, consent.is_enabled(channel)); });
        }
    }
}

// ---- settings wrappers ------------------------------------------------------

std::optional<QString> SettingsPage::_get(const QString& key) {
    if (!_settings) return std::nullopt;
    if (!_building) return _settings->get(key);
    return _build_reads.read(key.toStdString(), [&] { return _settings->get(key); }, std::optional<QString>());
}

// Without a store this does nothing and raises no error, so the callers carry on as after a
// successful write. A failing store throws, and the callers use that to put the control back.
void SettingsPage::_set(const QString& key, const QString& value) {
    if (_settings) _settings->set(key, value);
}

bool SettingsPage::_get_bool(const QString& key, bool default_value) {
    // A value of another type reads as the default.
    return storage::read_flag(_get(key), default_value);
}

void SettingsPage::_set_bool(const QString& key, bool value) {
    if (_settings) _settings->set_bool(key, value);
}

// ---- frame builders -----------------------------------------------------------

QFrame* SettingsPage::_header() {
    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("settingsHeader"));
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 14);
    layout->setSpacing(4);
    layout->addWidget(plain_label(t(TITLE), "settingsTitle"));
    QLabel* subtitle = plain_label(t(SUBTITLE), "settingsSubtitle");
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);
    return header;
}

// Only the top and bottom margins differ between cards. Cards made of rows pass 6 because the rows
// and the padded title bring their own: 6 here plus 12 in _card_title_padded puts 18 px above the
// title. The frame has no parent until the caller adds it to a layout; the layout already belongs
// to the frame.
SettingsPage::Card SettingsPage::_card(int top, int bottom) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("settingsCard"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(18, top, 18, bottom);
    layout->setSpacing(0);
    return {frame, layout};
}

QLabel* SettingsPage::_card_title(const QString& text) { return plain_label(text, "settingsCardTitle"); }

QFrame* SettingsPage::_card_title_padded(const QString& text) {
    auto* wrap = new QFrame;
    wrap->setObjectName(QStringLiteral("settingsCardTitleWrap"));
    auto* layout = new QVBoxLayout(wrap);
    layout->setContentsMargins(0, 12, 0, 4);
    layout->setSpacing(0);
    layout->addWidget(_card_title(text));
    return wrap;
}

// Puts the label, with `sub` below it if there is one, before the control. The text side has the
// stretch, so the control keeps its own width and sits at the trailing edge. `last` changes only
// the object name, which lets style rules treat the final row of a card differently.
QFrame* SettingsPage::_row(const QString& label, QWidget* control, const QString& sub, bool last) {
    auto* row = new QFrame;
    row->setObjectName(last ? QStringLiteral("settingsRowLast") : QStringLiteral("settingsRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 11, 0, 11);
    layout->setSpacing(14);
    if (!sub.isEmpty()) {
        auto* texts = new QVBoxLayout;
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(1);
        texts->addWidget(plain_label(label, "settingsRowLabel"));
        QLabel* sub_label = plain_label(sub, "settingsRowSub");
        sub_label->setWordWrap(true);
        texts->addWidget(sub_label);
        layout->addLayout(texts, 1);
    } else {
        layout->addWidget(plain_label(label, "settingsRowLabel"), 1);
    }
    layout->addWidget(control);
    return row;
}

// ---- Language -------------------------------------------------------------------

QFrame* SettingsPage::_language_card() {
    auto [frame, layout] = _card(16, 16);
    layout->setSpacing(10);
    layout->addWidget(_card_title(t(LANG_TITLE)));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The stored value goes through resolve_language, also when absent, so it can be compared with
    // the codes in LANGS().
    const QString current = resolve_language(_get(storage::UI_LANGUAGE));
    // _select_language_button walks this map later, so it must hold only the buttons made below.
    _lang_buttons.clear();
    for (const LanguageRow& lang : LANGS()) {
        QPushButton* button = _lang_button(lang.native, lang.code, lang.lang, lang.lang == current);
        _lang_buttons.insert(lang.lang, button);
        // Equal stretch gives the buttons equal shares of the width, whatever the length of the
        // language names.
        row->addWidget(button, 1);
    }
    layout->addLayout(row);
    return frame;
}

// Builds a button from two labels in a layout, because one button text could not give the native
// name and the code separate styles. `lang` is captured by value, since the click comes long after
// this call has returned.
QPushButton* SettingsPage::_lang_button(const QString& native, const QString& code, const QString& lang, bool selected) {
    auto* button = new QPushButton;
    button->setObjectName(selected ? QStringLiteral("langButtonSelected") : QStringLiteral("langButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    // QPushButton works out its size from its own text and icon, not from a layout inside it, so
    // the height for the two lines is set by hand.
    button->setMinimumHeight(52);
    auto* inner = new QVBoxLayout(button);
    inner->setContentsMargins(8, 11, 8, 11);
    inner->setSpacing(2);
    QLabel* native_label = plain_label(native, "langNative");
    native_label->setAlignment(Qt::AlignCenter);
    QLabel* code_label = plain_label(code, "langCode");
    code_label->setAlignment(Qt::AlignCenter);
    QFont code_font = code_label->font();
    code_font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    code_label->setFont(code_font);
    for (QLabel* label : {native_label, code_label}) {
        // Lets mouse events through to the button, so its whole surface acts as one for hover and
        // clicks.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        inner->addWidget(label);
    }
    connect(button, &QPushButton::clicked, this,
            [this, lang] { guard_slot("SettingsPage._pick_language", [&] { _pick_language(lang); }); });
    return button;
}

// Stores the choice first and moves the highlight only once that has worked. Picking the language
// already in force does nothing, so no notice appears. The running interface keeps its language;
// the notice is shown in the new one.
void SettingsPage::_pick_language(const QString& lang) {
    if (lang == resolve_language(_get(storage::UI_LANGUAGE))) return;
    try {
        _set(storage::UI_LANGUAGE, lang);
    } catch (...) {
        // Not stored: the stored language stays selected.
        report_unhandled("SettingsPage._pick_language", std::current_exception());
        toast(this, t(SAVE_FAILED));
        return;
    }
    _select_language_button(lang);
    toast(this, _restart_notice_in(lang), RESTART_TOAST_MS);
}

// Marks the button of `lang` and unmarks the others by renaming them; buttons that already have
// the right name are skipped. A code that no button has leaves all of them unselected.
void SettingsPage::_select_language_button(const QString& lang) {
    for (auto it = _lang_buttons.constBegin(); it != _lang_buttons.constEnd(); ++it) {
        QPushButton* button = it.value();
        const QString name = it.key() == lang ? QStringLiteral("langButtonSelected") : QStringLiteral("langButton");
        if (button->objectName() == name) continue;
        button->setObjectName(name);
        // The labels' colours hang on the button's name: repolish them as well.
        QList<QWidget*> repolish = button->findChildren<QWidget*>();
        repolish << button;
        for (QWidget* w : repolish) {
            // Style rules are matched when a widget is polished, so a new object name shows only
            // after unpolish and polish.
            w->style()->unpolish(w);
            w->style()->polish(w);
        }
    }
}

// ---- Scan options ---------------------------------------------------------------

QFrame* SettingsPage::_scan_card() {
    auto [frame, layout] = _card(6, 6);
    layout->addWidget(_card_title_padded(t(SCAN_TITLE)));

    auto* range = new AppLineEdit(subnet_shown(_get(storage::SCAN_SUBNET)));
    range->setObjectName(QStringLiteral("settingsRangeInput"));
    // Subnets read left to right in a right-to-left interface too.
    range->setLayoutDirection(Qt::LeftToRight);
    range->setFixedWidth(260);
    // textEdited() comes from the user's typing only, not from setText(), so showing the detected
    // subnet does not count as an edit.
    connect(range, &QLineEdit::textEdited, this, [this] { _mark_subnet_dirty(); });
    // Emitted on Return and again when the field loses focus, so one edit can arrive twice;
    // _save_subnet ignores the second through the dirty flag.
    connect(range, &QLineEdit::editingFinished, this,
            [this] { guard_slot("SettingsPage._save_subnet", [this] { _save_subnet(); }); });

    auto* timeout = new AppLineEdit(QString::number(storage::parse_timeout_ms(_get(storage::SCAN_TIMEOUT_MS))));
    timeout->setObjectName(QStringLiteral("settingsTimeoutInput"));
    timeout->setLayoutDirection(Qt::LeftToRight);
    timeout->setFixedWidth(100);
    _range_input = range;
    _timeout_input = timeout;
    connect(timeout, &QLineEdit::editingFinished, this,
            [this] { guard_slot("SettingsPage._save_timeout", [this] { _save_timeout(); }); });

    // The state is set before the connection: building stores nothing.
    _ports_toggle = new ToggleSwitch(_get_bool(storage::SCAN_QUICK_PORTS, true));
    connect(_ports_toggle, &ToggleSwitch::toggled, this, [this](bool on) {
        guard_slot("SettingsPage._on_ports_toggled", [&] { _on_ports_toggled(on); });
    });

    layout->addWidget(_row(t(RANGE_LABEL), range));
    layout->addWidget(_row(t(TIMEOUT_LABEL), timeout));
    layout->addWidget(_row(t(PORTS_LABEL), _ports_toggle, t(PORTS_SUB), true));
    return frame;
}

// The flag tells typed text from shown text. With nothing stored the field shows the detected
// subnet, and saving that merely because the field lost focus would fix it in the store and end
// the automatic detection.
void SettingsPage::_mark_subnet_dirty() { _subnet_dirty = true; }

// Stores the typed text without surrounding space; an emptied field is stored as empty, which
// means automatic detection, and the detected subnet appears at the next show. The flag is cleared
// before the write: if the write fails, the field goes back to the stored text and nothing typed
// is left to save.
void SettingsPage::_save_subnet() {
    if (!_subnet_dirty) return;
    _subnet_dirty = false;
    try {
        _set(storage::SCAN_SUBNET, storage::strip_space(_range_input->text()));
    } catch (...) {
        report_unhandled("SettingsPage._save_subnet", std::current_exception());
        _range_input->setText(_stored_subnet());
        toast(this, t(SAVE_FAILED));
    }
}

// Stores the parsed number, not the raw text, so what lands in the store has already been through
// parse_timeout_ms. If the write fails, the field shows the stored value and the early return
// keeps the new one from being put in.
void SettingsPage::_save_timeout() {
    const QString value = QString::number(storage::parse_timeout_ms(_timeout_input->text()));
    try {
        _set(storage::SCAN_TIMEOUT_MS, value);
    } catch (...) {
        report_unhandled("SettingsPage._save_timeout", std::current_exception());
        _timeout_input->setText(_stored_timeout());
        toast(this, t(SAVE_FAILED));
        return;
    }
    // Shows the value as stored, which may differ from what was typed. setText() also clears
    // isModified(), and that lets _show_stored refresh the field again.
    _timeout_input->setText(value);
}

// Called while a failed write is being handled, so it catches a failing read itself: the value
// then counts as absent and the detected subnet is shown.
QString SettingsPage::_stored_subnet() {
    std::optional<QString> stored;
    try {
        stored = _get(storage::SCAN_SUBNET);
    } catch (...) {
        report_unhandled("SettingsPage._stored_subnet", std::current_exception());
    }
    return subnet_shown(stored);
}

// As with the subnet, a failed read is logged and treated as absent; parse_timeout_ms then
// supplies the number to show.
QString SettingsPage::_stored_timeout() {
    std::optional<QString> stored;
    try {
        stored = _get(storage::SCAN_TIMEOUT_MS);
    } catch (...) {
        report_unhandled("SettingsPage._stored_timeout", std::current_exception());
    }
    return QString::number(storage::parse_timeout_ms(stored));
}

void SettingsPage::_on_ports_toggled(bool on) {
    try {
        _set_bool(storage::SCAN_QUICK_PORTS, on);
    } catch (...) {
        // The switch shows what is stored, never a state the store refused.
        report_unhandled("SettingsPage._on_ports_toggled", std::current_exception());
        // toggled() is emitted only on a change, so `!on` is the state before the click: a switch
        // just turned on goes back to off.
        put_back(_ports_toggle, !on);
        toast(this, t(SAVE_FAILED));
    }
}

// ---- Startup & updates ------------------------------------------------------------

QFrame* SettingsPage::_startup_card() {
    auto [frame, layout] = _card(6, 6);
    layout->addWidget(_card_title_padded(t(STARTUP_TITLE)));

    // The state is set before the connection: building never touches the entry.
    _launch_toggle = new ToggleSwitch(_get_bool(storage::STARTUP_LAUNCH, false));
    connect(_launch_toggle, &ToggleSwitch::toggled, this, [this](bool on) {
        guard_slot("SettingsPage._on_launch_toggled", [&] { _on_launch_toggled(on); });
    });
    layout->addWidget(_row(t(LAUNCH_LABEL), _launch_toggle));

    // ltr() keeps the version in its own reading order inside a right-to-left sentence.
    auto* version = plain_label(fmt(t(VERSION_LINE), ltr(app_version())), "settingsVersion");
    version->setAlignment(Qt::AlignVCenter | leading_align());
    auto* footer = new QFrame;
    footer->setObjectName(QStringLiteral("settingsRowLast"));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 11, 0, 14);
    row->setSpacing(14);
    row->addWidget(version, 1);
    // The button exists only when the update channel is part of the build, so the update methods
    // test the pointer before using it.
    if (telemetry::channel_built(telemetry::UPDATE)) {
        _check_updates_btn = card_button(t(telemetry::UPDATE_LABEL), "settingsSecondaryBtn");
        connect(_check_updates_btn, &QPushButton::clicked, this,
                [this] { guard_slot("SettingsPage._on_check_updates_clicked", [this] { _on_check_updates_clicked(); }); });
        row->addWidget(_check_updates_btn, 0, Qt::AlignVCenter);
    }
    layout->addWidget(footer);
    return frame;
}

// Two writes in a fixed order: first the startup entry itself, then the flag that records it. If
// the first fails, the flag is not touched, so it cannot claim an entry that was never made.
void SettingsPage::_on_launch_toggled(bool on) {
    try {
        set_launch_at_startup(on);
    } catch (...) {
        // Nothing will start (or stop): the switch and the flag stay as they were.
        report_unhandled("SettingsPage._on_launch_toggled", std::current_exception());
        put_back(_launch_toggle, !on);
        toast(this, t(SAVE_FAILED));
        return;
    }
    try {
        _set_bool(storage::STARTUP_LAUNCH, on);
    } catch (...) {
        // The entry was written; the switch shows it, only the flag is stale.
        report_unhandled("SettingsPage._on_launch_toggled", std::current_exception());
        toast(this, t(SAVE_FAILED));
    }
}

// Created on the GUI thread but run on a pool thread. The result type is registered because a
// queued signal has to copy it from one thread to the other. The shared pointer keeps the service
// alive until the check is done.
ManualUpdateCheck::ManualUpdateCheck(std::shared_ptr<telemetry::TelemetryService> service)
    : signals(new ManualUpdateCheckSignals), _service(std::move(service)) {
    qRegisterMetaType<telemetry::UpdateCheckResult>();
}

// Runs on a pool thread, so it must not touch widgets. Both catch blocks let the code go on to the
// emit: finished() is sent after a failure too, and the page relies on it to enable its button
// again.
void ManualUpdateCheck::run() {
    telemetry::UpdateCheckResult result;  // Failed unless the check says otherwise
    try {
        result = _service->check_for_updates(std::nullopt, /*force=*/true);
    } catch (const std::exception& e) {
        logger.warning("The manual update check failed (%s)", e.what());
    } catch (...) {
        logger.warning("The manual update check failed");
    }
    Q_EMIT signals->finished(result);
}

// Starts at most one check at a time: the button is disabled before the task is queued and stays
// so until the result arrives. A missing service ends the call quietly, while a switched-off
// channel gets a hint.
void SettingsPage::_on_check_updates_clicked() {
    const std::shared_ptr<telemetry::TelemetryService> service = telemetry::instance();
    if (!service || !_check_updates_btn) return;
    if (!service->is_enabled(telemetry::UPDATE)) {
        toast(this, t(UPDATES_OFF_HINT));
        return;
    }
    _check_updates_btn->setEnabled(false);
    _check_updates_btn->setText(t(CHECKING));
    auto* task = new ManualUpdateCheck(service);
    // Connected before start(), since a quick check could otherwise finish with nobody listening.
    // With `this` as the context, a result that arrives after the page is gone is dropped.
    connect(task->signals, &ManualUpdateCheckSignals::finished, this, [this](const telemetry::UpdateCheckResult& r) {
        guard_slot("SettingsPage._on_manual_update_result", [&] { _on_manual_update_result(r); });
    });
    // The signal object frees itself after the result, and does so without the page, which may
    // have been destroyed in the meantime.
    connect(task->signals, &ManualUpdateCheckSignals::finished, task->signals, &QObject::deleteLater);
    QThreadPool::globalInstance()->start(task);
}

// Gives the button back first, whatever the outcome. The notice needs both the Update status and
// its details; an Update without details falls through to the toast, where anything but None reads
// as a failed check.
void SettingsPage::_on_manual_update_result(const telemetry::UpdateCheckResult& result) {
    if (_check_updates_btn) {
        _check_updates_btn->setEnabled(true);
        _check_updates_btn->setText(t(telemetry::UPDATE_LABEL));
    }
    if (result.status == telemetry::UpdateStatus::Update && result.info) {
        auto* notice = new UpdateNoticeDialog(window(), *result.info);
        _update_notice = notice;
        notice->show_centered();
        return;
    }
    toast(this, t(result.status == telemetry::UpdateStatus::None ? UP_TO_DATE : CHECK_FAILED));
}

// ---- Data -------------------------------------------------------------------------

QFrame* SettingsPage::_data_card() {
    auto [frame, layout] = _card(6, 16);
    layout->addWidget(_card_title_padded(t(DATA_TITLE)));

    // Stays empty when no data folder can be worked out: the card is still built, with an empty
    // path field.
    QString path;
    try {
        path = _db_path();
        // Reached only if _db_path() did not throw; _open_data_folder does nothing without it.
        _has_data_dir = true;
    } catch (const std::exception& e) {
        logger.warning("No data folder to show: %s", e.what());
    }

    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("settingsRowLast"));
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 11, 0, 0);
    row_layout->setSpacing(14);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(5);
    texts->addWidget(plain_label(t(DB_LABEL), "settingsRowLabel"));
    _db_path_input = new AppLineEdit(path);
    _db_path_input->setObjectName(QStringLiteral("settingsDbPath"));
    _db_path_input->setReadOnly(true);
    _db_path_input->setLayoutDirection(Qt::LeftToRight);
    // A new line edit has its cursor at the end of the text, which would scroll a long path to its
    // tail; position 0 shows its start.
    _db_path_input->setCursorPosition(0);
    texts->addWidget(_db_path_input);
    row_layout->addLayout(texts, 1);

    _open_folder_btn = card_button(t(OPEN_FOLDER), "settingsSecondaryBtn");
    connect(_open_folder_btn, &QPushButton::clicked, this,
            [this] { guard_slot("SettingsPage._open_data_folder", [this] { _open_data_folder(); }); });
    // Bottom alignment lines the button up with the path field instead of the label above it.
    row_layout->addWidget(_open_folder_btn, 0, Qt::AlignBottom);
    _clear_data_btn = card_button(t(CLEAR_DATA), "settingsDangerBtn");
    connect(_clear_data_btn, &QPushButton::clicked, this,
            [this] { guard_slot("SettingsPage._clear_data", [this] { _clear_data(); }); });
    row_layout->addWidget(_clear_data_btn, 0, Qt::AlignBottom);
    layout->addWidget(row);

    QLabel* note = plain_label(t(DATA_SUB), "settingsDataSub");
    note->setWordWrap(true);
    layout->addWidget(note);
    return frame;
}

void SettingsPage::_open_data_folder() {
    if (!_has_data_dir) return;
    const QString folder = user_data_dir(QStringLiteral("Kestrovan"));
    // The folder comes from the environment: hand over only a folder, since
    // the desktop would open (or run) a file at that path.
    if (!QFileInfo(folder).isDir()) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// Only asks for confirmation; the wipe happens in _do_clear_data once the dialog is accepted. A
// running scan is turned away here, before the user is asked anything.
void SettingsPage::_clear_data() {
    if (_scan_running && _scan_running()) {
        toast(this, t(CLEAR_WHILE_SCANNING));
        return;
    }
    auto* dialog = new ConfirmDialog(window(), t(CLEAR_TITLE), t(CLEAR_MESSAGE), t(CLEAR_DATA), std::nullopt, true);
    connect(dialog, &ConfirmDialog::accepted, this,
            [this] { guard_slot("SettingsPage._do_clear_data", [this] { _do_clear_data(); }); });
    _confirm = dialog;
    dialog->show_centered();
}

// Clears the labels, then resets the sites, then announces the current site. If clearing the
// labels throws, the sites are not touched; if the reset throws, the labels are already gone. In
// both cases `cleared` stays false and the id is read again, so listeners hear of the site that
// really is current.
void SettingsPage::_do_clear_data() {
    // A scan that began while the dialog was open would save into the wiped profile.
    if (_scan_running && _scan_running()) {
        toast(this, t(CLEAR_WHILE_SCANNING));
        return;
    }
    std::optional<qint64> current;
    bool cleared = false;
    try {
        if (_label_store) _label_store->clear_all();
        // One transaction: the sites stay as they were or exactly one fresh
        // current site exists, never none.
        if (_site_store) current = _site_store->reset_to(QString::fromLatin1(DEFAULT_SITE_NAME), scan::default_subnet()).id;
        cleared = true;
    } catch (...) {
        report_unhandled("SettingsPage._do_clear_data", std::current_exception());
        toast(this, t(CLEAR_FAILED));
    }
    // Even a half-done clear (labels gone, sites kept) is shown as it is.
    if (!_site_bus) return;
    // A separate try, because a store that has just failed may fail again on this read; that is
    // only logged, as the user has already seen a toast.
    try {
        if (!cleared && _site_store) current = _site_store->current_site_id();
        // Sent as qlonglong, so receivers have one type to unpack. An invalid QVariant stands for
        // no current site, as when there is no site store.
        Q_EMIT _site_bus->current_site_changed(current ? QVariant::fromValue<qlonglong>(*current) : QVariant());
    } catch (...) {
        report_unhandled("SettingsPage._do_clear_data", std::current_exception());
    }
}

// ---- Data & privacy ---------------------------------------------------------------

QFrame* SettingsPage::_data_privacy_card() {
    // The constructor adds no card for a null result, and `_tel_toggles` then gets no entries.
    if (!_settings || !telemetry::telemetry_active()) return nullptr;
    telemetry::Consent consent(_settings);
    auto [frame, layout] = _card(6, 16);
    layout->addWidget(_card_title_padded(t(telemetry::SETTINGS_CARD_TITLE)));

    // Ties a channel to the member that will hold its switch. `field` is a reference to that
    // member pointer, so the loop assigns the member through it.
    struct Channel {
        const QString& name;
        ToggleSwitch*& field;
        const char* label;
        QString sub;
    };
    const Channel channels[] = {
        {telemetry::UPDATE, _tel_update_toggle, telemetry::UPDATE_LABEL, fmt(t(TEL_UPDATE_SUB), ltr(_update_domain()))},
        {telemetry::CRASH, _tel_crash_toggle, telemetry::CRASH_LABEL, t(TEL_CRASH_SUB)},
        {telemetry::ANALYTICS, _tel_analytics_toggle, telemetry::ANALYTICS_LABEL, t(TEL_ANALYTICS_SUB)},
    };
    _tel_toggles.clear();
    for (const Channel& ch : channels) {
        // Built in its stored state before toggled() is connected.
        // Unreadable: shown off, the way nothing is sent.
        auto* toggle = new ToggleSwitch(
            _build_reads.read(ch.name.toStdString(), [&] { return consent.is_enabled(ch.name); }, false));
        ch.field = toggle;
        // A copy for the lambda: `ch` is gone when this method returns, while the connection lives
        // on.
        const QString name = ch.name;
        connect(toggle, &ToggleSwitch::toggled, this, [this, name](bool on) {
            guard_slot("SettingsPage._on_channel_toggle", [&] { _on_channel_toggle(name, on); });
        });
        layout->addWidget(_row(t(ch.label), toggle, ch.sub));
        _tel_toggles.insert(name, toggle);
    }
    // Follows changes announced by others. The page's own announcement from _on_channel_toggle
    // comes back here as well, with the state the switch already has.
    if (_consent_bus)
        connect(_consent_bus, &ConsentBus::channel_changed, this, [this](const QString& channel, bool on) {
            guard_slot("SettingsPage._sync_tel_toggle", [&] { _sync_tel_toggle(channel, on); });
        });

    auto* reset_row = new QFrame;
    reset_row->setObjectName(QStringLiteral("settingsRowLast"));
    auto* reset_layout = new QHBoxLayout(reset_row);
    reset_layout->setContentsMargins(0, 11, 0, 4);
    reset_layout->setSpacing(14);
    _reset_install_btn = card_button(t(telemetry::RESET_INSTALL_ID), "settingsSecondaryBtn");
    connect(_reset_install_btn, &QPushButton::clicked, this,
            [this] { guard_slot("SettingsPage._reset_install_id", [this] { _reset_install_id(); }); });
    reset_layout->addWidget(_reset_install_btn);
    reset_layout->addStretch(1);
    layout->addWidget(reset_row);

    QLabel* retention = plain_label(t(telemetry::RETENTION_LINE), "settingsDataSub");
    retention->setWordWrap(true);
    layout->addWidget(retention);
    return frame;
}

// Stores first and announces after, so listeners on the bus hear only of changes that were kept.
// value() gives null for a channel without a switch, hence the test before put_back.
void SettingsPage::_on_channel_toggle(const QString& channel, bool on) {
    try {
        _set_channel(channel, on);
    } catch (...) {
        // Not stored: the switch goes back and nothing is announced.
        report_unhandled("SettingsPage._on_channel_toggle", std::current_exception());
        if (QAbstractButton* toggle = _tel_toggles.value(channel)) put_back(toggle, !on);
        toast(this, t(SAVE_FAILED));
        return;
    }
    if (_consent_bus) Q_EMIT _consent_bus->channel_changed(channel, on);
}

void SettingsPage::_sync_tel_toggle(const QString& channel, bool on) { follow_channel_change(_tel_toggles, channel, on); }

// Goes through the telemetry service when there is one, and otherwise writes the consent straight
// to the settings. With neither, nothing is stored and no error is raised.
void SettingsPage::_set_channel(const QString& channel, bool on) {
    if (const std::shared_ptr<telemetry::TelemetryService> service = telemetry::instance())
        service->set_enabled(channel, on);
    else if (_settings)
        telemetry::Consent(_settings).set_enabled(channel, on);
}

// The optional carries three outcomes: absent means the reset failed, an empty code means there
// was nothing to reset, and any other code means a reset was done.
void SettingsPage::_reset_install_id() {
    // Starts as present but empty, so with neither a service nor settings the user is told there
    // was nothing to reset, not that it failed.
    std::optional<QString> code = QString();
    try {
        if (const std::shared_ptr<telemetry::TelemetryService> service = telemetry::instance()) {
            code = service->reset_install_id();
            if (!code) logger.warning("The telemetry service could not reset the install code");
        } else if (_settings)
            code = telemetry::Consent(_settings).reset_install_id_if_consented();
    } catch (...) {
        report_unhandled("SettingsPage._reset_install_id", std::current_exception());
        code = std::nullopt;
    }
    if (!code) toast(this, t(RESET_FAILED));
    else toast(this, t(code->isEmpty() ? RESET_NONE : RESET_DONE));
}

}  // namespace kestrovan::ui
