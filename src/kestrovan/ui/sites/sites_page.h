// The sites page: the technician's named sites, one row each, with create,
// open, inline rename and confirmed delete. It reads the site store on every
// rebuild and changes the current site only through the site bus (the store
// directly without one); it follows no signal.
//
// Threads: GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QSet>
#include <QString>
#include <QWidget>

#include "kestrovan/storage/site_store.h"
#include "kestrovan/ui/shared/first_reads.h"
#include "kestrovan/ui/shared/site_bus.h"
#include "kestrovan/ui/shared/widgets.h"

class QFrame;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kestrovan::ui {

// One height for the row pills, the rename input and its Save button.
inline constexpr int PILL_H = 26;

// One displayed row; `site_id` is absent only in the placeholder rows.
struct SiteRow {
    QString name;
    std::optional<std::int64_t> device_count;
    std::optional<QString> last_scan;
    bool is_current = false;
    std::optional<std::int64_t> site_id;
};

// "Never scanned" for an absent or empty time; the stored text unchanged when
// it is no ISO-8601 date and time; else the local short date and short time
// (stored_time_text: seconds only where the short format has them) as one
// left-to-right run.
QString _format_scan(const std::optional<QString>& last_scan);

// The avatar letter: the first code point, upper-cased; "?" for an empty name.
QString _avatar_letter(const QString& name);

// "New site N" for the smallest N >= 1 that no name in `taken` bears exactly.
QString _new_site_name(const QSet<QString>& taken);

// The inline rename input: Escape emits cancelled() and goes no further.
class RenameEdit final : public AppLineEdit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RenameEdit)

public:
    using AppLineEdit::AppLineEdit;

Q_SIGNALS:
    void cancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

struct SitesPageCollaborators {
    std::shared_ptr<storage::SiteStore> site_store;
    std::function<void(const QString&)> on_navigate;
    SiteBus* site_bus = nullptr;
};

class SitesPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SitesPage)

public:
    using Collaborators = SitesPageCollaborators;
    explicit SitesPage(Collaborators collaborators = {}, QWidget* parent = nullptr);
    ~SitesPage() override;

    QFrame* card() const { return _card; }
    QVBoxLayout* card_layout() const { return _card_layout; }
    std::optional<std::int64_t> editing_id() const { return _editing_id; }

    // Rebuilds every row from the store into a new card that replaces the old
    // one (`card()` and `card_layout()` change with it). The rows are read
    // first, so a failing store leaves the old list. The old card and its
    // rows are detached and left to the event loop: this runs inside their
    // own buttons' clicks. A row gets its widgets once it comes near the
    // scroll viewport; until then a spacer of a row's height stands in its
    // place in the card's layout. The current row and the edit row are
    // always built.
    void _refresh();
    // Builds the rows in and near the viewport that are still spacers and
    // turns rows far from it back into spacers.
    void _fill_visible();
    // _refresh() at the page's own reads (construction, showing): a store
    // that fails leaves the card saying the sites could not be read.
    void _refresh_or_say();
    // Store order; a current-site pointer that is not a number reads as none.
    std::vector<SiteRow> _rows() const;
    QWidget* _build_row(const SiteRow& row, int total);
    static QString _meta(const SiteRow& row);

    static QWidget* _avatar(const QString& name);
    static QWidget* _current_pill();
    static QPushButton* _action_pill(const QString& label, const QString& object_name);
    QWidget* _build_header();
    static QWidget* _build_empty_hint();
    QWidget* _build_edit_row(const SiteRow& row);

    // The actions; each does nothing without a store. Store errors propagate
    // to the slot boundary, leaving the completed steps done.
    void _create();
    void _open(std::int64_t site_id);
    void _start_rename(std::int64_t site_id);
    void _save_rename(std::optional<std::int64_t> site_id, const QString& text);
    void _cancel_rename();
    void _commit_pending_edit();
    void _delete(std::optional<std::int64_t> site_id, const QString& name);
    void _do_delete(std::int64_t site_id);
    void _set_current_site(std::int64_t site_id);
    static QString _default_subnet();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<std::int64_t> _current_id() const;
    // An empty "sitesCard" frame with its row layout.
    static QFrame* _new_card();
    // `card` takes the current card's place; the old one is detached and
    // left to the event loop.
    void _swap_card(std::unique_ptr<QFrame> card);
    // Keeps the row's position in the card for a row not built yet.
    void _add_spacer(QVBoxLayout* layout) const;

    std::shared_ptr<storage::SiteStore> _site_store;
    std::function<void(const QString&)> _on_navigate;
    SiteBus* _site_bus = nullptr;
    std::optional<std::int64_t> _editing_id;
    QFrame* _card = nullptr;
    QVBoxLayout* _card_layout = nullptr;
    FirstReads _list_reads;
    QVBoxLayout* _body_layout = nullptr;  // holds the header, the card and a stretch
    QScrollArea* _scroll = nullptr;
    // The card's rows, one per layout item (built row or spacer); empty for
    // the hints.
    std::vector<SiteRow> _card_rows;
    // A plain row's height, measured on the latest built one.
    int _row_h = 63;
    bool _filling = false;
};

}  // namespace kestrovan::ui
