/*
 * Shows the stored sites as a card of rows that can be opened, renamed or deleted, and creates new
 * ones. Each change goes to the store first; _refresh then reads the list again and puts a whole
 * new card in the old one's place. Most rows start as spacers, which _fill_visible turns into
 * widgets near the viewport and back again far from it, so layout item i must stand for
 * _card_rows[i] at all times. _editing_id names the one row in its rename form; creating, opening
 * and deleting first save what is typed there.
 */
#include "kestrovan/ui/sites/sites_page.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopedValueRollback>
#include <QScreen>
#include <QShowEvent>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include "kestrovan/errors.h"
#include "kestrovan/i18n.h"
#include "kestrovan/log.h"
#include "kestrovan/scan/adapters.h"
#include "kestrovan/slot_guard.h"
#include "kestrovan/ui/dialogs/confirm_dialog.h"
#include "kestrovan/ui/shared/time_text.h"

namespace kestrovan::ui {

namespace {

// The generated names' base; stored data, never translated.
constexpr char NEW_SITE_NAME[] = "New site";

const log::Logger logger("kestrovan.ui.sites_page");

// Marked for extraction here and passed through t() where shown. The context must stay
// "kestrovan", and a translation of DELETE_CONFIRM must keep %1, which takes the site's name.
const char* const SITES_SUB =
    QT_TRANSLATE_NOOP("kestrovan", "Labels are saved per device (MAC-matched) and grouped by site.");
const char* const NEW_SITE = QT_TRANSLATE_NOOP("kestrovan", "+ New site");
const char* const CURRENT = QT_TRANSLATE_NOOP("kestrovan", "Current");
const char* const OPEN = QT_TRANSLATE_NOOP("kestrovan", "Open");
const char* const RENAME = QT_TRANSLATE_NOOP("kestrovan", "Rename");
const char* const DELETE_LABEL = QT_TRANSLATE_NOOP("kestrovan", "Delete");
const char* const LAST_SCAN = QT_TRANSLATE_NOOP("kestrovan", "Last scan");
const char* const NEVER = QT_TRANSLATE_NOOP("kestrovan", "Never scanned");
const char* const NO_SITES = QT_TRANSLATE_NOOP("kestrovan", "No sites yet — create one with “+ New site”.");
const char* const SAVE = QT_TRANSLATE_NOOP("kestrovan", "Save");
const char* const SITES_UNREADABLE = QT_TRANSLATE_NOOP("kestrovan", "The sites could not be read.");
const char* const DELETE_CONFIRM = QT_TRANSLATE_NOOP("kestrovan", "Delete “%1”?");
const char* const DELETE_NOTE = QT_TRANSLATE_NOOP(
    "kestrovan", "This removes the site and its saved scan count. Device labels are saved per device and are kept.");

const QString DOT = QStringLiteral(" · ");

// The format is set before the text, since a label otherwise guesses it: a site named "<b>Lab</b>"
// would be shown in bold instead of as typed.
QLabel* plain_label(const QString& object_name, const QString& text, QWidget* parent = nullptr) {
    auto* label = new QLabel(parent);
    label->setObjectName(object_name);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// Runs a page action at its slot boundary.
template <typename F>
void guarded(const char* where, F&& fn) {
    guard_slot(where, std::forward<F>(fn));
}

// The inert rows shown without a store.
const std::vector<SiteRow>& DEMO_ROWS() {
    // No row has a site_id, and that is what makes them inert: _build_row connects no button
    // without one and disables Delete.
    static const std::vector<SiteRow> rows = {
        {QStringLiteral("Villa Aurora"), 23, QStringLiteral("2026-06-12T14:32:08+00:00"), true, std::nullopt},
        {QStringLiteral("Office Tavrel"), 11, QStringLiteral("2026-06-11T09:18:44+00:00"), false, std::nullopt},
        {QStringLiteral("Workshop"), std::nullopt, std::nullopt, false, std::nullopt},
    };
    return rows;
}

}  // namespace

// A stored time that cannot be read is shown as it was stored rather than hidden; absent and empty
// both count as never scanned.
QString _format_scan(const std::optional<QString>& last_scan) {
    if (!last_scan || last_scan->isEmpty()) return t(NEVER);
    const std::optional<QString> shown = stored_time_text(*last_scan, DOT);
    return shown ? ltr(*shown) : *last_scan;
}

// Works on whole code points, as a character outside the basic plane takes two QChars and half of
// one would not display. Upper-casing may lengthen the text: "ß" gives "SS". An empty name gives
// "?".
QString _avatar_letter(const QString& name) {
    const QList<uint> points = QStringView(name).toUcs4();
    if (points.isEmpty()) return QStringLiteral("?");
    const char32_t first = points.first();
    return QString::fromUcs4(&first, 1).toUpper();
}

// Takes the lowest free number, so gaps are filled: with "New site 1" and "New site 3" taken, the
// answer is "New site 2". The loop ends because `taken` is finite.
QString _new_site_name(const QSet<QString>& taken) {
    for (qint64 n = 1;; ++n) {
        QString name = QString::fromLatin1(NEW_SITE_NAME) + QLatin1Char(' ') + QString::number(n);
        if (!taken.contains(name)) return name;
    }
}

void RenameEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Accepted and not handed to the base class, so Escape ends the rename without also
        // reaching a parent that acts on it.
        event->accept();
        guarded("RenameEdit.keyPressEvent", [this] { Q_EMIT cancelled(); });
        return;
    }
    AppLineEdit::keyPressEvent(event);
}

