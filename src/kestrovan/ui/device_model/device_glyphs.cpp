// Single lines of simple text shaped with HarfBuzz the way Qt's own text
// layout shapes them (same tables, scale, advances, features and script), so
// the glyphs and positions equal QStaticText's at a fraction of its first
// layout. Bundled fonts kern and substitute contextually even in Latin text,
// so looking glyphs up in the character map alone would not match.
#include <algorithm>
#include <cmath>

#include <hb-ot.h>
#include <hb.h>

#include <QFontMetricsF>
#include <QRawFont>
#include <QVarLengthArray>

#include "kestrovan/ui/device_model/device_delegate.h"

namespace kestrovan::ui {

namespace {

// Fonts kept shaped; past this many the cache starts afresh.
constexpr qsizetype SHAPER_CACHE_LIMIT = 64;

// Code points that need neither bidi nor fallback-prone special handling:
// printable ASCII, Latin-1, Latin Extended-A/B and the dashes, quotes,
// bullets and ellipsis of General Punctuation. No combining marks, no
// right-to-left letters, no bidi controls or zero-width characters; the
// no-break space and the soft hyphen, which Qt's layout treats specially,
// stay out.
bool simple_char(char16_t c) {
    return (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0x24F && c != 0xAD) || (c >= 0x2010 && c <= 0x2027);
}

// Font settings Qt's layout applies outside shaping, or that change how it
// shapes: those fonts keep the static-text path.
bool plain_font(const QFont& f) {
    return f.letterSpacing() == 0 && f.wordSpacing() == 0 && f.capitalization() == QFont::MixedCase &&
           !f.underline() && !f.overline() && !f.strikeOut() &&
           (f.stretch() == QFont::AnyStretch || f.stretch() == QFont::Unstretched) &&
           // Unhinted advances are used as they are; hinted ones Qt rounds.
           f.hintingPreference() == QFont::PreferNoHinting;
}

hb_blob_t* reference_table(hb_face_t*, hb_tag_t tag, void* user) {
    const char name[4] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag)};
    auto* data = new QByteArray(static_cast<const QRawFont*>(user)->fontTable(name));
    if (data->isEmpty()) {
        delete data;
        return nullptr;
    }
    return hb_blob_create(data->constData(), static_cast<unsigned>(data->size()), HB_MEMORY_MODE_READONLY, data,
                          [](void* p) { delete static_cast<QByteArray*>(p); });
}

// Advances in 26.6 from the font engine, as Qt's shaper takes them.
void h_advances(hb_font_t*, void* user, unsigned count, const hb_codepoint_t* first_glyph, unsigned glyph_stride,
                hb_position_t* first_advance, unsigned advance_stride, void*) {
    QVarLengthArray<quint32, 64> glyphs(count);
    for (unsigned i = 0; i < count; ++i)
        glyphs[i] = *reinterpret_cast<const hb_codepoint_t*>(reinterpret_cast<const char*>(first_glyph) +
                                                             size_t(i) * glyph_stride);
    QVarLengthArray<QPointF, 64> advances(count);
    static_cast<const QRawFont*>(user)->advancesForGlyphIndexes(glyphs.constData(), advances.data(), int(count));
    for (unsigned i = 0; i < count; ++i)
        *reinterpret_cast<hb_position_t*>(reinterpret_cast<char*>(first_advance) + size_t(i) * advance_stride) =
            hb_position_t(std::lround(advances[i].x() * 64));
}

hb_font_funcs_t* advance_funcs() {
    static hb_font_funcs_t* const funcs = [] {
        hb_font_funcs_t* f = hb_font_funcs_create();
        hb_font_funcs_set_glyph_h_advances_func(f, &h_advances, nullptr, nullptr);
        hb_font_funcs_make_immutable(f);
        return f;
    }();
    return funcs;
}

}  // namespace

