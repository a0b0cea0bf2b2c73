// A read-only window probe loaded into the unchanged program by the acceptance
// walk (QT_QPA_GENERIC_PLUGINS=kestrovanprobe). It listens on the local socket
// named by KESTROVAN_PROBE_SOCKET and answers one JSON request per line with one
// JSON reply per line. It reads widgets by object name and never acts on them.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QGenericPlugin>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

QJsonObject rect_json(const QRect& r) {
    return {{QStringLiteral("x"), r.x()}, {QStringLiteral("y"), r.y()}, {QStringLiteral("w"), r.width()},
            {QStringLiteral("h"), r.height()}};
}

// Buttons, labels and line edits give their text; another widget gives an empty string, so a
// request with a non-empty "text" cannot match it.
QString text_of(const QWidget* w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    return {};
}

bool shown(const QWidget* w) { return w->isVisible() && w->window()->isVisible(); }

QJsonObject describe(const QWidget* w) {
    QJsonObject o;
    o[QStringLiteral("found")] = true;
    o[QStringLiteral("name")] = w->objectName();
    o[QStringLiteral("class")] = QString::fromLatin1(w->metaObject()->className());
    o[QStringLiteral("visible")] = shown(w);
    o[QStringLiteral("enabled")] = w->isEnabled();
    o[QStringLiteral("text")] = text_of(w);
    o[QStringLiteral("rtl")] = w->layoutDirection() == Qt::RightToLeft;
    o[QStringLiteral("focus")] = w->hasFocus();
    o[QStringLiteral("window_title")] = w->window()->windowTitle();
    o[QStringLiteral("window_name")] = w->window()->objectName();
    o[QStringLiteral("modal")] = w->isModal();
    o[QStringLiteral("frameless")] = bool(w->windowFlags() & Qt::FramelessWindowHint);
    o[QStringLiteral("window")] = w->isWindow();
    // winId() creates a native window for a widget that has none, so only real windows are asked.
    // The id travels as decimal text and the client converts it back.
    o[QStringLiteral("win_id")] = w->isWindow() ? QString::number(w->winId()) : QString();
    o[QStringLiteral("rect")] = rect_json(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
    o[QStringLiteral("hint_w")] = w->sizeHint().width();
    return o;
}

// The walk starts at the parent, so a widget is not inside itself. It crosses window borders: a
// dialog counts as inside the widget that is its parent.
bool inside(const QWidget* w, const QString& ancestor_name) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (p->objectName() == ancestor_name) return true;
    return false;
}

// The widgets matching a request: by object name, else by shown text (and
// class), optionally only those inside an ancestor of the name "within".
QList<QWidget*> matching(const QJsonObject& req) {
    const QString name = req.value(QStringLiteral("name")).toString();
    const QString text = req.value(QStringLiteral("text")).toString();
    const QString cls = req.value(QStringLiteral("class")).toString();
    const QString within = req.value(QStringLiteral("within")).toString();
    QList<QWidget*> out;
    for (QWidget* w : QApplication::allWidgets()) {
        if (!name.isEmpty() && w->objectName() != name) continue;
        if (!text.isEmpty() && text_of(w) != text) continue;
        if (!cls.isEmpty() && !w->inherits(cls.toLatin1().constData())) continue;
        if (!within.isEmpty() && !inside(w, within)) continue;
        // A request with nothing but "within", or with no filter, matches no widget instead of
        // every one.
        if (name.isEmpty() && text.isEmpty() && cls.isEmpty()) continue;
        out << w;
    }
    // Shown ones first.
    std::stable_sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) { return shown(a) && !shown(b); });
    return out;
}

// The model gives the cell texts, so rows scrolled out of sight are listed too; the view gives the
// rectangles. A view without a model gets empty "rows" and no "headers".
QJsonObject rows_of(QAbstractItemView* view) {
    QJsonObject o = describe(view);
    QAbstractItemModel* m = view->model();
    QJsonArray rows;
    if (m) {
        for (int r = 0; r < m->rowCount(); ++r) {
            QJsonArray cells;
            QJsonArray cell_rects;
            QRect span;
            for (int c = 0; c < m->columnCount(); ++c) {
                const QModelIndex i = m->index(r, c);
                cells.append(i.data(Qt::DisplayRole).toString());
                const QRect v = view->visualRect(i);
                cell_rects.append(rect_json(QRect(view->viewport()->mapToGlobal(v.topLeft()), v.size())));
                // Stays in viewport coordinates until the row is complete. Cells at x 0 with width
                // 100 and at x 100 with width 50 join to a span 150 wide.
                span = span.united(v);
            }
            QJsonObject row{{QStringLiteral("cells"), cells}, {QStringLiteral("cell_rects"), cell_rects}};
            // A row whose cells cover no area gets no "rect", so the client can tell it from one
            // it could click.
            if (!span.isEmpty())
                row[QStringLiteral("rect")] =
                    rect_json(QRect(view->viewport()->mapToGlobal(span.topLeft()), span.size()));
            rows.append(row);
        }
        QJsonArray headers;
        for (int c = 0; c < m->columnCount(); ++c) headers.append(m->headerData(c, Qt::Horizontal).toString());
        o[QStringLiteral("headers")] = headers;
    }
    o[QStringLiteral("rows")] = rows;
    return o;
}