// The order matters towards the end: _scroll and an empty card must be in place before the event
// filter is installed and the first list is read, because the filter uses _scroll and _swap_card
// replaces a card that is already in the layout.
SitesPage::SitesPage(Collaborators collaborators, QWidget* parent)
    : QWidget(parent),
      _site_store(std::move(collaborators.site_store)),
      _on_navigate(std::move(collaborators.on_navigate)),
      _site_bus(collaborators.site_bus),
      _list_reads(logger.name(), t(SITES_UNREADABLE)) {
    setObjectName(QStringLiteral("sitesPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sitesScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* body = new QFrame;
    body->setObjectName(QStringLiteral("sitesScrollBody"));
    auto* body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(22, 18, 22, 18);
    body_layout->setSpacing(12);
    body_layout->addWidget(_build_header());
    _body_layout = body_layout;
    _card = _new_card();
    _card_layout = static_cast<QVBoxLayout*>(_card->layout());
    body_layout->addWidget(_card);
    body_layout->addStretch(1);
    scroll->setWidget(body);
    _scroll = scroll;

    // Rows scrolled or resized into view get their widgets.
    const auto fill = [this] { guarded("SitesPage._fill_visible", [this] { _fill_visible(); }); };
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, fill);
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, fill);
    // A taller viewport can uncover rows without moving the scroll bar's value, so its resizes are
    // watched too.
    scroll->viewport()->installEventFilter(this);

    _refresh_or_say();
}

// The scroll area dies after this page's members: it must not call back.
SitesPage::~SitesPage() {
    _scroll->verticalScrollBar()->disconnect(this);
    _scroll->viewport()->removeEventFilter(this);
}

// _refresh reads the store before it touches the card, so a failed read leaves the old card whole
// until the hint replaces it. Clearing _card_rows makes _fill_visible return at once, as the hint
// is no row.
void SitesPage::_refresh_or_say() {
    if (_list_reads.run("the sites", [this] { _refresh(); })) return;
    std::unique_ptr<QFrame> card(_new_card());
    card->layout()->addWidget(plain_label(QStringLiteral("sitesUnreadableHint"), t(SITES_UNREADABLE)));
    _card_rows.clear();
    _swap_card(std::move(card));
}