// The primary font of a QFont (the one its fallback chain starts with) as a
// HarfBuzz font. GUI thread only; never moved (HarfBuzz holds `raw`).
struct DeviceDelegate::_Shaper {
    explicit _Shaper(const QFont& qfont) : raw(QRawFont::fromFont(qfont)), metrics(qfont) {
        // Tracking by point size, Graphite and variations: shaped elsewhere.
        if (!raw.isValid() || raw.unitsPerEm() <= 0 || raw.pixelSize() <= 0 || !raw.fontTable("trak").isEmpty() ||
            !raw.fontTable("Silf").isEmpty() || !raw.fontTable("fvar").isEmpty())
            return;
        face = hb_face_create_for_tables(&reference_table, &raw, nullptr);
        hb_face_set_upem(face, unsigned(raw.unitsPerEm()));
        hb_font_t* parent = hb_font_create(face);
        hb_ot_font_set_funcs(parent);  // glyph lookup from the font's own tables
        font = hb_font_create_sub_font(parent);
        hb_font_destroy(parent);
        hb_font_set_funcs(font, advance_funcs(), &raw, nullptr);
        const qreal px = raw.pixelSize();
        const int scale = int(std::lround(px * 64));
        hb_font_set_scale(font, scale, -scale);
        hb_font_set_ppem(font, unsigned(px), unsigned(px));
        buffer = hb_buffer_create();
        kern = {HB_TAG('k', 'e', 'r', 'n'), qfont.kerning() ? 1u : 0u, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END};
        ascent = raw.ascent();
        height = std::ceil(raw.ascent() + raw.descent() + std::max<qreal>(0, raw.leading()));
    }
    ~_Shaper() {
        if (buffer) hb_buffer_destroy(buffer);
        if (font) hb_font_destroy(font);
        if (face) hb_face_destroy(face);
    }
    Q_DISABLE_COPY_MOVE(_Shaper)

    QRawFont raw;
    QFontMetricsF metrics;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
    hb_buffer_t* buffer = nullptr;
    hb_feature_t kern{};
    qreal ascent = 0;
    qreal height = 0;
};

std::optional<DeviceDelegate::_Line> DeviceDelegate::_shape_glyphs(const QFont& font, const QString& text) const {
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) { return simple_char(c.unicode()); }) ||
        !plain_font(font))
        return std::nullopt;
    auto it = _shapers.find(font);
    if (it == _shapers.end()) {
        if (_shapers.size() >= SHAPER_CACHE_LIMIT) _shapers.clear();
        it = _shapers.insert(font, std::make_shared<_Shaper>(font));
    }
    _Shaper& s = **it;
    if (!s.font) return std::nullopt;
    // A character the primary font lacks would come from a fallback font.
    const QList<quint32> cmap = s.raw.glyphIndexesForString(text);
    if (cmap.size() != text.size() || cmap.contains(0u)) return std::nullopt;

    // One item, as Qt itemises these characters: Latin when a letter is,
    // else Common; left to right; the locale's language.
    const bool latin = std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Latin; });
    hb_buffer_clear_contents(s.buffer);
    hb_buffer_add_utf16(s.buffer, reinterpret_cast<const uint16_t*>(text.utf16()), int(text.size()), 0,
                        int(text.size()));
    hb_segment_properties_t props = HB_SEGMENT_PROPERTIES_DEFAULT;
    props.direction = HB_DIRECTION_LTR;
    props.script = latin ? HB_SCRIPT_LATIN : HB_SCRIPT_COMMON;
    props.language = hb_language_get_default();
    hb_buffer_set_segment_properties(s.buffer, &props);
    hb_buffer_set_flags(s.buffer, hb_buffer_flags_t(HB_BUFFER_FLAG_BOT | HB_BUFFER_FLAG_EOT));
    hb_shape(s.font, s.buffer, &s.kern, 1);

    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(s.buffer, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(s.buffer, nullptr);
    if (n == 0) return std::nullopt;
    QList<quint32> glyphs(n);
    QList<QPointF> positions(n);
    hb_position_t x = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (info[i].codepoint == 0) return std::nullopt;
        glyphs[i] = info[i].codepoint;
        positions[i] = QPointF((x + pos[i].x_offset) / 64.0, s.ascent + pos[i].y_offset / 64.0);
        x += pos[i].x_advance;
    }
    // The width is the advance, trailing spaces included, plus whatever the
    // last glyph reaches past its advance unless it is a space, as QTextLine
    // measures it. The bearing is known for the character's own glyph only.
    qreal width = x / 64.0;
    if (text.back() != QLatin1Char(' ')) {
        if (glyphs.back() != cmap.back()) return std::nullopt;
        width += std::max<qreal>(0, -s.metrics.rightBearing(text.back()));
    }
    QGlyphRun run;
    run.setRawFont(s.raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    return _Line{std::move(run), QSizeF(width, s.height)};
}

bool DeviceDelegate::_draws_as_glyphs(const QFont& font, const QString& text) const {
    return _shape_glyphs(font, text).has_value();
}

}  // namespace kestrovan::ui