// Chooses by "op". A request that finds nothing still gets an object, with "found" false or an
// empty list, and an unrecognised op gets "error", so a line goes back in these cases too.
QJsonObject answer(const QJsonObject& req) {
    const QString op = req.value(QStringLiteral("op")).toString();
    if (op == QLatin1String("widget")) {
        const auto found = matching(req);
        if (found.isEmpty()) return {{QStringLiteral("found"), false}};
        // matching() puts shown widgets first, so this is a shown one if there is any. "count"
        // includes the hidden matches and tells the caller whether the request was ambiguous.
        QJsonObject o = describe(found.first());
        o[QStringLiteral("count")] = found.size();
        return o;
    }
    if (op == QLatin1String("rows")) {
        for (QWidget* w : matching(req))
            if (auto* v = qobject_cast<QAbstractItemView*>(w)) return rows_of(v);
        return {{QStringLiteral("found"), false}};
    }
    if (op == QLatin1String("texts")) {
        // The shown texts of the labels and editors inside a widget.
        QJsonArray texts;
        for (QWidget* w : matching(req)) {
            // Hidden matches are passed over and the break below ends the loop after the first
            // shown one. findChildren() searches all levels beneath it.
            if (!shown(w)) continue;
            for (QWidget* c : w->findChildren<QWidget*>())
                if (shown(c) && (qobject_cast<QLabel*>(c) || qobject_cast<QLineEdit*>(c))) texts.append(text_of(c));
            break;
        }
        return {{QStringLiteral("texts"), texts}};
    }
    if (op == QLatin1String("windows")) {
        QJsonArray list;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) list.append(describe(w));
        QJsonObject o{{QStringLiteral("windows"), list}};
        o[QStringLiteral("rtl")] = QGuiApplication::layoutDirection() == Qt::RightToLeft;
        QWidget* f = QApplication::focusWidget();
        o[QStringLiteral("focus")] = f ? describe(f) : QJsonObject{{QStringLiteral("found"), false}};
        QWidget* modal = QApplication::activeModalWidget();
        o[QStringLiteral("modal")] = modal ? describe(modal) : QJsonObject{{QStringLiteral("found"), false}};
        return o;
    }
    if (op == QLatin1String("screenshot")) {
        QScreen* s = QGuiApplication::primaryScreen();
        // Window 0 means the whole screen, so popups and dialogs are in the picture as well.
        const bool ok = s && s->grabWindow(0).save(req.value(QStringLiteral("path")).toString(), "PNG");
        return {{QStringLiteral("saved"), ok}};
    }
    return {{QStringLiteral("error"), QStringLiteral("unknown op")}};
}

class Probe final : public QObject {
public:
    explicit Probe(const QString& socket_path) {
        // A socket file left by a process that died would make listen() fail, so it is removed
        // first. The access option takes effect only when set before listen().
        QLocalServer::removeServer(socket_path);
        _server.setSocketOptions(QLocalServer::UserAccessOption);
        _server.listen(socket_path);
        connect(&_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* c = _server.nextPendingConnection()) {
                connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
                connect(c, &QLocalSocket::readyRead, c, [c] {
                    // One readyRead may bring half a line or several lines. The loop answers each
                    // complete line and leaves the rest buffered until more arrives.
                    while (c->canReadLine()) {
                        // Input that is not a JSON object becomes an empty object, which has no
                        // "op" and is answered with "unknown op".
                        const QJsonObject req = QJsonDocument::fromJson(c->readLine()).object();
                        QJsonObject reply;
                        // Qt does not support exceptions leaving a slot, so one is turned into an
                        // error reply here.
                        try {
                            reply = answer(req);
                        } catch (...) {
                            reply = {{QStringLiteral("error"), QStringLiteral("exception")}};
                        }
                        // Compact JSON holds no raw line break, so the appended one marks the end
                        // of the reply.
                        c->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
                    }
                });
            }
        });
    }

private:
    QLocalServer _server;
};

}  // namespace

class KestrovanProbePlugin final : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "kestrovanprobe.json")
public:
    QObject* create(const QString& key, const QString&) override {
        const QString path = qEnvironmentVariable("KESTROVAN_PROBE_SOCKET");
        // For another key, or without a socket path, no probe is made and the program runs without
        // one.
        if (key.compare(QLatin1String("kestrovanprobe"), Qt::CaseInsensitive) != 0 || path.isEmpty()) return nullptr;
        return new Probe(path);
    }
};

#include "probe_plugin.moc"