QFrame* SitesPage::_new_card() {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("sitesCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return card;
}

QWidget* SitesPage::_build_header() {
    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("sitesHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 14);
    row->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(4);
    titles->addWidget(plain_label(QStringLiteral("sitesTitle"), QCoreApplication::translate("kestrovan", "Sites")));
    auto* sub = plain_label(QStringLiteral("sitesSubtitle"), t(SITES_SUB));
    sub->setWordWrap(true);
    titles->addWidget(sub);
    row->addLayout(titles, 1);
    auto* add = new QPushButton(t(NEW_SITE));
    add->setObjectName(QStringLiteral("sitesNewBtn"));
    add->setCursor(Qt::PointingHandCursor);
    add->setFocusPolicy(Qt::NoFocus);
    connect(add, &QPushButton::clicked, this, [this] { guarded("SitesPage._create", [this] { _create(); }); });
    row->addWidget(add, 0, Qt::AlignTop);
    return header;
}

QWidget* SitesPage::_build_empty_hint() { return plain_label(QStringLiteral("sitesEmptyHint"), t(NO_SITES)); }

void SitesPage::_refresh() {
    std::vector<SiteRow> rows = _rows();
    // The placeholders stand for a missing store only; a store without sites gets the hint below.
    if (rows.empty() && !_site_store) rows = DEMO_ROWS();
    // The rows go into a fresh card that is not on screen yet, and that card
    // takes the old one's place: taking rows one by one out of a shown window
    // costs a walk of the window's whole focus chain each, and every row left
    // with a pending event makes the next row's deletion scan the event queue.
    // Only the rows near the viewport get widgets, so neither building the
    // card nor tearing the old one down grows with rows nobody sees.
    std::unique_ptr<QFrame> card(_new_card());
    auto* layout = static_cast<QVBoxLayout*>(card->layout());
    if (rows.empty()) {
        layout->addWidget(_build_empty_hint());
    } else {
        const int total = static_cast<int>(rows.size());
        for (const SiteRow& row : rows) {
            const bool editing = _editing_id && row.site_id == _editing_id;
            // The placeholder rows are few and inert: all built.
            if (editing || row.is_current || !_site_store) {
                // The edited row must exist as a widget even when out of view:
                // _commit_pending_edit looks for its input, and its timer scrolls to it. With 200
                // sites, one of them current and none edited, this loop builds one row and adds
                // 199 spacers.
                layout->addWidget(_build_row(row, total));
            } else {
                _add_spacer(layout);
            }
        }
    }
    // Holds one entry for each layout item, in the same order; _fill_visible uses one index for
    // both.
    _card_rows = std::move(rows);
    _swap_card(std::move(card));
    _fill_visible();
}

// The height is the last one measured, a guess until _fill_visible has built a first row.
void SitesPage::_add_spacer(QVBoxLayout* layout) const {
    layout->addItem(new QSpacerItem(0, _row_h, QSizePolicy::Minimum, QSizePolicy::Fixed));
}

void SitesPage::_swap_card(std::unique_ptr<QFrame> card) {
    QFrame* old = _card;
    // Where the old card stood, until the layout places the new one: the
    // rows near the viewport are found from it.
    card->setGeometry(old->geometry());
    // replaceWidget hands back the old card's layout item, which is now the caller's to delete;
    // the old card itself is not deleted with it.
    delete _body_layout->replaceWidget(old, card.get());
    // Shown now, not from the event loop: a hidden card would leave the body
    // short for a moment, and the scroll area would drop its position.
    if (old->isVisible()) card->show();
    _card_layout = static_cast<QVBoxLayout*>(card->layout());
    _card = card.release();
    // Detached at once, so that findChild in _commit_pending_edit cannot meet a rename input of
    // the old card. Deleted later, because the click being handled often comes from a button on
    // that card, which must outlive its own signal.
    old->setParent(nullptr);
    old->deleteLater();
}

// Works in two steps: spacers near the viewport become rows, then rows far from it become spacers.
// Each exchange takes one item out and puts one in at the same index, which keeps the layout in
// step with _card_rows.
void SitesPage::_fill_visible() {
    // Building and showing rows can change the scroll range, whose signal calls this method again;
    // the flag stops that inner call from changing the layout under the loops below.
    if (_card_rows.empty() || _filling) return;
    const QScopedValueRollback<bool> filling(_filling, true);
    const int total = static_cast<int>(_card_rows.size());
    // A page not laid out yet has no viewport size; the screen bounds it.
    int view_h = _scroll->viewport()->height();
    if (!isVisible()) {
        const QScreen* at = screen();
        view_h = std::max({view_h, height(), at ? at->availableGeometry().height() : 0});
    }
    // A margin of two rows on either side, so that a short scroll meets rows already built.
    const int near = 2 * _row_h;
    bool built = false;
    bool measured = false;
    // A first measure that differs moves every row after it: one more pass.
    for (int pass = 0; pass < 2; ++pass) {
        // Both bounds are in the card's own coordinates. Example: rows of 60, a viewport of 600,
        // the card at 80 and the bar at 1000 give near = 120, top = 1000 - 80 - 120 = 800 and
        // bottom = 800 + 600 + 240 = 1640, so rows 13 to 27 are built.
        const int top = _scroll->verticalScrollBar()->value() - _card->y() - near;
        const int bottom = top + view_h + 2 * near;
        bool remeasured = false;
        int y = 0;
        for (int i = 0; i < _card_layout->count() && y < bottom; ++i) {
            QLayoutItem* item = _card_layout->itemAt(i);
            // Only a spacer that reaches into the band is exchanged; for those above it the loop
            // just adds up heights.
            if (!item->widget() && y + item->sizeHint().height() > top) {
                // Built before the spacer is taken out: if this throws, the layout still has an
                // item for every row.
                QWidget* row = _build_row(_card_rows[std::size_t(i)], total);
                delete _card_layout->takeAt(i);
                _card_layout->insertWidget(i, row);
                // Applies the style sheet's fonts and padding first, or the height measured below
                // would be that of an unstyled row.
                row->ensurePolished();
                // A child added to a shown parent stays hidden until it is shown, and the layout
                // would do that only from the event loop.
                if (_card->isVisible()) row->show();
                built = true;
                item = _card_layout->itemAt(i);
                // One measure per call is enough, as the first row built stands for the height of
                // all spacers. If spacers of 60 turn out to need 64, twenty of them above the
                // viewport shift what follows by 80, which is why the band is walked again.
                if (!measured) {
                    measured = true;
                    const int h = item->sizeHint().height();
                    if (h != _row_h) {
                        _row_h = h;
                        for (int j = 0; j < _card_layout->count(); ++j) {
                            if (QSpacerItem* spacer = _card_layout->itemAt(j)->spacerItem()) {
                                spacer->changeSize(0, _row_h, QSizePolicy::Minimum, QSizePolicy::Fixed);
                            }
                        }
                        // changeSize does not tell the layout, which would go on using the old
                        // heights it has cached.
                        _card_layout->invalidate();
                        remeasured = true;
                    }
                }
            }
            // Read from the item now in place, so a row just built counts with its real height and
            // not its spacer's.
            y += item->sizeHint().height();
        }
        if (!remeasured) break;
    }
    // Rows far out of view go back to spacers of their height, so however
    // far the list was scrolled, a viewport's worth of rows stays built.
    const int keep_top = _scroll->verticalScrollBar()->value() - _card->y() - view_h;
    const int keep_bottom = keep_top + 3 * view_h;
    int y = 0;
    for (int i = 0; i < _card_layout->count(); ++i) {
        QLayoutItem* item = _card_layout->itemAt(i);
        const int h = item->sizeHint().height();
        const SiteRow& row = _card_rows[std::size_t(i)];
        // The same rows that _refresh builds at once. Turning the edited one into a spacer would
        // lose the text typed so far.
        const bool kept = row.is_current || (_editing_id && row.site_id == _editing_id) || !_site_store;
        if (QWidget* widget = item->widget(); widget && !kept && (y + h <= keep_top || y >= keep_bottom)) {
            delete _card_layout->takeAt(i);
            // Takes the row's own height, not _row_h, so that nothing below it moves.
            _card_layout->insertItem(i, new QSpacerItem(0, h, QSizePolicy::Minimum, QSizePolicy::Fixed));
            widget->hide();
            // Not deleted on the spot: the scrolling may come from a wheel event that is still
            // being delivered through this very row.
            widget->deleteLater();
        }
        y += h;
    }
    // Placed before the next paint, not a frame later.
    if (built && _card->isVisible()) _card_layout->activate();
}

// Only observes: the resize goes on to the viewport, which still has to handle it.
bool SitesPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _scroll->viewport() && event->type() == QEvent::Resize) {
        guarded("SitesPage._fill_visible", [this] { _fill_visible(); });
    }
    return QWidget::eventFilter(watched, event);
}

