// Build-time tool: reads the default template's styles part as the DOCX
// reader does and writes C++ that builds the same docx::Styles, with the
// theme part's bytes, so that a write on the built-in template parses
// nothing. Only what differs from a new value is written out.
//
//   veltro_gen_template_styles <styles.xml> <theme1.xml> <output .cpp>

#include <cstdio>
#include <exception>
#include <sstream>
#include <string>

#include "common/atomic_file.h"
#include "common/file_reader.h"
#include "docx/reader/element_readers.h"

namespace {

using namespace veltro::docx;

// A C++ string literal; bytes outside printable ASCII as three-digit octal
// escapes, which never run into the next character.
std::string literal(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7f && c != '?') {
            out += c;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            out += escape;
        }
    }
    return out + "\"";
}

// Writes one assignment per field that differs from its default. A field
// of the records left out here shows in the template tests, which compare
// the built package with a full read of the stored template.
struct Emitter {
    std::ostringstream& out;

    void set(const std::string& path, const std::string& value) { out << "    " << path << " = " << value << ";\n"; }

    void field(const std::string& path, const std::string& v, const std::string& d) {
        if (v != d) set(path, literal(v));
    }
    void field(const std::string& path, const std::optional<std::string>& v, const std::optional<std::string>& d) {
        if (v == d) return;
        if (v) set(path, literal(*v));
        else set(path, "std::nullopt");
    }
    void field(const std::string& path, bool v, bool d) {
        if (v != d) set(path, v ? "true" : "false");
    }
    void field(const std::string& path, const std::optional<bool>& v, const std::optional<bool>& d) {
        if (v == d) return;
        set(path, v ? (*v ? "true" : "false") : "std::nullopt");
    }
    template <class N>
        requires std::is_integral_v<N>
    void field(const std::string& path, const std::optional<N>& v, const std::optional<N>& d) {
        if (v == d) return;
        set(path, v ? std::to_string(*v) : "std::nullopt");
    }
    void field(const std::string& path, std::size_t v, std::size_t d) {
        if (v != d) set(path, std::to_string(v));
    }
    template <class E>
        requires std::is_enum_v<E>
    void field(const std::string& path, E v, E d, const char* type) {
        if (v != d) set(path, "static_cast<" + std::string(type) + ">(" + std::to_string(static_cast<int>(v)) + ")");
    }

    // Optional records (std::optional or OptionalBox): set to a new value,
    // then filled field by field.
    template <class Optional, class Fill>
    void record(const std::string& path, const Optional& v, const Optional& d, const char* type, Fill fill) {
        if (!v && !d) return;
        if (!v) return set(path, "std::nullopt");
        static const std::remove_cvref_t<decltype(*v)> fresh{};
        if (!d || !(*v == *d)) {
            set(path, std::string(type) + "{}");
            fill("(*" + path + ")", *v, fresh);
        }
    }

    void fonts(const std::string& p, const RunFonts& v, const RunFonts& d) {
        field(p + ".ascii_theme", v.ascii_theme, d.ascii_theme);
        field(p + ".hi_ansi_theme", v.hi_ansi_theme, d.hi_ansi_theme);
        field(p + ".east_asia_theme", v.east_asia_theme, d.east_asia_theme);
        field(p + ".cs_theme", v.cs_theme, d.cs_theme);
        field(p + ".ascii", v.ascii, d.ascii);
        field(p + ".hi_ansi", v.hi_ansi, d.hi_ansi);
        field(p + ".east_asia", v.east_asia, d.east_asia);
        field(p + ".cs", v.cs, d.cs);
    }

    void run(const std::string& p, const RunProperty& v, const RunProperty& d) {
        field(p + ".style", v.style, d.style);
        field(p + ".size", v.size, d.size);
        field(p + ".size_cs", v.size_cs, d.size_cs);
        field(p + ".color", v.color, d.color);
        field(p + ".highlight", v.highlight, d.highlight);
        field(p + ".underline", v.underline, d.underline);
        field(p + ".vert_align", v.vert_align, d.vert_align);
        record(p + ".fonts", v.fonts, d.fonts, "docx::RunFonts",
               [&](const std::string& q, const RunFonts& a, const RunFonts& b) { fonts(q, a, b); });
        field(p + ".bold", v.bold, d.bold);
        field(p + ".bold_cs", v.bold_cs, d.bold_cs);
        field(p + ".italic", v.italic, d.italic);
        field(p + ".italic_cs", v.italic_cs, d.italic_cs);
        field(p + ".strike", v.strike, d.strike);
        field(p + ".vanish", v.vanish, d.vanish);
        field(p + ".web_hidden", v.web_hidden, d.web_hidden);
        field(p + ".rtl", v.rtl, d.rtl);
    }

    void border(const std::string& p, const Border& v, const Border& d) {
        field(p + ".position", v.position, d.position, "docx::BorderPosition");
        field(p + ".border_type", v.border_type, d.border_type, "docx::BorderType");
        field(p + ".size", v.size, d.size);
        field(p + ".space", v.space, d.space);
        field(p + ".color", v.color, d.color);
    }

