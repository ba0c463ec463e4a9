/*
 * Finds the Markdown files below a folder, sorts them and parses each into a document paired with
 * the folder it lies in. The walk collects all paths first, the sort works on a derived key, and
 * only then are the files read one after another. Apart from this, the pictures a Markdown text
 * names are listed by running the DOCX writer over it and dropping its output.
 */
#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "common/file_reader.h"
#include "common/sys_error.h"
#include "common/unicode_case.h"
#include "common/utf8.h"
#include "convert/template/template.h"
#include "convert/writer/blocks.h"
#include "convert/writer/writer.h"
#include "markdown/reader.h"

namespace fs = std::filesystem;

namespace veltro::convert {
namespace {

[[noreturn]] void fail_folder(const fs::path& folder, const std::error_code& ec) {
    const SysError error{ec.value()};
    throw SysFailure("Failed to read folder " + folder.string() + ": " + error.display() + " (kind: " +
                         std::string(error.kind()) + ")",
                     error);
}

// The match is case-sensitive, so NOTES.MD is passed over, and a file named just .md has no
// extension and is passed over too.
bool is_markdown_name(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".md" || ext == ".mdx" || ext == ".markdown";
}

// Real folders only: a link to a folder leads out of the tree or back into
// it, and is not followed.
void collect_markdown_files(const fs::path& folder, std::vector<fs::path>& out) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) fail_folder(folder, ec);
    // A failed increment turns the iterator into the end one and leaves its error in ec, so the
    // check after the loop tells a broken walk from a finished one.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::path path = it->path();
        const fs::file_status own = it->symlink_status(ec);
        if (ec) {
            ec.clear();
            continue;
        }
        if (fs::is_directory(own)) {
            // A subfolder that can't be read throws and ends the whole walk, while a single entry
            // that can't be looked at is skipped.
            collect_markdown_files(path, out);
        } else if (is_markdown_name(path)) {
            const fs::file_status target = fs::status(path, ec);
            if (!ec && fs::is_regular_file(target)) out.push_back(path);
            ec.clear();
        }
    }
    if (ec) fail_folder(folder, ec);
}

std::string strip_bom(std::string text) {
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    return text;
}

}  // namespace

// With a backslash as separator, a/b.md sorts after a1.md but before ab.md; a slash would put it
// before a1.md.
std::string path_sort_key(const fs::path& path) {
    std::string text = utf8::decode_lossy(path.string()).text;
    std::replace(text.begin(), text.end(), '/', '\\');
    return unicode::lower_case(text);
}

std::vector<fs::path> find_markdown_files(const fs::path& folder) {
    std::vector<fs::path> files;
    collect_markdown_files(folder, files);
    std::vector<std::pair<std::string, fs::path>> keyed;
    keyed.reserve(files.size());
    for (fs::path& file : files) keyed.emplace_back(path_sort_key(file), std::move(file));
    // Names differing only in case, such as A.md and a.md, have equal keys and keep the order of
    // the walk.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::path> out;
    out.reserve(keyed.size());
    for (auto& entry : keyed) out.push_back(std::move(entry.second));
    return out;
}

std::vector<SourceDocument> read_markdown_folder(const fs::path& folder, bool preserve_html) {
    std::vector<SourceDocument> documents;
    for (const fs::path& file : find_markdown_files(folder)) {
        const std::string text = strip_bom(utf8::decode_lossy(read_whole_file(file, "Failed to read file")).text);
        fs::path dir = file.parent_path();
        if (dir.empty()) dir = folder;
        documents.push_back(SourceDocument{read_markdown(text, preserve_html), std::move(dir)});
    }
    return documents;
}

std::vector<std::string> list_markdown_images(std::string_view markdown, const fs::path& base, bool preserve_html,
                                              WriterCounts* counts) {
    const Pandoc doc = read_markdown(markdown, preserve_html);
    RenderedBibliography bibliography;
    WriterContext context;
    context.source_dir = base;
    context.convert_math = false;
    context.styles = resolve_template_styles({});
    context.bibliography = &bibliography;
    context.counts = counts;
    std::vector<docx::DocumentChild> scratch;
    for (const Block& block : doc.blocks) {
        write_block_into(block, context, scratch);
        // Only context.image_paths is wanted, so each block's output is dropped before the next is
        // written.
        scratch.clear();
    }
    return context.image_paths;
}

}  // namespace veltro::convert