std::optional<std::int64_t> SitesPage::_current_id() const {
    try {
        // Needs a store; both callers test for one first.
        return _site_store->current_site_id();
    } catch (const ValueError& e) {
        // A damaged pointer must not hide the list: Open repairs it.
        logger.warning("Current site pointer unreadable, taken as none: %s", std::string(e.what()));
        return std::nullopt;
    }
}

std::vector<SiteRow> SitesPage::_rows() const {
    std::vector<SiteRow> rows;
    if (!_site_store) return rows;
    const std::optional<std::int64_t> current = _current_id();
    // With no current site, or an unreadable pointer, no row is marked as current and each one
    // offers Open.
    for (const storage::Site& site : _site_store->list_sites()) {
        rows.push_back({site.name, site.last_device_count, site.last_scanned, current && site.id == *current, site.id});
    }
    return rows;
}

QString SitesPage::_meta(const SiteRow& row) {
    // A site without a count shows 0, and the number also picks the plural form. With no
    // translation loaded, the "Workshop" placeholder reads "0 device(s) · Last scan: Never
    // scanned".
    const int count = static_cast<int>(row.device_count.value_or(0));
    return QCoreApplication::translate("kestrovan", "%n device(s)", nullptr, count) + DOT + t(LAST_SCAN) +
           QStringLiteral(": ") + _format_scan(row.last_scan);
}