    void borders(const std::string& p, const ParagraphBorders& v, const ParagraphBorders& d) {
        const auto one = [&](const std::string& q, const Border& a, const Border& b) { border(q, a, b); };
        record(p + ".top", v.top, d.top, "docx::Border", one);
        record(p + ".left", v.left, d.left, "docx::Border", one);
        record(p + ".bottom", v.bottom, d.bottom, "docx::Border", one);
        record(p + ".right", v.right, d.right, "docx::Border", one);
    }

    void indent(const std::string& p, const Indent& v, const Indent& d) {
        field(p + ".start", v.start, d.start);
        field(p + ".end", v.end, d.end);
        field(p + ".start_chars", v.start_chars, d.start_chars);
        if (v.special_indent == d.special_indent) return;
        if (!v.special_indent) return set(p + ".special_indent", "std::nullopt");
        if (const auto* first = std::get_if<FirstLine>(&*v.special_indent)) {
            set(p + ".special_indent", "docx::FirstLine{" + std::to_string(first->value) + "}");
        } else {
            set(p + ".special_indent", "docx::Hanging{" + std::to_string(std::get<Hanging>(*v.special_indent).value) + "}");
        }
    }

    void paragraph(const std::string& p, const ParagraphProperty& v, const ParagraphProperty& d) {
        record(p + ".run_property", v.run_property, d.run_property, "docx::RunProperty",
               [&](const std::string& q, const RunProperty& a, const RunProperty& b) { run(q, a, b); });
        field(p + ".style", v.style, d.style);
        record(p + ".numbering_property", v.numbering_property, d.numbering_property, "docx::NumberingProperty",
               [&](const std::string& q, const NumberingProperty& a, const NumberingProperty& b) {
                   field(q + ".id", a.id, b.id);
                   field(q + ".level", a.level, b.level);
               });
        field(p + ".justification", v.justification, d.justification);
        record(p + ".indent", v.indent, d.indent, "docx::Indent",
               [&](const std::string& q, const Indent& a, const Indent& b) { indent(q, a, b); });
        record(p + ".spacing", v.spacing, d.spacing, "docx::Spacing",
               [&](const std::string& q, const Spacing& a, const Spacing& b) {
                   field(q + ".before", a.before, b.before);
                   field(q + ".after", a.after, b.after);
               });
        record(p + ".shading", v.shading, d.shading, "docx::Shading",
               [&](const std::string& q, const Shading& a, const Shading& b) {
                   field(q + ".val", a.val, b.val);
                   field(q + ".color", a.color, b.color);
                   field(q + ".fill", a.fill, b.fill);
               });
        record(p + ".borders", v.borders, d.borders, "docx::ParagraphBorders",
               [&](const std::string& q, const ParagraphBorders& a, const ParagraphBorders& b) { borders(q, a, b); });
        field(p + ".contextual_spacing", v.contextual_spacing, d.contextual_spacing);
        field(p + ".bidi", v.bidi, d.bidi);
    }

    void styles(const Styles& styles) {
        const Styles fresh;
        run("styles.doc_defaults.run_property", styles.doc_defaults.run_property, fresh.doc_defaults.run_property);
        paragraph("styles.doc_defaults.paragraph_property", styles.doc_defaults.paragraph_property,
                  fresh.doc_defaults.paragraph_property);
        out << "    styles.styles.reserve(" << styles.styles.size() << ");\n";
        for (const Style& style : styles.styles) {
            const Style d = new_style(style.style_id, style.style_type);
            out << "    {\n    docx::Style& s = styles.styles.emplace_back(docx::new_style(" << literal(style.style_id)
                << ", static_cast<docx::StyleType>(" << static_cast<int>(style.style_type) << ")));\n";
            field("s.name", style.name, d.name);
            field("s.based_on", style.based_on, d.based_on);
            field("s.next", style.next, d.next);
            run("s.run_property", style.run_property, d.run_property);
            paragraph("s.paragraph_property", style.paragraph_property, d.paragraph_property);
            out << "    }\n";
        }
    }
};

std::string generated(const Styles& styles, const std::string& theme) {
    std::ostringstream out;
    out << "// Generated by veltro_gen_template_styles from convert/template/default; do not edit.\n"
        << "#include \"convert/template/template_parts.h\"\n\nnamespace veltro::convert {\n\n"
        << "docx::Styles default_template_styles() {\n    docx::Styles styles;\n";
    Emitter{out}.styles(styles);
    out << "    return styles;\n}\n\nstd::string_view default_template_theme() {\n    static const char kTheme[] = {";
    for (std::size_t i = 0; i < theme.size(); ++i) {
        if (i % 16 == 0) out << "\n       ";
        out << ' ' << static_cast<int>(static_cast<signed char>(theme[i])) << ',';
    }
    out << "\n    };\n    return {kTheme, " << theme.size() << "};\n}\n\n}  // namespace veltro::convert\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: veltro_gen_template_styles <styles.xml> <theme1.xml> <output .cpp>\n");
        return 1;
    }
    try {
        const Styles styles = reader::read_styles(veltro::read_whole_file(argv[1], "Failed to read the styles"));
        const std::string theme = veltro::read_whole_file(argv[2], "Failed to read the theme");
        veltro::write_file_atomically(argv[3], generated(styles, theme));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "veltro_gen_template_styles: %s\n", failure.what());
        return 1;
    }
    return 0;
}