QWidget* SitesPage::_avatar(const QString& name) {
    auto* avatar = new QFrame;
    avatar->setObjectName(QStringLiteral("siteAvatar"));
    avatar->setFixedSize(34, 34);
    auto* layout = new QVBoxLayout(avatar);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* letter = plain_label(QStringLiteral("siteAvatarInitial"), _avatar_letter(name));
    letter->setAlignment(Qt::AlignCenter);
    layout->addWidget(letter);
    return avatar;
}

QWidget* SitesPage::_current_pill() {
    auto* pill = new QFrame;
    pill->setObjectName(QStringLiteral("siteCurrentPill"));
    pill->setFixedHeight(18);
    auto* layout = new QHBoxLayout(pill);
    layout->setContentsMargins(8, 0, 8, 0);
    auto* text = plain_label(QStringLiteral("siteCurrentText"), t(CURRENT));
    QFont font = text->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    text->setFont(font);
    layout->addWidget(text);
    return pill;
}

QPushButton* SitesPage::_action_pill(const QString& label, const QString& object_name) {
    auto* button = new QPushButton(label);
    button->setObjectName(object_name);
    button->setFixedHeight(PILL_H);
    button->setCursor(Qt::PointingHandCursor);
    // Keeps the focus where it is, so pressing a button does not take it from an open rename
    // input.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

namespace {

// Both row forms: the frame's name and layout, the avatar at the leading edge.
QHBoxLayout* row_frame(QFrame* frame, const QString& name) {
    frame->setObjectName(QStringLiteral("siteRow"));
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(12);
    layout->addWidget(SitesPage::_avatar(name));
    return layout;
}

}  // namespace

// `total` is the number of rows in the whole list, not of those built; it decides whether Delete
// is offered.
QWidget* SitesPage::_build_row(const SiteRow& row, int total) {
    // The first test is needed because both sides are optional: a placeholder row without an id
    // would otherwise equal an unset _editing_id and turn into an edit row.
    if (_editing_id && row.site_id == _editing_id) return _build_edit_row(row);

    auto* frame = new QFrame;
    QHBoxLayout* layout = row_frame(frame, row.name);

    auto* middle = new QVBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(2);
    auto* name_line = new QHBoxLayout;
    name_line->setContentsMargins(0, 0, 0, 0);
    name_line->setSpacing(8);
    name_line->addWidget(plain_label(QStringLiteral("siteName"), row.name));
    if (row.is_current) name_line->addWidget(_current_pill());
    name_line->addStretch(1);
    middle->addLayout(name_line);
    middle->addWidget(plain_label(QStringLiteral("siteMeta"), _meta(row)));
    layout->addLayout(middle, 1);

    const std::optional<std::int64_t> id = row.site_id;
    if (!row.is_current) {
        QPushButton* open = _action_pill(t(OPEN), QStringLiteral("siteActionBtn"));
        if (id) {
            // The handlers copy the id and, for Delete, the name. `row` refers into a list that
            // the next refresh replaces, while the button may live a little longer.
            connect(open, &QPushButton::clicked, this,
                    [this, site = *id] { guarded("SitesPage._open", [&] { _open(site); }); });
        }
        layout->addWidget(open);
    }
    QPushButton* rename = _action_pill(t(RENAME), QStringLiteral("siteActionBtn"));
    if (id) {
        connect(rename, &QPushButton::clicked, this,
                [this, site = *id] { guarded("SitesPage._start_rename", [&] { _start_rename(site); }); });
    }
    layout->addWidget(rename);
    QPushButton* del = _action_pill(t(DELETE_LABEL), QStringLiteral("siteDeleteBtn"));
    // The last site cannot be deleted. _delete and _do_delete count again, as the list may have
    // changed since this row was built.
    const bool deletable = id && total > 1;
    del->setEnabled(deletable);
    if (deletable) {
        connect(del, &QPushButton::clicked, this,
                [this, site = *id, name = row.name] { guarded("SitesPage._delete", [&] { _delete(site, name); }); });
    }
    layout->addWidget(del);
    return frame;
}

// Return and the Save button share one handler, and Escape arrives as `cancelled`. Each of them
// ends in a refresh that replaces this row, so nothing here has to change it back.
QWidget* SitesPage::_build_edit_row(const SiteRow& row) {
    auto* frame = new QFrame;
    QHBoxLayout* layout = row_frame(frame, row.name);

    auto* input = new RenameEdit(row.name);
    input->setObjectName(QStringLiteral("siteRenameInput"));
    input->setFixedWidth(240);
    input->setFixedHeight(PILL_H);
    layout->addWidget(input);
    layout->addStretch(1);

    auto* save = new QPushButton(t(SAVE));
    save->setObjectName(QStringLiteral("siteSaveBtn"));
    save->setFixedHeight(PILL_H);
    save->setCursor(Qt::PointingHandCursor);
    save->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(save);

    const std::optional<std::int64_t> id = row.site_id;
    // The raw pointer holds because the input and the Save button are children of the same frame
    // and go together. text() answers a copy, which outlives the change of cards inside
    // _save_rename.
    const auto save_now = [this, id, input] {
        guarded("SitesPage._save_rename", [&] { _save_rename(id, input->text()); });
    };
    connect(input, &QLineEdit::returnPressed, this, save_now);
    connect(save, &QPushButton::clicked, this, save_now);
    connect(input, &RenameEdit::cancelled, this,
            [this] { guarded("SitesPage._cancel_rename", [this] { _cancel_rename(); }); });

    // Once the rebuilt list is in place and laid out; the timer dies with
    // the input.
    QTimer::singleShot(0, input, [input, frame, scroll = QPointer<QScrollArea>(_scroll)] {
        input->setFocus(Qt::OtherFocusReason);
        input->selectAll();
        // Another refresh may have replaced the card before the timer fired; the frame then no
        // longer lies in the scrolled body and has no position to scroll to.
        if (!scroll || !scroll->widget() || !scroll->widget()->isAncestorOf(frame)) return;
        // Delivers the waiting layout requests now, so that the next line scrolls to the row's
        // final place and not to an outdated one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        scroll->ensureWidgetVisible(frame, 0, 0);
    });
    return frame;
}

void SitesPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Other pages may have changed the sites meanwhile, so each show reads them again, except
    // during a rename, where a new card would throw away the typed text.
    if (!_editing_id) guarded("SitesPage.showEvent", [this] { _refresh_or_say(); });
}

QString SitesPage::_default_subnet() { return scan::default_subnet(); }

void SitesPage::_create() {
    if (!_site_store) return;
    // Comes before the names are gathered, so that a name just typed in an open row counts as
    // taken.
    _commit_pending_edit();
    QSet<QString> taken;
    for (const storage::Site& site : _site_store->list_sites()) taken.insert(site.name);
    const storage::Site site = _site_store->create(_new_site_name(taken), _default_subnet());
    // Set before the refresh, which therefore builds the new site's row as a rename form, with its
    // generated name selected.
    _editing_id = site.id;
    _refresh();
}

void SitesPage::_open(std::int64_t site_id) {
    if (!_site_store) return;
    // Saves the open rename while this page still shows it; navigating may hide the page.
    _commit_pending_edit();
    _set_current_site(site_id);
    if (_on_navigate) {
        _on_navigate(QStringLiteral("scan"));
    } else {
        // With nowhere to navigate to, the list stays in view and has to move its "Current" mark.
        _refresh();
    }
}

void SitesPage::_set_current_site(std::int64_t site_id) {
    // Exactly one route is taken: the store is written from here only when there is no bus.
    if (_site_bus) {
        _site_bus->select(site_id);
    } else if (_site_store) {
        _site_store->set_current(site_id);
    }
}

void SitesPage::_start_rename(std::int64_t site_id) {
    _editing_id = site_id;
    _refresh();
}

// Blank text keeps the old name but still ends the rename. _editing_id is cleared only after the
// store has answered: if rename throws, the row stays open with what was typed.
void SitesPage::_save_rename(std::optional<std::int64_t> site_id, const QString& text) {
    if (!_site_store || !site_id) return;
    const QString stripped = text.trimmed();
    if (!stripped.isEmpty()) _site_store->rename(*site_id, stripped);
    _editing_id.reset();
    _refresh();
}

void SitesPage::_cancel_rename() {
    // Without an open rename there is nothing to undo, and the list is not rebuilt.
    if (!_editing_id) return;
    _editing_id.reset();
    _refresh();
}

// Saves the open rename as its Save button would, and so replaces the card; callers must not hold
// on to row widgets across this call.
void SitesPage::_commit_pending_edit() {
    if (!_editing_id) return;
    if (auto* input = findChild<RenameEdit*>(QStringLiteral("siteRenameInput"))) {
        _save_rename(_editing_id, input->text());
    } else {
        // The input can be absent although an id is set, as when the unreadable hint has replaced
        // the rows; there is no text to save then.
        _editing_id.reset();
    }
}

// Deletes nothing itself: it asks, and _do_delete acts on the answer. The name is the one the row
// showed when it was built and serves only the question.
void SitesPage::_delete(std::optional<std::int64_t> site_id, const QString& name) {
    if (!_site_store || !site_id || _site_store->list_sites().size() <= 1) return;
    _commit_pending_edit();
    auto* dialog = new ConfirmDialog(window(), fmt(t(DELETE_CONFIRM), name), t(DELETE_NOTE), t(DELETE_LABEL),
                                     std::nullopt, true);
    connect(dialog, &ConfirmDialog::accepted, this,
            [this, site = *site_id] { guarded("SitesPage._do_delete", [&] { _do_delete(site); }); });
    dialog->show_centered();
}

void SitesPage::_do_delete(std::int64_t site_id) {
    // Counted again, as time has passed between the click and the answer, and the last site must
    // remain.
    if (!_site_store || _site_store->list_sites().size() <= 1) return;
    if (_editing_id == site_id) _editing_id.reset();
    // Asked before the deletion, while the pointer can still be compared with an existing site. An
    // unreadable pointer answers none, which equals no id, so no other site is then chosen.
    const bool was_current = _current_id() == site_id;
    _site_store->delete_(site_id);
    if (was_current) {
        const std::vector<storage::Site> rest = _site_store->list_sites();
        // The first site the store lists takes over. Deleting the current one of sites 4, 7 and 9,
        // listed in that order, makes 4 current, or 7 if it was 4 that went.
        if (!rest.empty()) _set_current_site(rest.front().id);
    }
    _refresh();
}

}  // namespace kestrovan::ui
